// platform::FileSystem on Wine's file system, in a folder of the test's own.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "failure_regimes.h"
#include "platform/windows/windows_platform.h"
#include "platform/windows/win32_text.h"
#include "win32_test_support.h"

namespace torvimo::platform::windows {
namespace {

class FilesOnWine : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // A folder name outside every ANSI code page's reach but Japanese.
    folder_ = std::wstring(temp) + torvimo::testing::UniqueName(L"設定_");
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
  }
  void TearDown() override {
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW((folder_ + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = folder_ + L"\\" + name;
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveDirectoryW(path.c_str());
        else DeleteFileW(path.c_str());
      } while (FindNextFileW(search, &entry));
      FindClose(search);
    }
    RemoveDirectoryW(folder_.c_str());
  }
  std::string Path(const std::string& name) const { return WideToUtf8(folder_) + "\\" + name; }


  std::unique_ptr<FileSystem> files = MakeFileSystem();
  std::wstring folder_;
};

TEST_F(FilesOnWine, WritesAndReadsBackEveryByte) {
  const std::string settings = "120,340,3,2,1\r\n";
  const std::string raw("a\0b\r\n\xff\x81\x40", 8);
  for (const std::string& bytes : {settings, raw, std::string()}) {
    const std::string path = Path("Torvimo.dat");
    files->WriteNewFile(path, bytes);
    EXPECT_TRUE(files->FileExists(path));
    const auto back = files->ReadFile(path);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, bytes);
  }
}

TEST_F(FilesOnWine, WritingANewFileLeavesNothingOfALongerOldOne) {
  const std::string path = Path("Torvimo.dat");
  files->WriteNewFile(path, "-1200,-300,12,4,0\r\nsecond line\r\n");
  files->WriteNewFile(path, "1,2,3,1,1\r\n");
  EXPECT_EQ(files->ReadFile(path), std::optional<std::string>("1,2,3,1,1\r\n"));
}

TEST_F(FilesOnWine, ReplacingPutsTheNewFileInTheOldOnesPlace) {
  const std::string target = Path("Torvimo.dat");
  const std::string source = Path("Torvimo.dat.new");
  files->WriteNewFile(target, "old content that is longer\r\n");
  files->WriteNewFile(source, "5,6,7,2,0\r\n");
  files->ReplaceFile(source, target);
  EXPECT_EQ(files->ReadFile(target), std::optional<std::string>("5,6,7,2,0\r\n"));
  EXPECT_FALSE(files->FileExists(source));

  // Into a place where nothing stood yet.
  const std::string fresh = Path("fresh.dat");
  files->WriteNewFile(source, "8\r\n");
  files->ReplaceFile(source, fresh);
  EXPECT_EQ(files->ReadFile(fresh), std::optional<std::string>("8\r\n"));
}

TEST_F(FilesOnWine, AFailedReplacementLeavesTheTargetAsItWas) {
  const std::string target = Path("Torvimo.dat");
  files->WriteNewFile(target, "1,1,1,1,1\r\n");
  EXPECT_NE(SkipFailure([&] { files->ReplaceFile(Path("missing.new"), target); }), 0);
  EXPECT_EQ(files->ReadFile(target), std::optional<std::string>("1,1,1,1,1\r\n"));
}

TEST_F(FilesOnWine, DeletesFilesAndToleratesMissingOnes) {
  const std::string path = Path("Torvimo.dat");
  files->WriteNewFile(path, "x");
  files->DeleteFile(path);
  EXPECT_FALSE(files->FileExists(path));
  EXPECT_EQ(SkipFailure([&] { files->DeleteFile(path); }), 0);
  EXPECT_EQ(SkipFailure([&] { files->DeleteFile(Path("no folder\\x.dat")); }), 0);
}

TEST_F(FilesOnWine, ExistenceIsForFilesOnly) {
  const std::string file = Path("a.dat");
  files->WriteNewFile(file, "1");
  CreateDirectoryW(Utf8ToWide(Path("sub")).c_str(), nullptr);
  struct Case {
    std::string path;
    bool exists;
  } cases[] = {
      {file, true},
      {Path("sub"), false},
      {Path("missing.dat"), false},
      {Path("no folder\\missing.dat"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(files->FileExists(c.path), c.exists) << c.path;
}

TEST_F(FilesOnWine, AFileOpenForWritingElsewhereCanStillBeRead) {
  const std::string path = Path("Torvimo.dat");
  files->WriteNewFile(path, "1,2,3,4,0\r\n");
  const HANDLE writer =
      CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(files->ReadFile(path), std::optional<std::string>("1,2,3,4,0\r\n"));
  CloseHandle(writer);
}

TEST_F(FilesOnWine, ReadingWhatCannotBeReadGivesNothing) {
  EXPECT_FALSE(files->ReadFile(Path("missing.dat")).has_value());
  CreateDirectoryW(Utf8ToWide(Path("sub")).c_str(), nullptr);
  EXPECT_FALSE(files->ReadFile(Path("sub")).has_value());
}

TEST_F(FilesOnWine, WriteFailuresComeWithTheirNumbers) {
  // Held open without sharing by another program. (A read-only attribute would not do
  // under Wine run as root: the Unix permission it becomes does not stop root.)
  const std::string locked = Path("locked.dat");
  files->WriteNewFile(locked, "keep\r\n");
  const HANDLE holder = CreateFileW(Utf8ToWide(locked).c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  CreateDirectoryW(Utf8ToWide(Path("sub")).c_str(), nullptr);
  struct Case {
    std::string path;
    int32_t number;
  } cases[] = {
      {locked, 70},
      {Path("sub"), 70},
      {Path("no folder\\x.dat"), 75},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SkipFailure([&] { files->WriteNewFile(c.path, "1"); }), c.number) << c.path;
  EXPECT_EQ(SkipFailure([&] { files->DeleteFile(locked); }), 70);
  CloseHandle(holder);
  EXPECT_EQ(files->ReadFile(locked), std::optional<std::string>("keep\r\n"));
}

}  // namespace
}  // namespace torvimo::platform::windows

// Starting a command line hidden, and one copy per program file, against Wine's shell,
// registry and kernel objects. Copies of this test program stand in for the programs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/windows/win32_process.h"
#include "platform/windows/win32_text.h"
#include "platform/windows/windows_platform.h"
#include "win32_test_support.h"

namespace torvimo::platform::windows {
namespace {

using torvimo::testing::StartHelper;
using torvimo::testing::TestProgramPath;
using torvimo::testing::UniqueName;
using torvimo::testing::WaitForExit;

std::wstring TempFolder() {
  wchar_t temp[MAX_PATH];
  const DWORD length = GetTempPathW(MAX_PATH, temp);
  std::wstring folder(temp, length);
  if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  return folder;
}

// A folder of the test's own, with copies of this program in it; removed afterwards.
class Scratch {
 public:
  Scratch() : root_(TempFolder() + L"\\" + UniqueName(L"torvimo_start_")) {
    CreateDirectoryW(root_.c_str(), nullptr);
  }
  ~Scratch() {
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) DeleteFileW(it->c_str());
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) RemoveDirectoryW(it->c_str());
    RemoveDirectoryW(root_.c_str());
  }
  const std::wstring& root() const { return root_; }
  std::wstring Folder(const std::wstring& name) {
    const std::wstring folder = root_ + L"\\" + name;
    CreateDirectoryW(folder.c_str(), nullptr);
    folders_.push_back(folder);
    return folder;
  }
  // A copy of this test program at the path.
  bool CopyProgram(const std::wstring& path) {
    files_.push_back(path);
    return CopyFileW(TestProgramPath().c_str(), path.c_str(), FALSE) != 0;
  }

 private:
  std::wstring root_;
  std::vector<std::wstring> folders_;
  std::vector<std::wstring> files_;
};

// The named events the helper role "wait" sets, and its environment while it starts.
class WaitingHelper {
 public:
  WaitingHelper() : name_(UniqueName(L"torvimo-start-")) {
    started_ = CreateEventW(nullptr, TRUE, FALSE, (name_ + L".started").c_str());
    hidden_ = CreateEventW(nullptr, TRUE, FALSE, (name_ + L".hidden").c_str());
    finish_ = CreateEventW(nullptr, TRUE, TRUE, (name_ + L".finish").c_str());
    SetEnvironmentVariableW(L"TORVIMO_TEST_ROLE", L"wait");
    SetEnvironmentVariableW(L"TORVIMO_TEST_EVENT", name_.c_str());
  }
  ~WaitingHelper() {
    SetEnvironmentVariableW(L"TORVIMO_TEST_ROLE", nullptr);
    SetEnvironmentVariableW(L"TORVIMO_TEST_EVENT", nullptr);
    for (HANDLE event : which_) CloseHandle(event);
    CloseHandle(started_);
    CloseHandle(hidden_);
    CloseHandle(finish_);
  }
  // Set when a copy with this file name has started.
  HANDLE StartedAs(const std::wstring& fileName) {
    which_.push_back(CreateEventW(nullptr, TRUE, FALSE, (name_ + L".started." + fileName).c_str()));
    return which_.back();
  }
  bool Started(DWORD waitMs) const { return WaitForSingleObject(started_, waitMs) == WAIT_OBJECT_0; }
  bool Hidden() const { return WaitForSingleObject(hidden_, 0) == WAIT_OBJECT_0; }

 private:
  std::wstring name_;
  HANDLE started_;
  HANDLE hidden_;
  HANDLE finish_;
  std::vector<HANDLE> which_;
};

const char kHelperArguments[] = " --gtest_filter=HelperProcess.*";

// Through the seam, as the windowless-Excel button starts its command lines.
int32_t StartFailure(const std::string& line) {
  try {
    MakeWin32()->StartProcessHidden(line);
  } catch (const AutomationError& e) {
    return e.number();
  }
  return 0;
}

TEST(ProcessStart, ACommandLineSplitsIntoProgramAndParameters) {
  struct Case {
    const wchar_t* line;
    const wchar_t* program;
    const wchar_t* parameters;
  } cases[] = {
      {L"excel.exe /embedded", L"excel.exe", L"/embedded"},
      {L"C:\\Program Files (x86)\\Microsoft Office\\root\\Office16\\EXCEL.EXE /embedded",
       L"C:\\Program Files (x86)\\Microsoft Office\\root\\Office16\\EXCEL.EXE", L"/embedded"},
      {L"\"C:\\a b\\x.exe\" --one two", L"C:\\a b\\x.exe", L"--one two"},
      {L"\"C:\\a b\\x.exe\"", L"C:\\a b\\x.exe", L""},
      {L"C:\\tools.exe.d\\run.exe -a", L"C:\\tools.exe.d\\run.exe", L"-a"},
      {L"  notepad   file.txt", L"notepad", L"file.txt"},
      {L"D:\\Apps\\Prog.EXE", L"D:\\Apps\\Prog.EXE", L""},
      {L"", L"", L""},
  };
  for (const Case& c : cases) {
    const CommandLineParts parts = SplitCommandLine(c.line);
    EXPECT_EQ(parts.program, c.program) << WideToUtf8(c.line);
    EXPECT_EQ(parts.parameters, c.parameters) << WideToUtf8(c.line);
  }
}

// Excel is found this way on Windows: App Paths, read by the shell, not by CreateProcess.
TEST(ProcessStart, AProgramRegisteredOnlyUnderAppPathsStartsHidden) {
  struct Case {
    HKEY root;
    DWORD type;
    bool quoted;
  } cases[] = {
      {HKEY_CURRENT_USER, REG_SZ, false},
      {HKEY_LOCAL_MACHINE, REG_SZ, false},
      // As installers often write it: quoted, with a variable.
      {HKEY_LOCAL_MACHINE, REG_EXPAND_SZ, true},
  };
  for (const Case& c : cases) {
    Scratch scratch;
    const std::wstring name = UniqueName(L"torvimo-app-") + L".exe";
    const std::wstring folder = scratch.Folder(L"Office16");
    const std::wstring program = folder + L"\\" + name;
    ASSERT_TRUE(scratch.CopyProgram(program));
    SetEnvironmentVariableW(L"TORVIMO_TEST_OFFICE", folder.c_str());
    std::wstring value = c.type == REG_EXPAND_SZ ? L"%TORVIMO_TEST_OFFICE%\\" + name : program;
    if (c.quoted) value = L"\"" + value + L"\"";
    const std::wstring key = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + name;
    ASSERT_EQ(RegSetKeyValueW(c.root, key.c_str(), nullptr, c.type, value.c_str(),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    EXPECT_EQ(FindBareProgram(name), program);

    WaitingHelper helper;
    EXPECT_EQ(StartFailure(WideToUtf8(name) + kHelperArguments), 0);
    EXPECT_TRUE(helper.Started(30000));
    EXPECT_TRUE(helper.Hidden());
    RegDeleteTreeW(c.root, key.c_str());
    SetEnvironmentVariableW(L"TORVIMO_TEST_OFFICE", nullptr);
  }
}

TEST(ProcessStart, ABareNameIsNeverTakenFromTheCurrentFolder) {
  Scratch scratch;
  const std::wstring name = UniqueName(L"torvimo-here-") + L".exe";
  ASSERT_TRUE(scratch.CopyProgram(scratch.root() + L"\\" + name));
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(scratch.root().c_str()));

  WaitingHelper helper;
  EXPECT_EQ(FindBareProgram(name), L"");
  EXPECT_EQ(StartFailure(WideToUtf8(name) + kHelperArguments), err::kFileNotFound);
  // Nor through a relative folder of PATH.
  wchar_t path[4096];
  const DWORD length = GetEnvironmentVariableW(L"PATH", path, 4096);
  SetEnvironmentVariableW(L"PATH", (L".;" + std::wstring(path, length < 4096 ? length : 0)).c_str());
  EXPECT_EQ(StartFailure(WideToUtf8(name) + kHelperArguments), err::kFileNotFound);
  SetEnvironmentVariableW(L"PATH", std::wstring(path, length < 4096 ? length : 0).c_str());
  SetCurrentDirectoryW(previous);
  EXPECT_FALSE(helper.Started(0));

  // A bare name found on an absolute folder of PATH does start.
  SetEnvironmentVariableW(L"PATH",
                          (scratch.root() + L";" + std::wstring(path, length < 4096 ? length : 0)).c_str());
  EXPECT_EQ(StartFailure(WideToUtf8(name) + kHelperArguments), 0);
  SetEnvironmentVariableW(L"PATH", std::wstring(path, length < 4096 ? length : 0).c_str());
  EXPECT_TRUE(helper.Started(30000));

  // The system folders are searched, with ".exe" added to a name without one.
  wchar_t system[MAX_PATH];
  const UINT systemLength = GetSystemDirectoryW(system, MAX_PATH);
  EXPECT_EQ(_wcsicmp(FindBareProgram(L"notepad").c_str(),
                     (std::wstring(system, systemLength) + L"\\notepad.exe").c_str()),
            0);
}

// Unquoted, "C:\...\name a\x.exe" would first be tried as "C:\...\name.exe".
TEST(ProcessStart, AProgramPathWithBlanksIsStartedWhole) {
  Scratch scratch;
  const std::wstring base = UniqueName(L"torvimo_blank_");
  const std::wstring decoy = base + L".exe";
  ASSERT_TRUE(scratch.CopyProgram(scratch.root() + L"\\" + decoy));
  const std::wstring program = scratch.Folder(base + L" x86") + L"\\EXCEL.EXE";
  ASSERT_TRUE(scratch.CopyProgram(program));

  WaitingHelper helper;
  const HANDLE decoyStarted = helper.StartedAs(decoy);
  const HANDLE programStarted = helper.StartedAs(L"EXCEL.EXE");
  EXPECT_EQ(StartFailure(WideToUtf8(program) + kHelperArguments), 0);
  EXPECT_EQ(WaitForSingleObject(programStarted, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(helper.Hidden());
  EXPECT_EQ(WaitForSingleObject(decoyStarted, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

// Wine reaches its C: drive through Z: too: two spellings of one file.
std::wstring ZDriveSpelling(const std::wstring& path) {
  using UnixName = char*(CDECL*)(LPCWSTR);
  const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unixName == nullptr) return {};
  char* name = unixName(path.c_str());
  if (name == nullptr) return {};
  std::wstring spelled = L"Z:";
  for (const char* c = name; *c != '\0'; ++c) spelled.push_back(*c == '/' ? L'\\' : static_cast<wchar_t>(*c));
  HeapFree(GetProcessHeap(), 0, name);
  return spelled;
}

// Runs a copy as the first copy (the mutex taken) until the returned guard goes.
class FirstCopy {
 public:
  explicit FirstCopy(const std::wstring& program) : name_(UniqueName(L"torvimo-first-")) {
    held_ = CreateEventW(nullptr, TRUE, FALSE, (name_ + L".held").c_str());
    finish_ = CreateEventW(nullptr, TRUE, FALSE, (name_ + L".finish").c_str());
    process_ = StartHelper(program, L"instance-hold", name_);
  }
  ~FirstCopy() {
    SetEvent(finish_);
    if (process_ != nullptr) {
      WaitForExit(process_, 30000);
      CloseHandle(process_);
    }
    CloseHandle(held_);
    CloseHandle(finish_);
  }
  bool Holding() const {
    return process_ != nullptr && WaitForSingleObject(held_, 30000) == WAIT_OBJECT_0;
  }
  // 4: it was the first copy, as it should be.
  long Finish() {
    SetEvent(finish_);
    const long code = WaitForExit(process_, 30000);
    CloseHandle(process_);
    process_ = nullptr;
    return code;
  }

 private:
  std::wstring name_;
  HANDLE held_;
  HANDLE finish_;
  HANDLE process_ = nullptr;
};

long SecondCopyAnswer(const std::wstring& program) {
  const HANDLE second = StartHelper(program, L"instance", L"");
  if (second == nullptr) return -2;
  const long code = WaitForExit(second, 30000);
  CloseHandle(second);
  return code;
}

TEST(SingleInstance, AnotherSpellingOfTheSameProgramFileIsTheSameProgram) {
  Scratch scratch;
  const std::wstring program = scratch.root() + L"\\" + UniqueName(L"torvimo_one_") + L".exe";
  ASSERT_TRUE(scratch.CopyProgram(program));
  const std::wstring zSpelling = ZDriveSpelling(program);
  if (zSpelling.empty()) GTEST_SKIP() << "no drive alias outside Wine";
  ASSERT_NE(GetFileAttributesW(zSpelling.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(InstanceMutexName(zSpelling), InstanceMutexName(program));

  FirstCopy first(program);
  ASSERT_TRUE(first.Holding());
  std::wstring upper = zSpelling;
  CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
  for (const std::wstring& spelling : {zSpelling, upper, program})
    EXPECT_EQ(SecondCopyAnswer(spelling), 3) << WideToUtf8(spelling);
  EXPECT_EQ(first.Finish(), 4);
  // With the first copy gone, a copy through either spelling is the first again.
  EXPECT_EQ(SecondCopyAnswer(zSpelling), 4);
}

TEST(SingleInstance, AMutexThisCopyMayNotOpenMeansAnotherCopyRuns) {
  Scratch scratch;
  const std::wstring program = scratch.root() + L"\\" + UniqueName(L"torvimo_denied_") + L".exe";
  ASSERT_TRUE(scratch.CopyProgram(program));
  EXPECT_EQ(SecondCopyAnswer(program), 4);

  // A mutex of that name that grants nobody anything, as an elevated copy's is to a
  // copy without elevation.
  SECURITY_DESCRIPTOR descriptor;
  ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
  alignas(DWORD) BYTE aclBytes[64];
  ACL* acl = reinterpret_cast<ACL*>(aclBytes);
  ASSERT_TRUE(InitializeAcl(acl, sizeof aclBytes, ACL_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  const HANDLE held = CreateMutexW(&attributes, FALSE, InstanceMutexName(program).c_str());
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, InstanceMutexName(program).c_str()), nullptr)
      << "Wine grants access to a mutex whose list grants nothing";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  EXPECT_EQ(SecondCopyAnswer(program), 3);
  CloseHandle(held);
  EXPECT_EQ(SecondCopyAnswer(program), 4);
}

}  // namespace
}  // namespace torvimo::platform::windows

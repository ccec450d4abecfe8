// The file system: case-insensitive paths, read-only folders, unreadable files and
// faults injected at each primitive operation.
#include <gtest/gtest.h>

#include <string>

#include "platform/automation.h"
#include "simulated/desktop.h"
#include "test_form.h"

namespace torvimo::sim {
namespace {

using platform::AutomationError;
using FileFault = Desktop::FileFault;

class FilesTest : public ::testing::Test {
 protected:
  Desktop d;
  ProcessId pid = d.StartProcess("torvimo.exe", d.ProgramFolder() + "\\torvimo.exe");
  platform::FileSystem& fs = d.PlatformFor(pid).files;
  std::string target = d.ProgramFolder() + "\\Torvimo.dat";
  std::string temp = d.ProgramFolder() + "\\Torvimo.dat.new";

  int32_t FailureOf(const std::function<void()>& step) {
    try {
      step();
    } catch (const AutomationError& e) {
      return e.number();
    }
    return 0;
  }
};

TEST_F(FilesTest, PathsCompareWithoutRegardToCase) {
  d.files()[target] = "old";
  EXPECT_TRUE(fs.FileExists("c:\\program files\\torvimo\\TORVIMO.DAT"));
  EXPECT_EQ(fs.ReadFile("C:\\PROGRAM FILES\\TORVIMO\\torvimo.dat"), "old");
  fs.WriteNewFile("c:\\program files\\torvimo\\torvimo.dat", "new");
  EXPECT_EQ(d.files().size(), 1u);
  EXPECT_EQ(d.files()[target], "new");
  fs.DeleteFile("C:\\Program Files\\Torvimo\\TORVIMO.dat");
  EXPECT_TRUE(d.files().empty());
  fs.DeleteFile(target);  // a missing file is no failure
}

TEST_F(FilesTest, FailuresCarryTheirNumbers) {
  EXPECT_EQ(fs.ReadFile(target), std::nullopt);
  EXPECT_EQ(FailureOf([&] { fs.ReplaceFile(temp, target); }), platform::err::kFileNotFound);
  EXPECT_EQ(FailureOf([&] { fs.WriteNewFile("D:\\nowhere\\x.dat", "x"); }), 76);
  d.files()[target] = "old";
  d.SetFileUnreadable(target, true);
  EXPECT_TRUE(fs.FileExists(target));
  EXPECT_EQ(fs.ReadFile(target), std::nullopt);
  d.SetFileUnreadable(target, false);
  d.SetFolderReadOnly(d.ProgramFolder(), true);
  EXPECT_EQ(FailureOf([&] { fs.WriteNewFile(temp, "new"); }), 70);
  EXPECT_EQ(FailureOf([&] { fs.DeleteFile(target); }), 70);
  EXPECT_EQ(fs.ReadFile(target), "old");
  d.SetFolderReadOnly(d.ProgramFolder() + "\\", false);
  fs.WriteNewFile(temp, "new");
  fs.ReplaceFile(temp, target);
  EXPECT_EQ(d.files().size(), 1u);
  EXPECT_EQ(d.files()[target], "new");
}

// A save in two steps: write a new file beside the old one, then put it in its place.
TEST_F(FilesTest, AFailedStepLeavesEverythingAsItWas) {
  for (int step = 0; step < 2; ++step) {
    d.files().clear();
    d.files()[target] = "old";
    d.InjectFileFault(step, FileFault::Fail);
    int32_t number = FailureOf([&] {
      fs.WriteNewFile(temp, "new bytes");
      fs.ReplaceFile(temp, target);
    });
    EXPECT_EQ(number, 75) << "step " << step;
    EXPECT_EQ(d.files()[target], "old") << "step " << step;
    if (step == 0) {
      EXPECT_EQ(d.files().count(temp), 0u);
    }
  }
  d.InjectFileFault(0, FileFault::Fail);
  EXPECT_EQ(FailureOf([&] { fs.FileExists(target); }), 75);
  d.InjectFileFault(0, FileFault::Fail);
  EXPECT_EQ(fs.ReadFile(target), std::nullopt);
  EXPECT_EQ(fs.ReadFile(target), "old");  // a fault hits one operation only
}

TEST_F(FilesTest, FaultsCountFromTheNextOperation) {
  int before = d.FileOperationCount();
  fs.FileExists(target);
  (void)fs.ReadFile(target);
  EXPECT_EQ(d.FileOperationCount(), before + 2);
  d.InjectFileFault(1, FileFault::Fail);
  EXPECT_NO_THROW(fs.FileExists(target));
  EXPECT_EQ(FailureOf([&] { fs.FileExists(target); }), 75);
  EXPECT_NO_THROW(fs.FileExists(target));
}

// A kill ends the process that made the call, wherever its code is.
TEST_F(FilesTest, AKillAtEachStepEndsTheProgramAndLeavesTheOldOrTheNewFile) {
  struct Case {
    int step;
    size_t bytes;
    const char* target;
    const char* temp;  // nullptr: no temporary file left
  } cases[] = {
      {0, 0, "old", ""},
      {0, 4, "old", "new "},
      {1, 0, "old", "new bytes"},  // the replace is one step: not done
      {2, 0, "new bytes", nullptr},
  };
  for (const Case& c : cases) {
    Desktop desk;
    ProcessId p = desk.StartProcess("torvimo.exe", desk.ProgramFolder() + "\\torvimo.exe");
    platform::Platform& platform = desk.PlatformFor(p);
    TestForm form{platform.ui};
    bool finished = false;
    form.Command1.OnClick = [&] {
      platform.files.WriteNewFile(temp, "new bytes");
      platform.files.ReplaceFile(temp, target);
      platform.files.FileExists(target);
      finished = true;
    };
    form.Show();
    desk.files()[target] = "old";
    desk.InjectFileFault(c.step, FileFault::Kill, c.bytes);
    desk.user().Click(form.Command1);
    EXPECT_FALSE(finished) << "step " << c.step;
    EXPECT_FALSE(desk.Process(p)->running) << "step " << c.step;
    EXPECT_EQ(desk.Window(form.peer()->hwnd()), nullptr);
    EXPECT_EQ(desk.files()[target], c.target) << "step " << c.step;
    if (c.temp == nullptr) {
      EXPECT_EQ(desk.files().count(temp), 0u) << "step " << c.step;
    } else {
      EXPECT_EQ(desk.files()[temp], c.temp) << "step " << c.step;
    }
  }
}

}  // namespace
}  // namespace torvimo::sim

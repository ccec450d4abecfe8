// Starting copies of the program on the desktop: processes, the single-instance
// test, and the end of a copy.
#include <gtest/gtest.h>

#include "program.h"
#include "simulated/desktop.h"

namespace torvimo::sim {
namespace {

class ProgramStartTest : public ::testing::Test {
 protected:
  Desktop d;
  void SetUp() override { d.SetWindowsBuild(19045, 19045); }
};

TEST_F(ProgramStartTest, StartsTorvimoInItsOwnProcess) {
  Program* program = d.StartProgram();
  ASSERT_NE(program, nullptr);
  auto processes = d.RunningProcesses("TORVIMO.EXE");
  ASSERT_EQ(processes.size(), 1u);
  EXPECT_EQ(processes[0]->imagePath, d.ProgramFolder() + "\\torvimo.exe");
  EXPECT_EQ(&d.program(), program);
  EXPECT_FALSE(d.ProgramEnded());
  EXPECT_EQ(d.platformOf(*program).win32.ProgramFolder(), d.ProgramFolder());
  ASSERT_TRUE(program->form1.IsLoaded());
  SimWindow* w = d.Window(program->form1.hWnd());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->pid, d.ProcessOf(*program));
}

TEST_F(ProgramStartTest, ASecondCopyOfTheSameUserAndFileEndsAtStartUp) {
  Program* first = d.StartProgram();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(d.StartProgram(), nullptr);
  EXPECT_EQ(d.RunningProcesses("torvimo.exe").size(), 1u);
  EXPECT_FALSE(d.ProgramEnded());
  EXPECT_EQ(&d.program(), first);
  // Another user, or another program file, is another instance.
  EXPECT_NE(d.StartProgram(d.ProgramFolder() + "\\torvimo.exe", "someone"), nullptr);
  EXPECT_NE(d.StartProgram("C:\\Tools\\torvimo.exe", "user"), nullptr);
  EXPECT_EQ(d.RunningProcesses("torvimo.exe").size(), 3u);
}

TEST(SingleInstance, TheFirstToAskIsTheOneTheOthersSee) {
  Desktop d;
  const std::string path = d.ProgramFolder() + "\\torvimo.exe";
  ProcessId a = d.StartProcess("torvimo.exe", path);
  ProcessId b = d.StartProcess("torvimo.exe", path);
  ProcessId c = d.StartProcess("torvimo.exe", "C:\\PROGRAM FILES\\TORVIMO\\TORVIMO.EXE");
  platform::Win32& wa = d.PlatformFor(a).win32;
  platform::Win32& wb = d.PlatformFor(b).win32;
  platform::Win32& wc = d.PlatformFor(c).win32;
  EXPECT_FALSE(wb.IsAnotherInstanceRunning());  // b asked first, although a started first
  EXPECT_TRUE(wa.IsAnotherInstanceRunning());
  EXPECT_FALSE(wb.IsAnotherInstanceRunning());
  EXPECT_TRUE(wc.IsAnotherInstanceRunning());   // the file name's case does not matter
  d.EndProcess(b);
  EXPECT_FALSE(wc.IsAnotherInstanceRunning());  // an ended owner holds nothing
  EXPECT_TRUE(wa.IsAnotherInstanceRunning());
}

TEST_F(ProgramStartTest, ClosingTheMainWindowEndsTheCopy) {
  Program* program = d.StartProgram();
  ASSERT_NE(program, nullptr);
  ProcessId pid = d.ProcessOf(*program);
  d.user().ClickClose(program->form1);
  EXPECT_TRUE(d.ProgramEnded());
  EXPECT_FALSE(d.Process(pid)->running);
  for (Hwnd h : d.TopLevelWindows()) EXPECT_NE(d.Window(h)->pid, pid);
  EXPECT_EQ(d.Programs().size(), 1u);  // the object stays for handlers still on the stack
  EXPECT_THROW(d.program(), std::logic_error);
  d.RunFor(1000);  // nothing of it runs any more
}

TEST_F(ProgramStartTest, AnOldWindowsEndsTheProgramAtStartUp) {
  d.SetWindowsBuild(7601, 7601);
  EXPECT_EQ(d.StartProgram(), nullptr);
  EXPECT_TRUE(d.ProgramEnded());
  EXPECT_TRUE(d.RunningProcesses("torvimo.exe").empty());
  EXPECT_TRUE(d.TopLevelWindows().empty());
}

}  // namespace
}  // namespace torvimo::sim

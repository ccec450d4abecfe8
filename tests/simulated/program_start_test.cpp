// Starting copies of the program on the desktop.
#include <gtest/gtest.h>

#include "program.h"
#include "simulated/desktop.h"

namespace torvimo::sim {
namespace {

TEST(ProgramStart, StartsTorvimoInItsOwnProcess) {
  Desktop d;
  d.SetWindowsBuild(19045, 19045);
  Program* program = d.StartProgram();
  ASSERT_NE(program, nullptr);
  auto processes = d.RunningProcesses("TORVIMO.EXE");
  ASSERT_EQ(processes.size(), 1u);
  EXPECT_EQ(processes[0]->imagePath, d.ProgramFolder() + "\\torvimo.exe");
  EXPECT_EQ(&d.program(), program);
  EXPECT_FALSE(d.ProgramEnded());
  EXPECT_EQ(d.platformOf(*program).win32.ProgramFolder(), d.ProgramFolder());
}

}  // namespace
}  // namespace torvimo::sim

// The virtual clock: RunFor runs what falls due, DoEvents runs what is due now,
// Sleep moves the clock and runs nothing, and a run past the limit fails.
#include <gtest/gtest.h>

#include <string>

#include "simulated/desktop.h"

namespace torvimo::sim {
namespace {

TEST(Clock, RunForRunsEventsInTimeThenInsertionOrder) {
  Desktop d;
  std::string order;
  d.At(30, [&] { order += "c"; });
  d.At(10, [&] { order += "a"; });
  d.At(10, [&] { order += "b"; });
  d.At(31, [&] { order += "late"; });
  d.RunFor(30);
  EXPECT_EQ(order, "abc");
  EXPECT_EQ(d.Now(), 30u);
  d.RunFor(1);
  EXPECT_EQ(order, "abclate");
}

TEST(Clock, EventsSeeTheirOwnMoment) {
  Desktop d;
  std::vector<Millis> seen;
  d.At(5, [&] { seen.push_back(d.Now()); d.After(7, [&] { seen.push_back(d.Now()); }); });
  d.RunFor(100);
  EXPECT_EQ(seen, (std::vector<Millis>{5, 12}));
  EXPECT_EQ(d.Now(), 100u);
}

TEST(Clock, DoEventsRunsOnlyWhatIsDueAndNeverMovesTheClock) {
  Desktop d;
  ProcessId pid = d.StartProcess("torvimo.exe", d.ProgramFolder() + "\\torvimo.exe");
  platform::Platform& p = d.PlatformFor(pid);
  std::string order;
  d.At(0, [&] {
    order += "a";
    d.After(0, [&] { order += "b"; });  // queued at Now by a due event: runs too
  });
  d.At(1, [&] { order += "later"; });
  p.ui.DoEvents();
  EXPECT_EQ(order, "ab");
  EXPECT_EQ(d.Now(), 0u);
}

TEST(Clock, SleepMovesTheClockAndRunsNothing) {
  Desktop d;
  ProcessId pid = d.StartProcess("torvimo.exe", d.ProgramFolder() + "\\torvimo.exe");
  platform::Platform& p = d.PlatformFor(pid);
  bool ran = false;
  d.At(100, [&] { ran = true; });
  p.win32.Sleep(500);
  EXPECT_EQ(d.Now(), 500u);
  EXPECT_FALSE(ran);
  p.ui.DoEvents();  // overdue events run at the next chance
  EXPECT_TRUE(ran);
  EXPECT_EQ(d.Now(), 500u);
}

TEST(Clock, ARunPastTheTimeLimitFails) {
  Desktop d;
  d.SetTimeLimit(1000);
  ProcessId pid = d.StartProcess("torvimo.exe", d.ProgramFolder() + "\\torvimo.exe");
  platform::Platform& p = d.PlatformFor(pid);
  d.RunFor(600);
  EXPECT_THROW(d.RunFor(401), SimulationTimeLimit);
  EXPECT_THROW(p.win32.Sleep(401), SimulationTimeLimit);
  EXPECT_EQ(d.Now(), 600u);
  p.win32.Sleep(400);
  EXPECT_EQ(d.Now(), 1000u);
}

TEST(Clock, TheDefaultLimitStopsAProgramThatSleepsForEver) {
  Desktop d;
  ProcessId pid = d.StartProcess("torvimo.exe", d.ProgramFolder() + "\\torvimo.exe");
  platform::Platform& p = d.PlatformFor(pid);
  EXPECT_THROW(
      {
        for (;;) p.win32.Sleep(500);
      },
      SimulationTimeLimit);
  EXPECT_EQ(d.Now(), 2u * 60 * 60 * 1000);
}

}  // namespace
}  // namespace torvimo::sim

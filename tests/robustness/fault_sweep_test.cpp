// A failing automation call at every point of the whole road: start-up, a name typed,
// start, four copies, the cell-frame button, stop, close. Whichever call fails, with whichever number, the
// program keeps running and answering, its button's look matches PasteActive, the
// status line shows one of its texts, and the settings file it writes is sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "robust_support.h"

namespace torvimo::robust {
namespace {

enum class Road {
  BookInRunningExcel,  // the workbook exists, the user's Excel runs
  BookWithoutExcel,    // the workbook exists, no Excel runs: the preparation starts one
  NewBook,             // the workbook is missing: a hidden Excel creates it first
  ReadAloud,           // the workbook exists, read-aloud on, the help window open
  ClosedWhilePasting,  // the workbook exists; the user closes the window instead of stopping
};

const char* RoadName(Road road) {
  switch (road) {
    case Road::BookInRunningExcel: return "book in running Excel";
    case Road::BookWithoutExcel: return "book without Excel";
    case Road::NewBook: return "new book";
    case Road::ReadAloud: return "read-aloud and help";
    case Road::ClosedWhilePasting: return "closed while pasting";
  }
  return "?";
}

// How the chosen call goes wrong: it fails with a number, or every Excel process ends
// just before it, so that it and every later call on Excel find the server gone, or
// Excel rejects every call as busy for a while from then on.
struct Failure {
  const char* name;
  int32_t number;
  bool excelEnds = false;
  sim::Millis busyFor = 0;
};
const Failure kFailures[] = {
    {"91", 91, false},
    {"1004", 1004, false},
    {"438", 438, false},
    {"&H80010001 busy", static_cast<int32_t>(0x80010001u), false},
    {"&H800706BA gone", static_cast<int32_t>(0x800706BAu), false},
    {"Excel ended", 0, true},
    {"Excel busy for 3 s", 0, false, 3000},
    {"Excel busy for 20 s", 0, false, 20000},
};

struct RoadResult {
  uint64_t calls = 0;                // automation calls the whole run made
  std::string status;                // the status line before the close
  std::vector<std::string> problems;
};

// One whole road with the given call failing; what went wrong, if anything.
RoadResult RunRoad(Road road, std::optional<uint64_t> failingCall, const Failure& failure) {
  RoadResult result;
  auto problem = [&](const std::string& what) { result.problems.push_back(what); };
  Session s;
  const std::string book = road == Road::NewBook ? "shinki" : "kakeibo";
  const std::string bookPath = s.DesktopPath(book + ".xlsx");
  if (road != Road::NewBook) s.desktop.files()[bookPath] = sim::ExcelModel::NewWorkbookFile(51);
  if (road != Road::BookWithoutExcel) s.StartExcel();
  if (failure.excelEnds) {
    s.services().OnCall(failingCall, [&s] {
      for (sim::SimProcess* p : s.desktop.RunningProcesses("EXCEL.EXE")) s.desktop.EndProcess(p->pid);
    });
  } else if (failure.busyFor > 0) {
    s.services().OnCall(failingCall, [&s, &failure] {
      s.desktop.excel().RejectCallsUntil(s.desktop.Now() + failure.busyFor);
    });
  } else {
    s.services().FailCall(failingCall, failure.number);
  }

  try {
    if (!s.Start()) {
      problem("the program ended during start-up");
      return result;
    }
    if (road == Road::ReadAloud) {
      s.user().Click(s.form1().Check3);
      s.user().Click(s.form1().Command10);
    }
    s.user().Click(s.form1().Text3);
    s.user().Type(s.form1().Text3, book);

    s.desktop.After(1000, [&] { s.desktop.CopyText("りんご"); });
    s.desktop.After(2000, [&] { s.desktop.CopyText("12,345"); });
    s.desktop.After(3000, [&] { s.desktop.CopyPicture(160, 120); });
    s.desktop.After(4000, [&] { s.desktop.CopyText("￥1,500"); });
    // The cell-frame button while pasting: it runs the preparation once more.
    s.desktop.After(5000, [&] { s.user().Click(s.form1().Command1); });
    // The user stops pasting, and presses again while it stays on: a press that fails
    // leaves it on, and a press inside a busy wait may be undone by the preparation.
    std::function<void(int)> stop = [&](int looksLeft) {
      if (looksLeft == 0) return;
      s.desktop.After(2000, [&stop, looksLeft] { stop(looksLeft - 1); });
      if (s.values().PasteActive == 1) s.user().Click(s.form1().Command5);
    };
    if (road == Road::ClosedWhilePasting) {
      s.desktop.After(6000, [&] {
        if (!s.desktop.ProgramEnded()) s.user().ClickClose(s.program->form1);
      });
      // A shutdown whose preparation turned pasting on again waits for the stop presses.
      s.desktop.After(8000, [&] { stop(30); });
    } else {
      s.desktop.After(6000, [&] { stop(30); });
    }
    s.user().Click(s.form1().Command5);
    s.desktop.RunFor(70000);

    if (road == Road::ClosedWhilePasting) {
      if (!s.desktop.ProgramEnded()) problem("the program did not end on close");
    } else if (s.desktop.ProgramEnded()) {
      problem("the program ended during the road");
      return result;
    }
    // Unless the road ended the program, it still runs and answers.
    if (!s.desktop.ProgramEnded()) {
      if (const std::string look = LookDisagreement(*s.program); !look.empty()) problem(look);
      result.status = s.form1().Text2.Text();
      if (!IsProgramText(s.form1().Text2.Text())) problem("status line: \"" + s.form1().Text2.Text() + "\"");

      // The program still answers: the paste-mode box steps on to the next mode.
      const std::string before = s.form1().Check2.Caption();
      s.user().Click(s.form1().Check2);
      const PasteModeInfo* was = FindPasteModeByCaption(before);
      const PasteModeInfo* now = FindPasteModeByCaption(s.form1().Check2.Caption());
      if (was == nullptr || now == nullptr || now == was ||
          s.form1().Text2.Text() != now->description) {
        problem("the paste-mode box did not step on from \"" + before + "\"");
      }

      s.user().ClickClose(s.program->form1);
      s.desktop.RunFor(1000);
      if (!s.desktop.ProgramEnded()) problem("the program did not end on close");
    }
  } catch (const sim::SimulationTimeLimit&) {
    problem("hung: the virtual time limit was reached");
  } catch (const std::exception& e) {
    problem(std::string("exception escaped: ") + e.what());
  } catch (...) {
    problem("unknown exception escaped");
  }

  const std::optional<std::string> settings = s.Settings();
  if (!settings) problem("no settings file after close");
  else if (!SettingsWellFormed(*settings)) problem("settings file \"" + *settings + "\"");
  // The workbook that was there is still there, readable.
  if (road != Road::NewBook) {
    const std::optional<std::string> bytes = s.File(bookPath);
    if (!bytes || !sim::ExcelModel::DecodeWorkbookFile(*bytes)) problem("the workbook file was lost");
  }
  result.calls = s.services().AutomationCalls();
  return result;
}

class FaultSweepTest : public ::testing::TestWithParam<Road> {};

TEST_P(FaultSweepTest, EveryCallOfTheRoadMayFail) {
  const Road road = GetParam();
  const RoadResult clean = RunRoad(road, std::nullopt, kFailures[0]);
  ASSERT_TRUE(clean.problems.empty()) << RoadName(road) << ": " << clean.problems.front();
  ASSERT_GT(clean.calls, 20u) << "the road made too few automation calls to be the whole road";

  // Every call, with every number: a few calls past the clean run's count too, as a
  // failure may make the road longer.
  int failures = 0;
  std::set<std::string> endings;
  for (uint64_t call = 1; call <= clean.calls + 5; ++call) {
    for (const Failure& failure : kFailures) {
      const RoadResult r = RunRoad(road, call, failure);
      endings.insert(r.status);
      for (const std::string& p : r.problems) {
        ADD_FAILURE() << RoadName(road) << ", call " << call << " of " << clean.calls << ", " << failure.name
                      << ": " << p;
        if (++failures >= 20) return;  // enough to see the pattern
      }
    }
  }
  // The failures reached the program: some runs ended on a red report.
  if (road == Road::ClosedWhilePasting) return;
  EXPECT_GT(endings.size(), 3u);
  EXPECT_TRUE(std::any_of(endings.begin(), endings.end(), [](const std::string& t) {
    return t.rfind("開いている", 0) == 0;
  }));
}

INSTANTIATE_TEST_SUITE_P(robust, FaultSweepTest,
                         ::testing::Values(Road::BookInRunningExcel, Road::BookWithoutExcel, Road::NewBook,
                                           Road::ReadAloud, Road::ClosedWhilePasting),
                         [](const auto& roadInfo) {
                           switch (roadInfo.param) {
                             case Road::BookInRunningExcel: return std::string("BookInRunningExcel");
                             case Road::BookWithoutExcel: return std::string("BookWithoutExcel");
                             case Road::NewBook: return std::string("NewBook");
                             case Road::ReadAloud: return std::string("ReadAloud");
                             case Road::ClosedWhilePasting: return std::string("ClosedWhilePasting");
                           }
                           return std::string("Unknown");
                         });

}  // namespace
}  // namespace torvimo::robust

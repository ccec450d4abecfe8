// The column auto-fit with a failing automation call at every point of its run: the
// text cells it empties while it fits a column always get their contents back, nothing
// escapes, and the status line shows one of the program's texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/variant.h"
#include "robust_support.h"

namespace torvimo::robust {
namespace {

// What the user typed into columns A to E (and F, which the auto-fit leaves alone).
const std::vector<std::pair<std::pair<int32_t, int32_t>, const char*>> kEntries = {
    {{1, 1}, "123"},     {{2, 1}, "abc"},       {{3, 1}, "'456"},   {{4, 1}, "=1+2"},
    {{5, 1}, "合計"},    {{1, 2}, "1,000"},     {{2, 2}, "2026/1/5"}, {{3, 2}, "TRUE"},
    {{4, 2}, "'TRUE"},   {{1, 3}, "\\2,000"},   {{2, 3}, "テキスト"}, {{3, 3}, "'=A1"},
    {{1, 4}, "0.5"},     {{2, 4}, "50%"},       {{3, 4}, "x"},      {{1, 5}, "12.345"},
    {{2, 5}, "a\\b"},    {{3, 5}, "'007"},      {{1, 6}, "keep"},
};

// Each cell's value, formula and apostrophe: what the user would lose.
std::string Contents(const sim::ExcelSheet& sheet) {
  std::string out;
  for (const auto& [place, cell] : sheet.cells) {
    if (cell.value.IsEmpty() && cell.formula.empty()) continue;
    out += std::to_string(place.first) + "," + std::to_string(place.second) + " " +
           platform::ToText(cell.value) + " |" + cell.formula + "|" + (cell.apostrophe ? "'" : "") + "\n";
  }
  return out;
}

struct FitResult {
  uint64_t calls = 0;
  std::vector<std::string> problems;
};

FitResult FitWithFailure(std::optional<uint64_t> failingCall, int32_t number, bool excelEnds) {
  FitResult result;
  Session s;
  sim::ExcelInstance& excel = s.StartExcel();
  sim::ExcelSheet& sheet = *excel.ActiveSheet();
  for (const auto& [place, text] : kEntries) sheet.Enter(place.first, place.second, text);
  const std::string before = Contents(sheet);
  if (!s.Start()) return {0, {"the program ended during start-up"}};
  RecordEscapes(result.problems, [&] {
    const uint64_t startCalls = s.services().AutomationCalls();
    if (failingCall) {
      if (excelEnds) {
        s.services().OnCall(startCalls + *failingCall, [&s] {
          for (sim::SimProcess* p : s.desktop.RunningProcesses("EXCEL.EXE")) s.desktop.EndProcess(p->pid);
        });
      } else {
        s.services().FailCall(startCalls + *failingCall, number);
      }
    }
    s.user().Click(s.form1().Command2);
    s.desktop.RunFor(1000);
    result.calls = s.services().AutomationCalls() - startCalls;
    if (!IsProgramText(s.form1().Text2.Text())) result.problems.push_back("status line \"" + s.form1().Text2.Text() + "\"");
    // Still answering.
    s.user().Click(s.form1().Check2);
    if (s.form1().Check2.Caption() != "数値") result.problems.push_back("the paste-mode box did not step on");
  });
  // An Excel that ended took its unsaved sheet with it; otherwise nothing is lost.
  if (!excelEnds && Contents(sheet) != before)
    result.problems.push_back("the sheet changed:\n" + before + "became\n" + Contents(sheet));
  return result;
}

TEST(robustAutoFitSweep, EveryCallOfTheAutoFitMayFail) {
  const FitResult clean = FitWithFailure(std::nullopt, 0, false);
  ASSERT_TRUE(clean.problems.empty()) << clean.problems.front();
  ASSERT_GT(clean.calls, 30u);

  const int32_t numbers[] = {91, 1004, 438, static_cast<int32_t>(0x80010001u), static_cast<int32_t>(0x800706BAu)};
  int failures = 0;
  for (uint64_t call = 1; call <= clean.calls; ++call) {
    for (int kind = 0; kind <= 5; ++kind) {
      const bool excelEnds = kind == 5;
      const FitResult r = FitWithFailure(call, excelEnds ? 0 : numbers[kind], excelEnds);
      for (const std::string& p : r.problems) {
        ADD_FAILURE() << "call " << call << " of " << clean.calls << ", "
                      << (excelEnds ? std::string("Excel ended") : std::to_string(numbers[kind])) << ": " << p;
        if (++failures >= 10) return;
      }
    }
  }
}

}  // namespace
}  // namespace torvimo::robust

// The Excel process check answered Yes, Yes, with a failing automation call (WMI's
// connection, query, count, each termination) at every point: nothing escapes, the
// program still answers, and it never ends processes without both confirmations.
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "robust_support.h"

namespace torvimo::robust {
namespace {

struct CheckResult {
  uint64_t calls = 0;
  std::vector<std::string> problems;
};

CheckResult CheckWithFailure(std::optional<uint64_t> failingCall, int32_t number, bool answerYes) {
  CheckResult result;
  Session s;
  s.StartExcel();
  s.desktop.excel().StartInstance({.visible = false, .registerInRot = false, .withWindow = false});
  s.desktop.excel().StartInstance({.visible = false, .registerInRot = false, .withWindow = false});
  if (!s.Start()) return {0, {"the program ended during start-up"}};
  RecordEscapes(result.problems, [&] {
    const uint64_t startCalls = s.services().AutomationCalls();
    if (failingCall) s.services().FailCall(startCalls + *failingCall, number);
    s.user().WillAnswer(answerYes ? platform::win32::IDYES : platform::win32::IDNO);
    s.user().WillAnswer(platform::win32::IDYES);
    s.user().WillAnswer(platform::win32::IDOK);
    s.program->form1.Command4.Press();
    s.desktop.RunFor(1000);
    result.calls = s.services().AutomationCalls() - startCalls;
    const size_t running = s.desktop.RunningProcesses("EXCEL.EXE").size();
    if (!answerYes && running != 3) result.problems.push_back("processes ended without the confirmations");
    if (s.values().ExcelProcessesEnded == 1 && s.desktop.messageBoxes().size() != 3)
      result.problems.push_back("ExcelProcessesEnded set without the completion box");
    if (!IsProgramText(s.form1().Text2.Text())) result.problems.push_back("status line \"" + s.form1().Text2.Text() + "\"");
    s.user().Click(s.form1().Check2);
    if (s.form1().Check2.Caption() != "数値") result.problems.push_back("the paste-mode box did not step on");
    s.user().ClickClose(s.program->form1);
    if (!s.desktop.ProgramEnded()) result.problems.push_back("the program did not end on close");
  });
  const std::optional<std::string> settings = s.Settings();
  if (!settings || !SettingsWellFormed(*settings)) result.problems.push_back("settings file not sound");
  return result;
}

TEST(robustProcessCheckSweep, EveryCallOfTheCheckMayFail) {
  const CheckResult clean = CheckWithFailure(std::nullopt, 0, true);
  ASSERT_TRUE(clean.problems.empty()) << clean.problems.front();
  ASSERT_GT(clean.calls, 5u);
  const int32_t numbers[] = {91, 1004, 438, static_cast<int32_t>(0x80041001u), static_cast<int32_t>(0x800706BAu)};
  int failures = 0;
  for (const bool yes : {true, false}) {
    for (uint64_t call = 1; call <= clean.calls + 2; ++call) {
      for (const int32_t number : numbers) {
        for (const std::string& p : CheckWithFailure(call, number, yes).problems) {
          ADD_FAILURE() << (yes ? "Yes" : "No") << ", call " << call << " of " << clean.calls << " failing with "
                        << number << ": " << p;
          if (++failures >= 10) return;
        }
      }
    }
  }
}

}  // namespace
}  // namespace torvimo::robust

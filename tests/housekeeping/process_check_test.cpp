// The Excel process check and the windowless-Excel button.
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "housekeeping/housekeeping.h"
#include "program.h"
#include "program_fixture.h"
#include "simulated/desktop.h"
#include "simulated/services/services.h"

namespace torvimo {
namespace {

namespace win32 = platform::win32;
using sim::ProcessId;

constexpr const char* kExcelPath = "C:\\Program Files\\Microsoft Office\\root\\Office16\\EXCEL.EXE";
constexpr const char* kWindowlessCommand = "excel.exe /embedded";
constexpr const char* kFallbackCommand =
    "C:\\Program Files (x86)\\Microsoft Office\\root\\Office16\\EXCEL.EXE /embedded";

std::string FirstConfirmation(int windows, int processes) {
  return "【Excelプロセス確認】\r\n"
         "\r\n"
         "画面上のExcel数: " + std::to_string(windows) + " 個\r\n"
         "タスクマネージャーのプロセス数: " + std::to_string(processes) + " 個\r\n"
         "\r\n"
         "画面に見えない背景プロセス（ゾンビ）が " + std::to_string(processes - windows) + " 個あります。\r\n"
         "\r\n"
         "Excelの残骸プロセス（ゾンビプロセス）が残ることで、\r\n"
         "以降の自動処理が進まなくなる場合があります。\r\n"
         "\r\n"
         "【はい(Y)】 画面上で開いている『すべてのExcel』を強制終了します。";
}

const std::string kFinalConfirmation =
    "【最終確認】\r\n"
    "\r\n"
    "画面上で開いている『すべてのExcel』を強制終了します。\r\n"
    "保存していないデータは消去されますが、本当によろしいですか？";

std::string Completion(int ended) {
  return "すべてのExcelプロセスを " + std::to_string(ended) + " 個完全に終了しました。\r\n"
         "【 本ソフト】を閉じて、本ソフトを再起動して下さい。";
}

class ProcessCheckTest : public ProgramFixture {
 protected:
  void SetUp() override { Start(); }

  // An EXCEL.EXE process with as many main windows as given, each visible or not.
  ProcessId StartExcelProcess(std::vector<bool> windows) {
    const ProcessId pid = desktop.StartProcess("EXCEL.EXE", kExcelPath);
    for (bool visible : windows) {
      desktop.CreateWindow(pid, "XLMAIN", "Excel", platform::Rect{0, 0, 800, 600}, visible);
    }
    return pid;
  }
  size_t RunningExcels() { return desktop.RunningProcesses("EXCEL.EXE").size(); }
  void Check() { form1().Command4.Press(); }
};

// ---- the counts ----

struct CountCase {
  const char* name;
  std::vector<std::vector<bool>> processes;  // per process, its windows' visibility
  int windows;
  int count;
  bool boxShown;
};
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class ProcessCountTest : public ProcessCheckTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(ProcessCountTest, CountsAndBox) {
  const CountCase& c = GetParam();
  for (const auto& windows : c.processes) StartExcelProcess(windows);
  // Another program's visible window of another class does not count.
  desktop.CreateWindow(desktop.StartProcess("notepad.exe", "C:\\Windows\\notepad.exe"), "Notepad",
                       "memo", platform::Rect{0, 0, 100, 100}, true);

  EXPECT_EQ(CountVisibleExcelWindows(program()), c.windows);
  EXPECT_EQ(CountExcelProcesses(program()), c.count);
  Check();

  if (c.boxShown) {
    ASSERT_EQ(desktop.messageBoxes().size(), 1u);
    EXPECT_EQ(desktop.messageBoxes()[0].text, FirstConfirmation(c.windows, c.count));
    EXPECT_EQ(desktop.messageBoxes()[0].style, 0x134u);
    EXPECT_EQ(desktop.messageBoxes()[0].title, "Excelプロセスの管理");
  } else {
    EXPECT_TRUE(desktop.messageBoxes().empty());
  }
  // Without Yes nothing is ended.
  EXPECT_EQ(RunningExcels(), c.processes.size());
  EXPECT_EQ(values().ExcelProcessesEnded, 0);
}

const CountCase kCountCases[] = {
    {"NoExcel", {}, 0, 0, false},
    {"OneVisible", {{true}}, 1, 1, false},
    {"VisibleAndWindowless", {{true}, {}}, 1, 2, true},
    {"TwoWindowless", {{}, {}}, 0, 2, true},
    {"TwoWindowsOfOneProcessAndAWindowlessOne", {{true, true}, {}}, 2, 2, false},
    {"HiddenWindowDoesNotCount", {{false}}, 0, 1, true},
};

INSTANTIATE_TEST_SUITE_P(Counts, ProcessCountTest, ::testing::ValuesIn(kCountCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ProcessCheckTest, MinimizedWindowCountsAsVisible) {
  const ProcessId pid = StartExcelProcess({});
  const platform::Hwnd hwnd = desktop.CreateWindow(pid, "XLMAIN", "Excel", platform::Rect{0, 0, 10, 10}, true);
  desktop.Window(hwnd)->minimized = true;
  EXPECT_EQ(CountVisibleExcelWindows(program()), 1);
  Check();
  EXPECT_TRUE(desktop.messageBoxes().empty());
}

// ---- the answers ----

TEST_F(ProcessCheckTest, NoAtEitherBoxEndsNothing) {
  for (int yesAnswers = 0; yesAnswers < 2; ++yesAnswers) {
    SCOPED_TRACE(yesAnswers);
    desktop.messageBoxes().clear();
    if (yesAnswers == 0) {
      StartExcelProcess({true});
      StartExcelProcess({});
    }
    for (int i = 0; i < yesAnswers; ++i) user().WillAnswer(win32::IDYES);
    user().WillAnswer(win32::IDNO);

    Check();

    ASSERT_EQ(desktop.messageBoxes().size(), static_cast<size_t>(yesAnswers + 1));
    if (yesAnswers == 1) {
      EXPECT_EQ(desktop.messageBoxes()[1].text, kFinalConfirmation);
      EXPECT_EQ(desktop.messageBoxes()[1].style, 0x114u);
      EXPECT_EQ(desktop.messageBoxes()[1].title, "Excelプロセスの管理");
    }
    EXPECT_EQ(RunningExcels(), 2u);
    EXPECT_EQ(values().ExcelProcessesEnded, 0);
  }
}

TEST_F(ProcessCheckTest, YesAtBothEndsEveryExcelProcess) {
  StartExcelProcess({true});
  StartExcelProcess({});
  StartExcelProcess({});
  user().WillAnswer(win32::IDYES);
  user().WillAnswer(win32::IDYES);

  Check();

  ASSERT_EQ(desktop.messageBoxes().size(), 3u);
  EXPECT_EQ(desktop.messageBoxes()[0].text, FirstConfirmation(1, 3));
  EXPECT_EQ(desktop.messageBoxes()[2].text, Completion(3));
  EXPECT_EQ(desktop.messageBoxes()[2].style, 0x40u);
  EXPECT_EQ(desktop.messageBoxes()[2].title, "処理完了");
  EXPECT_EQ(RunningExcels(), 0u);
  EXPECT_EQ(values().ExcelProcessesEnded, 1);
  // Nothing else changes: no status text.
  EXPECT_NE(form1().Text2.Text(), Completion(3));
}

TEST_F(ProcessCheckTest, RefusedTerminateStillCounts) {
  StartExcelProcess({true});
  const ProcessId stubborn = StartExcelProcess({});
  desktop.Process(stubborn)->refusesTerminate = true;
  user().WillAnswer(win32::IDYES);
  user().WillAnswer(win32::IDYES);

  Check();

  ASSERT_EQ(desktop.messageBoxes().size(), 3u);
  EXPECT_EQ(desktop.messageBoxes()[2].text, Completion(2));
  EXPECT_EQ(RunningExcels(), 1u);
  EXPECT_EQ(values().ExcelProcessesEnded, 1);
}

TEST_F(ProcessCheckTest, AFailureSteppingThroughTheProcessesEndsTheWalkWithThoseReached) {
  StartExcelProcess({true});
  StartExcelProcess({});
  StartExcelProcess({});
  sim::ServicesOf(desktop).SetQuerySteppingFailsAfter(1);
  user().WillAnswer(win32::IDYES);
  user().WillAnswer(win32::IDYES);

  Check();

  ASSERT_EQ(desktop.messageBoxes().size(), 3u);
  EXPECT_EQ(desktop.messageBoxes()[2].text, Completion(1));
  EXPECT_EQ(RunningExcels(), 2u);
  EXPECT_EQ(values().ExcelProcessesEnded, 1);
}

// ---- WMI failing ----

TEST_F(ProcessCheckTest, WmiFailingInTheCountShowsNoBox) {
  for (bool queryOnly : {false, true}) {
    SCOPED_TRACE(queryOnly);
    if (!queryOnly) StartExcelProcess({});
    desktop.SetWmiAvailable(queryOnly);
    desktop.SetWmiQueryFails(queryOnly);
    user().WillAnswer(win32::IDYES);
    user().WillAnswer(win32::IDYES);

    EXPECT_EQ(CountExcelProcesses(program()), 0);
    EXPECT_EQ(TerminateExcelProcesses(program()), 0);
    Check();

    EXPECT_TRUE(desktop.messageBoxes().empty());
    EXPECT_EQ(RunningExcels(), 1u);
    user().pendingAnswers().clear();
  }
}

// A window system that lets the test act when a message box comes up.
class HookedWindowSystem : public platform::WindowSystem {
 public:
  HookedWindowSystem(platform::WindowSystem& inner, std::function<void()> onBox)
      : inner_(inner), on_box_(std::move(onBox)) {}
  std::unique_ptr<platform::FormPeer> CreateFormPeer(platform::Form& form) override {
    return inner_.CreateFormPeer(form);
  }
  void TimerChanged(platform::Timer& timer) override { inner_.TimerChanged(timer); }
  void DoEvents() override { inner_.DoEvents(); }
  int MessageBox(std::string_view text, uint32_t style, std::string_view title) override {
    on_box_();
    return inner_.MessageBox(text, style, title);
  }
  bool ClipboardHasText() override { return inner_.ClipboardHasText(); }
  std::string ClipboardText() override { return inner_.ClipboardText(); }
  [[noreturn]] void EndProgram() override {
    inner_.EndProgram();
    std::abort();
  }

 private:
  platform::WindowSystem& inner_;
  std::function<void()> on_box_;
};

TEST_F(ProcessCheckTest, WmiFailingOnlyInTheTerminationCompletesWithZero) {
  StartExcelProcess({true});
  StartExcelProcess({});
  platform::Platform& real = desktop.platformOf(program());
  HookedWindowSystem ui(real.ui, [this] { desktop.SetWmiAvailable(false); });
  platform::Platform hooked{real.win32, real.automation, ui, real.files};
  Program checker(hooked);
  user().WillAnswer(win32::IDYES);
  user().WillAnswer(win32::IDYES);

  CheckExcelProcesses(checker);

  ASSERT_EQ(desktop.messageBoxes().size(), 3u);
  EXPECT_EQ(desktop.messageBoxes()[2].text, Completion(0));
  EXPECT_EQ(RunningExcels(), 2u);
  EXPECT_EQ(checker.values.ExcelProcessesEnded, 1);
}

// The termination asks WMI afresh: a process started between the boxes is ended too.
TEST_F(ProcessCheckTest, TerminationTakesTheProcessesAsTheyAreThen) {
  StartExcelProcess({});
  platform::Platform& real = desktop.platformOf(program());
  bool started = false;
  HookedWindowSystem ui(real.ui, [&] {
    if (!started) StartExcelProcess({true});
    started = true;
  });
  platform::Platform hooked{real.win32, real.automation, ui, real.files};
  Program checker(hooked);
  user().WillAnswer(win32::IDYES);
  user().WillAnswer(win32::IDYES);

  CheckExcelProcesses(checker);

  ASSERT_EQ(desktop.messageBoxes().size(), 3u);
  EXPECT_EQ(desktop.messageBoxes()[0].text, FirstConfirmation(0, 1));
  EXPECT_EQ(desktop.messageBoxes()[2].text, Completion(2));
  EXPECT_EQ(RunningExcels(), 0u);
}

// ---- the windowless Excel ----

struct StartCase {
  const char* name;
  bool firstWorks;
  bool fallbackWorks;
  std::vector<std::string> tried;
  size_t started;
};
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class WindowlessExcelTest : public ProcessCheckTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(WindowlessExcelTest, StartsOneHiddenExcel) {
  const StartCase& c = GetParam();
  sim::ServicesOf(desktop).SetCommandLineAccepted(kWindowlessCommand, c.firstWorks);
  sim::ServicesOf(desktop).SetCommandLineAccepted(kFallbackCommand, c.fallbackWorks);
  const std::string status = form1().Text2.Text();

  form1().Command3.Press();

  EXPECT_EQ(desktop.startedCommandLines(), c.tried);
  EXPECT_EQ(RunningExcels(), c.started);
  EXPECT_TRUE(desktop.messageBoxes().empty());
  EXPECT_EQ(form1().Text2.Text(), status);
}

const StartCase kStartCases[] = {
    {"FirstCommandLine", true, true, {kWindowlessCommand}, 1},
    {"Fallback", false, true, {kWindowlessCommand, kFallbackCommand}, 1},
    {"Neither", false, false, {kWindowlessCommand, kFallbackCommand}, 0},
};

INSTANTIATE_TEST_SUITE_P(CommandLines, WindowlessExcelTest, ::testing::ValuesIn(kStartCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Two presses of the windowless-Excel button give the check two processes to find.
TEST_F(ProcessCheckTest, TwoWindowlessExcelsAreFound) {
  form1().Command3.Press();
  form1().Command3.Press();
  Check();
  ASSERT_EQ(desktop.messageBoxes().size(), 1u);
  EXPECT_EQ(desktop.messageBoxes()[0].text, FirstConfirmation(0, 2));
}

}  // namespace
}  // namespace torvimo

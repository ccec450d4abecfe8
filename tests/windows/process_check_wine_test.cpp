// The Excel process check and the start/stop command on the real Windows layer, under
// Wine: stand-in EXCEL.EXE processes found through WMI and FindWindowExA, and a press
// of the start/stop button on a machine without Excel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "housekeeping/housekeeping.h"
#include "main_window/main_window.h"
#include "paste/paste.h"
#include "platform/windows/windows_platform.h"
#include "program.h"

// The seam's answers, named before Windows' macros of the same names arrive.
namespace {
constexpr int kYes = torvimo::platform::win32::IDYES;
constexpr int kNo = torvimo::platform::win32::IDNO;
}  // namespace

// Windows' headers after the seam's, whose names their macros would rewrite.
#include "platform/windows/win32_api.h"
#undef MessageBox

namespace {

using namespace torvimo;
namespace win = platform::windows;

// The real window system, with message boxes answered from a list instead of shown.
class AnsweringWindowSystem : public platform::WindowSystem {
 public:
  explicit AnsweringWindowSystem(platform::WindowSystem& inner) : inner_(inner) {}
  std::unique_ptr<platform::FormPeer> CreateFormPeer(platform::Form& form) override {
    return inner_.CreateFormPeer(form);
  }
  void TimerChanged(platform::Timer& timer) override { inner_.TimerChanged(timer); }
  void DoEvents() override { inner_.DoEvents(); }
  int MessageBox(std::string_view text, uint32_t style, std::string_view title) override {
    shown.push_back({std::string(text), style, std::string(title)});
    if (answers.empty()) return kNo;
    const int answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
  bool ClipboardHasText() override { return inner_.ClipboardHasText(); }
  std::string ClipboardText() override { return inner_.ClipboardText(); }
  [[noreturn]] void EndProgram() override {
    inner_.EndProgram();
    std::abort();
  }

  struct Box {
    std::string text;
    uint32_t style;
    std::string title;
  };
  std::vector<Box> shown;
  std::vector<int> answers;

 private:
  platform::WindowSystem& inner_;
};

class WineProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    win32_ = win::MakeWin32();
    automation_ = win::MakeAutomationHost();
    real_ui_ = win::MakeWindowSystem();
    files_ = win::MakeFileSystem();
    ui_ = std::make_unique<AnsweringWindowSystem>(*real_ui_);
    platform_ = std::make_unique<platform::Platform>(platform::Platform{*win32_, *automation_, *ui_, *files_});
    program_ = std::make_unique<Program>(*platform_);
    done_name_ = "torvimo-excel-standin-" + std::to_string(GetCurrentProcessId()) + "-" +
                 std::to_string(GetTickCount64());
    done_ = CreateEventA(nullptr, TRUE, FALSE, done_name_.c_str());
  }

  void TearDown() override {
    SetEvent(done_);
    for (HANDLE p : processes_) {
      if (WaitForSingleObject(p, 10000) != WAIT_OBJECT_0) TerminateProcess(p, 1);
      CloseHandle(p);
    }
    CloseHandle(done_);
    program_.reset();
    CoUninitialize();
  }

  // A stand-in EXCEL.EXE, with a visible "XLMAIN" window or without one.
  void StartStandIn(bool window) {
    std::string exe = TORVIMO_TEST_HELPERS;
    std::string path = "Z:";
    for (char c : exe) path += c == '/' ? '\\' : c;
    path += "\\EXCEL.exe";
    std::string command = "\"" + path + "\" " + (window ? "window" : "none") + " " + done_name_;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &si, &pi))
        << path;
    CloseHandle(pi.hThread);
    processes_.push_back(pi.hProcess);
    if (window) {
      const int wanted = ++visible_started_;
      for (int i = 0; i < 100 && CountVisibleExcelWindows(*program_) < wanted; ++i) Sleep(50);
    } else {
      WaitForInputIdle(pi.hProcess, 2000);
      Sleep(200);
    }
  }
  Program& program() { return *program_; }
  AnsweringWindowSystem& ui() { return *ui_; }

 private:
  std::unique_ptr<platform::Win32> win32_;
  std::unique_ptr<platform::AutomationHost> automation_;
  std::unique_ptr<platform::WindowSystem> real_ui_;
  std::unique_ptr<platform::FileSystem> files_;
  std::unique_ptr<AnsweringWindowSystem> ui_;
  std::unique_ptr<platform::Platform> platform_;
  std::unique_ptr<Program> program_;
  std::string done_name_;
  HANDLE done_ = nullptr;
  std::vector<HANDLE> processes_;
  int visible_started_ = 0;
};

TEST_F(WineProgramTest, ProcessCheckFindsTheStandInsAndCountsAFailingTerminate) {
  ASSERT_EQ(CountExcelProcesses(program()), 0);
  StartStandIn(false);
  StartStandIn(true);
  ASSERT_EQ(CountVisibleExcelWindows(program()), 1);
  ASSERT_EQ(CountExcelProcesses(program()), 2);
  ui().answers = {kYes, kYes};

  CheckExcelProcesses(program());

  ASSERT_EQ(ui().shown.size(), 3u);
  EXPECT_NE(ui().shown[0].text.find("画面上のExcel数: 1 個\r\nタスクマネージャーのプロセス数: 2 個"),
            std::string::npos)
      << ui().shown[0].text;
  EXPECT_NE(ui().shown[0].text.find("（ゾンビ）が 1 個あります。"), std::string::npos);
  EXPECT_EQ(ui().shown[0].style, 0x134u);
  EXPECT_EQ(ui().shown[1].style, 0x114u);
  // Wine has no Win32_Process.Terminate: every call fails and still counts.
  EXPECT_EQ(ui().shown[2].text,
            "すべてのExcelプロセスを 2 個完全に終了しました。\r\n【 本ソフト】を閉じて、本ソフトを再起動して下さい。");
  EXPECT_EQ(ui().shown[2].title, "処理完了");
  EXPECT_EQ(program().values.ExcelProcessesEnded, 1);
}

TEST_F(WineProgramTest, ProcessCheckIsSilentWhenEveryProcessShowsAWindow) {
  StartStandIn(true);
  CheckExcelProcesses(program());
  EXPECT_TRUE(ui().shown.empty());
  EXPECT_EQ(program().values.ExcelProcessesEnded, 0);
}

// No Excel is installed under Wine: the hidden Excel cannot be created (429), the
// recovery cannot start one either, and the press reports the failure.
TEST_F(WineProgramTest, StartWithoutExcelEndsInTheRecoveryFailure) {
  Form1& form = program().form1;
  form.OnLoad = nullptr;  // the window alone, without the start-up
  form.Load();
  std::vector<std::string> texts;
  form.Text2.OnChange = [&] { texts.push_back(form.Text2.Text()); };
  const std::string name = "torvimo-wine-" + std::to_string(GetTickCount64());
  form.Text3.SetText(name);
  form.Text1.SetText("1");

  form.Command5.Press();

  const platform::Object shell = program().automation.CreateObject("WScript.Shell");
  const std::string path =
      platform::ToText(shell.Get("SpecialFolders", {"Desktop"})) + "\\" + name + ".xlsx";
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "お待ち下さい",
                       "ファイルは存在しません: " + path,
                       "文字をコピーするとセルに貼り付けが出来ます。" + path,
                       "開いている【Excel】及び【本ソフト】を閉じて、【本ソフト】を再起動して下さい。",
                   }));
  EXPECT_EQ(form.Text2.ForeColour(), kStatusRed);
  EXPECT_EQ(program().values.PasteActive, 1);
  EXPECT_EQ(form.Command5.Caption(), kPastingOnCaption);
  form.OnUnload = nullptr;
  form.Unload();
}

}  // namespace

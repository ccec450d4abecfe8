#include <string>
#include <vector>

#include "failure_regimes.h"
#include "housekeeping/housekeeping.h"
#include "program.h"

namespace torvimo {

using platform::Object;
using platform::Variant;
namespace win32 = platform::win32;

namespace {

constexpr const char* kWmiService = "winmgmts:\\\\.\\root\\cimv2";
constexpr const char* kExcelProcessQuery = "SELECT * FROM Win32_Process WHERE Name = 'EXCEL.EXE'";
constexpr const char* kCheckTitle = "Excelプロセスの管理";
constexpr uint32_t kFirstConfirmationStyle =
    win32::MB_YESNO | win32::MB_ICONWARNING | win32::MB_DEFBUTTON2;  // &H134
constexpr uint32_t kFinalConfirmationStyle =
    win32::MB_YESNO | win32::MB_ICONERROR | win32::MB_DEFBUTTON2;  // &H114
constexpr uint32_t kCompletionStyle = win32::MB_OK | win32::MB_ICONINFORMATION;  // &H40
static_assert(kFirstConfirmationStyle == 0x134 && kFinalConfirmationStyle == 0x114 &&
              kCompletionStyle == 0x40);

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

// The EXCEL.EXE processes as WMI lists them now; Nothing when the connection or the
// query failed.
Object QueryExcelProcesses(Program& program) {
  Object service, processes;
  const int32_t connected = SkipFailure(
      [&] { service = program.automation.GetMonikerObject(kWmiService); });
  const int32_t queried =
      SkipFailure([&] { processes = service.GetObject("ExecQuery", {kExcelProcessQuery}); });
  if (connected != 0 || queried != 0) return Object();
  return processes;
}

}  // namespace

void CheckExcelProcesses(Program& program) {
  const int32_t windows = CountVisibleExcelWindows(program);
  const int32_t processes = CountExcelProcesses(program);
  if (processes <= windows) return;

  const std::string first = Lines({
      "【Excelプロセス確認】",
      "",
      "画面上のExcel数: " + std::to_string(windows) + " 個",
      "タスクマネージャーのプロセス数: " + std::to_string(processes) + " 個",
      "",
      "画面に見えない背景プロセス（ゾンビ）が " +
          std::to_string(static_cast<int64_t>(processes) - windows) + " 個あります。",
      "",
      "Excelの残骸プロセス（ゾンビプロセス）が残ることで、",
      "以降の自動処理が進まなくなる場合があります。",
      "",
      "【はい(Y)】 画面上で開いている『すべてのExcel』を強制終了します。",
  });
  if (program.ui.MessageBox(first, kFirstConfirmationStyle, kCheckTitle) != win32::IDYES) return;

  const std::string final = Lines({
      "【最終確認】",
      "",
      "画面上で開いている『すべてのExcel』を強制終了します。",
      "保存していないデータは消去されますが、本当によろしいですか？",
  });
  if (program.ui.MessageBox(final, kFinalConfirmationStyle, kCheckTitle) != win32::IDYES) return;

  const int32_t ended = TerminateExcelProcesses(program);
  program.ui.MessageBox(Lines({
                            "すべてのExcelプロセスを " + std::to_string(ended) + " 個完全に終了しました。",
                            "【 本ソフト】を閉じて、本ソフトを再起動して下さい。",
                        }),
                        kCompletionStyle, "処理完了");
  program.values.ExcelProcessesEnded = 1;
}

// Windows, not processes: a process with two visible main windows counts twice.
int32_t CountVisibleExcelWindows(Program& program) {
  int32_t count = 0;
  platform::Hwnd window = program.win32.FindWindowExA(0, 0, "XLMAIN", "");
  while (window != 0) {
    if (program.win32.IsWindowVisible(window)) ++count;
    window = program.win32.FindWindowExA(0, window, "XLMAIN", "");
  }
  return count;
}

// A count that cannot be read after a good query counts as no process, like a failed
// query: the check then stays silent.
int32_t CountExcelProcesses(Program& program) {
  const Object processes = QueryExcelProcesses(program);
  if (processes.IsNothing()) return 0;
  int32_t count = 0;
  if (SkipFailure([&] { count = platform::ToLong(processes.Get("Count")); }) != 0) return 0;
  return count;
}

// Every process reached counts, whether its Terminate worked or not.
int32_t TerminateExcelProcesses(Program& program) {
  int32_t count = 0;
  const Object processes = QueryExcelProcesses(program);
  if (processes.IsNothing()) return 0;
  // A failure in stepping on ends the walk; the processes reached so far count.
  SkipFailure([&] {
    processes.ForEach([&](const Variant& item) {
      SkipFailure([&] { platform::AsObject(item).Call("Terminate"); });
      ++count;
    });
  });
  return count;
}

void StartWindowlessExcel(Program& program) {
  const int32_t failed =
      SkipFailure([&] { program.win32.StartProcessHidden("excel.exe /embedded"); });
  if (failed != 0) {
    SkipFailure([&] {
      program.win32.StartProcessHidden(
          "C:\\Program Files (x86)\\Microsoft Office\\root\\Office16\\EXCEL.EXE /embedded");
    });
  }
}

}  // namespace torvimo

#include <string>

#include "main_window/main_window.h"
#include "paste/paste.h"
#include "paste/paste_internal.h"
#include "program.h"

namespace torvimo {

namespace err = platform::err;

namespace {

// Text after the last "." must be one of the four, exactly; a name without "." passes.
bool ExtensionAccepted(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return true;
  const std::string extension = name.substr(dot + 1);
  return extension == "xlsx" || extension == "xlsm" || extension == "xlsb" || extension == "xls";
}

}  // namespace

void WirePaste(Program& program) {
  program.form1.Command5.OnClick = [&program] { TogglePasting(program); };
  program.form1.Command1.OnClick = [&program] { ShowCellFrame(program); };
  program.form1.Command8.OnClick = [&program] { PrepareWorkbook(program); };
}

// Every failure of the press, and every one that the preparation or the loop passes
// up, ends in the report; each press has its own trap and its own Desktop folder.
void TogglePasting(Program& program) {
  Form1& form = program.form1;
  ProgramValues& values = program.values;
  std::string desktopFolder;
  values.PressFailed = false;
  try {
    if (form.Text1.Text().empty()) form.Text1.SetText("1");
    form.Text2.SetForeColour(kStatusBlue);
    const platform::Object shell = program.automation.CreateObject("WScript.Shell");
    desktopFolder = DesktopFolderOf(shell);
    values.StoppedByToggle = 0;
    if (form.Text3.Text().empty()) {
      ShowStatus(program, texts::kEnterFileName);
      form.Text3.SetFocus();
      return;
    }
    if (!ExtensionAccepted(form.Text3.Text())) {
      ShowStatus(program, "拡張子の形式は [xlsx] [xlsm] [xlsb] [xls] が使用できます。");
      return;
    }
    ShowStatus(program, "お待ち下さい");
    values.PasteActive ^= 1;
    if (values.PasteActive == 1) {
      ShowPastingOnLook(program);
    } else {
      ShowPastingOffLook(program);
      values.StoppedByToggle = 1;
    }
    form.Command8.Press();
    WatchClipboardAndPaste(program);
  } catch (const platform::AutomationError& e) {
    ReportPasteFailure(program, e.number(), desktopFolder);
  }
}

void ReportPasteFailure(Program& program, int32_t number, const std::string& desktopFolder) {
  Form1& form = program.form1;
  ProgramValues& values = program.values;
  values.PressFailed = true;
  if (MainWindowGone(program)) return;
  const std::string path = WorkbookPath(desktopFolder, form.Text3.Text());

  if (number == err::kObjectMissing) {
    ++values.Err91Count;
    form.Text4.SetText(std::to_string(values.Err91Count));
  }
  // A repeated 91: the process check runs, and the restart text follows whatever the
  // number was.
  bool checkRan = false;
  if (values.Err91Count > 1) {
    form.Command4.Press();
    values.Err91Count = 0;
    checkRan = true;
    // The check's boxes let events run: the main window may have closed meanwhile.
    if (MainWindowGone(program)) return;
  }
  if (!checkRan && number == err::kObjectMissing) {
    form.Text2.SetForeColour(kStatusRed);
    if (values.TitleHasBook == "有り") {
      ShowStatus(program, "開いている[Excel]及び[本ソフト]を閉じて、本ソフトを再起動して下さい。1[" + path + "]");
    } else if (values.TitleHasBook == "無し") {
      ShowStatus(program, texts::kRestartInOrder);
      values.Err91Count = 0;
    }
    return;
  }
  if (!checkRan && number == err::kExcelFailure) {
    ShowRedStatus(program, "開いている[Excel]及び[本ソフト]を閉じて、本ソフトを再起動して下さい。2[" + path + "]");
    return;
  }
  ShowRedStatus(program, values.ExcelProcessesEnded == 1
                             ? "【本ソフト】を閉じて、【本ソフト】を再起動して下さい。"
                             : "開いている【Excel】及び【本ソフト】を閉じて、【本ソフト】を再起動して下さい。");
  values.ExcelProcessesEnded = 0;
}

void ShowCellFrame(Program& program) {
  Form1& form = program.form1;
  if (program.values.PasteActive == 1) {
    std::string desktopFolder;
    try {
      desktopFolder = TakeDesktopFolder(program);
      ShowPastingOnLook(program);
      form.Command8.Press();
    } catch (const platform::AutomationError& e) {
      ReportPasteFailure(program, e.number(), desktopFolder);
      return;
    }
  }
  if (MainWindowGone(program)) return;
  if (program.values.PasteActive == 0) {
    ShowPastingOffLook(program);
    form.Text3.SetFocus();
  }
  ShowStatus(program, "現在位置のセル枠を表示します。");
}

}  // namespace torvimo

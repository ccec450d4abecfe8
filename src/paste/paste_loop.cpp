#include <string>

#include "failure_regimes.h"
#include "main_window/main_window.h"
#include "paste/paste.h"
#include "paste/paste_internal.h"
#include "program.h"

namespace torvimo {

using platform::Object;
using platform::Variant;

namespace {

constexpr uint32_t kPassPause = 500;
constexpr uint32_t kPictureRetryPause = 200;
constexpr uint32_t kFittedPicturePause = 300;
constexpr int32_t kClipboardFormatText = 0;  // xlClipboardFormatText
constexpr int32_t kMoveAndSize = 1;          // xlMoveAndSize

enum class Kind { Text, Picture };

// Lets pending window events run; false once the main window has gone with them.
bool LetEventsRun(Program& program) {
  program.ui.DoEvents();
  return !MainWindowGone(program);
}

// The first content of a call never came: the count box could not be read.
void ReportLoopStartFailure(Program& program, int32_t number) {
  const std::string typed = program.form1.Text3.Text();
  const std::string path = WorkbookPath(TakeDesktopFolder(program), typed);
  ShowRedStatus(program, "開いている[ " + WorkbookFileName(typed) +
                             " ]を閉じてから[貼り付け開始]ボタンを押して下さい。S2-" +
                             std::to_string(number) + " " + path);
}

// The member of the user's pair that matches the content just pasted.
void ShowPastedMode(Program& program, Kind kind) {
  ShowPasteMode(program, PasteModeOfPair(program.values.ModeVariant, kind == Kind::Picture));
}

// The entries of Excel's clipboard formats decide; a list that cannot be read counts
// as text, the way Excel's own paste would take it.
Kind ContentKind(Program& program) {
  Kind kind = Kind::Text;
  SkipFailure([&] {
    const Variant formats = program.excel.Application().Get("ClipboardFormats");
    if (formats.kind() != Variant::Kind::Array) {
      kind = platform::ToLong(formats) == kClipboardFormatText ? Kind::Text : Kind::Picture;
      return;
    }
    kind = Kind::Picture;
    for (const Variant& entry : formats.AsArray()) {
      int32_t format = -1;
      SkipFailure([&] { format = platform::ToLong(entry); });
      if (format == kClipboardFormatText) {
        kind = Kind::Text;
        break;
      }
    }
  });
  return kind;
}

// Returns false once the main window has gone.
bool PasteText(Program& program) {
  const bool pasteFailed = SkipFailure([&] {
    program.excel.Application().GetObject("ActiveSheet").Call("Paste");
  }) != 0;
  if (!LetEventsRun(program)) return false;
  ShowPastedMode(program, Kind::Text);
  if (!pasteFailed) FormatPastedNumber(program);
  return true;
}

bool PastePicture(Program& program) {
  auto attempt = [&] {
    const bool failed = SkipFailure([&] {
      program.excel.Application().GetObject("ActiveSheet").GetObject("Pictures").Call("Paste");
    }) != 0;
    return failed;
  };
  bool failed = attempt();
  if (!LetEventsRun(program)) return false;
  if (failed) {
    program.win32.Sleep(kPictureRetryPause);
    failed = attempt();
    if (!LetEventsRun(program)) return false;
    if (failed) {
      program.win32.Sleep(kPictureRetryPause);
      program.values.PictureFailed = 1;
      return true;
    }
  }

  auto app = [&program]() -> const Object& { return program.excel.Application(); };
  Object shape;
  SkipFailure([&] {
    const Object shapes = app().GetObject("ActiveSheet").GetObject("Shapes");
    shape = shapes.GetObject("Item", {shapes.Get("Count")});
  });
  auto fromActiveCell = [&](const char* member) {
    SkipFailure([&] { shape.Put(member, app().GetObject("ActiveCell").Get(member)); });
  };
  if (program.values.ModeVariant == 0) {
    SkipFailure([&] { shape.Put("LockAspectRatio", false); });
    SkipFailure([&] { shape.Put("Placement", kMoveAndSize); });
  }
  fromActiveCell("Left");
  fromActiveCell("Top");
  if (program.values.ModeVariant == 0) {
    fromActiveCell("Width");
    fromActiveCell("Height");
  }

  ShowPastedMode(program, Kind::Picture);
  if (program.values.ModeVariant == 0) {
    program.win32.Sleep(kFittedPicturePause);
    if (!LetEventsRun(program)) return false;
  }
  return true;
}

void SelectFromActiveCell(Program& program, int32_t rows, int32_t columns) {
  program.excel.Application().GetObject("ActiveCell").GetObject("Offset", {rows, columns}).Call("Select");
}

}  // namespace

void WatchClipboardAndPaste(Program& program) {
  ProgramValues& values = program.values;
  if (MainWindowGone(program)) return;

  // Until the first new content a failure ends the call with the loop's own text.
  int64_t cellCounter = 0;  // pastes since the last wrap
  try {
    values.CellsPerRow = platform::ToLong(Variant(program.form1.Text1.Text()));
  } catch (const platform::AutomationError& e) {
    ReportLoopStartFailure(program, e.number());
    return;
  }
  // What the clipboard holds now is not pasted.
  uint32_t lastSequence = program.win32.GetClipboardSequenceNumber();

  do {
    if (!LetEventsRun(program)) return;
    const uint32_t sequence = program.win32.GetClipboardSequenceNumber();
    if (sequence != lastSequence) {
      // New content: from here to the after-paste steps each failing step is skipped.
      // Excel comes to the front and leaves any cell edit or copy mode (Esc).
      program.win32.SetForegroundWindow(values.ExcelHwnd);
      program.win32.PostMessageA(values.ExcelHwnd, platform::win32::WM_KEYDOWN,
                                 platform::win32::VK_ESCAPE, 0);
      program.win32.PostMessageA(values.ExcelHwnd, platform::win32::WM_KEYUP,
                                 platform::win32::VK_ESCAPE, 0);
      if (!LetEventsRun(program)) return;
      const bool stillOpen =
          ContentKind(program) == Kind::Text ? PasteText(program) : PastePicture(program);
      if (!stillOpen) return;

      // After the paste a failure ends the call and goes to the caller's report.
      lastSequence = sequence;
      SelectFromActiveCell(program, 0, 0);
      values.Err91Count = 0;
      program.form1.Text4.SetText("0");
      if (cellCounter < values.CellsPerRow) SelectFromActiveCell(program, 0, 1);
      ++cellCounter;
      if (cellCounter == values.CellsPerRow) {
        SelectFromActiveCell(program, 0, -values.CellsPerRow);
        cellCounter = 0;
        SelectFromActiveCell(program, 1, 0);
      }
      if (values.PictureFailed == 1) {
        SelectFromActiveCell(program, -1, 0);
        values.PictureFailed = 0;
      }
    }
    program.win32.Sleep(kPassPause);
  } while (values.PasteActive != 0);
}

}  // namespace torvimo

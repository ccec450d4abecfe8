// The program: its three windows, the values its forms and modules share, and the
// desktop it runs on. Every procedure of the forms and modules takes it by reference.
#pragma once

#include <cstdint>
#include <string>

#include "main_window/form1.h"
#include "main_window/form2.h"
#include "platform/platform.h"
#include "read_aloud/form3.h"

namespace torvimo {

// Program-wide values, each written where its procedure says.
struct ProgramValues {
  int32_t PasteActive = 0;          // 1 while pasting is on
  int32_t Closing = 0;              // 1 once the main window is closing
  platform::Hwnd ExcelHwnd = 0;     // Excel's main window, for the paste loop
  std::string TitleHasBook;         // "有り" / "無し"; empty until a workbook was opened
  int32_t StoppedByToggle = 0;      // the current press switched pasting off
  int32_t CellsPerRow = 0;
  int32_t Err91Count = 0;
  int32_t ExcelProcessesEnded = 0;
  int32_t ModeVariant = 0;          // 1: Integer/Picture, 0: Numeric/PictureFit
  int32_t SettingsFound = 0;
  int32_t SavedPasteMode = 0;
  int32_t SavedTopMost = 0;
  int32_t PictureFailed = 0;
  int32_t YenFormat = 0;
  bool FirstAttachDone = false;
  // The process of the Excel that road B told to quit, until an attach has seen it gone:
  // it may still stand in the running object table for a while, and is never used.
  uint32_t QuitExcelProcess = 0;
  // The last press ended in a failure (its own red text stands); read by road B after
  // its nested press.
  bool PressFailed = false;
  bool MainWindowClosed = false;    // after this nothing may paste or touch a control
};

// The clipboard-viewer hook's own variables.
struct ClipboardViewerState {
  platform::Hwnd NextViewerHwnd = 0;
  std::intptr_t PrevWndProc = 0;
  platform::Hwnd ViewerHwnd = 0;
};

class Program {
 public:
  explicit Program(platform::Platform& platform);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Creates the main window, whose Load is the start-up.
  void Start();

  platform::Platform& platform;
  platform::Win32& win32;
  platform::AutomationHost& automation;
  platform::WindowSystem& ui;
  platform::FileSystem& files;

  ProgramValues values;
  ClipboardViewerState viewer;
  platform::ExcelGlobal excel;

  Form1 form1;
  Form2 form2;
  Form3 form3;
};

}  // namespace torvimo

// Torvimo on a simulated desktop with the user's Excel and a workbook on the Desktop,
// for scenarios where handlers of several parts run inside one another through
// DoEvents. It watches the main window's controls from the moment the main window has
// closed: nothing may be written to them any more, and nothing pasted.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "main_window/main_window.h"
#include "paste/paste_fixture.h"
#include "program.h"

namespace torvimo::testing {

// What the workbook named book.xlsx holds, in any instance: "A1=text" for each filled
// cell, then one "picture" per shape.
inline std::vector<std::string> PastedInto(sim::ExcelInstance& xl) {
  std::vector<std::string> out;
  sim::ExcelWorkbook* book = xl.Workbook("book.xlsx");
  if (book == nullptr) return out;
  for (const auto& sheet : book->sheets) {
    for (const auto& [place, cell] : sheet->cells)
      out.push_back(CellName(place.first, place.second) + "=" + platform::ToText(cell.value));
    for (size_t i = 0; i < sheet->shapes.size(); ++i) out.push_back("picture");
  }
  return out;
}

inline std::vector<std::string> PastedAnywhere(sim::Desktop& desktop) {
  std::vector<std::string> out;
  for (sim::ExcelInstance* xl : desktop.excel().Instances())
    for (const std::string& s : PastedInto(*xl)) out.push_back(s);
  return out;
}

// Watches one copy of the program for its main window's close: the look of the main
// window when its unload had returned, what the workbook held then, and every text
// written to its boxes after.
class CloseWatch {
 public:
  struct Look {
    std::string caption;
    platform::Colour back = 0;
    std::string status;
    platform::Colour statusColour = 0;
    std::string count;
    std::string fileName;
    std::string err91;
    int32_t check2 = 0, check3 = 0, check4 = 0;
    std::string check2Caption;
    bool operator==(const Look&) const = default;
  };

  CloseWatch(sim::Desktop& desktop, Program& program) : desktop_(desktop), program_(program) {
    Form1& f = program.form1;
    for (platform::TextBox* box : {&f.Text1, &f.Text2, &f.Text3, &f.Text4, &f.Text5, &f.Text6}) {
      std::function<void()> before = box->OnChange;
      box->OnChange = [this, box, before] {
        if (program_.values.MainWindowClosed) writesAfterClose.push_back(box->name() + ":" + box->Text());
        if (before) before();
      };
    }
    std::function<void()> unload = f.OnUnload;
    f.OnUnload = [this, unload] {
      if (unload) unload();
      closed = true;
      lookAtClose = LookNow();
      pastedAtClose = PastedAnywhere(desktop_);
    };
  }

  Look LookNow() const {
    const Form1& f = program_.form1;
    return Look{f.Command5.Caption(), f.Command5.BackColour(), f.Text2.Text(), f.Text2.ForeColour(),
                f.Text1.Text(), f.Text3.Text(), f.Text4.Text(), f.Check2.Value(),
                f.Check3.Value(), f.Check4.Value(), f.Check2.Caption()};
  }

  // At the end of a scenario in which the main window closed.
  void ExpectNothingTouchedAfterTheClose(bool pastingElsewhere = false) {
    ASSERT_TRUE(closed) << "the main window did not close";
    EXPECT_TRUE(program_.values.MainWindowClosed);
    EXPECT_TRUE(LookNow() == lookAtClose) << "a control of the main window was written after the close";
    EXPECT_EQ(writesAfterClose, std::vector<std::string>{});
    if (!pastingElsewhere) {
      EXPECT_EQ(PastedAnywhere(desktop_), pastedAtClose) << "pasted after the close";
    }
    EXPECT_EQ(program_.values.PasteActive, 0);
  }

  bool closed = false;
  Look lookAtClose;
  std::vector<std::string> pastedAtClose;
  std::vector<std::string> writesAfterClose;

 private:
  sim::Desktop& desktop_;
  Program& program_;
};

class ReentryTest : public PasteTest {
 protected:
  void SetUp() override {
    desktop.InstallVoices({"Haruka", "Zira"});
    PasteTest::SetUp();
    watch_ = std::make_unique<CloseWatch>(desktop, program());
  }

  // The user's Excel with its blank workbook, and book.xlsx on the Desktop typed in.
  sim::ExcelInstance& ReadyToPaste(const std::string& count = "3") {
    sim::ExcelInstance& xl = StartExcel();
    desktop.files()[DesktopPath("book.xlsx")] = sim::ExcelModel::NewWorkbookFile(sim::xl::kWorkbookDefault);
    form1().Text1.SetText(count);
    form1().Text3.SetText("book");
    return xl;
  }

  void Press() { user().Click(form1().Command5); }
  void At(sim::Millis delay, std::function<void()> action) { desktop.After(delay, std::move(action)); }
  void CopyAt(sim::Millis delay, const std::string& text) {
    At(delay, [this, text] { desktop.CopyText(text); });
  }
  void CloseAt(sim::Millis delay) {
    At(delay, [this] { user().ClickClose(form1()); });
  }

  // Another program's window joins the clipboard-viewer chain; onMessage sees every
  // message it gets.
  platform::Hwnd JoinOtherViewer(std::function<void(uint32_t)> onMessage) {
    const sim::ProcessId pid = desktop.StartProcess("viewer.exe", "C:\\Tools\\viewer.exe");
    const platform::Hwnd hwnd = desktop.CreateWindow(pid, "Viewer", "", platform::Rect{}, false);
    desktop.Window(hwnd)->ownProc = [onMessage = std::move(onMessage)](uint32_t msg, platform::WParam,
                                                                      platform::LParam) {
      onMessage(msg);
      return platform::LResult{0};
    };
    desktop.PlatformFor(pid).win32.SetClipboardViewer(hwnd);
    return hwnd;
  }

  std::vector<std::string> Pasted(sim::ExcelInstance& xl) { return PastedInto(xl); }
  std::vector<std::string> Spoken() {
    std::vector<std::string> out;
    for (const sim::SpeechCall& call : desktop.speech())
      if (!call.text.empty()) out.push_back(call.text);
    return out;
  }

  // Call at the end of a scenario in which the main window closed.
  void ExpectNothingTouchedAfterTheClose(bool pastingElsewhere = false) {
    watch_->ExpectNothingTouchedAfterTheClose(pastingElsewhere);
    EXPECT_TRUE(desktop.ProgramEnded());
  }
  bool Closed() const { return watch_->closed; }
  const CloseWatch::Look& LookAtClose() const { return watch_->lookAtClose; }

 private:
  std::unique_ptr<CloseWatch> watch_;
};

}  // namespace torvimo::testing

// Torvimo on a simulated desktop with the user's Excel and a workbook on the Desktop,
// for scenarios where handlers of several parts run inside one another through
// DoEvents. It watches the main window's controls from the moment the main window has
// closed: nothing may be written to them any more, and nothing pasted.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main_window/main_window.h"
#include "paste/paste_fixture.h"
#include "program.h"

namespace torvimo::testing {

class ReentryTest : public PasteTest {
 protected:
  void SetUp() override {
    desktop.InstallVoices({"Haruka", "Zira"});
    PasteTest::SetUp();
    WatchTheClose();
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

  // What the opened workbook holds: "A1=text" for each filled cell, then one "picture"
  // per shape.
  std::vector<std::string> Pasted(sim::ExcelInstance& xl) {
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
  std::vector<std::string> Spoken() const {
    std::vector<std::string> out;
    for (const sim::SpeechCall& call : const_cast<sim::Desktop&>(desktop).speech())
      if (!call.text.empty()) out.push_back(call.text);
    return out;
  }

  // The look of the main window when its unload had returned, and what changed after.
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
  Look LookNow() {
    Form1& f = form1();
    return Look{f.Command5.Caption(), f.Command5.BackColour(), f.Text2.Text(), f.Text2.ForeColour(),
                f.Text1.Text(), f.Text3.Text(), f.Text4.Text(), f.Check2.Value(),
                f.Check3.Value(), f.Check4.Value(), f.Check2.Caption()};
  }
  // Call at the end of a scenario in which the main window closed.
  void ExpectNothingTouchedAfterTheClose(sim::ExcelInstance* xl = nullptr) {
    ASSERT_TRUE(closed_) << "the main window did not close";
    EXPECT_TRUE(values().MainWindowClosed);
    EXPECT_TRUE(desktop.ProgramEnded());
    EXPECT_TRUE(LookNow() == lookAtClose_) << "a control of the main window was written after the close";
    EXPECT_EQ(writesAfterClose_, std::vector<std::string>{});
    if (xl != nullptr) {
      EXPECT_EQ(Pasted(*xl), pastedAtClose_);
    }
    EXPECT_EQ(values().PasteActive, 0);
  }

  bool closed_ = false;
  Look lookAtClose_;
  std::vector<std::string> pastedAtClose_;
  std::vector<std::string> writesAfterClose_;

 private:
  void WatchTheClose() {
    auto watch = [this](platform::TextBox& box) {
      std::function<void()> before = box.OnChange;
      box.OnChange = [this, &box, before] {
        if (values().MainWindowClosed) writesAfterClose_.push_back(box.name() + ":" + box.Text());
        if (before) before();
      };
    };
    for (platform::TextBox* box : {&form1().Text1, &form1().Text2, &form1().Text3, &form1().Text4,
                                   &form1().Text5, &form1().Text6})
      watch(*box);
    std::function<void()> unload = form1().OnUnload;
    form1().OnUnload = [this, unload] {
      if (unload) unload();
      closed_ = true;
      lookAtClose_ = LookNow();
      for (const auto& xl : desktop.excel().Instances())
        if (xl->Workbook("book.xlsx") != nullptr) pastedAtClose_ = Pasted(*xl);
    };
  }
};

}  // namespace torvimo::testing

// The shutdown: what closing the main window does, in which order, and what it
// leaves behind.
#include <gtest/gtest.h>

#include <vector>

#include "main_window/main_window.h"
#include "program_fixture.h"
#include "read_aloud/read_aloud.h"
#include "simulated/excel/excel_model.h"

namespace torvimo {
namespace {

namespace w32 = platform::win32;

class ShutDownTest : public ProgramFixture {
 protected:
  ShutDownTest() { desktop.SetWindowsBuild(19045, 19045); }

  void CloseMainWindow() { user().ClickClose(form1()); }

  // The user's Excel running and book.xlsx on the Desktop; the name typed in.
  sim::ExcelInstance& ReadyToPaste() {
    sim::ExcelInstance& xl = desktop.excel().StartInstance();
    desktop.files()[desktop.DesktopFolder() + "\\book.xlsx"] =
        sim::ExcelModel::NewWorkbookFile(sim::xl::kWorkbookDefault);
    user().Click(form1().Text3);
    user().Type(form1().Text3, "book");
    return xl;
  }

  // A viewer that joined the chain after the read-aloud window: every leave of the
  // read-aloud window reaches it as a chain change.
  std::vector<platform::WParam>& WatchLeavesOfForm3() {
    const sim::ProcessId pid = desktop.StartProcess("viewer.exe", "C:\\Tools\\viewer.exe");
    const platform::Hwnd hwnd = desktop.CreateWindow(pid, "Viewer", "", platform::Rect{}, false);
    desktop.Window(hwnd)->ownProc = [this](uint32_t msg, platform::WParam w, platform::LParam) {
      if (msg == w32::WM_CHANGECBCHAIN) leaves_.push_back(w);
      return platform::LResult{0};
    };
    desktop.PlatformFor(pid).win32.SetClipboardViewer(hwnd);
    return leaves_;
  }

 private:
  std::vector<platform::WParam> leaves_;
};

TEST_F(ShutDownTest, ClosingWithPastingOffSavesTheSettingsAndEnds) {
  Start();
  user().Click(form1().Text1);
  user().Type(form1().Text1, "4");
  const platform::Rect main = OuterRect(form1());
  int presses = 0;
  form1().Command5.OnClick = [&presses] { ++presses; };

  CloseMainWindow();

  EXPECT_TRUE(desktop.ProgramEnded());
  EXPECT_EQ(presses, 0);
  EXPECT_EQ(values().Closing, 1);
  EXPECT_EQ(values().PasteActive, 0);
  EXPECT_TRUE(values().MainWindowClosed);
  EXPECT_EQ(SettingsFile(), std::to_string(main.left) + "," + std::to_string(main.top) + ",4,1,1\r\n");
  EXPECT_FALSE(form1().Timer1.Enabled());
  EXPECT_FALSE(form1().Timer2.Enabled());
  EXPECT_FALSE(form2().IsLoaded());
  EXPECT_FALSE(form3().IsLoaded());
  EXPECT_EQ(program().viewer.PrevWndProc, 0);
  EXPECT_EQ(desktop.ClipboardViewer(), 0);
}

TEST_F(ShutDownTest, ClosingWhilePastingStopsItWithoutOpeningTheWorkbookAgain) {
  Start();
  sim::ExcelInstance& xl = ReadyToPaste();
  // Copied, then the window closed, while the paste loop waits between two looks.
  desktop.After(1700, [this] { desktop.CopyText("貼られない"); });
  desktop.After(1700, [this] { CloseMainWindow(); });

  user().Click(form1().Command5);  // returns once the paste loop has returned

  EXPECT_TRUE(desktop.ProgramEnded());
  EXPECT_EQ(values().PasteActive, 0);
  EXPECT_EQ(values().Closing, 1);
  EXPECT_EQ(form1().Command5.Caption(), kPastingOffCaption);
  EXPECT_EQ(form1().Command5.BackColour(), kPastingOffGreen);
  ASSERT_EQ(xl.workbooks.size(), 1u);
  sim::ExcelSheet* sheet = xl.ActiveSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->cells.empty());
  EXPECT_TRUE(SettingsFile().has_value());
  EXPECT_FALSE(form2().IsLoaded());
  EXPECT_FALSE(form3().IsLoaded());
}

TEST_F(ShutDownTest, ClosingWhilePastingWithTheFileNameEmptiedEndsAllTheSame) {
  Start();
  ReadyToPaste();
  desktop.After(1200, [this] {
    form1().Text3.SetSelection(0, form1().Text3.TextLength());
    user().PressDelete(form1().Text3);
  });
  desktop.After(1700, [this] { CloseMainWindow(); });

  user().Click(form1().Command5);

  EXPECT_EQ(form1().Text3.Text(), "");
  EXPECT_TRUE(desktop.ProgramEnded());
  EXPECT_EQ(values().PasteActive, 0);
  EXPECT_EQ(form1().Text2.Text(), "ファイル名を記載してください  ↑");
  EXPECT_TRUE(SettingsFile().has_value());
}

TEST_F(ShutDownTest, AWorkbookGoneWhilePastingKeepsTheShutdownInItsPressUntilTwoMorePresses) {
  Start();
  ReadyToPaste();
  const std::string book = desktop.DesktopFolder() + "\\book.xlsx";
  desktop.After(1200, [this, book] { desktop.files().erase(book); });
  desktop.After(1700, [this] { CloseMainWindow(); });
  bool runningMeanwhile = false, pastingMeanwhile = false;
  desktop.After(4000, [&] {
    runningMeanwhile = !desktop.ProgramEnded() && form1().IsVisible();
    pastingMeanwhile = values().PasteActive == 1;
    user().Click(form1().Command5);  // ends the nested loop; the preparation turns pasting on again
  });
  bool runningAfterOnePress = false;
  desktop.After(6500, [&] {
    runningAfterOnePress = !desktop.ProgramEnded() && values().PasteActive == 1;
    user().Click(form1().Command5);  // ends the outer loop: the shutdown goes on
  });

  user().Click(form1().Command5);

  EXPECT_TRUE(runningMeanwhile);
  EXPECT_TRUE(pastingMeanwhile);
  EXPECT_TRUE(runningAfterOnePress);
  EXPECT_TRUE(desktop.files().count(book) == 1);  // created again by the preparation
  EXPECT_TRUE(desktop.ProgramEnded());
  EXPECT_EQ(values().PasteActive, 0);
  EXPECT_TRUE(SettingsFile().has_value());
}

TEST_F(ShutDownTest, APressStoppedByAnEmptyFileNameStillEndsPasting) {
  Start();
  // Pasting left on by an earlier failure, the file-name box emptied since.
  values().PasteActive = 1;
  ShowPastingOffLook(program());
  ASSERT_EQ(form1().Text3.Text(), "");

  CloseMainWindow();

  EXPECT_TRUE(desktop.ProgramEnded());
  EXPECT_EQ(values().PasteActive, 0);
  // The press was given the running look first and stopped at the name check.
  EXPECT_EQ(form1().Command5.Caption(), kPastingOnCaption);
  EXPECT_EQ(form1().Text2.Text(), "ファイル名を記載してください  ↑");
  EXPECT_TRUE(SettingsFile().has_value());
}

TEST_F(ShutDownTest, AnEmptyCountBoxLeavesTheSettingsFileByteForByte) {
  const std::string previous = "-1200,35,3,2,0\r\nold tail";
  SetSettingsFile(previous);
  Start();
  user().Click(form1().Text1);
  user().PressDelete(form1().Text1);
  ASSERT_EQ(form1().Text1.Text(), "");

  CloseMainWindow();

  EXPECT_TRUE(desktop.ProgramEnded());
  EXPECT_EQ(SettingsFile(), previous);
  // The steps before the writer ran, the ones after it did not: Timer2 keeps the
  // enabled state of its design.
  EXPECT_FALSE(form3().IsLoaded());
  EXPECT_FALSE(form2().IsLoaded());
  EXPECT_TRUE(form1().Timer2.Enabled());
  EXPECT_TRUE(values().MainWindowClosed);
}

TEST_F(ShutDownTest, ClosingWithReadAloudOnLeavesTheChainOnce) {
  Start();
  std::vector<platform::WParam>& leaves = WatchLeavesOfForm3();
  user().Click(form1().Check3);
  const platform::Hwnd form3Hwnd = form3().peer()->hwnd();
  desktop.RunFor(30);

  CloseMainWindow();

  EXPECT_TRUE(desktop.ProgramEnded());
  EXPECT_EQ(form1().Check3.Value(), 0);
  EXPECT_FALSE(form3().IsLoaded());
  EXPECT_EQ(desktop.Window(form3Hwnd), nullptr);
  EXPECT_EQ(leaves, (std::vector<platform::WParam>{static_cast<platform::WParam>(form3Hwnd)}));
  EXPECT_FALSE(form2().IsLoaded());  // loaded by the switch's topmost step, unloaded after
  EXPECT_TRUE(SettingsFile().has_value());
}

TEST_F(ShutDownTest, TheHelpWindowClosesWithTheMainWindow) {
  Start();
  user().Click(form1().Command10);
  ASSERT_TRUE(form2().IsVisible());
  const platform::Hwnd help = form2().peer()->hwnd();

  CloseMainWindow();

  EXPECT_TRUE(desktop.ProgramEnded());
  EXPECT_FALSE(form2().IsLoaded());
  EXPECT_EQ(desktop.Window(help), nullptr);
  EXPECT_FALSE(form1().Timer1.Enabled());
}

TEST_F(ShutDownTest, ASecondCloseRequestDuringTheShutdownDoesNotStartItAgain) {
  Start();
  values().PasteActive = 1;
  int presses = 0;
  // The close box clicked again while the press of the shutdown runs.
  form1().Command5.OnClick = [this, &presses] {
    ++presses;
    user().ClickClose(form1());
  };

  CloseMainWindow();

  EXPECT_EQ(presses, 1);
  EXPECT_TRUE(desktop.ProgramEnded());
  EXPECT_EQ(values().PasteActive, 0);
  EXPECT_TRUE(SettingsFile().has_value());
}

TEST_F(ShutDownTest, TwoRunsInARowWriteTheSameBytes) {
  Start();
  user().DragWindow(form1(), -40, 25);
  user().Click(form1().Check4);  // topmost off
  CloseMainWindow();
  ASSERT_TRUE(desktop.ProgramEnded());
  const std::optional<std::string> first = SettingsFile();
  ASSERT_TRUE(first.has_value());

  Program* second = desktop.StartProgram();
  ASSERT_NE(second, nullptr);
  desktop.RunFor(100);
  second->form1.Unload();
  EXPECT_EQ(SettingsFile(), first);
}

}  // namespace
}  // namespace torvimo

// The roads against an Excel as strict as the real one: a created workbook is opened by
// the nested press also while the Excel told to quit is still on its way out; a failed
// nested press keeps its own text; stopping and the cell-frame button never reopen the
// workbook and so never throw the pastes away.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "main_window/main_window.h"
#include "paste/paste_internal.h"
#include "paste_fixture.h"

namespace torvimo::testing {
namespace {

using platform::Variant;

class StrictRoadTest : public PasteTest {
 protected:
  sim::ExcelModel& excel() { return desktop.excel(); }
  void Press() { user().Click(form1().Command5); }
  void CopyAfter(sim::Millis delay, const std::string& text) {
    desktop.After(delay, [this, text] { desktop.CopyText(text); });
  }
  void PressAfter(sim::Millis delay, platform::Control& control) {
    desktop.After(delay, [this, &control] { user().Click(control); });
  }

  // The calls that reached the instance after it was told to quit.
  std::vector<std::string> CallsAfterQuit(int instance) {
    std::vector<std::string> after;
    bool quit = false;
    for (const sim::ExcelCall& call : desktop.excel().Calls()) {
      if (call.instance != instance) continue;
      if (quit) after.push_back(call.member);
      quit = quit || call.member == "Quit";
    }
    return after;
  }
  // The instance that road B created its workbook in: the one told to quit.
  int QuitInstance() {
    for (const sim::ExcelCall& call : desktop.excel().Calls())
      if (call.member == "Quit") return call.instance;
    return 0;
  }
  static Variant ValueAt(sim::ExcelWorkbook& book, int32_t row, int32_t column) {
    const sim::ExcelCell* cell = book.ActiveSheet().Cell(row, column);
    return cell == nullptr ? Variant() : cell->value;
  }
};

// ---- fault 1: the created workbook is opened, never in the Excel told to quit ----

// No Excel runs: the hidden one that created the file still stands in the running
// object table when the nested press attaches. That press waits for it to go, starts
// its own Excel through the recovery, opens the new workbook, and pasting goes on.
TEST_F(StrictRoadTest, ANewNameIsCreatedOpenedAndFilled) {
  user().Click(form1().Text1);
  user().Type(form1().Text1, "2");
  user().Click(form1().Text3);
  user().Type(form1().Text3, "shinki");
  const std::string path = DesktopPath("shinki.xlsx");
  bool quitOneInTable = false;
  // The attach of the nested press happens at once after the Quit: look then.
  excel().SetQuitDelay(1500);
  std::optional<uint32_t> quitProcessWhilePasting;
  desktop.After(2500, [&] { quitProcessWhilePasting = values().QuitExcelProcess; });
  CopyAfter(3000, "一");
  CopyAfter(4000, "二");
  CopyAfter(5000, "三");
  PressAfter(6000, form1().Command5);

  Press();

  const int quitInstance = QuitInstance();
  ASSERT_NE(quitInstance, 0);
  for (const sim::ExcelCall& call : excel().Calls())
    if (call.instance == quitInstance && call.member == "GetActiveObject") quitOneInTable = true;
  EXPECT_TRUE(quitOneInTable) << "the scenario: the attach reached the dying Excel";
  // What reached the dying Excel after its Quit: the attach and the look at its window.
  for (const std::string& member : CallsAfterQuit(quitInstance))
    EXPECT_TRUE(member == "GetActiveObject" || member == "Hwnd") << member;
  EXPECT_EQ(excel().Instance(quitInstance)->quit, true);

  ASSERT_EQ(excel().Instances().size(), 1u);
  sim::ExcelInstance& opened = *excel().Instances().front();
  EXPECT_NE(opened.id, quitInstance);
  EXPECT_TRUE(opened.visible);
  ASSERT_NE(opened.ActiveWorkbook(), nullptr);
  sim::ExcelWorkbook& book = *opened.ActiveWorkbook();
  EXPECT_EQ(book.fullName, path);
  EXPECT_EQ(ValueAt(book, 1, 1), Variant("一"));
  EXPECT_EQ(ValueAt(book, 1, 2), Variant("二"));
  EXPECT_EQ(ValueAt(book, 2, 1), Variant("三"));
  EXPECT_EQ(values().ExcelHwnd, opened.hwnd);
  EXPECT_EQ(values().TitleHasBook, "有り");
  EXPECT_EQ(quitProcessWhilePasting, 0u) << "forgotten once the attach found none";
  EXPECT_TRUE(excel().Questions().empty());
  // Stopped by the last press, as usual.
  EXPECT_EQ(values().PasteActive, 0);
  EXPECT_EQ(form1().Command5.Caption(), kPastingOffCaption);
}

// The dying Excel ends while the attach looks at its window: that too is an Excel on
// its way out, let go, and the attach tried again.
TEST_F(StrictRoadTest, AnExcelThatEndsWhileTheAttachAsksIsLetGo) {
  form1().Text3.SetText("shinki");
  // The first Hwnd is road B's own before its Quit; the second the attach's look.
  excel().InjectFault("Hwnd", static_cast<int32_t>(0x800706BAu), 1, 1);
  bool onMeanwhile = false;
  desktop.After(6000, [&] {
    onMeanwhile = values().PasteActive == 1 && form1().Command5.BackColour() == kPastingOnYellow;
    Press();
  });

  Press();

  EXPECT_TRUE(onMeanwhile);
  ASSERT_EQ(excel().Instances().size(), 1u);
  EXPECT_NE(excel().Instances().front()->Workbook("shinki.xlsx"), nullptr);
}

// The dying Excel ends while the table hands it out: the attach itself meets its end,
// and that too is let go and the attach tried again.
TEST_F(StrictRoadTest, AnExcelThatEndsWhileTheTableHandsItOutIsLetGo) {
  form1().Text3.SetText("shinki");
  // Road B creates its Excel; the first attach is the nested press's.
  excel().InjectFault("GetActiveObject", static_cast<int32_t>(0x800706BAu), 1);
  bool onMeanwhile = false;
  desktop.After(6000, [&] {
    onMeanwhile = values().PasteActive == 1 && form1().Command5.BackColour() == kPastingOnYellow;
    Press();
  });

  Press();

  EXPECT_TRUE(onMeanwhile) << form1().Text2.Text();
  ASSERT_EQ(excel().Instances().size(), 1u);
  EXPECT_NE(excel().Instances().front()->Workbook("shinki.xlsx"), nullptr);
}

// The user's Excel runs beside: it is first in the table, the nested press attaches to it
// at once and the dying one is never asked.
TEST_F(StrictRoadTest, WithTheUsersExcelRunningTheNestedPressOpensTheNewBookThere) {
  sim::ExcelInstance& users = StartExcel();
  form1().Text3.SetText("shinki");
  RecordStatus();
  bool onMeanwhile = false;
  desktop.After(2000, [&] {
    onMeanwhile = values().PasteActive == 1 && form1().Command5.Caption() == kPastingOnCaption &&
                  form1().Text2.Text() == texts::kCopyToPaste + DesktopPath("shinki.xlsx");
    Press();
  });

  Press();

  ASSERT_NE(users.Workbook("shinki.xlsx"), nullptr);
  EXPECT_EQ(CallsAfterQuit(QuitInstance()), std::vector<std::string>{});
  EXPECT_TRUE(onMeanwhile);
  EXPECT_EQ(values().QuitExcelProcess, 0u);
}

// An Excel that lingers longer than the attach waits: the nested press gives up with
// the server gone, its red text stays, and pasting is not switched on.
TEST_F(StrictRoadTest, AnExcelThatNeverGoesFailsTheNestedPressAndB12KeepsItsText) {
  form1().Text3.SetText("shinki");
  excel().SetQuitDelay(60000);
  RecordStatus();

  Press();

  EXPECT_EQ(form1().Text2.ForeColour(), kStatusRed);
  EXPECT_EQ(form1().Text2.Text(), "開いている[ shinki.xlsx ]を閉じてから[貼り付け開始]ボタンを押して下さい。[" +
                                      DesktopPath("shinki.xlsx") + "]");
  EXPECT_EQ(CountStatus(texts::kCopyToPaste + DesktopPath("shinki.xlsx")), 0u);
  EXPECT_EQ(values().PasteActive, 0);
  EXPECT_EQ(form1().Command5.Caption(), kPastingOffCaption);
  EXPECT_EQ(form1().Command5.BackColour(), kPastingOffGreen);
  for (const std::string& member : CallsAfterQuit(QuitInstance()))
    EXPECT_TRUE(member == "GetActiveObject" || member == "Hwnd") << member;
}

// Any failure that the nested press reports keeps B12 from turning it into the ready
// text: one passed up from the open, and one answered inside the run (a busy Excel).
TEST_F(StrictRoadTest, AFailedNestedPressIsNotTurnedIntoPastingOn) {
  StartExcel();
  form1().Text3.SetText("shinki");
  excel().InjectFault("Open", 1004);

  Press();

  EXPECT_EQ(form1().Text2.Text(), "開いている[Excel]及び[本ソフト]を閉じて、本ソフトを再起動して下さい。2[" +
                                      DesktopPath("shinki.xlsx") + "]");
  EXPECT_EQ(values().PasteActive, 0);
  EXPECT_EQ(form1().Command5.BackColour(), kPastingOffGreen);
}

TEST_F(StrictRoadTest, ANestedPressEndedByTheBusyAnswerIsNotTurnedIntoPastingOn) {
  sim::ExcelInstance& users = StartExcel();
  form1().Text3.SetText("shinki");
  // The user's Excel rejects every call; the hidden one of road B is new and answers.
  excel().RejectCallsUntil(users, 24ull * 3600 * 1000);

  Press();

  EXPECT_EQ(form1().Text2.ForeColour(), kStatusRed);
  EXPECT_EQ(form1().Text2.Text(), "開いている[ shinki.xlsx ]を閉じてから[貼り付け開始]ボタンを押して下さい。[" +
                                      DesktopPath("shinki.xlsx") + "]");
  EXPECT_EQ(values().PasteActive, 0);
  EXPECT_EQ(form1().Command5.BackColour(), kPastingOffGreen);
}

// The nested press's attach is rejected once as busy and then goes through: that answer
// is no failure of the press, and B12 switches pasting on.
TEST_F(StrictRoadTest, ANestedPressThatWaitedOutABusyExcelIsTurnedIntoPastingOn) {
  sim::ExcelInstance& users = StartExcel();
  form1().Text3.SetText("shinki");
  excel().RejectCallsUntil(users, desktop.Now() + 1500);
  bool onMeanwhile = false;
  desktop.After(4000, [&] {
    onMeanwhile = values().PasteActive == 1 && form1().Command5.BackColour() == kPastingOnYellow;
    Press();
  });

  Press();

  EXPECT_TRUE(onMeanwhile);
  EXPECT_NE(users.Workbook("shinki.xlsx"), nullptr);
}

// A press that failed earlier does not hold a later creation's pasting off.
TEST_F(StrictRoadTest, AnEarlierFailedPressDoesNotKeepALaterCreationOff) {
  sim::ExcelInstance& users = StartExcel();
  desktop.files()[DesktopPath("kakeibo.xlsx")] = sim::ExcelModel::NewWorkbookFile(51);
  form1().Text3.SetText("kakeibo");
  excel().InjectFault("Open", 1004);
  Press();  // fails at the open; pasting stays shown as on
  ASSERT_EQ(values().PasteActive, 1);
  Press();  // off
  ASSERT_EQ(values().PasteActive, 0);
  form1().Text3.SetText("shinki");
  bool onMeanwhile = false;
  desktop.After(2000, [&] {
    onMeanwhile = values().PasteActive == 1 && form1().Command5.BackColour() == kPastingOnYellow;
    Press();
  });

  Press();  // on: created, opened by the nested press, and pasting back on

  EXPECT_TRUE(onMeanwhile);
  EXPECT_NE(users.Workbook("shinki.xlsx"), nullptr);
}

// ---- fault 2: the open workbook is used as it is ----

TEST_F(StrictRoadTest, StoppingDoesNotReopenTheWorkbookAndKeepsThePastes) {
  sim::ExcelInstance& users = StartExcel();
  desktop.files()[DesktopPath("kakeibo.xlsx")] = sim::ExcelModel::NewWorkbookFile(51);
  form1().Text3.SetText("kakeibo");
  CopyAfter(1500, "りんご");
  PressAfter(2500, form1().Command5);

  Press();

  sim::ExcelWorkbook* book = users.Workbook("kakeibo.xlsx");
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(ValueAt(*book, 1, 1), Variant("りんご"));
  EXPECT_FALSE(book->saved);
  EXPECT_TRUE(excel().Questions().empty()) << "Excel was not asked to reopen it";
  size_t opens = 0;
  for (const sim::ExcelCall& call : excel().Calls()) opens += call.member == "Open";
  EXPECT_EQ(opens, 1u);
}

// The workbook open, but another one active: it is activated, and its window recorded.
TEST_F(StrictRoadTest, TheOpenWorkbookIsActivatedWhenAnotherIsActive) {
  sim::ExcelInstance& users = StartExcel();
  desktop.files()[DesktopPath("kakeibo.xlsx")] = sim::ExcelModel::NewWorkbookFile(51);
  form1().Text3.SetText("kakeibo");
  PressAfter(1000, form1().Command5);
  Press();  // on, then off
  users.app.GetObject("Workbooks").Call("Add");
  ASSERT_EQ(users.ActiveWorkbook()->name, "Book2");
  PressAfter(1000, form1().Command5);

  Press();  // on again, then off

  EXPECT_EQ(users.ActiveWorkbook()->name, "kakeibo.xlsx");
  EXPECT_EQ(values().ExcelHwnd, users.Workbook("kakeibo.xlsx")->hwnd);
  EXPECT_EQ(values().TitleHasBook, "有り");
  EXPECT_EQ(users.workbooks.size(), 3u);
}

// Windows paths ignore case: a workbook the user opened as "kakeibo.xlsx" is the one
// the name "KAKEIBO" means, and its changes are not thrown away.
TEST_F(StrictRoadTest, TheOpenWorkbookIsFoundWhateverTheCaseOfItsName) {
  sim::ExcelInstance& users = StartExcel();
  desktop.files()[DesktopPath("kakeibo.xlsx")] = sim::ExcelModel::NewWorkbookFile(51);
  users.app.GetObject("Workbooks").Call("Open", {DesktopPath("kakeibo.xlsx")});
  users.app.GetObject("ActiveSheet").GetObject("Cells", {int32_t{1}, int32_t{1}}).Put("Value", "typed");
  form1().Text3.SetText("KAKEIBO");
  PressAfter(1000, form1().Command5);

  Press();

  EXPECT_TRUE(excel().Questions().empty());
  ASSERT_NE(users.Workbook("kakeibo.xlsx"), nullptr);
  EXPECT_EQ(ValueAt(*users.Workbook("kakeibo.xlsx"), 1, 1), Variant("typed"));
}

// The whole road: filled, the cell-frame button, stop, start again, one more copy; no
// question from Excel and every pasted cell still there.
TEST_F(StrictRoadTest, AnExistingWorkbookKeepsEveryPasteThroughFrameStopAndStart) {
  sim::ExcelInstance& users = StartExcel();
  desktop.files()[DesktopPath("kakeibo.xlsx")] = sim::ExcelModel::NewWorkbookFile(51);
  user().Click(form1().Text1);
  user().Type(form1().Text1, "2");
  user().Click(form1().Text3);
  user().Type(form1().Text3, "kakeibo");
  CopyAfter(1500, "1");
  CopyAfter(2500, "2");
  PressAfter(3500, form1().Command1);  // the cell-frame button
  CopyAfter(4500, "3");
  PressAfter(5500, form1().Command5);  // stop

  Press();
  ASSERT_EQ(values().PasteActive, 0);
  CopyAfter(1000, "4");
  PressAfter(2000, form1().Command5);

  Press();  // start again

  sim::ExcelWorkbook* book = users.Workbook("kakeibo.xlsx");
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(ValueAt(*book, 1, 1), Variant(1.0));
  EXPECT_EQ(ValueAt(*book, 1, 2), Variant(2.0));
  EXPECT_EQ(ValueAt(*book, 2, 1), Variant(3.0));
  EXPECT_EQ(ValueAt(*book, 2, 2), Variant(4.0));
  EXPECT_TRUE(excel().Questions().empty());
  EXPECT_EQ(values().PasteActive, 0);
}

}  // namespace
}  // namespace torvimo::testing

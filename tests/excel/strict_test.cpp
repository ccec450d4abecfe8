// Where Excel is less forgiving than a simple model: changes, questions, the slow end
// of a quit Excel, a workbook in two instances, long paths, busy instances, windows per
// workbook, and the log of calls.
#include <functional>
#include <string>
#include <vector>

#include "excel_fixture.h"

namespace torvimo::sim::testing {
namespace {

constexpr const char* kDesktop = "C:\\Users\\user\\Desktop\\";

std::string DesktopPath(const std::string& name) { return std::string(kDesktop) + name; }

class StrictExcelTest : public ExcelTest {
 protected:
  // A workbook file on the Desktop with "kept" in A1, opened in the instance.
  Object OpenBook(const std::string& name, const Object& application) {
    ExcelSheet sheet;
    sheet.Enter(1, 1, "kept");
    env.files[DesktopPath(name)] = ExcelModel::EncodeWorkbookFile(xl::kWorkbookDefault, {sheet});
    return application.GetObject("Workbooks").GetObject("Open", {DesktopPath(name)});
  }
  Object OpenBook(const std::string& name) { return OpenBook(name, app); }
  // The value of A1 of the workbook as the model holds it.
  static Variant A1(const Object& book) {
    return book.GetObject("Worksheets", {int32_t{1}}).GetObject("Cells", {int32_t{1}, int32_t{1}}).Get("Value");
  }
  std::vector<ExcelQuestionKind> Asked() const {
    std::vector<ExcelQuestionKind> kinds;
    for (const ExcelQuestion& q : model.Questions()) kinds.push_back(q.kind);
    return kinds;
  }
};

// ---- changes ----

TEST_F(StrictExcelTest, EveryKindOfWriteMarksTheWorkbookChanged) {
  const std::vector<std::pair<const char*, std::function<void()>>> writes = {
      {"value", [this] { Cell(2, 2).Put("Value", 5.0); }},
      {"formula", [this] { Cell(2, 2).Put("Formula", "=1+2"); }},
      {"format", [this] { Cell(2, 2).Put("NumberFormatLocal", "0.0"); }},
      {"width", [this] { Cell(2, 2).Put("ColumnWidth", 20.0); }},
      {"clear", [this] { Cell(1, 1).Call("ClearContents"); }},
      {"paste", [this] { PasteText("x"); }},
      {"picture", [this] {
         env.CopyPicture(10, 10);
         ActiveSheet().GetObject("Pictures").Call("Paste");
       }},
      {"shape moved", [this] { ActiveSheet().GetObject("Shapes", {int32_t{1}}).Put("Left", 3.0); }},
      {"autofit", [this] { ActiveSheet().GetObject("Columns", {"A:A"}).Call("AutoFit"); }},
  };
  const Object book = OpenBook("book.xlsx");
  env.CopyPicture(10, 10);
  ActiveSheet().GetObject("Pictures").Call("Paste");
  for (const auto& [name, write] : writes) {
    book.Call("Save");
    ASSERT_EQ(book.Get("Saved"), Variant(true)) << name;
    write();
    EXPECT_EQ(book.Get("Saved"), Variant(false)) << name;
  }
  // Reading, selecting and activating change nothing.
  book.Call("Save");
  Cell(1, 1).Get("Value");
  Cell(1, 1).Get("Text");
  Cell(3, 3).Call("Select");
  book.Call("Activate");
  EXPECT_EQ(book.Get("Saved"), Variant(true));
}

// ---- reopening a changed workbook ----

TEST_F(StrictExcelTest, OpeningAnOpenUnchangedWorkbookActivatesItWithoutAQuestion) {
  const Object book = OpenBook("book.xlsx");
  app.GetObject("Workbooks").Call("Add");
  const Object again = app.GetObject("Workbooks").GetObject("Open", {DesktopPath("book.xlsx")});
  EXPECT_EQ(again.Get("Name"), Variant("book.xlsx"));
  EXPECT_EQ(app.GetObject("ActiveWorkbook").Get("Name"), Variant("book.xlsx"));
  EXPECT_TRUE(model.Questions().empty());
}

TEST_F(StrictExcelTest, ReopeningAChangedWorkbookAsksAndYesReloadsItFromTheFile) {
  const Object book = OpenBook("book.xlsx");
  Cell(1, 1).Put("Value", "pasted");
  model.WillAnswer(ExcelAnswer::Yes, 700);
  const uint64_t before = env.now;

  app.GetObject("Workbooks").Call("Open", {DesktopPath("book.xlsx")});

  EXPECT_EQ(Asked(), std::vector<ExcelQuestionKind>{ExcelQuestionKind::ReopenDiscard});
  EXPECT_TRUE(model.Questions().front().answered);
  EXPECT_EQ(env.now, before + 700) << "the call waits while the question is read";
  EXPECT_EQ(A1(book), Variant("kept")) << "the change is thrown away";
  EXPECT_EQ(book.Get("Saved"), Variant(true));
  EXPECT_EQ(app.GetObject("Workbooks").Get("Count"), Variant(int32_t{2}));
}

TEST_F(StrictExcelTest, ReopeningAChangedWorkbookAnsweredNoFailsAndKeepsTheChange) {
  const Object book = OpenBook("book.xlsx");
  Cell(1, 1).Put("Value", "pasted");
  model.WillAnswer(ExcelAnswer::No);
  EXPECT_FAILS_WITH(err::kExcelFailure, app.GetObject("Workbooks").Call("Open", {DesktopPath("book.xlsx")}));
  EXPECT_EQ(A1(book), Variant("pasted"));
  EXPECT_EQ(book.Get("Saved"), Variant(false));
}

TEST_F(StrictExcelTest, ReopeningWithAlertsOffReloadsSilently) {
  const Object book = OpenBook("book.xlsx");
  Cell(1, 1).Put("Value", "pasted");
  app.Put("DisplayAlerts", false);
  app.GetObject("Workbooks").Call("Open", {DesktopPath("book.xlsx")});
  EXPECT_EQ(A1(book), Variant("kept"));
  ASSERT_EQ(model.Questions().size(), 1u);
  EXPECT_FALSE(model.Questions().front().answered);
}

TEST_F(StrictExcelTest, AQuestionNoOneAnswersNeverReturns) {
  OpenBook("book.xlsx");
  Cell(1, 1).Put("Value", "pasted");
  EXPECT_THROW(app.GetObject("Workbooks").Call("Open", {DesktopPath("book.xlsx")}), ExcelQuestionUnanswered);
}

// ---- SaveAs and the alerts ----

TEST_F(StrictExcelTest, SaveAsOverAFileAsksWithAlertsOnAndReplacesSilentlyWithThemOff) {
  env.files[DesktopPath("book.xlsx")] = "old bytes";
  const Object book = app.GetObject("ActiveWorkbook");
  model.WillAnswer(ExcelAnswer::No);
  EXPECT_FAILS_WITH(err::kExcelFailure, book.Call("SaveAs", {DesktopPath("book.xlsx"), int32_t{51}}));
  EXPECT_EQ(env.files[DesktopPath("book.xlsx")], "old bytes");
  EXPECT_EQ(book.Get("Name"), Variant("Book1"));

  model.WillAnswer(ExcelAnswer::Yes);
  book.Call("SaveAs", {DesktopPath("book.xlsx"), int32_t{51}});
  EXPECT_NE(env.files[DesktopPath("book.xlsx")], "old bytes");

  env.files[DesktopPath("other.xlsx")] = "old bytes";
  app.Put("DisplayAlerts", false);
  book.Call("SaveAs", {DesktopPath("other.xlsx"), int32_t{51}});
  EXPECT_NE(env.files[DesktopPath("other.xlsx")], "old bytes");
  EXPECT_EQ(Asked(), (std::vector<ExcelQuestionKind>{ExcelQuestionKind::ReplaceFile, ExcelQuestionKind::ReplaceFile,
                                                      ExcelQuestionKind::ReplaceFile}));
  EXPECT_FALSE(model.Questions().back().answered);
}

TEST_F(StrictExcelTest, SavingInFormat56AsksAboutCompatibilityFirst) {
  const Object book = app.GetObject("ActiveWorkbook");
  model.WillAnswer(ExcelAnswer::Cancel);
  EXPECT_FAILS_WITH(err::kExcelFailure, book.Call("SaveAs", {DesktopPath("old.xls"), int32_t{56}}));
  EXPECT_EQ(env.files.count(DesktopPath("old.xls")), 0u);
  model.WillAnswer(ExcelAnswer::Yes);
  book.Call("SaveAs", {DesktopPath("old.xls"), int32_t{56}});
  EXPECT_EQ(env.files.count(DesktopPath("old.xls")), 1u);
  // The other formats ask nothing.
  app.GetObject("Workbooks").GetObject("Add").Call("SaveAs", {DesktopPath("new.xlsx"), int32_t{51}});
  EXPECT_EQ(Asked(), (std::vector<ExcelQuestionKind>{ExcelQuestionKind::Compatibility,
                                                      ExcelQuestionKind::Compatibility}));
}

TEST_F(StrictExcelTest, CloseWithTrueSavesAgainAndWithFalseDoesNot) {
  const Object book = app.GetObject("ActiveWorkbook");
  app.Put("DisplayAlerts", false);
  book.Call("SaveAs", {DesktopPath("a.xlsx"), int32_t{51}});
  const std::string saved = env.files[DesktopPath("a.xlsx")];
  Cell(1, 1).Put("Value", "changed");
  book.Call("Close", {false});
  EXPECT_EQ(env.files[DesktopPath("a.xlsx")], saved);

  const Object again = app.GetObject("Workbooks").GetObject("Open", {DesktopPath("a.xlsx")});
  Cell(1, 1).Put("Value", "changed");
  again.Call("Close", {true});
  EXPECT_NE(env.files[DesktopPath("a.xlsx")], saved);
  const Object reread = app.GetObject("Workbooks").GetObject("Open", {DesktopPath("a.xlsx")});
  EXPECT_EQ(A1(reread), Variant("changed"));
}

TEST_F(StrictExcelTest, CloseWithTrueInFormat56AsksAgainWhileAlertsAreOn) {
  const Object book = app.GetObject("ActiveWorkbook");
  app.Put("DisplayAlerts", false);
  book.Call("SaveAs", {DesktopPath("old.xls"), int32_t{56}});
  app.Put("DisplayAlerts", true);
  EXPECT_THROW(book.Call("Close", {true}), ExcelQuestionUnanswered);
  book.Call("Close", {false});  // no question for a close without saving
}

// ---- Quit ----

TEST_F(StrictExcelTest, QuitWithAChangedWorkbookAsksToSave) {
  OpenBook("book.xlsx");
  Cell(1, 1).Put("Value", "pasted");
  const std::string before = env.files[DesktopPath("book.xlsx")];
  // Book1 is unchanged and asks nothing; cancel keeps Excel as it was.
  model.WillAnswer(ExcelAnswer::Cancel);
  app.Call("Quit");
  EXPECT_FALSE(instance.quitRequested);
  EXPECT_EQ(app.GetObject("Workbooks").Get("Count"), Variant(int32_t{2}));

  model.WillAnswer(ExcelAnswer::Yes);
  app.Call("Quit");
  EXPECT_TRUE(instance.quitRequested);
  EXPECT_NE(env.files[DesktopPath("book.xlsx")], before) << "saved";
  EXPECT_EQ(Asked(), (std::vector<ExcelQuestionKind>{ExcelQuestionKind::SaveChanges, ExcelQuestionKind::SaveChanges}));
}

TEST_F(StrictExcelTest, QuitWithAlertsOffThrowsChangesAwaySilently) {
  OpenBook("book.xlsx");
  Cell(1, 1).Put("Value", "pasted");
  const std::string before = env.files[DesktopPath("book.xlsx")];
  app.Put("DisplayAlerts", false);
  app.Call("Quit");
  EXPECT_TRUE(instance.quitRequested);
  EXPECT_EQ(env.files[DesktopPath("book.xlsx")], before);
  ASSERT_EQ(model.Questions().size(), 1u);
  EXPECT_FALSE(model.Questions().front().answered);
}

// ---- a workbook in two instances ----

TEST_F(StrictExcelTest, AWorkbookOpenInAnotherInstanceOpensReadOnlyAfterANotice) {
  OpenBook("book.xlsx");
  ExcelInstance& second = model.StartInstance();
  const Object other = second.app;
  model.WillAnswer(ExcelAnswer::Yes);
  const Object copy = other.GetObject("Workbooks").GetObject("Open", {DesktopPath("book.xlsx")});
  EXPECT_EQ(Asked(), std::vector<ExcelQuestionKind>{ExcelQuestionKind::ReadOnlyNotice});
  EXPECT_EQ(copy.Get("ReadOnly"), Variant(true));
  EXPECT_FAILS_WITH(err::kExcelFailure, copy.Call("Save"));
  EXPECT_FAILS_WITH(err::kExcelFailure, copy.Call("Close", {true}));
  // Cancel: not opened at all.
  copy.Call("Close", {false});
  model.WillAnswer(ExcelAnswer::Cancel);
  EXPECT_FAILS_WITH(err::kExcelFailure, other.GetObject("Workbooks").Call("Open", {DesktopPath("book.xlsx")}));
  // With alerts off: read-only without the notice.
  other.Put("DisplayAlerts", false);
  const Object silent = other.GetObject("Workbooks").GetObject("Open", {DesktopPath("book.xlsx")});
  EXPECT_EQ(silent.Get("ReadOnly"), Variant(true));
  EXPECT_FALSE(model.Questions().back().answered);
  // The first instance's own copy is not read-only and cannot be saved over from the other.
  EXPECT_EQ(app.GetObject("Workbooks").GetObject("Item", {"book.xlsx"}).Get("ReadOnly"), Variant(false));
  EXPECT_FAILS_WITH(err::kExcelFailure,
                    other.GetObject("Workbooks").GetObject("Add").Call("SaveAs", {DesktopPath("book.xlsx"), int32_t{51}}));
}

// ---- long paths ----

TEST_F(StrictExcelTest, PathsLongerThan218CharactersAreRefused) {
  const std::string folder = kDesktop;  // 22 characters
  const std::string at218 = folder + std::string(218 - folder.size() - 5, 'a') + ".xlsx";
  const std::string at219 = folder + std::string(219 - folder.size() - 5, 'a') + ".xlsx";
  ASSERT_EQ(at218.size(), 218u);
  const Object book = app.GetObject("ActiveWorkbook");
  EXPECT_FAILS_WITH(err::kExcelFailure, book.Call("SaveAs", {at219, int32_t{51}}));
  EXPECT_EQ(env.files.count(at219), 0u);
  book.Call("SaveAs", {at218, int32_t{51}});
  EXPECT_EQ(env.files.count(at218), 1u);
  env.files[at219] = ExcelModel::NewWorkbookFile(51);
  EXPECT_FAILS_WITH(err::kExcelFailure, app.GetObject("Workbooks").Call("Open", {at219}));
  // Characters, not bytes: 100 kana are 300 bytes but 100 characters.
  std::string kana;
  for (int i = 0; i < 100; ++i) kana += "あ";
  app.GetObject("Workbooks").GetObject("Add").Call("SaveAs", {folder + kana + ".xlsx", int32_t{51}});
  // A name without extension gets one, and the limit counts it.
  const std::string bare = folder + std::string(218 - folder.size() - 4, 'b');
  EXPECT_FAILS_WITH(err::kExcelFailure, app.GetObject("Workbooks").GetObject("Add").Call("SaveAs", {bare, int32_t{51}}));
}

// ---- busy instances ----

TEST_F(StrictExcelTest, BusyRejectionsBelongToOneInstance) {
  ExcelInstance& second = model.StartInstance();
  env.now = 100;
  model.RejectCallsUntil(second, 2000);
  EXPECT_FAILS_WITH(err::kCallRejected, second.app.Get("Visible"));
  EXPECT_EQ(app.Get("Visible"), Variant(true));
  // RejectCallsUntil for all takes the instances running now, not a later one.
  model.RejectCallsUntil(5000);
  const Object later = model.CreateApplication();
  EXPECT_EQ(later.Get("Visible"), Variant(false));
  EXPECT_FAILS_WITH(err::kCallRejected, app.Get("Visible"));
}

// ---- windows ----

TEST_F(StrictExcelTest, EachWorkbookHasItsOwnWindowAndHwndIsTheActiveOnes) {
  const platform::Hwnd first = instance.hwnd;
  const Object book = OpenBook("book.xlsx");
  const platform::Hwnd second = instance.hwnd;
  EXPECT_NE(second, first);
  EXPECT_EQ(env.windows.size(), 2u);
  EXPECT_EQ(env.windows.at(first).title, "Book1 - Excel");
  EXPECT_EQ(env.windows.at(second).title, "book.xlsx - Excel");
  EXPECT_EQ(app.Get("Hwnd"), Variant(static_cast<int32_t>(second)));
  app.GetObject("Workbooks").GetObject("Item", {"Book1"}).Call("Activate");
  EXPECT_EQ(app.Get("Hwnd"), Variant(static_cast<int32_t>(first)));
  // Hiding hides both; closing a workbook takes its window; the last stays, empty.
  app.Put("Visible", false);
  EXPECT_FALSE(env.windows.at(first).visible);
  EXPECT_FALSE(env.windows.at(second).visible);
  app.Put("Visible", true);
  book.Call("Close", {false});
  EXPECT_EQ(env.windows.size(), 1u);
  app.GetObject("ActiveWorkbook").Call("Close", {false});
  ASSERT_EQ(env.windows.size(), 1u);
  EXPECT_EQ(env.windows.begin()->second.title, "Excel");
  EXPECT_EQ(app.Get("Hwnd"), Variant(static_cast<int32_t>(env.windows.begin()->first)));
  // A workbook opened then takes that empty window.
  OpenBook("book.xlsx");
  EXPECT_EQ(env.windows.size(), 1u);
  EXPECT_EQ(env.windows.begin()->second.title, "book.xlsx - Excel");
}

// ---- paste parsing ----

TEST_F(StrictExcelTest, PastedParenthesesAndDatesWithoutAYear) {
  env.year = 2031;
  struct Case {
    const char* text;
    Variant value;
    const char* format;
  };
  const double jan2 = 47850;  // 2031-01-02
  const Case cases[] = {
      {"(100)", Variant(-100.0), kGeneralFormatLocal},
      {"(1,500)", Variant(-1500.0), "#,##0"},
      {"1/2", Variant(jan2), "m\"月\"d\"日\""},
      {"12-8", Variant(jan2 + 340), "m\"月\"d\"日\""},
      {"1月2日", Variant(jan2), "m\"月\"d\"日\""},
      {"2/30", Variant("2/30"), kGeneralFormatLocal},
      {"(-100)", Variant("(-100)"), kGeneralFormatLocal},
      {"(abc)", Variant("(abc)"), kGeneralFormatLocal},
  };
  ExcelSheet& s = sheet();
  for (const Case& c : cases) {
    s.currentYear = 2031;
    SelectCell(1, 1);
    Cell(1, 1).Call("Clear");
    PasteText(c.text);
    const ExcelCell* cell = s.Cell(1, 1);
    ASSERT_NE(cell, nullptr) << c.text;
    EXPECT_EQ(cell->value, c.value) << c.text;
    EXPECT_EQ(cell->numberFormatLocal, c.format) << c.text;
  }
  // The current year is the environment's.
  const Object book = app.GetObject("Workbooks").GetObject("Add");
  PasteText("1/2");
  EXPECT_EQ(sheet().Cell(1, 1)->value, Variant(jan2));
  EXPECT_EQ(Cell(1, 1).Get("Text"), Variant("1月2日"));
}

// ---- the log ----

TEST_F(StrictExcelTest, EveryCallIsLoggedInOrderWithItsArguments) {
  model.ClearCalls();
  const Object attached = model.AttachApplication();
  attached.Put("DisplayAlerts", false);
  Cell(2, 3).Put("Value", "x");
  model.InjectFault("Hwnd", err::kExcelFailure);
  EXPECT_FAILS_WITH(err::kExcelFailure, attached.Get("Hwnd"));
  const std::vector<ExcelCall>& calls = model.Calls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].object, "Excel.Application");
  EXPECT_EQ(calls[0].member, "GetActiveObject");
  EXPECT_EQ(calls[0].instance, instance.id);
  EXPECT_EQ(calls[1].object, "Application");
  EXPECT_EQ(calls[1].member, "DisplayAlerts");
  EXPECT_EQ(calls[1].kind, platform::InvokeKind::Put);
  EXPECT_EQ(calls[1].args, std::vector<Variant>{Variant(false)});
  EXPECT_EQ(calls[2].member, "Cells");
  EXPECT_EQ(calls[2].args, (std::vector<Variant>{Variant(int32_t{2}), Variant(int32_t{3})}));
  EXPECT_EQ(calls[3].object, "Range");
  EXPECT_EQ(calls[3].member, "Value");
  EXPECT_EQ(calls[4].member, "Hwnd") << "a failed call is logged too";
  // An attach that finds no Excel is logged without an instance.
  instance.registered = false;
  EXPECT_FAILS_WITH(err::kCannotCreate, model.AttachApplication());
  EXPECT_EQ(model.Calls().back().instance, 0);
}

}  // namespace
}  // namespace torvimo::sim::testing

// The column auto-fit and its numeric-text test.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <span>
#include <vector>
#include <string>
#include <utility>

#include "housekeeping/housekeeping.h"
#include "main_window/main_window.h"
#include "program_fixture.h"
#include "simulated/excel/excel_model.h"

namespace torvimo {
namespace {

using platform::Variant;

TEST(IsNumericTextTest, OnlyAsciiDigitsCommasPeriodsAndBackslashesPass) {
  struct Case {
    const char* text;
    bool numeric;
  };
  const Case cases[] = {
      {"", true},
      {"0", true},
      {"1,234,567.89", true},
      {"1.2.3", true},
      {"\\1,200", true},           // the backslash Japanese fonts draw as the yen sign
      {",.\\", true},
      {"-5", false},
      {"+5", false},
      {"1 234", false},
      {" 12", false},
      {"１２", false},              // full-width digits
      {"￥1,200", false},           // full-width yen sign
      {"¥1200", false},            // U+00A5
      {"1E+20", false},
      {"1.5E-05", false},
      {"2024/01/05", false},
      {"12:30:00", false},
      {"True", false},
      {"12a", false},
      {"1\t2", false},
      {"1\r\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsNumericText(c.text), c.numeric) << "text: \"" << c.text << "\"";
}

constexpr const char* kNoExcel = "Excel未検出：[列幅の自動調整]実行できません。";
constexpr const char* kNoSheet = "シート未検出：[列幅の自動調整]実行できません。";
constexpr const char* kDone = "セル幅が自動調整されました。";

using Cells = std::map<std::pair<int32_t, int32_t>, sim::ExcelCell>;

bool SameCells(const Cells& a, const Cells& b, std::string& diff) {
  for (const auto& [key, cell] : a) {
    auto it = b.find(key);
    const std::string where = "(" + std::to_string(key.first) + ", " + std::to_string(key.second) + ")";
    if (it == b.end()) {
      if (!cell.value.IsEmpty()) { diff = where + " is gone"; return false; }
      continue;
    }
    const sim::ExcelCell& other = it->second;
    if (!(cell.value == other.value) || cell.formula != other.formula ||
        cell.numberFormatLocal != other.numberFormatLocal || cell.apostrophe != other.apostrophe) {
      diff = where + " changed: \"" + cell.formula + "\" -> \"" + other.formula + "\", format \"" +
             cell.numberFormatLocal + "\" -> \"" + other.numberFormatLocal + "\"";
      return false;
    }
  }
  for (const auto& [key, cell] : b)
    if (a.find(key) == a.end() && !cell.value.IsEmpty()) { diff = "a new cell appeared"; return false; }
  return true;
}

class AutoFitTest : public ProgramFixture {
 protected:
  AutoFitTest() { desktop.SetWindowsBuild(19045, 19045); }

  // The user's Excel with a new workbook; the program started beside it.
  sim::ExcelSheet& StartWithExcel(sim::InstanceOptions options = {}) {
    Start();
    sim::ExcelModel& xl = desktop.excel();
    instance_ = &xl.StartInstance(options);
    xl.AddWorkbook(*instance_);
    return *xl.ActiveSheet(*instance_);
  }
  sim::ExcelInstance& instance() { return *instance_; }
  void PressAutoFit() { user().Click(form1().Command2); }

  // The width Excel's own fit gives the column when only its numbers stand in it.
  static double WidthOfNumbersAlone(const sim::ExcelSheet& sheet, int32_t column,
                                    std::initializer_list<int32_t> numberRows) {
    sim::ExcelSheet alone;
    for (int32_t r : numberRows) alone.cells[{r, column}] = *sheet.Cell(r, column);
    alone.AutoFitColumn(column);
    return alone.ColumnWidth(column);
  }

 private:
  sim::ExcelInstance* instance_ = nullptr;
};

TEST_F(AutoFitTest, TextCellsDoNotCountAndComeBackUnchanged) {
  sim::ExcelSheet& sheet = StartWithExcel();
  const char* entries[] = {
      "売上金額の合計（税込・円）の一覧表",  // 1 a long heading
      "1,234,567",                           // 2 a number with separators
      "35",                                  // 3
      "-5",                                  // 4 a negative number
      "1E+20",                               // 5 exponent form
      "2024/1/5",                            // 6 a date
      "12:30",                               // 7 a time
      "TRUE",                                // 8 a truth value
      "=NA()",                               // 9 an error value
      "=2-7",                                // 10 a formula whose value counts as text
      "'2024/2/3",                           // 11 a text that reads like a date
      "'-42",                                // 12 a text that reads like a number
      "'=1+2",                               // 13 a text that reads like a formula
      "'1,200",                              // 14 a number stored as text
      "2024年度 第1四半期",                  // 15 a heading with digits, no apostrophe
  };
  int32_t row = 1;
  for (const char* e : entries) sheet.Enter(row++, 1, e);
  const Cells before = sheet.cells;

  PressAutoFit();

  EXPECT_EQ(form1().Text2.Text(), kDone);
  std::string diff;
  EXPECT_TRUE(SameCells(before, sheet.cells, diff)) << diff;
  EXPECT_DOUBLE_EQ(sheet.ColumnWidth(1), WidthOfNumbersAlone(sheet, 1, {2, 3, 14}));
  EXPECT_LT(sheet.ColumnWidth(1), 12.0);  // the heading did not widen it
}

TEST_F(AutoFitTest, AColumnWithoutNumbersIsLeftAlone) {
  sim::ExcelSheet& sheet = StartWithExcel();
  sheet.Enter(1, 2, "見出しだけの列");
  sheet.Enter(2, 2, "-1");
  sheet.columnWidths[2] = 20;
  // Numbers whose format shows nothing count as none either.
  sheet.Enter(1, 3, "長い長い見出しの列");
  sheet.Enter(2, 3, "123");
  sheet.CellAt(2, 3).numberFormatLocal = ";;;";
  sheet.columnWidths[3] = 3;
  const Cells before = sheet.cells;

  PressAutoFit();

  EXPECT_EQ(form1().Text2.Text(), kDone);
  EXPECT_DOUBLE_EQ(sheet.ColumnWidth(2), 20);
  EXPECT_DOUBLE_EQ(sheet.ColumnWidth(3), 3);
  std::string diff;
  EXPECT_TRUE(SameCells(before, sheet.cells, diff)) << diff;
}

TEST_F(AutoFitTest, OnlyColumnsAToEAreFitted) {
  sim::ExcelSheet& sheet = StartWithExcel();
  for (int32_t c = 1; c <= 7; ++c) {
    sheet.Enter(1, c, "1234567890123");
    sheet.columnWidths[c] = 40;
  }
  PressAutoFit();
  for (int32_t c = 1; c <= 5; ++c) EXPECT_LT(sheet.ColumnWidth(c), 40) << "column " << c;
  EXPECT_DOUBLE_EQ(sheet.ColumnWidth(6), 40);
  EXPECT_DOUBLE_EQ(sheet.ColumnWidth(7), 40);
}

TEST_F(AutoFitTest, TheSelectionIsRestoredAlsoBehindASelectedPicture) {
  sim::ExcelSheet& sheet = StartWithExcel();
  sheet.Enter(1, 1, "abc");
  sheet.Enter(2, 1, "12");
  sheet.selection = sim::CellRange{3, 2, 6, 4};
  sheet.activeRow = 3;
  sheet.activeColumn = 2;
  sheet.shapes.push_back(sim::ExcelShape{});
  sheet.selectedShape = 1;

  PressAutoFit();

  EXPECT_EQ(form1().Text2.Text(), kDone);
  EXPECT_EQ(sheet.selectedShape, 0);
  EXPECT_EQ(sheet.selection.row1, 3);
  EXPECT_EQ(sheet.selection.column1, 2);
  EXPECT_EQ(sheet.selection.row2, 6);
  EXPECT_EQ(sheet.selection.column2, 4);
}

TEST_F(AutoFitTest, AnEmptySheetStillEndsWithTheFinalText) {
  sim::ExcelSheet& sheet = StartWithExcel();
  PressAutoFit();
  EXPECT_EQ(form1().Text2.Text(), kDone);
  EXPECT_TRUE(sheet.columnWidths.empty());
}

TEST_F(AutoFitTest, WithoutExcelOrWithoutAWorkbook) {
  Start();
  PressAutoFit();
  EXPECT_EQ(form1().Text2.Text(), kNoExcel);
  EXPECT_TRUE(desktop.excel().Instances().empty());  // never started here

  sim::ExcelInstance& xl = desktop.excel().StartInstance();
  PressAutoFit();
  EXPECT_EQ(form1().Text2.Text(), kNoSheet);
  EXPECT_TRUE(xl.workbooks.empty());
}

TEST_F(AutoFitTest, AHiddenExcelIsVisibleAfterThePress) {
  sim::ExcelSheet& sheet = StartWithExcel(sim::InstanceOptions{.visible = false});
  sheet.Enter(1, 1, "5");
  ASSERT_FALSE(instance().visible);
  PressAutoFit();
  EXPECT_TRUE(instance().visible);
  EXPECT_EQ(form1().Text2.Text(), kDone);
}

TEST_F(AutoFitTest, AFailingHideOrShowIsSkipped) {
  sim::ExcelSheet& sheet = StartWithExcel();
  sheet.Enter(1, 1, "5");
  desktop.excel().InjectFault("Visible", platform::err::kExcelFailure, 1);
  PressAutoFit();
  EXPECT_EQ(form1().Text2.Text(), kDone);
  EXPECT_TRUE(instance().visible);
}

TEST_F(AutoFitTest, TheStatusLineKeepsItsRedColour) {
  Start();
  ShowRedStatus(program(), "前のエラー");
  PressAutoFit();
  EXPECT_EQ(form1().Text2.Text(), kNoExcel);
  EXPECT_EQ(form1().Text2.ForeColour(), kStatusRed);

  sim::ExcelInstance& xl = desktop.excel().StartInstance();
  PressAutoFit();
  EXPECT_EQ(form1().Text2.Text(), kNoSheet);
  EXPECT_EQ(form1().Text2.ForeColour(), kStatusRed);

  desktop.excel().AddWorkbook(xl);
  PressAutoFit();
  EXPECT_EQ(form1().Text2.Text(), kDone);
  EXPECT_EQ(form1().Text2.ForeColour(), kStatusRed);
}

TEST_F(AutoFitTest, NumbersAreMeasuredInTheirCellsFormat) {
  sim::ExcelSheet& sheet = StartWithExcel();
  sheet.Enter(1, 1, "見出し");
  sheet.Enter(2, 1, "1234567");
  sheet.CellAt(2, 1).numberFormatLocal = "#,##0";
  sheet.Enter(3, 1, "12");
  sheet.CellAt(3, 1).numberFormatLocal = "[";  // a format that cannot be applied: "12" counts
  // Without the fit the width is what was measured: "1,234,567" and 4 more.
  desktop.excel().InjectFault("AutoFit", platform::err::kExcelFailure, 1);

  PressAutoFit();

  EXPECT_DOUBLE_EQ(sheet.ColumnWidth(1), 9 + 4);
  EXPECT_EQ(sheet.Formula(1, 1), "見出し");
  EXPECT_NE(form1().Text2.Text(), kDone);
}

TEST_F(AutoFitTest, AWidthExcelRefusesEndsThePressWithTheTextsBack) {
  sim::ExcelSheet& sheet = StartWithExcel();
  sheet.Enter(1, 1, "見出しA");
  sheet.Enter(2, 1, "12345");
  sheet.Enter(1, 2, "見出しB");
  sheet.Enter(2, 2, "'2024/1/1");
  sheet.Enter(3, 2, "7");
  // Shown with a literal of 260 characters: wider than the 255 Excel accepts.
  sheet.CellAt(3, 2).numberFormatLocal = "0\"" + std::string(260, 'x') + "\"";
  sheet.Enter(1, 3, "見出しC");
  sheet.Enter(2, 3, "1");
  sheet.columnWidths[2] = 10;
  sheet.columnWidths[3] = 30;
  const Cells before = sheet.cells;
  ShowStatus(program(), "");

  PressAutoFit();

  std::string diff;
  EXPECT_TRUE(SameCells(before, sheet.cells, diff)) << diff;
  EXPECT_LT(sheet.ColumnWidth(1), 8.38);       // column A was fitted before the failure
  EXPECT_DOUBLE_EQ(sheet.ColumnWidth(2), 10);  // the refused width was not set
  EXPECT_DOUBLE_EQ(sheet.ColumnWidth(3), 30);  // column C was never reached
  EXPECT_NE(form1().Text2.Text().find("[列幅の自動調整]"), std::string::npos);
  EXPECT_NE(form1().Text2.Text(), kDone);
  EXPECT_EQ(form1().Text2.ForeColour(), kStatusBlue);
}

TEST_F(AutoFitTest, AFailingWidthPutsBackEveryEmptiedCell) {
  sim::ExcelSheet& sheet = StartWithExcel();
  sheet.Enter(1, 1, "見出し");
  sheet.Enter(2, 1, "小見出し");
  sheet.Enter(3, 1, "100");
  sheet.Enter(4, 1, "注記");
  const Cells before = sheet.cells;
  // The three text cells are empty when the width is refused.
  desktop.excel().InjectFault("ColumnWidth", platform::err::kExcelFailure, 1);

  PressAutoFit();

  std::string diff;
  EXPECT_TRUE(SameCells(before, sheet.cells, diff)) << diff;
  EXPECT_EQ(form1().Text2.Text(), "Excelエラー（1004）：[列幅の自動調整]を中断しました。");
}

// ---- writing back when the writes themselves fail ----

// Excel's objects as the program sees them, with chosen writes of Formula failing.
class FailingFormulaWrites {
 public:
  explicit FailingFormulaWrites(std::vector<int> failing) : failing_(std::move(failing)) {}
  platform::Object Wrap(const platform::Object& inner) {
    return platform::Object(std::make_shared<Wrapped>(*this, inner.ref()));
  }

 private:
  class Wrapped : public platform::Dispatch {
   public:
    Wrapped(FailingFormulaWrites& owner, platform::DispatchRef inner) : owner_(owner), inner_(std::move(inner)) {}
    platform::Variant Invoke(std::string_view member, platform::InvokeKind kind,
                             std::span<const platform::Variant> args) override {
      if (kind == platform::InvokeKind::Put && member == "Formula") {
        const int n = ++owner_.writes_;
        if (std::find(owner_.failing_.begin(), owner_.failing_.end(), n) != owner_.failing_.end())
          throw platform::AutomationError(platform::err::kExcelFailure);
      }
      platform::Variant result = inner_->Invoke(member, kind, args);
      if (result.IsObject() && result.AsDispatch() != nullptr)
        return platform::Variant(owner_.Wrap(platform::AsObject(result)).ref());
      return result;
    }

   private:
    FailingFormulaWrites& owner_;
    platform::DispatchRef inner_;
  };

  std::vector<int> failing_;
  int writes_ = 0;
};

class HostWithFailingWrites : public platform::AutomationHost {
 public:
  HostWithFailingWrites(platform::AutomationHost& inner, FailingFormulaWrites& excel) : inner_(inner), excel_(excel) {}
  platform::Object CreateObject(std::string_view progId) override { return inner_.CreateObject(progId); }
  platform::Object GetActiveObject(std::string_view progId) override {
    return excel_.Wrap(inner_.GetActiveObject(progId));
  }
  platform::Object GetMonikerObject(std::string_view moniker) override { return inner_.GetMonikerObject(moniker); }
  void SetServerBusyRaiseError(bool raise) override { inner_.SetServerBusyRaiseError(raise); }
  void SetServerBusyTimeout(uint32_t ms) override { inner_.SetServerBusyTimeout(ms); }
  void SetRequestPendingTimeout(uint32_t ms) override { inner_.SetRequestPendingTimeout(ms); }

 private:
  platform::AutomationHost& inner_;
  FailingFormulaWrites& excel_;
};

struct WriteBackCase {
  const char* name;
  std::vector<int> failingWrites;  // which writes of Formula fail, counted from 1
  std::vector<int32_t> leftEmpty;  // rows whose text could not be put back
};

class AutoFitWriteBackTest : public ::testing::TestWithParam<WriteBackCase> {
 protected:
  AutoFitWriteBackTest() { desktop.SetWindowsBuild(19045, 19045); }
  sim::Desktop desktop;
};

TEST_P(AutoFitWriteBackTest, EveryEntryIsTriedAndTheFailureIsShown) {
  const WriteBackCase& c = GetParam();
  sim::ExcelInstance& xl = desktop.excel().StartInstance();
  desktop.excel().AddWorkbook(xl);
  sim::ExcelSheet& sheet = *xl.ActiveSheet();
  sheet.Enter(1, 1, "見出し");
  sheet.Enter(2, 1, "小見出し");
  sheet.Enter(3, 1, "100");
  sheet.Enter(4, 1, "注記");
  sheet.Enter(1, 2, "B列");
  sheet.Enter(2, 2, "5");
  const Cells before = sheet.cells;

  const sim::ProcessId pid = desktop.StartProcess("torvimo.exe", desktop.ProgramFolder() + "\\torvimo.exe");
  platform::Platform& real = desktop.PlatformFor(pid);
  FailingFormulaWrites excel(c.failingWrites);
  HostWithFailingWrites host(real.automation, excel);
  platform::Platform p{real.win32, host, real.ui, real.files};
  Program program(p);
  program.Start();

  desktop.user().Click(program.form1.Command2);

  Cells expected = before;
  for (int32_t row : c.leftEmpty) expected.erase({row, 1});
  std::string diff;
  EXPECT_TRUE(SameCells(expected, sheet.cells, diff)) << diff;
  for (int32_t row : c.leftEmpty) EXPECT_TRUE(sheet.Value(row, 1).IsEmpty()) << "row " << row;
  EXPECT_EQ(program.form1.Text2.Text(), "Excelエラー（1004）：[列幅の自動調整]を中断しました。");
  EXPECT_DOUBLE_EQ(sheet.ColumnWidth(2), sheet.standardWidth);  // column B never reached
  program.form1.Unload();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutoFitWriteBackTest,
    ::testing::Values(
        // The first write fails; trying it again puts it back, then the others.
        WriteBackCase{"FirstWriteFailsOnce", {1}, {}},
        // It fails again: the others are still put back.
        WriteBackCase{"FirstRowCannotBeWritten", {1, 2}, {1}},
        // The last write fails, and its second try too.
        WriteBackCase{"LastRowCannotBeWritten", {3, 4}, {4}}),
    [](const ::testing::TestParamInfo<WriteBackCase>& param) { return std::string(param.param.name); });

// ---- every text constant comes back as the same text ----

// A text constant as another program or an earlier "@" format may leave it: no prefix,
// in a cell not formatted as text, where typing it would give something else.
struct TextBackCase {
  const char* text;
  const char* format;        // the cell's NumberFormatLocal
  bool apostrophe;           // the cell's PrefixCharacter is "'"
  bool wantApostrophe;       // after the write-back
};

const std::string kGeneral = sim::kGeneralFormatLocal;
std::string FormatOf(const TextBackCase& c) { return std::string(c.format) == "G" ? kGeneral : c.format; }

const TextBackCase kTextBackCases[] = {
    // Written bare, Excel would read these as numbers, dates, truth values, errors or
    // formulas: they come back behind an apostrophe.
    {"-5", "G", false, true},
    {"+5", "G", false, true},
    {"=1+2", "G", false, true},
    {"=SUM(A1:A3)", "G", false, true},
    {"TRUE", "G", false, true},
    {"false", "G", false, true},
    {"#N/A", "G", false, true},
    {"@x", "G", false, true},
    {"+abc", "G", false, true},   // Excel takes a leading sign for a formula
    {"-abc", "G", false, true},
    {"1/2", "G", false, true},
    {"12-8", "G", false, true},
    {"1月2日", "G", false, true},
    {"令和6年1月2日", "G", false, true},
    {"2024/1/5", "G", false, true},
    {"12:30", "G", false, true},
    {"10:30 PM", "G", false, true},
    {"(100)", "G", false, true},
    {"5%", "G", false, true},
    {"1E+5", "G", false, true},
    {" 12", "G", false, true},
    {"\u300012", "G", false, true},  // behind an ideographic space
    {"$1,000", "G", false, true},
    {"１２３", "G", false, true},   // full width
    {"－５", "G", false, true},
    {"＝１＋２", "G", false, true},
    {"'quoted", "G", false, true},  // its own apostrophe would be taken for a prefix
    // Plain texts gain no prefix.
    {"abc", "G", false, false},
    {"売上金額", "G", false, false},
    {"2024年度 第1四半期", "G", false, false},
    {"ABC-123", "G", false, false},
    {"(注)", "G", false, false},
    {".", "G", false, false},
    // A prefix the cell had is kept.
    {"-5", "G", true, true},
    {"abc", "G", true, true},
    // In a cell formatted as text, a text stays text as it is.
    {"-5", "@", false, false},
    {"=1+2", "@", false, false},
    {"TRUE", "@", false, false},
    {"-5", "@", true, true},
    {"'quoted", "@", false, true},  // a leading apostrophe is a prefix in any cell
};

TEST_F(AutoFitTest, EveryTextConstantComesBackAsTheSameText) {
  sim::ExcelSheet& sheet = StartWithExcel();
  sheet.Enter(1, 1, "123");  // a number, so that the column is fitted
  int32_t row = 2;
  for (const TextBackCase& c : kTextBackCases) {
    sim::ExcelCell& cell = sheet.CellAt(row++, 1);
    cell.value = Variant(c.text);
    cell.numberFormatLocal = FormatOf(c);
    cell.apostrophe = c.apostrophe;
  }

  PressAutoFit();

  EXPECT_EQ(form1().Text2.Text(), kDone);
  row = 2;
  for (const TextBackCase& c : kTextBackCases) {
    const sim::ExcelCell* cell = sheet.Cell(row++, 1);
    ASSERT_NE(cell, nullptr) << c.text;
    EXPECT_EQ(cell->value, Variant(c.text)) << c.text << " in \"" << c.format << "\"";
    EXPECT_EQ(cell->formula, "") << c.text;
    EXPECT_EQ(cell->numberFormatLocal, FormatOf(c)) << c.text;
    EXPECT_EQ(cell->apostrophe, c.wantApostrophe) << c.text << " in \"" << c.format << "\"";
  }
}

// What the write-back writes bare, Excel reads back as the same text.
TEST(AutoFitTextRule, TextsWrittenBareStayTextInExcel) {
  for (const TextBackCase& c : kTextBackCases) {
    if (c.wantApostrophe) continue;
    sim::ExcelSheet sheet;
    sheet.CellAt(1, 1).numberFormatLocal = FormatOf(c);
    sheet.Enter(1, 1, c.text);
    EXPECT_EQ(sheet.Value(1, 1), Variant(c.text)) << c.text << " in \"" << c.format << "\"";
  }
}

}  // namespace
}  // namespace torvimo

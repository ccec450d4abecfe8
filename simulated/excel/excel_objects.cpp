// Excel's objects as late-bound automation objects over the model's data.
#include "simulated/excel/excel_objects.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "platform/number_format.h"

namespace torvimo::sim {

namespace {

using platform::AutomationError;
using platform::DispatchRef;
using platform::InvokeKind;
using platform::Variant;
namespace err = platform::err;
using Args = std::span<const Variant>;

// Folds one byte at a time, so in the C locale ASCII letters change and multi-byte characters pass
// through untouched. The cast to unsigned char is needed because tolower is undefined for a
// negative char. Member names, sheet names and workbook names are all compared through this.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Marked noreturn so that a Call override can end with it and needs no return value after its
// chain of name tests.
[[noreturn]] void NoMember() { throw AutomationError(err::kNoSuchMember); }
[[noreturn]] void Refused() { throw AutomationError(err::kExcelFailure); }

// An argument that is absent and one passed as Empty both count as left out. This is how a caller
// skips a leading optional argument, as in Offset with a column shift but no row shift.
bool Given(Args args, size_t i) { return i < args.size() && !args[i].IsEmpty(); }

// For arguments that must be there. Unlike Given it looks at the count alone, so an Empty argument
// that is present goes on to ToLong.
int32_t LongArg(Args args, size_t i) {
  if (i >= args.size()) throw AutomationError(err::kInvalidCall);
  return platform::ToLong(args[i]);
}

// The value of a property write, or of a get without arguments.
const Variant& PutValue(Args args) {
  // The written value is the last argument, after any index arguments. The check has to come first
  // because back() on an empty span is undefined.
  if (args.empty()) throw AutomationError(err::kInvalidCall);
  return args.back();
}

// Column letters ("A", "XFD") to a number; 0 when they are none.
int32_t ColumnOfLetters(std::string_view letters) {
  // Base 26 with digits 1 to 26 and no zero: "A" is 1, "Z" is 26, "AA" is 1 * 26 + 1 = 27, "XFD"
  // is 24 * 676 + 6 * 26 + 4 = 16384. The three-letter limit holds the result to 18278 at most, so
  // it cannot overflow. Whether the sheet has that column is for the caller to check.
  int32_t column = 0;
  if (letters.empty() || letters.size() > 3) return 0;
  for (char c : letters) {
    if (!std::isalpha(static_cast<unsigned char>(c))) return 0;
    column = column * 26 + (std::toupper(static_cast<unsigned char>(c)) - 'A' + 1);
  }
  return column;
}

// The inverse of ColumnOfLetters, built from the last letter forwards. As there is no zero digit,
// 1 is taken off before each division: 28 gives 27 % 26 = 1, "B", then 27 / 26 = 1, "A", so "AB".
// Zero or a negative number gives an empty string.
std::string LettersOfColumn(int32_t column) {
  std::string out;
  while (column > 0) {
    const int32_t r = (column - 1) % 26;
    out.insert(out.begin(), static_cast<char>('A' + r));
    column = (column - 1) / 26;
  }
  return out;
}

// Base of every automation object here. It holds plain references, so the model and the instance
// must outlive it. Subclasses supply Call, a chain of comparisons against lower-case member names,
// and keep no copies of the data they show: each call reads the model afresh.
class ExcelObject : public platform::Dispatch {
 public:
  // Construction reports a reference to the model and destruction gives it back, so the model can
  // count the objects still held on an instance. Copying is deleted because a copied object would
  // be released without having been counted.
  ExcelObject(ExcelModel& model, ExcelInstance& instance) : model_(model), instance_(instance) {
    model_.Referenced(instance_);
  }
  ~ExcelObject() override { model_.Released(instance_); }
  ExcelObject(const ExcelObject&) = delete;
  ExcelObject& operator=(const ExcelObject&) = delete;

  // The entry for outside callers. BeforeCall sees the member name as it was written and may
  // throw, in which case nothing is dispatched. Lowering the name here is what makes members
  // case-insensitive. It is final so that no subclass can skip the check.
  Variant Invoke(std::string_view member, InvokeKind kind, Args args) final {
    model_.BeforeCall(instance_, ObjectName(), member, kind, args);
    return Call(Lower(member), kind, args);
  }
  // A member reached through another one: the outer call has been checked already.
  Variant Direct(const std::string& name, InvokeKind kind, Args args) { return Call(name, kind, args); }

 protected:
  // The name must already be in lower case. Invoke sees to that, but Direct passes its name
  // through unchanged, so its callers have to use lower-case names.
  virtual Variant Call(const std::string& name, InvokeKind kind, Args args) = 0;
  virtual const char* ObjectName() const = 0;  // for the call log
  Variant App() const { return Variant(instance_.app.ref()); }

  ExcelModel& model_;
  ExcelInstance& instance_;
};

// An object that belongs to a workbook: dead once the workbook is closed.
class BookObject : public ExcelObject {
 public:
  // Shares ownership of the workbook. A client may hold on to this object after the book is
  // closed, and the data must still exist for CheckOpen to compare against.
  BookObject(ExcelModel& model, ExcelInstance& instance, std::shared_ptr<ExcelWorkbook> book)
      : ExcelObject(model, instance), book_(std::move(book)) {}

 protected:
  // A book counts as open while the instance lists it, compared by pointer and not by name.
  // Overrides of Call and Enumerate run this before they touch the book, so an object left over
  // from a closed book fails with kDisconnected instead of working on detached data.
  void CheckOpen() const {
    const auto& books = instance_.workbooks;
    if (std::find(books.begin(), books.end(), book_) == books.end()) throw AutomationError(err::kDisconnected);
  }
  void Changed() { ExcelModel::Changed(*book_); }
  // Both conditions are needed: a sheet can be the active one of its own book while another book
  // is in front. Selecting and pasting depend on this.
  bool SheetIsActive(const ExcelSheet& sheet) const {
    return instance_.activeWorkbook == book_ && &book_->ActiveSheet() == &sheet;
  }
  std::shared_ptr<ExcelWorkbook> book_;
};

// Declared ahead because the classes create one another: a range returns its sheet, and a sheet
// returns ranges. The definitions follow once the classes are complete.
DispatchRef MakeWorkbook(ExcelModel&, ExcelInstance&, std::shared_ptr<ExcelWorkbook>);
DispatchRef MakeSheet(ExcelModel&, ExcelInstance&, std::shared_ptr<ExcelWorkbook>, std::shared_ptr<ExcelSheet>);

// The unit a range is counted in, over the same cells. A1:B3 has a Count of 6 as Cells, 3 as Rows
// and 2 as Columns. AutoFit also depends on it and refuses plain Cells.
enum class RangeMode { Cells, Rows, Columns };

DispatchRef MakeRange(ExcelModel&, ExcelInstance&, std::shared_ptr<ExcelWorkbook>, std::shared_ptr<ExcelSheet>,
                      CellRange, RangeMode = RangeMode::Cells);
DispatchRef MakeShape(ExcelModel&, ExcelInstance&, std::shared_ptr<ExcelWorkbook>, std::shared_ptr<ExcelSheet>, size_t);

// "A1", "$B$2", "A1:C3", "A:C", "2:4" on a sheet.
std::optional<CellRange> ParseAddress(const std::string& address, const ExcelSheet& sheet) {
  // Reads one side of the colon as letters followed by digits, with the dollar signs dropped. "B2"
  // gives column 2 and row 2, "C" alone is a whole column and "4" alone a whole row. Returns false
  // for anything else, such as "2B" or an empty string.
  auto part = [&](std::string text, bool& wholeColumn, bool& wholeRow, int32_t& row, int32_t& column) {
    text.erase(std::remove(text.begin(), text.end(), '$'), text.end());
    size_t i = 0;
    while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
    column = i ? ColumnOfLetters(text.substr(0, i)) : 0;
    const std::string digits = text.substr(i);
    row = 0;
    if (!digits.empty()) {
      // Seven digits at most keeps the number within what stoi can return; a longer one would make
      // it throw instead of giving a failed parse.
      if (digits.size() > 7 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
      row = std::stoi(digits);
    }
    wholeColumn = column > 0 && row == 0;
    wholeRow = column == 0 && row > 0;
    // The second condition rejects letters that form no column. Without it "ABCD5" would have
    // column 0 and row 5 and pass for the whole row 5.
    return (column > 0 || row > 0) && (i == 0 || column > 0);
  };
  const size_t colon = address.find(':');
  const std::string first = address.substr(0, colon);
  // A single address serves as both corners, so "B2" goes through the same steps as "B2:B2".
  const std::string second = colon == std::string::npos ? first : address.substr(colon + 1);
  bool wc1, wr1, wc2, wr2;
  int32_t r1, c1, r2, c2;
  if (!part(first, wc1, wr1, r1, c1) || !part(second, wc2, wr2, r2, c2)) return std::nullopt;
  // Both sides must be of the same sort: "A:B2" and "A:3" are refused.
  if (wc1 != wc2 || wr1 != wr2) return std::nullopt;
  // A whole column or row needs the colon form. "A:A" is an address, "A" is not.
  if ((wc1 || wr1) && colon == std::string::npos) return std::nullopt;
  // The open dimension is filled in from the sheet's own size, so "A:C" runs from row 1 to the
  // last row.
  if (wc1) r1 = 1, r2 = sheet.rowCount;
  if (wr1) c1 = 1, c2 = sheet.columnCount;
  // The corners may come in any order: "C3:A1" becomes A1:C3. Code that walks a CellRange relies
  // on row1 <= row2 and column1 <= column2.
  CellRange range{std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)};
  if (range.row1 < 1 || range.row2 > sheet.rowCount || range.column1 < 1 || range.column2 > sheet.columnCount)
    return std::nullopt;
  return range;
}

// ---------------- Range ----------------

class RangeObject : public BookObject {
 public:
  // Keeps coordinates, not cells, so the object is a live view: a value written later through
  // another object shows up in the next read. The range must already lie within the sheet, as the
  // constructor does not check it.
  RangeObject(ExcelModel& model, ExcelInstance& instance, std::shared_ptr<ExcelWorkbook> book,
              std::shared_ptr<ExcelSheet> sheet, CellRange range, RangeMode mode)
      : BookObject(model, instance, std::move(book)), sheet_(std::move(sheet)), range_(range), mode_(mode) {}

 protected:
  const char* ObjectName() const override { return "Range"; }
  Variant Call(const std::string& name, InvokeKind kind, Args args) override {
    CheckOpen();
    ExcelSheet& sheet = *sheet_;
    const bool put = kind == InvokeKind::Put;
    const bool single = range_.row1 == range_.row2 && range_.column1 == range_.column2;
    // Reported once here for property writes and for the methods that alter the sheet, so the
    // branches below need not do it. A new method that modifies cells has to be added to this
    // condition.
    if (put || name == "autofit" || name == "clearcontents" || name == "clear") Changed();
    if (name == "row") return range_.row1;
    if (name == "column") return range_.column1;
    if (name == "value" || name == "value2") {
      if (put) {
        // One value goes into every cell of the range; an array is refused by PutValueIn. The last
        // argument tells Value from Value2: with Value a date may also set the cell's format.
        ForEachCell([&](int32_t r, int32_t c) { PutValueIn(r, c, PutValue(args), name == "value"); });
        return {};
      }
      if (single) {
        // One cell answers with a plain value, several with an array. Value2 turns a date into its
        // serial number, so callers get a double.
        Variant v = sheet.Value(range_.row1, range_.column1);
        if (name == "value2" && v.kind() == Variant::Kind::Date) return v.AsDate().serial;
        return v;
      }
      // An array of row arrays, limited to the first 10000 rows and 1000 columns, so reading whole
      // columns does not build an array for the full height of the sheet.
      std::vector<Variant> rows;
      for (int32_t r = range_.row1; r <= std::min(range_.row2, range_.row1 + 9999); ++r) {
        std::vector<Variant> row;
        for (int32_t c = range_.column1; c <= std::min(range_.column2, range_.column1 + 999); ++c)
          row.push_back(sheet.Value(r, c));
        rows.emplace_back(std::move(row));
      }
      return Variant(std::move(rows));
    }
    if (name == "formula" || name == "formulalocal") {
      if (put) {
        // The text is converted once and entered unchanged in each cell; references inside a
        // formula are not shifted from cell to cell.
        const std::string text = platform::ToText(PutValue(args));
        ForEachCell([&](int32_t r, int32_t c) { sheet.Enter(r, c, text); });
        return {};
      }
      return Uniform([&](int32_t r, int32_t c) { return Variant(sheet.Formula(r, c)); });
    }
    if (name == "prefixcharacter") {
      // Looks at the top left cell alone, unlike HasFormula below. Cell gives null where nothing
      // is stored, which counts as no prefix.
      const ExcelCell* cell = sheet.Cell(range_.row1, range_.column1);
      return std::string(cell != nullptr && cell->apostrophe ? "'" : "");
    }
    if (name == "hasformula") {
      return Uniform([&](int32_t r, int32_t c) {
        const ExcelCell* cell = sheet.Cell(r, c);
        return Variant(cell != nullptr && !cell->formula.empty());
      });
    }
    if (name == "numberformatlocal" || name == "numberformat") {
      // Cells store the local form of the format. The general format is therefore translated on
      // the way in and out for NumberFormat, while NumberFormatLocal passes text through as it is.
      // An empty format stands for the general one under both names.
      const bool local = name == "numberformatlocal";
      if (put) {
        std::string format = platform::ToText(PutValue(args));
        if (!local && platform::IsGeneralFormat(format)) format = kGeneralFormatLocal;
        if (format.empty()) format = kGeneralFormatLocal;
        ForEachCell([&](int32_t r, int32_t c) { sheet.CellAt(r, c).numberFormatLocal = format; });
        return {};
      }
      return Uniform([&](int32_t r, int32_t c) {
        const std::string format = sheet.Format(r, c);
        return Variant(!local && format == kGeneralFormatLocal ? std::string("General") : format);
      });
    }
    if (name == "text") {
      return Uniform([&](int32_t r, int32_t c) { return Variant(sheet.Text(r, c)); });
    }
    if (name == "left") return sheet.ColumnLeft(range_.column1);
    if (name == "top") return sheet.RowTop(range_.row1);
    // The distance from the left edge of the first column to the left edge of the column after the
    // last. For a range that reaches the sheet's right side this asks for the edge one column past
    // the end. Height does the same with rows.
    if (name == "width") return sheet.ColumnLeft(range_.column2 + 1) - sheet.ColumnLeft(range_.column1);
    if (name == "height") return sheet.RowTop(range_.row2 + 1) - sheet.RowTop(range_.row1);
    if (name == "offset") {
      // A shift left out counts as zero. Moving B2:C3 by 2 rows and 1 column gives C4:D5. The size
      // stays the same, so testing the top left against 1 and the bottom right against the sheet's
      // size is enough. The mode is kept: shifted columns still count as columns.
      const int32_t dr = Given(args, 0) ? LongArg(args, 0) : 0;
      const int32_t dc = Given(args, 1) ? LongArg(args, 1) : 0;
      const CellRange moved{range_.row1 + dr, range_.column1 + dc, range_.row2 + dr, range_.column2 + dc};
      if (moved.row1 < 1 || moved.column1 < 1 || moved.row2 > sheet.rowCount || moved.column2 > sheet.columnCount)
        throw AutomationError(err::kExcelFailure, "アプリケーション定義またはオブジェクト定義のエラーです。");
      return Sub(moved, mode_);
    }
    if (name == "resize") {
      // A size left out keeps the present one, and the top left cell stays fixed. B2 resized to 3
      // rows and 2 columns ends at row 2 + 3 - 1 = 4 and column 2 + 2 - 1 = 3, so B2:C4.
      const int32_t rows = Given(args, 0) ? LongArg(args, 0) : range_.row2 - range_.row1 + 1;
      const int32_t cols = Given(args, 1) ? LongArg(args, 1) : range_.column2 - range_.column1 + 1;
      const CellRange sized{range_.row1, range_.column1, range_.row1 + rows - 1, range_.column1 + cols - 1};
      if (rows < 1 || cols < 1 || sized.row2 > sheet.rowCount || sized.column2 > sheet.columnCount) Refused();
      return Sub(sized, RangeMode::Cells);
    }
    if (name == "select") {
      if (!SheetIsActive(sheet)) throw AutomationError(err::kExcelFailure, "Range クラスの Select メソッドが失敗しました。");
      sheet.selection = range_;
      // The first cell becomes the active one, which is where a later paste starts. The shape
      // number has to be cleared as well, because SelectionOf prefers a selected shape to the
      // cells.
      sheet.activeRow = range_.row1;
      sheet.activeColumn = range_.column1;
      sheet.selectedShape = 0;
      return true;
    }
    if (name == "activate") {
      if (!SheetIsActive(sheet)) Refused();
      const CellRange& s = sheet.selection;
      // Activating a cell inside the current selection moves the active cell and keeps the
      // selection: with A1:C3 selected, B2 leaves A1:C3, while D5 makes D5 the selection. A
      // selected shape counts as being outside, so the range then replaces it. The range's top
      // left cell decides.
      const bool inside = sheet.selectedShape == 0 && range_.row1 >= s.row1 && range_.row1 <= s.row2 &&
                          range_.column1 >= s.column1 && range_.column1 <= s.column2;
      if (!inside) sheet.selection = range_;
      sheet.activeRow = range_.row1;
      sheet.activeColumn = range_.column1;
      sheet.selectedShape = 0;
      return true;
    }
    if (name == "end") return End(LongArg(args, 0));
    if (name == "columns" || name == "rows") {
      const bool columns = name == "columns";
      const RangeMode mode = columns ? RangeMode::Columns : RangeMode::Rows;
      // Without an index the same cells come back, counted in columns or rows. With one, Part
      // picks them relative to this range, not to the sheet.
      if (args.empty()) return Sub(range_, mode);
      return Sub(Part(args[0], columns), mode);
    }
    if (name == "entirecolumn") return Sub({1, range_.column1, sheet.rowCount, range_.column2}, RangeMode::Columns);
    if (name == "entirerow") return Sub({range_.row1, 1, range_.row2, sheet.columnCount}, RangeMode::Rows);
    if (name == "count" || name == "countlarge") {
      // Worked out in double because a full sheet overflows 32 bits: 1048576 rows by 16384 columns
      // are 17179869184 cells. Count fails with kOverflow there, while CountLarge returns the
      // double.
      const double rows = range_.row2 - range_.row1 + 1.0, cols = range_.column2 - range_.column1 + 1.0;
      const double count = mode_ == RangeMode::Rows ? rows : mode_ == RangeMode::Columns ? cols : rows * cols;
      if (count <= std::numeric_limits<int32_t>::max()) return static_cast<int32_t>(count);
      if (name == "count") throw AutomationError(err::kOverflow);
      return count;
    }
    if (name == "cells" || name == "item" || name == "_default") {
      // The default member without arguments is the value of the first cell; Cells and Item
      // without arguments are the range itself, counted in cells.
      if (args.empty() && name == "_default") return sheet.Value(range_.row1, range_.column1);
      if (args.empty()) return Sub(range_, RangeMode::Cells);
      int32_t r = 0, c = 0;
      if (args.size() == 1) {
        // One index walks the cells row by row.
        const int32_t width = range_.column2 - range_.column1 + 1;
        // Made zero-based before dividing. In a range 3 columns wide, index 5 becomes 4: row 4 / 3
        // + 1 = 2, column 4 % 3 + 1 = 2. An index past the last cell carries on in the rows below
        // the range.
        const int32_t index = LongArg(args, 0) - 1;
        r = index / width + 1;
        c = index % width + 1;
      } else {
        r = LongArg(args, 0);
        c = args[1].IsString() ? ColumnOfLetters(args[1].AsString()) : LongArg(args, 1);
      }
      // Indexes count from the range's top left cell and may lead out of the range: from B2,
      // Cells(1, 1) is B2 and Cells(3, 2) is C4. The sheet's edges are the limit, not the range's.
      const CellRange cell{range_.row1 + r - 1, range_.column1 + c - 1, range_.row1 + r - 1, range_.column1 + c - 1};
      if (cell.row1 < 1 || cell.column1 < 1 || cell.row1 > sheet.rowCount || cell.column1 > sheet.columnCount)
        Refused();
      return Sub(cell, RangeMode::Cells);
    }
    if (name == "columnwidth") {
      if (put) {
        const double width = platform::ToDouble(PutValue(args));
        if (width < 0 || width > 255)
          throw AutomationError(err::kExcelFailure, "Range クラスの ColumnWidth プロパティを設定できません。");
        for (int32_t c = range_.column1; c <= range_.column2; ++c) {
          // The map holds the columns that differ from the standard width, so setting a column
          // back to the standard removes its entry.
          if (width == sheet.standardWidth) sheet.columnWidths.erase(c);
          else sheet.columnWidths[c] = width;
        }
        return {};
      }
      // Columns of different widths have no common answer and give Null, as with the other
      // properties of a mixed range.
      const double first = sheet.ColumnWidth(range_.column1);
      for (int32_t c = range_.column1 + 1; c <= range_.column2; ++c)
        if (sheet.ColumnWidth(c) != first) return platform::NullValue{};
      return first;
    }
    if (name == "rowheight") {
      if (put) {
        const double height = platform::ToDouble(PutValue(args));
        if (height < 0 || height > 409) Refused();
        // Stops after 100001 rows so that a whole column does not fill the map with an entry for
        // every row. The read below has the same limit, so it compares just the rows a write can
        // have reached.
        for (int32_t r = range_.row1; r <= std::min(range_.row2, range_.row1 + 100000); ++r) sheet.rowHeights[r] = height;
        return {};
      }
      const double first = sheet.RowHeight(range_.row1);
      for (int32_t r = range_.row1 + 1; r <= std::min(range_.row2, range_.row1 + 100000); ++r)
        if (sheet.RowHeight(r) != first) return platform::NullValue{};
      return first;
    }
    if (name == "autofit") {
      // The range must have come from Columns, Rows, EntireColumn or EntireRow, or be an Offset of
      // one. Resize and Cells return plain cells, which are refused here.
      if (mode_ == RangeMode::Cells) throw AutomationError(err::kExcelFailure, "Range クラスの AutoFit メソッドが失敗しました。");
      if (mode_ == RangeMode::Columns)
        for (int32_t c = range_.column1; c <= range_.column2; ++c) sheet.AutoFitColumn(c);
      return true;
    }
    if (name == "clearcontents" || name == "clear") {
      ForEachCell([&](int32_t r, int32_t c) {
        sheet.ClearCell(r, c);
        // Clear goes further than ClearContents and drops the stored cell altogether, its number
        // format included. Erasing here is possible because ForEachCell holds no iterator into the
        // map while it calls back.
        if (name == "clear") sheet.cells.erase({r, c});
      });
      return true;
    }
    if (name == "address") {
      // Absolute A1 form, with the second corner added for more than one cell. Whole columns come
      // out with row numbers, as in $A$1:$B$100, not as $A:$B.
      std::string a = "$" + LettersOfColumn(range_.column1) + "$" + std::to_string(range_.row1);
      if (!single) a += ":$" + LettersOfColumn(range_.column2) + "$" + std::to_string(range_.row2);
      return a;
    }
    if (name == "worksheet" || name == "parent") return Variant(MakeSheet(model_, instance_, book_, sheet_));
    if (name == "application") return App();
    NoMember();
  }

 private:
  // Calls f with the row and column of each cell, row by row. Above a million cells it visits
  // stored cells alone, so a write to a whole column of 1048576 rows changes the cells that exist
  // and adds none.
  template <typename F>
  void ForEachCell(F f) {
    // The LL suffix makes the product 64-bit; in 32 bits a full sheet would overflow before the
    // comparison.
    const int64_t cells = (range_.row2 - range_.row1 + 1LL) * (range_.column2 - range_.column1 + 1LL);
    if (cells > 1000000) {
      // Whole columns or rows: only the cells that hold something.
      std::vector<std::pair<int32_t, int32_t>> keys;
      // The keys are gathered first because f may insert or erase cells, and erasing the current
      // entry would break a loop running over the map.
      for (const auto& [key, cell] : sheet_->cells)
        if (key.first >= range_.row1 && key.first <= range_.row2 && key.second >= range_.column1 &&
            key.second <= range_.column2)
          keys.push_back(key);
      for (const auto& [r, c] : keys) f(r, c);
      return;
    }
    for (int32_t r = range_.row1; r <= range_.row2; ++r)
      for (int32_t c = range_.column1; c <= range_.column2; ++c) f(r, c);
  }

  // The same value in every cell, else Null.
  template <typename F>
  Variant Uniform(F f) {
    // Above 10000 cells the first cell answers for all of them and Null is not returned. This
    // keeps a property read on whole columns quick. At or below that number the comparison stops
    // at the first difference.
    const Variant first = f(range_.row1, range_.column1);
    const int64_t cells = (range_.row2 - range_.row1 + 1LL) * (range_.column2 - range_.column1 + 1LL);
    if (cells > 10000) return first;
    for (int32_t r = range_.row1; r <= range_.row2; ++r)
      for (int32_t c = range_.column1; c <= range_.column2; ++c)
        if (!(f(r, c) == first)) return platform::NullValue{};
    return first;
  }

  // Strings go through Enter, as a formula write does; Empty and Null clear the cell. Other kinds
  // are already typed and are stored directly below. An array or an object fails with a type
  // mismatch.
  void PutValueIn(int32_t r, int32_t c, const Variant& v, bool datesGetFormat) {
    ExcelSheet& sheet = *sheet_;
    switch (v.kind()) {
      case Variant::Kind::Empty:
      case Variant::Kind::Null: sheet.ClearCell(r, c); return;
      case Variant::Kind::String: sheet.Enter(r, c, v.AsString()); return;
      case Variant::Kind::Array:
      case Variant::Kind::Object: throw AutomationError(err::kTypeMismatch);
      default: break;
    }
    ExcelCell& cell = sheet.CellAt(r, c);
    // Enter is bypassed here, so the traces of earlier content have to be removed by hand.
    // Otherwise HasFormula or PrefixCharacter would still report them beside the new value.
    cell.formula.clear();
    cell.apostrophe = false;
    switch (v.kind()) {
      case Variant::Kind::Boolean:
      case Variant::Kind::Error: cell.value = v; break;
      case Variant::Kind::Date: {
        // The cell holds the serial as a plain number, and its format makes it a date. A format
        // that is already set is kept; a general one is replaced by the shape of the value: 45000
        // gets "yyyy/m/d", 0.5 gets "h:mm:ss", 45000.5 gets "yyyy/m/d h:mm".
        const double serial = v.AsDate().serial;
        cell.value = serial;
        if (datesGetFormat && platform::IsGeneralFormat(cell.numberFormatLocal))
          cell.numberFormatLocal = serial == std::floor(serial) ? "yyyy/m/d" : serial < 1 ? "h:mm:ss" : "yyyy/m/d h:mm";
        break;
      }
      // The remaining number kinds are all stored as double, so a cell does not remember which
      // integer type was written.
      default: cell.value = platform::ToDouble(v); break;
    }
  }

  // The column or row index of Columns(...) or Rows(...), counted from the range's own first one.
  // On C:F, "B:C" gives first 2 and last 3, so columns 3 + 2 - 1 = 4 to 3 + 3 - 1 = 5, which is
  // D:E. The other dimension is left as it was.
  CellRange Part(const Variant& index, bool columns) const {
    const ExcelSheet& sheet = *sheet_;
    int32_t first = 0, last = 0;
    if (index.IsString()) {
      const std::string& text = index.AsString();
      const size_t colon = text.find(':');
      // Both conversions give 0 for text they cannot read, and the check at the end turns that
      // into an error.
      auto one = [&](const std::string& t) { return columns ? ColumnOfLetters(t) : std::atoi(t.c_str()); };
      first = one(text.substr(0, colon));
      last = colon == std::string::npos ? first : one(text.substr(colon + 1));
    } else {
      first = last = platform::ToLong(index);
    }
    CellRange part = range_;
    if (columns) {
      part.column1 = range_.column1 + first - 1;
      part.column2 = range_.column1 + last - 1;
    } else {
      part.row1 = range_.row1 + first - 1;
      part.row2 = range_.row1 + last - 1;
    }
    // Catches unreadable text (0), a reversed pair such as "C:A", and a part that runs off the
    // sheet. A part may extend past the range itself.
    if (first < 1 || last < first || part.column2 > sheet.columnCount || part.row2 > sheet.rowCount) Refused();
    return part;
  }

  // Ctrl+arrow from the first cell: to the edge of the filled block, or to the next
  // filled cell, or to the sheet's edge.
  Variant End(int32_t direction) {
    // With rows 1 to 3 and 7 of a column filled, going down from row 1 stops at 3, from 3 at 7,
    // and from 7 at the sheet's last row. Going up from the empty row 5 stops at 3.
    const ExcelSheet& sheet = *sheet_;
    int32_t dr = 0, dc = 0;
    if (direction == xl::kUp) dr = -1;
    else if (direction == xl::kDown) dr = 1;
    else if (direction == xl::kToLeft) dc = -1;
    else if (direction == xl::kToRight) dc = 1;
    else Refused();
    // Both directions share one search: line is the fixed column or row, and p is the position
    // that moves along it.
    const bool vertical = dr != 0;
    const int32_t line = vertical ? range_.column1 : range_.row1;
    const int32_t limit = vertical ? sheet.rowCount : sheet.columnCount;
    // Scans all stored cells once. A cell that has a format but no value does not count as filled.
    std::vector<int32_t> filled;  // positions along the line that hold a value
    for (const auto& [key, cell] : sheet.cells)
      if ((vertical ? key.second : key.first) == line && !cell.value.IsEmpty())
        filled.push_back(vertical ? key.first : key.second);
    // The binary searches below need ascending order.
    std::sort(filled.begin(), filled.end());
    auto isFilled = [&](int32_t p) { return std::binary_search(filled.begin(), filled.end(), p); };
    const int32_t step = vertical ? dr : dc;
    int32_t p = vertical ? range_.row1 : range_.column1;
    const int32_t edge = step < 0 ? 1 : limit;
    // At the edge the position stays where it is. The test also keeps p + step within the sheet.
    if (p != edge) {
      // Inside a block the walk stops at its last filled cell. From an empty cell, or from the end
      // of a block, the gap is crossed instead.
      if (isFilled(p) && isFilled(p + step)) {
        while (p != edge && isFilled(p + step)) p += step;
      } else {
        // The next filled cell in that direction, or the edge.
        int32_t next = edge;
        if (step < 0) {
          // lower_bound finds the first position at or after p, so the one before it is strictly
          // less than p. Going the other way, upper_bound skips p itself. Either way a filled
          // starting cell is not found again.
          auto it = std::lower_bound(filled.begin(), filled.end(), p);
          if (it != filled.begin()) next = *std::prev(it);
        } else {
          auto it = std::upper_bound(filled.begin(), filled.end(), p);
          if (it != filled.end()) next = *it;
        }
        p = next;
      }
    }
    // The result is one cell, even when the search started from a larger range.
    const CellRange cell = vertical ? CellRange{p, line, p, line} : CellRange{line, p, line, p};
    return Sub(cell, RangeMode::Cells);
  }

  // Makes a range on the same sheet without checking its bounds. Callers have to reject anything
  // outside the sheet first.
  Variant Sub(CellRange range, RangeMode mode) {
    return Variant(MakeRange(model_, instance_, book_, sheet_, range, mode));
  }

  std::shared_ptr<ExcelSheet> sheet_;
  CellRange range_;
  RangeMode mode_;
};

// ---------------- shapes ----------------

class ShapeObject : public BookObject {
 public:
  // The shape is identified by its zero-based position in the sheet's list and looked up anew on
  // each call, since adding or erasing shapes can move the elements. A reference to one must not
  // be kept between calls.
  ShapeObject(ExcelModel& model, ExcelInstance& instance, std::shared_ptr<ExcelWorkbook> book,
              std::shared_ptr<ExcelSheet> sheet, size_t index)
      : BookObject(model, instance, std::move(book)), sheet_(std::move(sheet)), index_(index) {}

 protected:
  const char* ObjectName() const override { return "Shape"; }
  Variant Call(const std::string& name, InvokeKind kind, Args args) override {
    CheckOpen();
    // The list can have become shorter since this object was made, so the position is tested
    // before it is used.
    if (index_ >= sheet_->shapes.size()) throw AutomationError(err::kDisconnected);
    ExcelShape& s = sheet_->shapes[index_];
    const bool put = kind == InvokeKind::Put;
    if (put || name == "delete") Changed();
    // A lambda, so that the value is read in the write branches alone. Evaluated up front,
    // PutValue would throw on a plain read, which has no arguments.
    auto number = [&] { return platform::ToDouble(PutValue(args)); };
    if (name == "left") {
      if (!put) return s.left;
      s.left = number();
      return {};
    }
    if (name == "top") {
      if (!put) return s.top;
      s.top = number();
      return {};
    }
    if (name == "width" || name == "height") {
      const bool width = name == "width";
      if (!put) return width ? s.width : s.height;
      const double value = number();
      if (value < 0) Refused();
      // The other side must be scaled before self is overwritten, as the ratio needs the old
      // value. A locked shape of 200 by 100 set to a width of 300 gets a height of 100 * 300 / 200
      // = 150. A side of zero has no ratio, so the other side then stays as it is.
      double& self = width ? s.width : s.height;
      double& other = width ? s.height : s.width;
      if (s.lockAspectRatio && self > 0) other = other * value / self;  // keeps its proportions
      self = value;
      return {};
    }
    if (name == "lockaspectratio") {
      if (!put) return static_cast<int32_t>(s.lockAspectRatio ? -1 : 0);  // msoTrue, msoFalse
      s.lockAspectRatio = platform::ToBool(PutValue(args));
      return {};
    }
    if (name == "placement") {
      if (!put) return s.placement;
      const int32_t placement = platform::ToLong(PutValue(args));
      if (placement < xl::kMoveAndSize || placement > xl::kFreeFloating) Refused();
      s.placement = placement;
      return {};
    }
    // Derived from the position, not stored: the first shape in the list is number 1.
    if (name == "name") return "図 " + std::to_string(index_ + 1);
    if (name == "type") return static_cast<int32_t>(s.picture ? 13 : 1);  // msoPicture, msoAutoShape
    if (name == "select") {
      if (!SheetIsActive(*sheet_)) Refused();
      // Stored one-based because 0 means that no shape is selected.
      sheet_->selectedShape = static_cast<int>(index_ + 1);
      return true;
    }
    if (name == "delete") {
      // After the erase, s no longer refers to this shape, so nothing below may use it.
      sheet_->shapes.erase(sheet_->shapes.begin() + static_cast<std::ptrdiff_t>(index_));
      // With the selected shape gone, 0 makes SelectionOf return the selected cells again.
      if (sheet_->selectedShape == static_cast<int>(index_ + 1)) sheet_->selectedShape = 0;
      return {};
    }
    if (name == "application") return App();
    NoMember();
  }

 private:
  std::shared_ptr<ExcelSheet> sheet_;
  size_t index_;
};

class ShapesObject : public BookObject {
 public:
  ShapesObject(ExcelModel& model, ExcelInstance& instance, std::shared_ptr<ExcelWorkbook> book,
               std::shared_ptr<ExcelSheet> sheet)
      : BookObject(model, instance, std::move(book)), sheet_(std::move(sheet)) {}

  // The items for a For Each loop, listed as they are at this moment. Each one refers to its shape
  // by position.
  std::vector<Variant> Enumerate() override {
    CheckOpen();
    std::vector<Variant> items;
    for (size_t i = 0; i < sheet_->shapes.size(); ++i)
      items.emplace_back(MakeShape(model_, instance_, book_, sheet_, i));
    return items;
  }

 protected:
  const char* ObjectName() const override { return "Shapes"; }
  Variant Call(const std::string& name, InvokeKind, Args args) override {
    CheckOpen();
    if (name == "count") return static_cast<int32_t>(sheet_->shapes.size());
    // Range with one index gives the same single shape as Item. Indexes start at 1.
    if (name == "item" || name == "range") {
      const int32_t index = LongArg(args, 0);
      if (index < 1 || index > static_cast<int32_t>(sheet_->shapes.size()))
        throw AutomationError(err::kExcelFailure, "指定した名前のアイテムが見つかりませんでした。");
      return Variant(MakeShape(model_, instance_, book_, sheet_, static_cast<size_t>(index - 1)));
    }
    if (name == "application") return App();
    NoMember();
  }

 private:
  std::shared_ptr<ExcelSheet> sheet_;
};

// A picture from the clipboard as a new shape at the active cell, at its own size.
Variant PastePicture(ExcelModel& model, ExcelInstance& instance, const std::shared_ptr<ExcelWorkbook>& book,
                     const std::shared_ptr<ExcelSheet>& sheet, const ExcelClipboard& clip) {
  // The caller must have made sure that the clipboard holds a picture, since clip.picture is
  // dereferenced without a test. It has also checked that the sheet is active.
  ExcelShape shape;
  shape.left = sheet->ColumnLeft(sheet->activeColumn);
  shape.top = sheet->RowTop(sheet->activeRow);
  // 96 pixels and 72 points both make an inch, hence the factor: 400 pixels become 300 points.
  shape.width = clip.picture->first * 0.75;  // pixels at 96 dpi to points
  shape.height = clip.picture->second * 0.75;
  sheet->shapes.push_back(shape);
  // After push_back the size is also the one-based number of the new shape, so this selects it.
  // The zero-based position passed to MakeShape is one less.
  sheet->selectedShape = static_cast<int>(sheet->shapes.size());
  return Variant(MakeShape(model, instance, book, sheet, sheet->shapes.size() - 1));
}

// Not a list of its own but the sheet's shapes with the picture flag set, so its numbering differs
// from that of Shapes.
class PicturesObject : public BookObject {
 public:
  PicturesObject(ExcelModel& model, ExcelInstance& instance, std::shared_ptr<ExcelWorkbook> book,
                 std::shared_ptr<ExcelSheet> sheet)
      : BookObject(model, instance, std::move(book)), sheet_(std::move(sheet)) {}

 protected:
  const char* ObjectName() const override { return "Pictures"; }
  Variant Call(const std::string& name, InvokeKind, Args args) override {
    CheckOpen();
    if (name == "paste") {
      Changed();
      const ExcelClipboard clip = model_.environment().Clipboard();
      // Paste needs both a picture and the active sheet. Text on the clipboard is not accepted
      // here, whereas the sheet's own Paste takes either.
      if (!clip.picture || !SheetIsActive(*sheet_))
        throw AutomationError(err::kExcelFailure, "Pictures クラスの Paste メソッドが失敗しました。");
      return PastePicture(model_, instance_, book_, sheet_, clip);
    }
    if (name == "count") {
      int32_t count = 0;
      for (const ExcelShape& s : sheet_->shapes) count += s.picture ? 1 : 0;
      return count;
    }
    if (name == "item") {
      const int32_t index = LongArg(args, 0);
      // Counts pictures, not shapes: with a picture, a drawn shape and a picture, Item(2) is the
      // third shape. The picture test comes first so that seen advances for pictures alone. An
      // index below 1 matches nothing and is refused.
      int32_t seen = 0;
      for (size_t i = 0; i < sheet_->shapes.size(); ++i)
        if (sheet_->shapes[i].picture && ++seen == index) return Variant(MakeShape(model_, instance_, book_, sheet_, i));
      Refused();
    }
    if (name == "application") return App();
    NoMember();
  }

 private:
  std::shared_ptr<ExcelSheet> sheet_;
};

// ---------------- sheets ----------------

// Text as Excel spreads it over cells: lines of tab-separated fields. A field that
// begins with a double quote and has its closing one runs to it, tabs and line breaks
// included, "" standing for one quote; a final line break adds no row.
std::vector<std::vector<std::string>> SplitTable(const std::string& text) {
  // Collects characters in field, fields in row and rows in the result. A line "a", tab, "b" with
  // CRLF, followed by "c", gives the rows {a, b} and {c}. Rows may differ in length, and an empty
  // text gives no rows.
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool fieldStarted = false;
  size_t i = 0;
  auto endOfLine = [&](size_t at) {
    return text[at] == '\r' || text[at] == '\n';
  };
  while (i < text.size()) {
    // A quote has a special meaning at the start of a field alone; in 5"x3 it is an ordinary
    // character.
    if (!fieldStarted && text[i] == '"') {
      // Where a quoted field ends; without a closing quote it is plain text.
      std::string quoted;
      size_t j = i + 1;
      bool closed = false;
      while (j < text.size()) {
        if (text[j] == '"') {
          // A doubled quote adds one quote and goes on, so it must be tested before a quote is
          // taken as the closing one.
          if (j + 1 < text.size() && text[j + 1] == '"') {
            quoted += '"';
            j += 2;
            continue;
          }
          closed = true;
          ++j;
          break;
        }
        quoted += text[j++];
      }
      // Any text between the closing quote and the next tab is appended as plain text, because the
      // field now counts as started. Without a closing quote what was collected is dropped, and
      // the code below reads the opening quote again as an ordinary character.
      if (closed) {
        field = quoted;
        fieldStarted = true;
        i = j;
        continue;
      }
    }
    const char c = text[i];
    if (c == '\t') {
      row.push_back(field);
      field.clear();
      fieldStarted = false;
      ++i;
    } else if (endOfLine(i)) {
      row.push_back(field);
      rows.push_back(row);
      row.clear();
      field.clear();
      fieldStarted = false;
      // CR followed by LF is one line break, not two, which would add an empty row after every
      // line of Windows text.
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    } else {
      field += c;
      fieldStarted = true;
      ++i;
    }
  }
  // A last line without a break still has to be stored. A non-empty row matters too: "a" followed
  // by a tab ends in an empty second field. The flag also keeps a final quoted empty field, whose
  // text alone would look like nothing.
  if (fieldStarted || !row.empty()) {
    row.push_back(field);
    rows.push_back(row);
  }
  return rows;
}

class SheetObject : public BookObject {
 public:
  SheetObject(ExcelModel& model, ExcelInstance& instance, std::shared_ptr<ExcelWorkbook> book,
              std::shared_ptr<ExcelSheet> sheet)
      : BookObject(model, instance, std::move(book)), sheet_(std::move(sheet)) {}

 protected:
  const char* ObjectName() const override { return "Worksheet"; }
  Variant Call(const std::string& name, InvokeKind kind, Args args) override {
    CheckOpen();
    ExcelSheet& sheet = *sheet_;
    if (name == "name") {
      if (kind != InvokeKind::Put) return sheet.name;
      Changed();
      sheet.name = platform::ToText(PutValue(args));
      return {};
    }
    if (name == "paste") {
      Changed();
      return Paste();
    }
    if (name == "pictures") {
      // With an index the collection is a temporary on the way to one item. Direct is used because
      // Invoke would pass the inner step to BeforeCall as a call of its own. The returned shape
      // shares ownership of the book and the sheet, so it can outlive the collection.
      auto pictures = std::make_shared<PicturesObject>(model_, instance_, book_, sheet_);
      if (args.empty()) return Variant(DispatchRef(pictures));
      return pictures->Direct("item", InvokeKind::Get, args.first(1));
    }
    if (name == "shapes") {
      auto shapes = std::make_shared<ShapesObject>(model_, instance_, book_, sheet_);
      if (args.empty()) return Variant(DispatchRef(shapes));
      return shapes->Direct("item", InvokeKind::Get, args.first(1));
    }
    if (name == "cells") {
      Variant all = Range({1, 1, sheet.rowCount, sheet.columnCount}, RangeMode::Cells);
      if (args.empty()) return all;
      const int32_t r = LongArg(args, 0);
      // The column may be given as letters, so Cells(2, "C") is C2. Letters that form no column
      // become 0 and are refused by the check below.
      const int32_t c = args.size() > 1 && args[1].IsString() ? ColumnOfLetters(args[1].AsString()) : LongArg(args, 1);
      if (r < 1 || c < 1 || r > sheet.rowCount || c > sheet.columnCount) Refused();
      return Range({r, c, r, c}, RangeMode::Cells);
    }
    if (name == "rows" || name == "columns") {
      const bool columns = name == "columns";
      const RangeMode mode = columns ? RangeMode::Columns : RangeMode::Rows;
      // A range over the whole sheet takes the index, so Rows(3) and Columns("B:D") follow the
      // rules in Part. As the range starts at 1, relative and sheet numbers agree.
      auto all = std::make_shared<RangeObject>(model_, instance_, book_, sheet_,
                                               CellRange{1, 1, sheet.rowCount, sheet.columnCount}, mode);
      if (args.empty()) return Variant(DispatchRef(all));
      return all->Direct(name, InvokeKind::Get, args.first(1));
    }
    if (name == "range") {
      if (args.empty()) throw AutomationError(err::kInvalidCall);
      const auto range = ParseAddress(platform::ToText(args[0]), sheet);
      if (!range) throw AutomationError(err::kExcelFailure, "Range メソッドは失敗しました。");
      return Range(*range, RangeMode::Cells);
    }
    if (name == "activate" || name == "select") {
      // Makes this the book's active sheet before the book is brought to the front. SheetIsActive
      // asks for both, and so do Select and Paste after it.
      for (size_t i = 0; i < book_->sheets.size(); ++i)
        if (book_->sheets[i] == sheet_) book_->activeSheet = i;
      model_.ActivateWorkbook(instance_, book_);
      return true;
    }
    if (name == "index") {
      for (size_t i = 0; i < book_->sheets.size(); ++i)
        if (book_->sheets[i] == sheet_) return static_cast<int32_t>(i + 1);
    }
    if (name == "parent") return Variant(MakeWorkbook(model_, instance_, book_));
    if (name == "application") return App();
    NoMember();
  }

 private:
  Variant Range(CellRange range, RangeMode mode) {
    return Variant(MakeRange(model_, instance_, book_, sheet_, range, mode));
  }

  // The clipboard at the active cell: text spread over cells from there, or a picture.
  Variant Paste() {
    // Text is preferred when the clipboard offers both text and a picture. Nothing is written
    // unless the sheet is active, because the target is its active cell.
    ExcelSheet& sheet = *sheet_;
    if (!SheetIsActive(sheet)) Refused();
    const ExcelClipboard clip = model_.environment().Clipboard();
    if (clip.text) {
      const std::vector<std::vector<std::string>> rows = SplitTable(*clip.text);
      if (rows.empty()) throw AutomationError(err::kExcelFailure, "Worksheet クラスの Paste メソッドが失敗しました。");
      // The widest row sets the width of the pasted block. Shorter rows write just their own
      // fields and leave the cells to their right as they were.
      size_t width = 1;
      for (const auto& row : rows) width = std::max(width, row.size());
      const int32_t r0 = sheet.activeRow, c0 = sheet.activeColumn;
      // Three rows pasted at row 5 end at 5 + 3 - 1 = 7. The sum is 64-bit so that a huge text
      // cannot wrap around, and it is tested before the first Enter, so a block that does not fit
      // changes no cell.
      const int64_t lastRow = r0 + static_cast<int64_t>(rows.size()) - 1;
      const int64_t lastColumn = c0 + static_cast<int64_t>(width) - 1;
      if (lastRow > sheet.rowCount || lastColumn > sheet.columnCount)
        throw AutomationError(err::kExcelFailure, "貼り付け領域とコピー領域の形が違います。");
      for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = 0; j < rows[i].size(); ++j)
          sheet.Enter(r0 + static_cast<int32_t>(i), c0 + static_cast<int32_t>(j), rows[i][j]);
      // The selection covers the whole pasted block while the active cell stays at its top left,
      // so a second paste would start at the same place.
      sheet.selection = {r0, c0, static_cast<int32_t>(lastRow), static_cast<int32_t>(lastColumn)};
      sheet.selectedShape = 0;
      return true;
    }
    if (clip.picture) {
      PastePicture(model_, instance_, book_, sheet_, clip);
      return true;
    }
    throw AutomationError(err::kExcelFailure, "Worksheet クラスの Paste メソッドが失敗しました。");
  }

  std::shared_ptr<ExcelSheet> sheet_;
};

class SheetsObject : public BookObject {
 public:
  using BookObject::BookObject;

  std::vector<Variant> Enumerate() override {
    CheckOpen();
    std::vector<Variant> items;
    for (const auto& sheet : book_->sheets) items.emplace_back(MakeSheet(model_, instance_, book_, sheet));
    return items;
  }

 protected:
  const char* ObjectName() const override { return "Sheets"; }
  Variant Call(const std::string& name, InvokeKind, Args args) override {
    CheckOpen();
    if (name == "count") return static_cast<int32_t>(book_->sheets.size());
    if (name == "item" || name == "_default") return Item(args);
    if (name == "add") {
      Changed();
      auto sheet = std::make_shared<ExcelSheet>();
      // The new sheet takes over the year from the book's first sheet, so the sheets of one book
      // agree on it. The constant serves a book without sheets.
      sheet->currentYear = book_->sheets.empty() ? 2026 : book_->sheets.front()->currentYear;
      sheet->name = "Sheet" + std::to_string(book_->sheets.size() + 1);
      // The sheet is added at the end, unlike a sheet inserted at a position, and becomes the
      // book's active one. Its name comes from the number of sheets before the addition: the
      // fourth is "Sheet4".
      book_->sheets.push_back(sheet);
      book_->activeSheet = book_->sheets.size() - 1;
      return Variant(MakeSheet(model_, instance_, book_, sheet));
    }
    if (name == "application") return App();
    NoMember();
  }

 public:
  // Public because the workbook calls it directly for Worksheets(...) and Sheets(...). It does not
  // check that the book is open; callers have done so. Names are compared without regard to case,
  // and numbers start at 1.
  Variant Item(Args args) {
    if (args.empty()) throw AutomationError(err::kInvalidCall);
    if (args[0].IsString()) {
      for (const auto& sheet : book_->sheets)
        if (Lower(sheet->name) == Lower(args[0].AsString())) return Variant(MakeSheet(model_, instance_, book_, sheet));
      throw AutomationError(9);  // subscript out of range
    }
    const int32_t index = LongArg(args, 0);
    if (index < 1 || index > static_cast<int32_t>(book_->sheets.size())) throw AutomationError(9);
    return Variant(MakeSheet(model_, instance_, book_, book_->sheets[static_cast<size_t>(index - 1)]));
  }
};

// ---------------- workbooks ----------------

class WorkbookObject : public BookObject {
 public:
  using BookObject::BookObject;

 protected:
  const char* ObjectName() const override { return "Workbook"; }
  Variant Call(const std::string& name, InvokeKind kind, Args args) override {
    CheckOpen();
    if (name == "name") return book_->name;
    if (name == "fullname") return book_->fullName;
    if (name == "path") {
      // Accepts both separators. A name without one belongs to a book that has no place on disk
      // yet and gives an empty path; Save tests for the same thing.
      const size_t slash = book_->fullName.find_last_of("\\/");
      return slash == std::string::npos ? std::string() : book_->fullName.substr(0, slash);
    }
    if (name == "fileformat") return book_->fileFormat;
    if (name == "readonly") return book_->readOnly;
    if (name == "saved") {
      if (kind != InvokeKind::Put) return book_->saved;
      // Writes the flag straight away and does not call Changed. Setting it to true makes a later
      // Close without arguments end without a question.
      book_->saved = platform::ToBool(PutValue(args));
      return {};
    }
    if (name == "saveas") {
      if (!Given(args, 0)) throw AutomationError(err::kExcelFailure);
      // Stays without a value when the caller names no format, which leaves the choice to the
      // model.
      std::optional<int32_t> format;
      if (Given(args, 1)) format = LongArg(args, 1);
      model_.SaveWorkbookAs(instance_, *book_, platform::ToText(args[0]), format);
      return true;
    }
    if (name == "save") {
      // A book never saved would need the Save As dialog.
      if (book_->fullName.find_first_of("\\/") == std::string::npos) Refused();
      model_.SaveWorkbookAs(instance_, *book_, book_->fullName, book_->fileFormat);
      return true;
    }
    if (name == "close") {
      // A given SaveChanges argument settles the matter and no question is asked. An unchanged
      // book asks nothing either.
      bool save = Given(args, 0) && platform::ToBool(args[0]);
      if (!Given(args, 0) && !book_->saved) {
        // Without the argument Excel asks about a changed workbook; alerts off: not saved.
        const ExcelAnswer answer = model_.Ask(instance_, ExcelQuestionKind::SaveChanges, book_->name,
                                              "'" + book_->name + "' への変更を保存しますか?", ExcelAnswer::No);
        // Cancel ends the call with an error before anything is closed, so the book remains open
        // and this object usable.
        if (answer == ExcelAnswer::Cancel) Refused();
        save = answer == ExcelAnswer::Yes;
      }
      // With a file name the book is saved under it first and then closed without a further save.
      // If saving throws, the close is not reached and the book stays open.
      if (save && Given(args, 1)) {
        model_.SaveWorkbookAs(instance_, *book_, platform::ToText(args[1]), std::nullopt);
        model_.CloseWorkbook(instance_, book_, false);
        return true;
      }
      model_.CloseWorkbook(instance_, book_, save);
      return true;
    }
    if (name == "activate") {
      model_.ActivateWorkbook(instance_, book_);
      return true;
    }
    if (name == "worksheets" || name == "sheets") {
      auto sheets = std::make_shared<SheetsObject>(model_, instance_, book_);
      if (args.empty()) return Variant(DispatchRef(sheets));
      return sheets->Item(args);
    }
    // at() throws for a position beyond the list instead of reading outside it.
    if (name == "activesheet") return Variant(MakeSheet(model_, instance_, book_, book_->sheets.at(book_->activeSheet)));
    if (name == "application" || name == "parent") return App();
    NoMember();
  }
};

// Belongs to the instance and not to a book, so it has no CheckOpen and keeps working when every
// workbook is closed.
class WorkbooksObject : public ExcelObject {
 public:
  using ExcelObject::ExcelObject;

  std::vector<Variant> Enumerate() override {
    std::vector<Variant> items;
    for (const auto& book : instance_.workbooks) items.emplace_back(MakeWorkbook(model_, instance_, book));
    return items;
  }

 protected:
  const char* ObjectName() const override { return "Workbooks"; }
  Variant Call(const std::string& name, InvokeKind, Args args) override {
    if (name == "count") return static_cast<int32_t>(instance_.workbooks.size());
    if (name == "item" || name == "_default") return Item(args);
    if (name == "open") {
      if (!Given(args, 0)) throw AutomationError(err::kExcelFailure);
      return Variant(MakeWorkbook(model_, instance_, model_.OpenWorkbook(instance_, platform::ToText(args[0]))));
    }
    if (name == "add") return Variant(MakeWorkbook(model_, instance_, model_.AddWorkbook(instance_)));
    if (name == "close") {
      // Works from the last book to the first and ends because CloseWorkbook takes each one off
      // the list. The shared pointer is a copy, which keeps the book alive while it is being
      // removed. A Cancel stops the loop: books already closed stay closed, the rest stay open.
      while (!instance_.workbooks.empty()) {
        auto book = instance_.workbooks.back();
        bool save = false;
        if (!book->saved) {
          const ExcelAnswer answer = model_.Ask(instance_, ExcelQuestionKind::SaveChanges, book->name,
                                                "'" + book->name + "' への変更を保存しますか?", ExcelAnswer::No);
          if (answer == ExcelAnswer::Cancel) Refused();
          save = answer == ExcelAnswer::Yes;
        }
        model_.CloseWorkbook(instance_, book, save);
      }
      return true;
    }
    if (name == "application" || name == "parent") return App();
    NoMember();
  }

 public:
  // Also called directly by the application for Workbooks(...). A string is compared with the
  // book's name, not its full path, and a number counts from 1 in the order of the list.
  Variant Item(Args args) {
    if (args.empty()) throw AutomationError(err::kInvalidCall);
    const auto& books = instance_.workbooks;
    if (args[0].IsString()) {
      for (const auto& book : books)
        if (Lower(book->name) == Lower(args[0].AsString())) return Variant(MakeWorkbook(model_, instance_, book));
      throw AutomationError(9);
    }
    const int32_t index = LongArg(args, 0);
    if (index < 1 || index > static_cast<int32_t>(books.size())) throw AutomationError(9);
    return Variant(MakeWorkbook(model_, instance_, books[static_cast<size_t>(index - 1)]));
  }
};

// ---------------- window and application ----------------

Variant ActiveCellOf(ExcelModel& model, ExcelInstance& instance) {
  // Without an active sheet the answer is an empty reference, which automation clients see as
  // Nothing, and not an error.
  ExcelSheet* sheet = instance.ActiveSheet();
  if (!sheet) return Variant(DispatchRef());  // Nothing
  auto book = instance.activeWorkbook;
  const CellRange cell{sheet->activeRow, sheet->activeColumn, sheet->activeRow, sheet->activeColumn};
  return Variant(MakeRange(model, instance, book, book->sheets.at(book->activeSheet), cell));
}

// cellsOnly is for RangeSelection, which gives the cells even while a shape is selected. Selection
// returns the shape in that case. The number is tested against the list, so one that is out of
// range falls back to the cells.
Variant SelectionOf(ExcelModel& model, ExcelInstance& instance, bool cellsOnly) {
  ExcelSheet* sheet = instance.ActiveSheet();
  if (!sheet) return Variant(DispatchRef());
  auto book = instance.activeWorkbook;
  auto shared = book->sheets.at(book->activeSheet);
  if (!cellsOnly && sheet->selectedShape > 0 && sheet->selectedShape <= static_cast<int>(sheet->shapes.size()))
    return Variant(MakeShape(model, instance, book, shared, static_cast<size_t>(sheet->selectedShape - 1)));
  return Variant(MakeRange(model, instance, book, shared, sheet->selection));
}

// Tied to no particular workbook: each call goes to whichever book is active at that time. With
// none active the calls fail with kDisconnected.
class WindowObject : public ExcelObject {
 public:
  using ExcelObject::ExcelObject;

 protected:
  const char* ObjectName() const override { return "Window"; }
  Variant Call(const std::string& name, InvokeKind, Args) override {
    if (!instance_.activeWorkbook) throw AutomationError(err::kDisconnected);
    if (name == "rangeselection") return SelectionOf(model_, instance_, true);
    if (name == "selection") return SelectionOf(model_, instance_, false);
    if (name == "activecell") return ActiveCellOf(model_, instance_);
    if (name == "activesheet") {
      auto book = instance_.activeWorkbook;
      return Variant(MakeSheet(model_, instance_, book, book->sheets.at(book->activeSheet)));
    }
    if (name == "caption") return instance_.activeWorkbook->name;
    if (name == "application") return App();
    NoMember();
  }
};

class ApplicationObject : public ExcelObject {
 public:
  using ExcelObject::ExcelObject;

 protected:
  const char* ObjectName() const override { return "Application"; }
  Variant Call(const std::string& name, InvokeKind kind, Args args) override {
    const bool put = kind == InvokeKind::Put;
    if (name == "visible") {
      if (!put) return instance_.visible;
      // Visibility goes through the model, whereas DisplayAlerts below is a plain flag on the
      // instance.
      model_.SetVisible(instance_, platform::ToBool(PutValue(args)));
      return {};
    }
    if (name == "displayalerts") {
      if (!put) return instance_.displayAlerts;
      instance_.displayAlerts = platform::ToBool(PutValue(args));
      return {};
    }
    if (name == "screenupdating" || name == "enableevents" || name == "interactive") {
      if (!put) return true;
      // The value is converted and then dropped. These switches accept a write so that client code
      // can run, but they read as true whatever was written.
      platform::ToBool(PutValue(args));
      return {};
    }
    if (name == "hwnd") return static_cast<int32_t>(instance_.hwnd);  // the active workbook's window
    if (name == "name") return "Microsoft Excel";
    if (name == "version") return "16.0";
    if (name == "ready") return true;
    if (name == "caption") return model_.WindowTitle(instance_);
    if (name == "application") return App();
    if (name == "workbooks") {
      auto books = std::make_shared<WorkbooksObject>(model_, instance_);
      if (args.empty()) return Variant(DispatchRef(books));
      return books->Item(args);
    }
    if (name == "activeworkbook") {
      if (!instance_.activeWorkbook) return Variant(DispatchRef());
      return Variant(MakeWorkbook(model_, instance_, instance_.activeWorkbook));
    }
    if (name == "activesheet") {
      auto book = instance_.activeWorkbook;
      if (!book) return Variant(DispatchRef());
      return Variant(MakeSheet(model_, instance_, book, book->sheets.at(book->activeSheet)));
    }
    if (name == "activecell") return ActiveCellOf(model_, instance_);
    if (name == "selection") return SelectionOf(model_, instance_, false);
    if (name == "activewindow") {
      if (!instance_.activeWorkbook) return Variant(DispatchRef());
      return Variant(DispatchRef(std::make_shared<WindowObject>(model_, instance_)));
    }
    // With an index, one format, counted from 1; without, all of them as an array.
    if (name == "clipboardformats") {
      const std::vector<int32_t> formats = model_.ClipboardFormats();
      if (!args.empty()) {
        const int32_t index = LongArg(args, 0);
        if (index < 1 || index > static_cast<int32_t>(formats.size())) throw AutomationError(9);
        return formats[static_cast<size_t>(index - 1)];
      }
      std::vector<Variant> items(formats.begin(), formats.end());
      return Variant(std::move(items));
    }
    if (name == "quit") {
      model_.Quit(instance_);
      return {};
    }
    // These members without a sheet in front refer to the active sheet. The sheet object can live
    // on the stack because the ranges it returns hold their own shared pointers. Without an active
    // workbook there is nothing to refer to, so the call fails.
    if (name == "cells" || name == "rows" || name == "columns" || name == "range") {
      auto book = instance_.activeWorkbook;
      if (!book) throw AutomationError(err::kExcelFailure);
      SheetObject sheet(model_, instance_, book, book->sheets.at(book->activeSheet));
      return sheet.Direct(name, kind, args);
    }
    NoMember();
  }
};

// The four factories below return plain dispatch references, so the classes above can create each
// other's objects without knowing their definitions.
DispatchRef MakeWorkbook(ExcelModel& model, ExcelInstance& instance, std::shared_ptr<ExcelWorkbook> book) {
  return std::make_shared<WorkbookObject>(model, instance, std::move(book));
}

DispatchRef MakeSheet(ExcelModel& model, ExcelInstance& instance, std::shared_ptr<ExcelWorkbook> book,
                      std::shared_ptr<ExcelSheet> sheet) {
  return std::make_shared<SheetObject>(model, instance, std::move(book), std::move(sheet));
}

DispatchRef MakeRange(ExcelModel& model, ExcelInstance& instance, std::shared_ptr<ExcelWorkbook> book,
                      std::shared_ptr<ExcelSheet> sheet, CellRange range, RangeMode mode) {
  return std::make_shared<RangeObject>(model, instance, std::move(book), std::move(sheet), range, mode);
}

DispatchRef MakeShape(ExcelModel& model, ExcelInstance& instance, std::shared_ptr<ExcelWorkbook> book,
                      std::shared_ptr<ExcelSheet> sheet, size_t index) {
  return std::make_shared<ShapeObject>(model, instance, std::move(book), std::move(sheet), index);
}

}  // namespace

// The one function visible outside this file's unnamed namespace. The other objects are reached
// from the application object through its members.
platform::DispatchRef MakeApplicationObject(ExcelModel& model, ExcelInstance& instance) {
  return std::make_shared<ApplicationObject>(model, instance);
}

}  // namespace torvimo::sim

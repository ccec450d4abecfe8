// The simulated Excel: application instances, workbooks, sheets, cells, pictures,
// as automation objects. It knows nothing of the test harness: what it needs of the
// desktop around it comes through ExcelEnvironment.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/automation.h"
#include "platform/win32.h"

namespace torvimo::sim {

// What the clipboard holds, as Excel sees it.
struct ExcelClipboard {
  std::optional<std::string> text;             // plain text (UTF-8)
  std::optional<std::pair<int, int>> picture;  // a picture of width x height pixels
  std::vector<int> otherFormats;               // formats Excel cannot paste
};

// What the simulated Excel needs of the desktop it runs on.
class ExcelEnvironment {
 public:
  struct StartedProcess {
    uint32_t pid = 0;
    platform::Hwnd hwnd = 0;  // the "XLMAIN" main window; 0 when started without one
  };
  virtual ~ExcelEnvironment() = default;

  // Starts an EXCEL.EXE process with its main window of class "XLMAIN", shown or hidden.
  virtual StartedProcess StartExcelProcess(bool visible, const std::string& title) = 0;
  virtual void SetWindowTitle(platform::Hwnd hwnd, const std::string& title) = 0;
  virtual void SetWindowVisible(platform::Hwnd hwnd, bool visible) = 0;
  // Ends the process (Quit); its windows go with it.
  virtual void EndProcess(uint32_t pid) = 0;
  // False once the process has ended, also when something else ended it.
  virtual bool ProcessRunning(uint32_t pid) = 0;

  virtual ExcelClipboard Clipboard() = 0;
  virtual uint64_t Now() = 0;  // virtual milliseconds

  // Files by full path ("C:\Users\user\Desktop\book.xlsx").
  virtual bool FileExists(const std::string& path) = 0;
  // nullopt when missing or unreadable.
  virtual std::optional<std::string> ReadFile(const std::string& path) = 0;
  // False when it cannot be written.
  virtual bool WriteFile(const std::string& path, const std::string& bytes) = 0;
};

// xlFileFormat numbers the model knows.
namespace xl {
inline constexpr int32_t kWorkbookDefault = 51;  // .xlsx
inline constexpr int32_t kMacroEnabled = 52;     // .xlsm
inline constexpr int32_t kBinary = 50;           // .xlsb
inline constexpr int32_t kExcel8 = 56;           // .xls
inline constexpr int32_t kUp = -4162;            // xlUp
inline constexpr int32_t kDown = -4121;
inline constexpr int32_t kToLeft = -4159;
inline constexpr int32_t kToRight = -4161;
// xlClipboardFormat numbers.
inline constexpr int32_t kClipboardText = 0;
inline constexpr int32_t kClipboardPicture = 2;
inline constexpr int32_t kClipboardBitmap = 9;
inline constexpr int32_t kClipboardCsv = 5;
inline constexpr int32_t kClipboardRtf = 21;
inline constexpr int32_t kClipboardPictureFormats[] = {2, 9, 14, 13};  // picture, bitmap, PICT, native
}  // namespace xl

inline constexpr const char* kGeneralFormatLocal = "G/標準";

struct ExcelCell {
  platform::Variant value;        // Empty, Double, String, Boolean, Date, Error
  std::string formula;            // "=1+2" for a formula cell, else empty
  std::string numberFormatLocal = kGeneralFormatLocal;
};

struct ExcelShape {
  bool picture = true;
  double left = 0, top = 0, width = 0, height = 0;  // points
  bool lockAspectRatio = true;
  int32_t placement = 2;  // xlMove
};

struct CellRange {
  int32_t row1 = 1, column1 = 1, row2 = 1, column2 = 1;
};

class ExcelSheet {
 public:
  std::string name = "Sheet1";
  int32_t rowCount = 1048576;
  int32_t columnCount = 16384;
  double standardWidth = 8.38;    // characters of the standard font
  double standardHeight = 18.75;  // points
  std::map<std::pair<int32_t, int32_t>, ExcelCell> cells;  // (row, column), filled cells only
  std::map<int32_t, double> columnWidths;                  // columns not of standard width
  std::map<int32_t, double> rowHeights;
  std::vector<ExcelShape> shapes;
  int32_t activeRow = 1, activeColumn = 1;
  CellRange selection;
  int selectedShape = 0;  // 1-based index of a selected picture, 0 when cells are selected

  const ExcelCell* Cell(int32_t row, int32_t column) const;
  ExcelCell& CellAt(int32_t row, int32_t column);  // creates it
  void ClearCell(int32_t row, int32_t column);
  // What Excel shows: the value under the cell's format and its column's width.
  std::string Text(int32_t row, int32_t column) const;
  double ColumnWidth(int32_t column) const;         // characters
  double ColumnWidthPoints(int32_t column) const;
  double RowHeight(int32_t row) const;              // points
  double ColumnLeft(int32_t column) const;          // points from the sheet's left edge
  double RowTop(int32_t row) const;
  // Typing a text into a cell, as the Japanese Excel reads it (also what Paste does per field).
  void Enter(int32_t row, int32_t column, const std::string& text);
};

class ExcelWorkbook {
 public:
  std::string name;      // "Book1", "book.xlsx"
  std::string fullName;  // the path once saved or opened, else the name
  int32_t fileFormat = xl::kWorkbookDefault;
  bool saved = true;
  std::vector<std::shared_ptr<ExcelSheet>> sheets;
  size_t activeSheet = 0;
  ExcelSheet& ActiveSheet() { return *sheets.at(activeSheet); }
};

class ExcelModel;

class ExcelInstance {
 public:
  int id = 0;
  uint32_t pid = 0;
  platform::Hwnd hwnd = 0;
  bool visible = false;
  bool displayAlerts = true;
  bool registered = true;  // in the running object table
  bool quit = false;
  std::vector<std::shared_ptr<ExcelWorkbook>> workbooks;
  std::shared_ptr<ExcelWorkbook> activeWorkbook;
  int nextBookNumber = 1;
  platform::Object app;  // the Application object

  ExcelWorkbook* ActiveWorkbook() { return activeWorkbook.get(); }
  ExcelSheet* ActiveSheet();
};

struct InstanceOptions {
  bool visible = true;
  bool registerInRot = true;
  bool withWindow = true;
};

class ExcelModel {
 public:
  explicit ExcelModel(ExcelEnvironment& environment);
  ~ExcelModel();
  ExcelModel(const ExcelModel&) = delete;
  ExcelModel& operator=(const ExcelModel&) = delete;

  ExcelEnvironment& environment() { return environment_; }

  // ---- installation and start ----
  void SetInstalled(bool installed) { installed_ = installed; }
  bool Installed() const { return installed_; }
  // While on, starting an instance fails with &H80080005.
  void SetStartFails(bool fails) { startFails_ = fails; }

  // What a new "Excel.Application" gives: a new hidden Excel process. 429 when Excel
  // is not installed, &H80080005 when the start fails.
  platform::Object CreateApplication();
  // The instance the running object table gives (the first registered one still
  // running); Nothing when none.
  platform::Object ActiveApplication();

  // An instance as the user starts it (visible, registered), or as options say.
  ExcelInstance& StartInstance(InstanceOptions options = {});
  std::vector<ExcelInstance*> Instances();  // running ones, in start order
  ExcelInstance* Instance(int id);
  ExcelInstance* InstanceByPid(uint32_t pid);
  platform::Object App(const ExcelInstance& instance) const { return instance.app; }

  // ---- faults ----
  // The next `count` calls of the member (any object, name without regard to case)
  // fail with the number; count < 0 for every call from now on.
  void InjectFault(const std::string& member, int32_t number, int count = 1);
  void ClearFaults();
  // Every call is rejected as busy (&H80010001) until the virtual moment.
  void RejectCallsUntil(uint64_t when) { busyUntil_ = when; }
  // Window titles without the file's extension ("book - Excel").
  void SetTitlesWithoutExtension(bool without) { titlesWithoutExtension_ = without; }

  // ---- workbook files ----
  // The bytes of a workbook file of that format holding the sheets.
  static std::string EncodeWorkbookFile(int32_t fileFormat, const std::vector<ExcelSheet>& sheets);
  static std::string NewWorkbookFile(int32_t fileFormat);  // one empty sheet
  // nullopt when the bytes are no workbook file.
  struct DecodedWorkbook {
    int32_t fileFormat = xl::kWorkbookDefault;
    std::vector<ExcelSheet> sheets;
  };
  static std::optional<DecodedWorkbook> DecodeWorkbookFile(const std::string& bytes);

  // ---- used by the automation objects ----
  // Checks the instance is alive, busy rejections and injected faults for a call of member.
  void BeforeCall(const ExcelInstance& instance, std::string_view member);
  std::string WindowTitle(const ExcelInstance& instance) const;
  void UpdateTitle(ExcelInstance& instance);
  bool IsRunning(const ExcelInstance& instance);

 private:
  struct Fault {
    std::string member;  // lower case
    int32_t number;
    int count;
  };
  ExcelEnvironment& environment_;
  bool installed_ = true;
  bool startFails_ = false;
  bool titlesWithoutExtension_ = false;
  uint64_t busyUntil_ = 0;
  std::vector<Fault> faults_;
  std::vector<std::unique_ptr<ExcelInstance>> instances_;
  int nextId_ = 1;
};

}  // namespace torvimo::sim

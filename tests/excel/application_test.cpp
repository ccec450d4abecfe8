#include "excel_fixture.h"

namespace torvimo::sim::testing {
namespace {

constexpr const char* kDesktop = "C:\\Users\\user\\Desktop\\";

TEST_F(ExcelTest, SaveAsWritesEachFormatAndOpenReadsItBack) {
  const std::vector<std::tuple<int32_t, const char*, int32_t>> formats = {
      {51, "book.xlsx", 1048576}, {52, "report.xlsm", 1048576}, {50, "data.xlsb", 1048576}, {56, "old.xls", 65536}};
  app.Put("DisplayAlerts", false);  // format 56 would ask first
  for (const auto& [format, name, rows] : formats) {
    const Object book = app.GetObject("Workbooks").GetObject("Add");
    book.GetObject("ActiveSheet").GetObject("Cells", {int32_t{2}, int32_t{3}}).Put("Value", "2,000");
    const std::string path = std::string(kDesktop) + name;
    book.Call("SaveAs", {path, format});
    EXPECT_EQ(book.Get("Name"), Variant(name));
    EXPECT_EQ(book.Get("FullName"), Variant(path));
    book.Call("Close", {false});
    ASSERT_TRUE(env.files.count(path)) << name;

    const Object opened = app.GetObject("Workbooks").GetObject("Open", {path});
    EXPECT_EQ(opened.Get("FileFormat"), Variant(format));
    const Object sheetObject = app.GetObject("ActiveSheet");
    const Object cell = sheetObject.GetObject("Cells", {int32_t{2}, int32_t{3}});
    EXPECT_EQ(cell.Get("Value"), Variant(2000.0)) << name;
    EXPECT_EQ(cell.Get("NumberFormatLocal"), Variant("#,##0")) << name;
    EXPECT_EQ(sheetObject.GetObject("Rows").Get("Count"), Variant(rows)) << name;
    opened.Call("Close", {false});
  }
}

TEST_F(ExcelTest, SaveAsRefusesBadNamesUnknownFormatsAndFailedWrites) {
  const Object book = app.GetObject("ActiveWorkbook");
  EXPECT_FAILS_WITH(err::kExcelFailure, book.Call("SaveAs", {std::string(kDesktop) + "a?b.xlsx", int32_t{51}}));
  EXPECT_FAILS_WITH(err::kExcelFailure, book.Call("SaveAs", {std::string(kDesktop) + "a.csv", int32_t{6}}));
  env.writesFail = true;
  EXPECT_FAILS_WITH(err::kExcelFailure, book.Call("SaveAs", {std::string(kDesktop) + "a.xlsx", int32_t{51}}));
  EXPECT_TRUE(env.files.empty());
  EXPECT_EQ(book.Get("Name"), Variant("Book1"));
  env.writesFail = false;
  book.Call("SaveAs", {std::string(kDesktop) + "plain", int32_t{52}});  // the extension is added
  EXPECT_EQ(book.Get("Name"), Variant("plain.xlsm"));
}

TEST_F(ExcelTest, OpenFailsForMissingUnreadableAndForeignFiles) {
  const Object books = app.GetObject("Workbooks");
  const std::string path = std::string(kDesktop) + "book.xlsx";
  EXPECT_FAILS_WITH(err::kExcelFailure, books.Call("Open", {path}));
  env.files[path] = "PK\x03\x04 not ours";
  EXPECT_FAILS_WITH(err::kExcelFailure, books.Call("Open", {path}));
  env.files[path] = ExcelModel::NewWorkbookFile(51);
  env.unreadable.insert(path);
  EXPECT_FAILS_WITH(err::kExcelFailure, books.Call("Open", {path}));
  env.unreadable.clear();
  const Object first = books.GetObject("Open", {path});
  books.Call("Add");
  EXPECT_EQ(app.GetObject("ActiveWorkbook").Get("Name"), Variant("Book2"));
  // Opening it again activates the open one.
  books.GetObject("Open", {path});
  EXPECT_EQ(books.Get("Count"), Variant(int32_t{3}));
  EXPECT_EQ(app.GetObject("ActiveWorkbook").Get("Name"), Variant("book.xlsx"));
  // A workbook of the same name from another folder cannot open beside it.
  env.files["C:\\other\\book.xlsx"] = ExcelModel::NewWorkbookFile(51);
  EXPECT_FAILS_WITH(err::kExcelFailure, books.Call("Open", {"C:\\other\\book.xlsx"}));
}

TEST_F(ExcelTest, WindowTitleNamesTheActiveWorkbook) {
  const auto& window = env.windows.at(instance.hwnd);
  EXPECT_EQ(window.title, "Book1 - Excel");
  const std::string path = std::string(kDesktop) + "book.xlsx";
  env.files[path] = ExcelModel::NewWorkbookFile(51);
  app.GetObject("Workbooks").Call("Open", {path});
  EXPECT_EQ(env.windows.at(instance.hwnd).title, "book.xlsx - Excel");
  model.SetTitlesWithoutExtension(instance, true);
  EXPECT_EQ(env.windows.at(instance.hwnd).title, "book - Excel");
  app.GetObject("Workbooks").Call("Add");
  app.GetObject("Workbooks").GetObject("Item", {"book.xlsx"}).Call("Activate");
  EXPECT_EQ(env.windows.at(instance.hwnd).title, "book - Excel");
  model.SetTitlesWithoutExtension(instance, false);
  EXPECT_EQ(env.windows.at(instance.hwnd).title, "book.xlsx - Excel");
  model.SetTitlesWithoutExtension(true);
  EXPECT_EQ(env.windows.at(instance.hwnd).title, "book - Excel");
  EXPECT_EQ(app.Get("Hwnd"), Variant(static_cast<int32_t>(instance.hwnd)));
}

TEST_F(ExcelTest, VisibleShowsAndHidesTheMainWindow) {
  EXPECT_TRUE(env.windows.at(instance.hwnd).visible);
  app.Put("Visible", false);
  EXPECT_FALSE(env.windows.at(instance.hwnd).visible);
  EXPECT_EQ(app.Get("Visible"), Variant(false));
  app.Put("Visible", true);
  EXPECT_TRUE(env.windows.at(instance.hwnd).visible);
}

TEST_F(ExcelTest, WithoutAWorkbookTheActiveObjectsAreNothing) {
  app.GetObject("ActiveWorkbook").Call("Close", {false});
  EXPECT_TRUE(app.GetObject("ActiveSheet").IsNothing());
  EXPECT_TRUE(app.GetObject("ActiveWindow").IsNothing());
  const Object cell = app.GetObject("ActiveCell");
  EXPECT_TRUE(cell.IsNothing());
  EXPECT_FAILS_WITH(err::kObjectMissing, cell.Get("Row"));
  EXPECT_EQ(env.windows.at(instance.hwnd).title, "Excel");
  EXPECT_FAILS_WITH(err::kExcelFailure, app.GetObject("Cells", {int32_t{1}, int32_t{1}}));
}

TEST_F(ExcelTest, ObjectsOfAClosedWorkbookAreDisconnected) {
  const Object cell = Cell(1, 1);
  app.GetObject("ActiveWorkbook").Call("Close", {false});
  EXPECT_FAILS_WITH(err::kDisconnected, cell.Get("Value"));
}

// Quit closes the windows at once; the process ends some time after the last reference
// to the instance has gone, and stays in the running object table until then.
TEST_F(ExcelTest, QuitEndsTheProcessSomeTimeAfterTheLastReferenceHasGone) {
  const uint32_t pid = instance.pid;
  Object sheetObject = ActiveSheet();
  app.Call("Quit");
  EXPECT_TRUE(env.windows.empty());
  // Its objects are cut off from their clients at once, the Application too.
  EXPECT_FAILS_WITH(err::kDisconnected, app.Get("Hwnd"));
  EXPECT_FAILS_WITH(err::kDisconnected, sheetObject.Get("Name"));
  env.Advance(60000);
  EXPECT_TRUE(env.running.count(pid)) << "held by the sheet object";
  EXPECT_FALSE(model.ActiveApplication().IsNothing());

  sheetObject.Release();
  env.Advance(kDefaultQuitDelay - 1);
  EXPECT_TRUE(env.running.count(pid));
  EXPECT_EQ(model.ActiveApplication(), app) << "still in the running object table";
  EXPECT_FAILS_WITH(err::kDisconnected, app.Get("Visible"));  // but it answers no call
  env.Advance(1);
  EXPECT_FALSE(env.running.count(pid));
  EXPECT_FAILS_WITH(err::kServerUnavailable, app.Get("Visible"));
  EXPECT_TRUE(model.ActiveApplication().IsNothing());
  EXPECT_TRUE(model.Instances().empty());
}

// An attach after the last reference went does not hold the ending off.
TEST_F(ExcelTest, AQuitExcelAttachedWhileOnItsWayOutStillEnds) {
  model.SetQuitDelay(500);
  app.Call("Quit");
  env.Advance(300);
  const Object attached = model.AttachApplication();
  EXPECT_EQ(attached, app);
  env.Advance(200);
  EXPECT_FAILS_WITH(err::kServerUnavailable, attached.Get("Visible"));
  EXPECT_FAILS_WITH(err::kCannotCreate, model.AttachApplication());
}

TEST_F(ExcelTest, AnInstanceEndedFromOutsideIsDeadToo) {
  env.EndProcess(instance.pid);
  EXPECT_FAILS_WITH(err::kServerUnavailable, app.GetObject("ActiveCell"));
  EXPECT_EQ(model.InstanceByPid(instance.pid), nullptr);
}

TEST_F(ExcelTest, ClipboardFormatsTellTextFromPictures) {
  auto formats = [&] {
    std::vector<int32_t> out;
    const Variant list = app.Get("ClipboardFormats");
    for (const Variant& v : list.AsArray()) out.push_back(v.AsLong());
    return out;
  };
  env.CopyText("x");
  EXPECT_EQ(formats(), std::vector<int32_t>{xl::kClipboardText});
  EXPECT_EQ(app.Get("ClipboardFormats", {int32_t{1}}), Variant(int32_t{0}));
  env.CopyPicture(5, 5);
  const auto picture = formats();
  EXPECT_EQ(std::count(picture.begin(), picture.end(), 0), 0);
  EXPECT_EQ(picture.front(), xl::kClipboardPicture);
  EXPECT_NE(std::find(picture.begin(), picture.end(), xl::kClipboardBitmap), picture.end());
  env.CopyOther(49161);
  EXPECT_EQ(formats(), std::vector<int32_t>{49161});
}

TEST_F(ExcelTest, InjectedFaultsHitTheNamedMemberOnly) {
  model.InjectFault("activecell", err::kObjectMissing, 2);
  EXPECT_FAILS_WITH(err::kObjectMissing, app.GetObject("ActiveCell"));
  EXPECT_FAILS_WITH(err::kObjectMissing, app.GetObject("ACTIVECELL"));
  EXPECT_FALSE(app.GetObject("ActiveCell").IsNothing());
  EXPECT_FALSE(app.GetObject("ActiveSheet").IsNothing());
  // A fault can let the first calls through.
  model.InjectFault("Visible", err::kExcelFailure, 1, 2);
  app.Get("Visible");
  app.Get("Visible");
  EXPECT_FAILS_WITH(err::kExcelFailure, app.Get("Visible"));
  app.Get("Visible");
  model.InjectFault("Paste", err::kExcelFailure, -1);
  env.CopyText("1");
  for (int i = 0; i < 3; ++i) EXPECT_FAILS_WITH(err::kExcelFailure, ActiveSheet().Call("Paste"));
  EXPECT_TRUE(sheet().Value(1, 1).IsEmpty());
  model.ClearFaults();
  ActiveSheet().Call("Paste");
  EXPECT_EQ(sheet().Value(1, 1), Variant(1.0));
}

TEST_F(ExcelTest, BusyExcelRejectsCallsUntilItsTime) {
  env.now = 1000;
  model.RejectCallsUntil(3000);
  EXPECT_FAILS_WITH(err::kCallRejected, app.Get("Visible"));
  // A caller that waits out the rejections gets through.
  uint64_t askedUntil = 0;
  model.SetBusyWait([&](uint64_t until) {
    askedUntil = until;
    env.now = until;
    return true;
  });
  EXPECT_EQ(app.Get("Visible"), Variant(true));
  EXPECT_EQ(askedUntil, 3000u);
  model.RejectCallsUntil(9000);
  model.SetBusyWait([&](uint64_t) {
    env.now += 1000;  // waits its timeout, then gives up
    return false;
  });
  EXPECT_FAILS_WITH(err::kCallRejected, app.Get("Visible"));
  EXPECT_EQ(env.now, 4000u);
}

TEST(ExcelModelTest, CreatingStartsANewHiddenExcelEachTime) {
  FakeEnvironment env;
  ExcelModel model(env);
  EXPECT_TRUE(model.ActiveApplication().IsNothing());
  const Object first = model.CreateApplication();
  const Object second = model.CreateApplication();
  EXPECT_FALSE(first == second);
  EXPECT_EQ(env.running.size(), 2u);
  EXPECT_EQ(first.Get("Visible"), Variant(false));
  EXPECT_FALSE(env.windows.begin()->second.visible);
  EXPECT_EQ(model.ActiveApplication(), first);
  EXPECT_EQ(first.GetObject("Workbooks").GetObject("Add").Get("Name"), Variant("Book1"));
  EXPECT_EQ(first.GetObject("Workbooks").GetObject("Add").Get("Name"), Variant("Book2"));
  EXPECT_EQ(second.GetObject("Workbooks").GetObject("Add").Get("Name"), Variant("Book1"));
}

TEST(ExcelModelTest, StartFailuresAndMissingExcel) {
  FakeEnvironment env;
  ExcelModel model(env);
  model.SetStartFails(true);
  EXPECT_FAILS_WITH(err::kServerExecFailure, model.CreateApplication());
  model.SetStartFails(false);
  model.SetInstalled(false);
  EXPECT_FAILS_WITH(err::kCannotCreate, model.CreateApplication());
  EXPECT_TRUE(env.running.empty());
}

TEST(ExcelModelTest, TheRunningObjectTableGivesOnlyRegisteredInstances) {
  FakeEnvironment env;
  ExcelModel model(env);
  InstanceOptions unregistered;
  unregistered.registerInRot = false;
  model.StartInstance(unregistered);
  EXPECT_TRUE(model.ActiveApplication().IsNothing());
  InstanceOptions windowless;
  windowless.withWindow = false;
  ExcelInstance& leftOver = model.StartInstance(windowless);
  EXPECT_EQ(leftOver.hwnd, 0);
  EXPECT_EQ(model.ActiveApplication(), leftOver.app);
  EXPECT_EQ(model.Instances().size(), 2u);
}

TEST(ExcelModelTest, WorkbookFilesRoundTrip) {
  ExcelSheet sheet;
  sheet.name = "データ";
  sheet.Enter(1, 1, "tab\there");
  sheet.Enter(1, 2, "C:\\t\\n\r\nnext line\\");
  sheet.Enter(2, 1, "=1+1");
  sheet.Enter(3, 2, "'007");
  sheet.columnWidths[2] = 12.5;
  sheet.shapes.push_back({true, 1, 2, 3, 4, false, 1});
  const auto decoded = ExcelModel::DecodeWorkbookFile(ExcelModel::EncodeWorkbookFile(50, {sheet}));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->fileFormat, 50);
  const ExcelSheet& back = decoded->sheets.at(0);
  EXPECT_EQ(back.name, "データ");
  EXPECT_EQ(back.Value(1, 1), Variant("tab\there"));
  EXPECT_EQ(back.Value(1, 2), Variant("C:\\t\\n\r\nnext line\\"));
  EXPECT_EQ(back.Formula(2, 1), "=1+1");
  EXPECT_EQ(back.Value(2, 1), Variant(2.0));
  EXPECT_EQ(back.Value(3, 2), Variant("007"));
  EXPECT_TRUE(back.Cell(3, 2)->apostrophe);
  EXPECT_EQ(back.ColumnWidth(2), 12.5);
  EXPECT_EQ(back.shapes.at(0).height, 4);
  EXPECT_FALSE(ExcelModel::DecodeWorkbookFile(""));
  EXPECT_FALSE(ExcelModel::DecodeWorkbookFile("TORVIMO-SIM-WORKBOOK 1\ncell\t1\t1\tN\tx\t\t\t0\n"));
}

}  // namespace
}  // namespace torvimo::sim::testing

namespace torvimo::sim::testing {
namespace {

TEST(ExcelModelTest, AttachingFindsTheRunningExcelAndMeetsItsFaults) {
  FakeEnvironment env;
  ExcelModel model(env);
  EXPECT_FAILS_WITH(err::kCannotCreate, model.AttachApplication());
  ExcelInstance& running = model.StartInstance();
  EXPECT_EQ(model.AttachApplication(), running.app);
  model.InjectFault("GetActiveObject", err::kCallRejected, 1);
  EXPECT_FAILS_WITH(err::kCallRejected, model.AttachApplication());
  EXPECT_EQ(model.AttachApplication(), running.app);
  model.RejectCallsUntil(500);
  EXPECT_FAILS_WITH(err::kCallRejected, model.AttachApplication());
  // Starting a new Excel is no call into a busy one; faults can still be injected.
  EXPECT_NO_THROW(model.CreateApplication());
  model.InjectFault("CreateObject", err::kServerExecFailure, 1);
  EXPECT_FAILS_WITH(err::kServerExecFailure, model.CreateApplication());
  env.now = 500;
  running.app.GetObject("Workbooks").Call("Add");
  ASSERT_NE(running.Workbook("book1"), nullptr);
  EXPECT_EQ(running.Workbook("book1")->name, "Book1");
  EXPECT_EQ(running.Workbook("nothing"), nullptr);
}

}  // namespace
}  // namespace torvimo::sim::testing

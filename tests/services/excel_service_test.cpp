// Excel through the host: new instances and the running object table, busy Excel on
// the virtual clock, an Excel whose process has gone, the windowless Excel of the
// command lines, and the environment the desktop gives the model.
#include <string>

#include "services_fixture.h"

namespace torvimo::sim {
namespace {

using platform::Object;
using platform::Variant;
namespace err = platform::err;

class ExcelService : public ServicesTest {
 protected:
  ExcelModel& excel = desktop.excel();
  int32_t HwndOf(const Object& app) { return platform::ToLong(app.Get("Hwnd")); }
  size_t ExcelProcesses() { return desktop.RunningProcesses("EXCEL.EXE").size(); }
};

TEST_F(ExcelService, EveryCreateObjectStartsANewHiddenExcelProcess) {
  const Object first = host.CreateObject("Excel.Application");
  const Object second = host.CreateObject("excel.application");
  EXPECT_NE(first, second);
  ASSERT_EQ(ExcelProcesses(), 2u);
  const SimWindow* window = desktop.Window(HwndOf(first));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->className, "XLMAIN");
  EXPECT_FALSE(window->visible);
  EXPECT_EQ(desktop.Process(window->pid)->imagePath, kExcelImagePath);
  first.Put("Visible", Variant(true));
  EXPECT_TRUE(desktop.Window(HwndOf(first))->visible);
}

TEST_F(ExcelService, AFailingStartGivesServerExecutionFailure) {
  excel.SetStartFails(true);
  EXPECT_EQ(FailureOf([&] { host.CreateObject("Excel.Application"); }), err::kServerExecFailure);
  EXPECT_EQ(ExcelProcesses(), 0u);
}

TEST_F(ExcelService, GetActiveObjectReachesTheEarliestRunningInstance) {
  EXPECT_EQ(FailureOf([&] { host.GetActiveObject("Excel.Application"); }), err::kCannotCreate);
  ExcelInstance& first = excel.StartInstance();
  EXPECT_EQ(HwndOf(host.GetActiveObject("Excel.Application")), first.hwnd);
  ExcelInstance& second = excel.StartInstance();
  EXPECT_EQ(HwndOf(host.GetActiveObject("EXCEL.APPLICATION")), first.hwnd);
  EXPECT_EQ(host.GetActiveObject("Excel.Application"), host.GetActiveObject("Excel.Application"));
  desktop.EndProcess(first.pid);
  EXPECT_EQ(HwndOf(host.GetActiveObject("Excel.Application")), second.hwnd);
  desktop.EndProcess(second.pid);
  EXPECT_EQ(FailureOf([&] { host.GetActiveObject("Excel.Application"); }), err::kCannotCreate);
}

TEST_F(ExcelService, CallsOnAnExcelWhoseProcessHasGoneFail) {
  const Object app = host.CreateObject("Excel.Application");
  const Object books = app.GetObject("Workbooks");
  const uint32_t excelPid = desktop.Window(HwndOf(app))->pid;
  desktop.EndProcess(excelPid);
  EXPECT_EQ(FailureOf([&] { app.Get("Visible"); }), err::kServerUnavailable);
  EXPECT_EQ(FailureOf([&] { books.Call("Add"); }), err::kServerUnavailable);
  EXPECT_EQ(FailureOf([&] { books.Items(); }), err::kServerUnavailable);
}

TEST_F(ExcelService, WmiTerminateEndsTheExcelInstance) {
  const Object app = host.CreateObject("Excel.Application");
  excel.StartInstance();
  const Object processes = host.GetMonikerObject("winmgmts:\\\\.\\root\\cimv2")
                               .GetObject("ExecQuery", {"SELECT * FROM Win32_Process WHERE Name = 'EXCEL.EXE'"});
  EXPECT_EQ(processes.Get("Count"), Variant(int32_t{2}));
  for (const Variant& p : processes.Items()) EXPECT_EQ(platform::AsObject(p).Call("Terminate"), Variant(int32_t{0}));
  EXPECT_TRUE(excel.Instances().empty());
  EXPECT_EQ(FailureOf([&] { app.Get("Visible"); }), err::kServerUnavailable);
  EXPECT_EQ(FailureOf([&] { host.GetActiveObject("Excel.Application"); }), err::kCannotCreate);
  for (Hwnd hwnd : desktop.TopLevelWindows()) EXPECT_NE(desktop.Window(hwnd)->className, "XLMAIN");
}

TEST_F(ExcelService, BusyExcelIsWaitedForUntilTheTimeout) {
  excel.StartInstance();
  host.SetServerBusyRaiseError(true);
  host.SetServerBusyTimeout(1000);
  const Object app = host.GetActiveObject("Excel.Application");

  excel.RejectCallsUntil(desktop.Now() + 640);
  Millis start = desktop.Now();
  EXPECT_EQ(app.Get("Visible"), Variant(true));
  EXPECT_EQ(desktop.Now() - start, 700u);

  excel.RejectCallsUntil(desktop.Now() + 60000);
  start = desktop.Now();
  EXPECT_EQ(FailureOf([&] { app.Get("Visible"); }), err::kCallRejected);
  EXPECT_EQ(desktop.Now() - start, 1000u);
  start = desktop.Now();
  EXPECT_EQ(FailureOf([&] { host.GetActiveObject("Excel.Application"); }), err::kCallRejected);
  EXPECT_EQ(desktop.Now() - start, 1000u);
}

TEST_F(ExcelService, EmbeddedCommandLinesStartAWindowlessExcel) {
  platform::Win32& win32 = desktop.PlatformFor(pid).win32;
  win32.StartProcessHidden(kEmbeddedExcelCommand);
  win32.StartProcessHidden(kEmbeddedExcelFullCommand);
  ASSERT_EQ(ExcelProcesses(), 2u);
  int hiddenMainWindows = 0;
  for (Hwnd hwnd : desktop.TopLevelWindows()) {
    const SimWindow* w = desktop.Window(hwnd);
    EXPECT_FALSE(w->visible);
    if (w->className == "XLMAIN") ++hiddenMainWindows;
  }
  EXPECT_EQ(hiddenMainWindows, 2);
  // Waiting for a client, an embedded Excel is not the running instance.
  EXPECT_EQ(FailureOf([&] { host.GetActiveObject("Excel.Application"); }), err::kCannotCreate);
}

TEST_F(ExcelService, WorkbooksAreSavedToAndOpenedFromTheDesktopFiles) {
  const std::string path = desktop.DesktopFolder() + "\\book.xlsx";
  const Object app = host.CreateObject("Excel.Application");
  const Object book = app.GetObject("Workbooks").GetObject("Add");
  book.Call("SaveAs", {Variant(path), Variant(xl::kWorkbookDefault)});
  ASSERT_EQ(desktop.files().count(path), 1u);
  EXPECT_EQ(host.CreateObject("Scripting.FileSystemObject").Get("FileExists", {Variant(path)}), Variant(true));
  EXPECT_EQ(desktop.Window(HwndOf(app))->title.find("book.xlsx"), 0u);
  EXPECT_EQ(FailureOf([&] { book.Call("SaveAs", {Variant("C:\\NoSuchFolder\\b.xlsx"), Variant(51)}); }),
            err::kExcelFailure);
  EXPECT_EQ(FailureOf([&] { book.Call("SaveAs", {Variant(desktop.DesktopFolder() + "\\a?.xlsx"), Variant(51)}); }),
            err::kExcelFailure);
  book.Call("Close", {Variant(false)});

  const Object other = host.CreateObject("Excel.Application");
  const Object opened = other.GetObject("Workbooks").GetObject("Open", {Variant(desktop.DesktopFolder() + "\\BOOK.xlsx")});
  EXPECT_EQ(FailureOf([&] { opened.Get("Name"); }), 0);
  EXPECT_EQ(FailureOf([&] { other.GetObject("Workbooks").Call("Open", {Variant(desktop.DesktopFolder() + "\\none.xlsx")}); }),
            err::kExcelFailure);
}

}  // namespace
}  // namespace torvimo::sim

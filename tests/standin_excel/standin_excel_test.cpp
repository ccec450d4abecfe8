// The stand-in EXCEL.EXE over real cross-process COM under Wine: registered as
// "Excel.Application", created and attached to as Excel is, steered and read through the
// control library.
#include <gtest/gtest.h>

#include "platform/windows/win32_api.h"

#include <shlobj.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "platform/windows/com_host.h"
#include "platform/windows/win32_text.h"
#include "standin_control.h"
#include "standin_text.h"

namespace torvimo::standin {
namespace {

using platform::AutomationError;
using platform::Object;
using platform::Variant;
using platform::windows::ComAutomationHost;
using platform::windows::Utf8ToWide;
using platform::windows::WideToUtf8;
namespace err = platform::err;

int RunStandIn(const std::wstring& arguments) {
  std::wstring line = L"\"" + Utf8ToWide(STANDIN_EXCEL_EXE) + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return -1;
  WaitForSingleObject(process.hProcess, 30000);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

std::string DesktopPath(const std::string& name) {
  wchar_t folder[MAX_PATH];
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, folder))) return name;
  return WideToUtf8(folder) + "\\" + name;
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != FALSE;
  CloseHandle(file);
  return ok && written == bytes.size();
}

std::string ReadBytes(const std::string& path) {
  HANDLE file = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

// The top-level windows of a process with that class.
std::vector<HWND> WindowsOf(uint32_t pid, const wchar_t* className) {
  struct Search {
    uint32_t pid;
    const wchar_t* className;
    std::vector<HWND> found;
  } search{pid, className, {}};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        if (owner == s.pid && std::wstring(name) == s.className) s.found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string TextOf(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return WideToUtf8(text);
}

// The texts of a dialog's static controls.
std::string DialogText(HWND dialog) {
  std::string all;
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t name[64] = {};
    GetClassNameW(child, name, 64);
    if (_wcsicmp(name, L"Static") == 0) all += TextOf(child);
  }
  return all;
}

uint32_t PidOfWindow(int64_t hwnd) {
  DWORD pid = 0;
  GetWindowThreadProcessId(reinterpret_cast<HWND>(static_cast<intptr_t>(hwnd)), &pid);
  return pid;
}

std::wstring ClassOf(int64_t hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(reinterpret_cast<HWND>(static_cast<intptr_t>(hwnd)), name, 64);
  return name;
}

bool ProcessAlive(uint32_t pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return false;
  const bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return alive;
}

// Real processes end in real time: waits up to the limit, pumping messages.
bool WaitUntil(const std::function<bool()>& done, DWORD limitMs) {
  const ULONGLONG end = GetTickCount64() + limitMs;
  while (!done()) {
    if (GetTickCount64() > end) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(50);
  }
  return true;
}

int32_t FailureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const AutomationError& error) {
    return error.number();
  }
  return 0;
}

class StandInExcel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(RunStandIn(L"/regserver"), 0); }
  static void TearDownTestSuite() { RunStandIn(L"/unregserver"); }

  void SetUp() override {
    SetStandInStartFailures(0);
    host->SetServerBusyRaiseError(true);
    host->SetServerBusyTimeout(0);
  }
  void TearDown() override {
    for (Object& app : apps) {
      try {
        app.Put("DisplayAlerts", false);
        app.Call("Quit");
      } catch (const AutomationError&) {
        // Already on its way out.
      }
      app.Release();
    }
    apps.clear();
    // No stand-in may outlive its test: the next one counts processes.
    EXPECT_TRUE(WaitUntil([] { return RunningStandInPids().empty(); }, 20000));
  }

  Object Create() {
    Object app = host->CreateObject("Excel.Application");
    apps.push_back(app);
    return app;
  }
  static uint32_t PidOf(const Object& app) {
    return PidOfWindow(static_cast<int64_t>(platform::ToDouble(app.Get("Hwnd"))));
  }

  std::unique_ptr<ComAutomationHost> host = std::make_unique<ComAutomationHost>();
  std::vector<Object> apps;
};

TEST_F(StandInExcel, ServesTheSimulatedExcelOverCom) {
  const Object app = Create();
  EXPECT_FALSE(platform::ToBool(app.Get("Visible")));  // a created Excel starts hidden
  const Object book = app.GetObject("Workbooks").GetObject("Add");
  EXPECT_EQ(platform::ToText(book.Get("Name")), "Book1");

  const Object sheet = app.GetObject("ActiveSheet");
  sheet.GetObject("Range", {"A1"}).Put("Value", "2,000");
  sheet.GetObject("Range", {"B2"}).Put("Formula", "=1+2");
  sheet.GetObject("Range", {"A2"}).Put("Value", "'00123");
  const Variant a1 = sheet.GetObject("Range", {"A1"}).Get("Value");
  ASSERT_EQ(a1.kind(), Variant::Kind::Double);
  EXPECT_EQ(a1.AsDouble(), 2000);
  EXPECT_EQ(platform::ToText(sheet.GetObject("Range", {"A1"}).Get("Text")), "2,000");
  EXPECT_EQ(platform::ToText(sheet.GetObject("Range", {"B2"}).Get("Formula")), "=1+2");
  EXPECT_EQ(platform::ToDouble(sheet.GetObject("Range", {"B2"}).Get("Value")), 3);

  // A range of several cells gives its values as rows of columns.
  const Variant block = sheet.GetObject("Range", {"A1:B2"}).Get("Value");
  ASSERT_EQ(block.kind(), Variant::Kind::Array);
  ASSERT_EQ(block.AsArray().size(), 2u);
  ASSERT_EQ(block.AsArray()[1].AsArray().size(), 2u);
  EXPECT_EQ(block.AsArray()[1].AsArray()[0], Variant("00123"));
  EXPECT_EQ(block.AsArray()[1].AsArray()[1], Variant(3.0));

  // For Each over a collection.
  std::vector<Variant> books = app.GetObject("Workbooks").Items();
  ASSERT_EQ(books.size(), 1u);
  EXPECT_EQ(platform::ToText(platform::AsObject(books[0]).Get("Name")), "Book1");

  // The control sees the same cells, and every call that reached the model.
  const uint32_t pid = PidOf(app);
  const ParsedState state = ParseStandInState(StandInState(pid));
  ASSERT_EQ(state.instances.size(), 1u);
  const StandInInstance& instance = state.instances[0];
  EXPECT_EQ(instance.pid, pid);
  EXPECT_TRUE(instance.inRunningObjectTable);
  const StandInWorkbook* shown = instance.Workbook("book1");
  ASSERT_NE(shown, nullptr);
  ASSERT_NE(shown->ActiveSheet(), nullptr);
  const StandInCell* cell = shown->ActiveSheet()->Cell(1, 1);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->kind, "N");
  EXPECT_EQ(cell->value, "2000");
  EXPECT_EQ(cell->numberFormatLocal, "#,##0");
  EXPECT_EQ(cell->text, "2,000");
  const StandInCell* text = shown->ActiveSheet()->Cell(2, 1);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->kind, "S");
  EXPECT_EQ(text->value, "00123");
  bool loggedPut = false;
  for (const StandInCall& call : instance.calls)
    if (call.object == "Range" && call.member == "Value" && call.kind == "put" &&
        call.args == std::vector<std::string>{"S:2,000"})
      loggedPut = true;
  EXPECT_TRUE(loggedPut);
  ASSERT_FALSE(instance.calls.empty());
  EXPECT_EQ(instance.calls[0].object, "Excel.Application");
  EXPECT_EQ(instance.calls[0].member, "CreateObject");
  EXPECT_EQ(instance.calls[1].object, "Application");
  EXPECT_EQ(instance.calls[1].member, "Visible");
}

TEST_F(StandInExcel, FailuresComeAsExcelGivesThem) {
  const Object app = Create();
  app.GetObject("Workbooks").Call("Add");
  const Object a1 = app.GetObject("ActiveSheet").GetObject("Range", {"A1"});
  // Off the sheet: 1004, through DISP_E_EXCEPTION.
  EXPECT_EQ(FailureOf([&] { a1.Call("Offset", {-1, 0}); }), err::kExcelFailure);
  EXPECT_EQ(FailureOf([&] { a1.Get("NoSuchMember"); }), err::kNoSuchMember);

  const uint32_t pid = PidOf(app);
  StandInInjectFault(pid, "value", 91, 2);
  EXPECT_EQ(FailureOf([&] { a1.Get("Value"); }), err::kObjectMissing);
  EXPECT_EQ(FailureOf([&] { a1.Put("Value", 5); }), err::kObjectMissing);
  EXPECT_EQ(FailureOf([&] { a1.Put("Value", 5); }), 0);
  StandInInjectFault(pid, "Paste", static_cast<int32_t>(0x80010108u), 1);
  EXPECT_EQ(FailureOf([&] { app.GetObject("ActiveSheet").Call("Paste"); }), static_cast<int32_t>(0x80010108u));

  // Busy: rejected from Invoke, so the caller's retry gives up at its timeout.
  StandInRejectCallsFor(pid, 60000);
  EXPECT_EQ(FailureOf([&] { a1.Get("Value"); }), err::kCallRejected);
  // The control still answers while Excel is busy.
  EXPECT_FALSE(StandInState(pid).empty());
  StandInRejectCallsFor(pid, 0);
  EXPECT_EQ(platform::ToDouble(a1.Get("Value")), 5);
}

TEST_F(StandInExcel, EveryCreationIsAProcessOfItsOwnAndAttachingFindsOne) {
  const Object first = Create();
  const Object second = Create();
  const uint32_t firstPid = PidOf(first);
  const uint32_t secondPid = PidOf(second);
  EXPECT_NE(firstPid, secondPid);
  EXPECT_NE(firstPid, GetCurrentProcessId());
  std::vector<uint32_t> running = RunningStandInPids();
  std::sort(running.begin(), running.end());
  std::vector<uint32_t> expected{firstPid, secondPid};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(running, expected);

  EXPECT_EQ(ClassOf(static_cast<int64_t>(platform::ToDouble(first.Get("Hwnd")))), L"XLMAIN");
  Object attached = host->GetActiveObject("Excel.Application");
  const uint32_t attachedPid = PidOf(attached);
  EXPECT_TRUE(attachedPid == firstPid || attachedPid == secondPid);
  // The table's entry outlives one client's references: attaching again works.
  attached.Release();
  EXPECT_EQ(PidOf(host->GetActiveObject("Excel.Application")), attachedPid);
  // So does the control's.
  EXPECT_FALSE(StandInState(firstPid).empty());
  EXPECT_FALSE(StandInState(firstPid).empty());
}

TEST_F(StandInExcel, QuitEndsTheProcessAfterTheLastReferenceAndTheTableKeepsItUntilThen) {
  Object app = Create();
  const uint32_t pid = PidOf(app);
  Object book = app.GetObject("Workbooks").GetObject("Add");
  app.Call("Quit");
  EXPECT_TRUE(ParseStandInState(StandInState(pid)).instances.at(0).quitting);
  // Still held, but cut off from its clients: it answers no call.
  EXPECT_EQ(FailureOf([&] { app.Get("Visible"); }), err::kDisconnected);
  // Told to quit, still held, by a workbook of it and by the Application alone: the
  // process runs longer than the moment a quit Excel lingers after its last client.
  WaitUntil([] { return false; }, 2500);
  EXPECT_TRUE(ProcessAlive(pid));
  book.Release();
  WaitUntil([] { return false; }, 2500);
  EXPECT_TRUE(ProcessAlive(pid));
  // The last reference gone, it lingers a moment and the table still gives it: a client
  // attaching now holds an Excel on its way out ...
  app.Release();
  apps.clear();
  Object attached = host->GetActiveObject("Excel.Application");
  EXPECT_EQ(FailureOf([&] { attached.Get("Hwnd"); }), err::kDisconnected);  // told to quit
  EXPECT_TRUE(WaitUntil([&] { return !ProcessAlive(pid); }, 20000));
  // ... whose next call finds the server gone.
  EXPECT_EQ(FailureOf([&] { attached.Get("Visible"); }), err::kServerUnavailable);
  attached.Release();
  EXPECT_EQ(FailureOf([&] { host->GetActiveObject("Excel.Application"); }), err::kCannotCreate);
}

TEST_F(StandInExcel, WorkbooksAreReadFromAndWrittenToTheDesktop) {
  const std::string existing = DesktopPath("standin_existing.xlsx");
  StandInCell given;
  given.row = 3;
  given.column = 2;
  given.kind = "S";
  given.value = "東京";
  ASSERT_TRUE(WriteBytes(existing, StandInWorkbookBytes(51, {given})));

  const Object app = Create();
  const Object book = app.GetObject("Workbooks").GetObject("Open", {existing});
  EXPECT_EQ(platform::ToText(book.Get("Name")), "standin_existing.xlsx");
  EXPECT_EQ(platform::ToText(app.GetObject("ActiveSheet").GetObject("Range", {"B3"}).Get("Value")), "東京");
  // The window is titled by the active workbook, as Excel titles it.
  const auto hwnd = static_cast<int64_t>(platform::ToDouble(app.Get("Hwnd")));
  wchar_t title[256] = {};
  GetWindowTextW(reinterpret_cast<HWND>(static_cast<intptr_t>(hwnd)), title, 256);
  EXPECT_EQ(WideToUtf8(title), "standin_existing.xlsx - Excel");
  app.Put("Visible", true);
  EXPECT_TRUE(IsWindowVisible(reinterpret_cast<HWND>(static_cast<intptr_t>(hwnd))));

  const Object added = app.GetObject("Workbooks").GetObject("Add");
  app.GetObject("ActiveSheet").GetObject("Range", {"A1"}).Put("Value", "\\2,000");
  const std::string saved = DesktopPath("standin_saved.xls");
  DeleteFileW(Utf8ToWide(saved).c_str());
  app.Put("DisplayAlerts", false);
  added.Call("SaveAs", {saved, 56});
  const std::optional<StandInWorkbook> file = ReadStandInWorkbookBytes(ReadBytes(saved));
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->fileFormat, 56);
  ASSERT_FALSE(file->sheets.empty());
  const StandInCell* cell = file->sheets[0].Cell(1, 1);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->value, "2000");
  EXPECT_EQ(cell->numberFormatLocal, "\\#,##0");

  const ParsedState state = ParseStandInState(StandInState(PidOf(app)));
  ASSERT_EQ(state.instances.size(), 1u);
  ASSERT_NE(state.instances[0].Workbook("standin_saved.xls"), nullptr);
  EXPECT_EQ(state.instances[0].Workbook("standin_saved.xls")->fullName, saved);
  EXPECT_TRUE(state.instances[0].Workbook("standin_saved.xls")->active);
  DeleteFileW(Utf8ToWide(existing).c_str());
  DeleteFileW(Utf8ToWide(saved).c_str());
}

TEST_F(StandInExcel, AStartThatFailsGivesServerExecFailureOnce) {
  SetStandInStartFailures(1);
  EXPECT_EQ(FailureOf([&] { Create(); }), err::kServerExecFailure);
  const Object app = Create();
  EXPECT_NE(PidOf(app), 0u);
}

TEST_F(StandInExcel, AQuestionWithAlertsOnIsAMessageBoxOfTheStandIn) {
  const std::string path = DesktopPath("standin_question.xlsx");
  ASSERT_TRUE(WriteBytes(path, StandInWorkbookBytes(51, {})));
  const Object app = Create();
  const uint32_t pid = PidOf(app);
  const Object book = app.GetObject("Workbooks").GetObject("Add");

  // Someone at the screen: finds the box, reads it, and presses No.
  struct Seen {
    std::string caption, text;
    bool busyWhileAsked = false;
  } seen;
  std::thread user([&] {
    HWND box = nullptr;
    WaitUntil(
        [&] {
          const std::vector<HWND> boxes = WindowsOf(pid, L"#32770");
          box = boxes.empty() ? nullptr : boxes[0];
          return box != nullptr && IsWindowVisible(box);
        },
        20000);
    if (box == nullptr) return;
    seen.caption = TextOf(box);
    seen.text = DialogText(box);
    try {
      seen.busyWhileAsked = !StandInState(pid).empty();  // the control still answers
    } catch (const std::exception&) {
    }
    PostMessageW(box, WM_COMMAND, IDNO, 0);
  });
  const int32_t failure = FailureOf([&] { book.Call("SaveAs", {path}); });
  user.join();
  EXPECT_EQ(seen.caption, "Microsoft Excel");
  EXPECT_NE(seen.text.find("standin_question.xlsx"), std::string::npos) << seen.text;
  EXPECT_TRUE(seen.busyWhileAsked);
  // No: the file is not replaced, and SaveAs fails as Excel's does.
  EXPECT_EQ(failure, err::kExcelFailure);
  EXPECT_EQ(ReadBytes(path), StandInWorkbookBytes(51, {}));
  DeleteFileW(Utf8ToWide(path).c_str());
}

TEST_F(StandInExcel, TheControlCanAnswerQuestionsInstead) {
  const std::string path = DesktopPath("standin_reopen.xlsx");
  StandInCell given;
  given.row = 1;
  given.column = 1;
  given.kind = "S";
  given.value = "saved";
  ASSERT_TRUE(WriteBytes(path, StandInWorkbookBytes(51, {given})));
  const Object app = Create();
  const uint32_t pid = PidOf(app);
  app.GetObject("Workbooks").Call("Open", {path});
  app.GetObject("ActiveSheet").GetObject("Range", {"A1"}).Put("Value", "pasted");
  // Opening the changed workbook again asks to reopen it and lose the changes.
  StandInAnswerPrompts(pid, StandInPromptAnswer::No);
  EXPECT_EQ(FailureOf([&] { app.GetObject("Workbooks").Call("Open", {path}); }), err::kExcelFailure);
  EXPECT_EQ(platform::ToText(app.GetObject("ActiveSheet").GetObject("Range", {"A1"}).Get("Value")), "pasted");
  StandInAnswerPrompts(pid, StandInPromptAnswer::Yes);
  app.GetObject("Workbooks").Call("Open", {path});
  EXPECT_EQ(platform::ToText(app.GetObject("ActiveSheet").GetObject("Range", {"A1"}).Get("Value")), "saved");
  EXPECT_TRUE(WindowsOf(pid, L"#32770").empty());
  DeleteFileW(Utf8ToWide(path).c_str());
}

TEST_F(StandInExcel, EachWorkbookHasItsWindowAndBusyBelongsToOneInstance) {
  const Object app = Create();
  const Object other = Create();
  const uint32_t pid = PidOf(app);
  app.GetObject("Workbooks").Call("Add");
  app.GetObject("Workbooks").Call("Add");
  const std::vector<HWND> windows = WindowsOf(pid, L"XLMAIN");
  EXPECT_EQ(windows.size(), 2u);
  const auto active = reinterpret_cast<HWND>(static_cast<intptr_t>(platform::ToDouble(app.Get("Hwnd"))));
  EXPECT_EQ(TextOf(active), "Book2 - Excel");
  std::vector<std::string> titles;
  for (HWND window : windows) titles.push_back(TextOf(window));
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"Book1 - Excel", "Book2 - Excel"}));

  StandInRejectCallsFor(pid, 60000);
  EXPECT_EQ(FailureOf([&] { app.Get("Visible"); }), err::kCallRejected);
  EXPECT_EQ(FailureOf([&] { other.Get("Visible"); }), 0);
  StandInRejectCallsFor(pid, 0);
}

// ---- the state text, without a server ----

TEST(StandInStateText, ReadsEveryKindOfLine) {
  const std::string text =
      "standin\t42\n"
      "instance\t1\t0\t0\t1\t1234\n"
      "window\t1234\t1\tbook.xlsx - Excel\n"
      "workbook\tbook.xlsx\tC:\\\\users\\\\u\\\\Desktop\\\\book.xlsx\t0\t0\t51\t1\n"
      "sheet\tSheet1\t1\t8.38\t2\t1\n"
      "width\t1\t12.5\n"
      "cell\t1\t1\tS\ta\\tb\\nc\t\tG/標準\ta\\tb\\nc\n"
      "cell\t2\t1\tN\t2000\t\t#,##0\t2,000\n"
      "shape\t1\t0\t18.75\t75\t37.5\n"
      "call\tApplication.ActiveSheet\tPaste\tmethod\n"
      "call\tApplication.ActiveCell\tOffset\tget\tL:1\tL:0\n";
  const ParsedState state = ParseStandInState(text);
  ASSERT_EQ(state.instances.size(), 1u);
  const StandInInstance& instance = state.instances[0];
  EXPECT_EQ(instance.pid, 42u);
  EXPECT_TRUE(instance.visible);
  EXPECT_FALSE(instance.displayAlerts);
  EXPECT_TRUE(instance.inRunningObjectTable);
  ASSERT_EQ(instance.windows.size(), 1u);
  EXPECT_EQ(instance.windows[0].title, "book.xlsx - Excel");
  const StandInWorkbook* book = instance.ActiveWorkbook();
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(book->fullName, "C:\\users\\u\\Desktop\\book.xlsx");
  EXPECT_FALSE(book->saved);
  const StandInSheet* sheet = book->ActiveSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->activeRow, 2);
  EXPECT_EQ(sheet->ColumnWidth(1), 12.5);
  EXPECT_EQ(sheet->ColumnWidth(2), 8.38);
  ASSERT_NE(sheet->Cell(1, 1), nullptr);
  EXPECT_EQ(sheet->Cell(1, 1)->value, "a\tb\nc");
  EXPECT_EQ(sheet->Cell(2, 1)->text, "2,000");
  EXPECT_EQ(sheet->Cell(3, 1), nullptr);
  ASSERT_EQ(sheet->shapes.size(), 1u);
  EXPECT_EQ(sheet->shapes[0].top, 18.75);
  ASSERT_EQ(instance.calls.size(), 2u);
  EXPECT_TRUE(instance.calls[0].args.empty());
  EXPECT_EQ(instance.calls[1].args, (std::vector<std::string>{"L:1", "L:0"}));
}

TEST(StandInStateText, RefusesWhatIsNotTheFormat) {
  for (const char* text : {
           "instance\t1\t0\t0\t1\t1\n",              // before its standin line
           "standin\tx\n",                           // a pid that is no number
           "standin\t1\nworkbook\ta\tb\t2\t0\t51\t1\n",  // a flag that is not 0 or 1
           "standin\t1\nsheet\tS\t1\t8\t1\t1\n",     // a sheet outside a workbook
           "standin\t1\ncell\t1\t1\tN\n",            // fields missing
           "standin\t1\nworkbook\ta\tb\t1\t0\t51\t1\nsheet\tS\t1\t8\t1\t1\ncell\t1\t1\tQ\t\t\t\t\n",
           "standin\t1\nsomething\n",
       }) {
    EXPECT_THROW(ParseStandInState(text), std::runtime_error) << text;
  }
}

TEST(StandInStateText, FieldsComeBackAsTheyWent) {
  for (const std::string field : {"", "a", "\\", "\t", "a\\tb", "\r\n", "end\\", "東京\t大阪"}) {
    const std::vector<std::string> fields = SplitLine(EscapeField(field) + "\t" + EscapeField(field));
    EXPECT_EQ(fields, (std::vector<std::string>{field, field})) << field;
  }
}

}  // namespace
}  // namespace torvimo::standin

// platform::Win32 against the user32 and kernel32 that Wine provides.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/windows_platform.h"
#include "platform/windows/win32_subclass.h"
#include "platform/windows/win32_text.h"
#include "win32_test_support.h"

namespace torvimo::platform::windows {
namespace {

using torvimo::testing::HelperEvent;
using torvimo::testing::HelperRole;
using torvimo::testing::StartHelper;
using torvimo::testing::TestProgramPath;
using torvimo::testing::UniqueName;
using torvimo::testing::WaitForExit;

// Not a test of its own: the role another test starts this program in.
TEST(HelperProcess, Run) {
  // Started by COM as a local server, with -Embedding on the command line.
  if (std::wstring(GetCommandLineW()).find(L"Embedding") != std::wstring::npos) {
    torvimo::testing::RunTestServer();
    ExitProcess(0);
  }
  const std::wstring role = HelperRole();
  if (role.empty()) GTEST_SKIP() << "only run as a helper process";
  if (role == L"late-server") {
    torvimo::testing::RunLateServer();
    ExitProcess(0);
  }
  if (role == L"instance") ExitProcess(MakeWin32()->IsAnotherInstanceRunning() ? 3 : 4);
  // The first copy: takes the mutex, says so, and holds it until told to finish.
  if (role == L"instance-hold") {
    const bool another = MakeWin32()->IsAnotherInstanceRunning();
    const std::wstring name = HelperEvent();
    const HANDLE held = OpenEventW(EVENT_MODIFY_STATE, FALSE, (name + L".held").c_str());
    const HANDLE finish = OpenEventW(SYNCHRONIZE, FALSE, (name + L".finish").c_str());
    if (held != nullptr) SetEvent(held);
    if (finish != nullptr) WaitForSingleObject(finish, 60000);
    ExitProcess(another ? 3 : 4);
  }
  if (role == L"wait") {
    const std::wstring name = HelperEvent();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    const bool hidden = (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 &&
                        startup.wShowWindow == SW_HIDE;
    if (hidden) {
      const HANDLE shown = OpenEventW(EVENT_MODIFY_STATE, FALSE, (name + L".hidden").c_str());
      if (shown != nullptr) SetEvent(shown);
    }
    const HANDLE started = OpenEventW(EVENT_MODIFY_STATE, FALSE, (name + L".started").c_str());
    const HANDLE finish = OpenEventW(SYNCHRONIZE, FALSE, (name + L".finish").c_str());
    // Which program file started, for tests that offer more than one.
    const std::wstring path = TestProgramPath();
    const HANDLE which = OpenEventW(EVENT_MODIFY_STATE, FALSE,
                                    (name + L".started." + path.substr(path.find_last_of(L'\\') + 1)).c_str());
    if (which != nullptr) SetEvent(which);
    if (started != nullptr) SetEvent(started);
    if (finish != nullptr) WaitForSingleObject(finish, 60000);
    ExitProcess(0);
  }
  ExitProcess(99);
}

// Top-level test windows of a class of this run's own.
class TestWindows {
 public:
  TestWindows() : className_(UniqueName(L"TorvimoTest")) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &Procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className_.c_str();
    RegisterClassW(&windowClass);
  }
  ~TestWindows() {
    for (HWND window : windows_) DestroyWindow(window);
    UnregisterClassW(className_.c_str(), GetModuleHandleW(nullptr));
  }
  HWND Make(const std::wstring& title, bool visible) {
    HWND window = CreateWindowExW(0, className_.c_str(), title.c_str(),
                                  WS_OVERLAPPEDWINDOW | (visible ? WS_VISIBLE : 0), 10, 10, 200,
                                  100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    windows_.push_back(window);
    return window;
  }
  std::string className() const { return WideToUtf8(className_); }

  static constexpr UINT kAsk = WM_APP + 1;
  static constexpr LRESULT kOwnAnswer = 1111;

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kAsk) return kOwnAnswer;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  std::wstring className_;
  std::vector<HWND> windows_;
};

Hwnd H(HWND window) { return reinterpret_cast<Hwnd>(window); }

// Lets sent and posted messages of this thread arrive.
void PumpMessages() {
  MSG message;
  for (int round = 0; round < 20; ++round) {
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

class Win32OnWine : public ::testing::Test {
 protected:
  std::unique_ptr<Win32> win32 = MakeWin32();
  TestWindows windows;
};

TEST_F(Win32OnWine, FindsTopLevelWindowsByClassAndTitle) {
  const HWND first = windows.Make(L"Book1 - Excel", true);
  const HWND second = windows.Make(L"ブック1 - Excel", false);
  const std::string cls = windows.className();

  // Walking the class: both windows, each once, visible or not.
  std::vector<Hwnd> found;
  for (Hwnd w = win32->FindWindowExA(0, 0, cls, ""); w != 0;
       w = win32->FindWindowExA(0, w, cls, ""))
    found.push_back(w);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_NE(std::find(found.begin(), found.end(), H(first)), found.end());
  EXPECT_NE(std::find(found.begin(), found.end(), H(second)), found.end());
  EXPECT_TRUE(win32->IsWindowVisible(H(first)));
  EXPECT_FALSE(win32->IsWindowVisible(H(second)));

  EXPECT_EQ(win32->FindWindowExA(0, 0, cls, "Book1 - Excel"), H(first));
  EXPECT_EQ(win32->FindWindowExA(0, 0, "", "Book1 - Excel"), H(first));
  EXPECT_EQ(win32->FindWindowExA(0, 0, cls, "no such title"), 0);
  EXPECT_EQ(win32->FindWindowExA(0, 0, "TorvimoNoSuchClass", ""), 0);
  // A Japanese title is found: code page 932 has its characters.
  EXPECT_EQ(win32->FindWindowExA(0, 0, cls, "ブック1 - Excel"), H(second));
}

// The users run Japanese Windows, and so does the harness (ja_JP.UTF-8 under Wine): the
// ...A functions, CF_TEXT and the title test meet code page 932 as they will there.
TEST(WineHarness, RunsInTheJapaneseAnsiCodePage) {
  EXPECT_EQ(GetACP(), 932u);
  EXPECT_EQ(Utf8ToAnsi("売上"), "\x94\x84\x8F\xE3");
}

TEST_F(Win32OnWine, WindowTextComesThroughTheAnsiCodePage) {
  struct Case {
    std::wstring title;
    int32_t maxCount;
    std::string text;
  } cases[] = {
      {L"Book1.xlsx - Excel", 255, "Book1.xlsx - Excel"},
      {L"Book1.xlsx - Excel", 5, "Book"},
      {L"", 255, ""},
      {L"売上.xlsx - Excel", 255, "売上.xlsx - Excel"},
      // The count is in bytes of the code page; a character cut in two is dropped.
      {L"売上.xlsx", 4, "売"},
      {L"ｶﾀｶﾅ 半角.xls", 255, "ｶﾀｶﾅ 半角.xls"},
      // Characters code page 932 lacks read "?".
      {L"Café ☺.xlsx", 255, "Cafe ?.xlsx"},
  };
  for (const Case& c : cases) {
    const HWND window = windows.Make(c.title, false);
    EXPECT_EQ(win32->GetWindowTextA(H(window), c.maxCount), c.text) << c.text;
  }
  EXPECT_EQ(win32->GetWindowTextA(H(windows.Make(L"x", false)), 0), "");
}

// The workbook preparation's title test: the book's name as Excel gives it (Unicode)
// found in its window's title as GetWindowTextA gives it.
TEST_F(Win32OnWine, TitleTestFindsAJapaneseWorkbookName) {
  const HWND excel = windows.Make(L"売上一覧（２０２４年）.xlsx - Excel", true);
  const std::string title = win32->GetWindowTextA(H(excel), 255);
  EXPECT_NE(title.find("売上一覧（２０２４年）.xlsx"), std::string::npos) << title;
  EXPECT_EQ(title.find("売上一覧（２０２５年）.xlsx"), std::string::npos) << title;
}

TEST_F(Win32OnWine, WindowThreadAndProcess) {
  const HWND window = windows.Make(L"owner", false);
  uint32_t process = 0;
  EXPECT_EQ(win32->GetWindowThreadProcessId(H(window), process), GetCurrentThreadId());
  EXPECT_EQ(process, GetCurrentProcessId());
}

TEST_F(Win32OnWine, PlacesAndStacksWindows) {
  const HWND window = windows.Make(L"place", true);
  ASSERT_TRUE(win32->MoveWindow(H(window), -120, 340, 268, 123, true));
  Rect rect;
  ASSERT_TRUE(win32->GetWindowRect(H(window), rect));
  EXPECT_EQ(rect.left, -120);
  EXPECT_EQ(rect.top, 340);
  EXPECT_EQ(rect.right - rect.left, 268);
  EXPECT_EQ(rect.bottom - rect.top, 123);

  const uint32_t keep = SWP_NOMOVE | SWP_NOSIZE;
  ASSERT_TRUE(win32->SetWindowPos(H(window), H(HWND_TOPMOST), 0, 0, 0, 0, keep));
  EXPECT_NE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  ASSERT_TRUE(win32->SetWindowPos(H(window), H(HWND_NOTOPMOST), 0, 0, 0, 0, keep));
  EXPECT_EQ(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  ASSERT_TRUE(win32->GetWindowRect(H(window), rect));
  EXPECT_EQ(rect.left, -120);

  Rect untouched{1, 2, 3, 4};
  EXPECT_FALSE(win32->GetWindowRect(0, untouched));
}

TEST_F(Win32OnWine, MessagesAreSentAndPosted) {
  const HWND window = windows.Make(L"messages", false);
  EXPECT_EQ(win32->SendMessageA(H(window), TestWindows::kAsk, 0, 0), TestWindows::kOwnAnswer);
  ASSERT_TRUE(win32->PostMessageA(H(window), WM_APP + 7, 42, 43));
  MSG message;
  ASSERT_TRUE(PeekMessageW(&message, window, WM_APP + 7, WM_APP + 7, PM_REMOVE));
  EXPECT_EQ(message.wParam, 42u);
  EXPECT_EQ(message.lParam, 43);
  EXPECT_FALSE(win32->PostMessageA(H(reinterpret_cast<HWND>(0x7654)), WM_APP, 0, 0));
}

// The subclassing procedure of the next test and what it saw.
struct Subclass {
  static inline std::intptr_t previous = 0;
  static inline Win32* win32 = nullptr;
  static inline int asks = 0;
  static LResult Procedure(Hwnd hwnd, uint32_t msg, WParam wParam, LParam lParam) {
    if (msg == TestWindows::kAsk) ++asks;
    if (msg == TestWindows::kAsk && wParam == 1) return 2222;
    return win32->CallWindowProcA(previous, hwnd, msg, wParam, lParam);
  }
};

TEST_F(Win32OnWine, SubclassingReplacesAndRestoresTheWindowProcedure) {
  const HWND window = windows.Make(L"subclassed", false);
  const WndProc procedure = &Subclass::Procedure;
  Subclass::win32 = win32.get();
  Subclass::asks = 0;
  Subclass::previous = win32->SetWindowLongA(H(window), GWLP_WNDPROC,
                                             reinterpret_cast<std::intptr_t>(procedure));
  ASSERT_NE(Subclass::previous, 0);

  EXPECT_EQ(SendMessageW(window, TestWindows::kAsk, 1, 0), 2222);
  // Passed on to the window's own procedure.
  EXPECT_EQ(SendMessageW(window, TestWindows::kAsk, 0, 0), TestWindows::kOwnAnswer);
  // Text messages keep characters that the ANSI code page lacks.
  const std::wstring title = L"読み上げ ☺ Ω é";
  SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(title.c_str()));
  wchar_t back[64] = {};
  GetWindowTextW(window, back, 64);
  EXPECT_EQ(std::wstring(back), title);
  EXPECT_EQ(Subclass::asks, 2);

  const std::intptr_t replaced =
      win32->SetWindowLongA(H(window), GWLP_WNDPROC, Subclass::previous);
  EXPECT_EQ(replaced, reinterpret_cast<std::intptr_t>(procedure));
  EXPECT_EQ(SendMessageW(window, TestWindows::kAsk, 1, 0), TestWindows::kOwnAnswer);
  EXPECT_EQ(Subclass::asks, 2);
}

// A procedure of the program's that fails inside a message.
struct Throwing {
  static inline std::intptr_t previous = 0;
  static inline Win32* win32 = nullptr;
  static inline int calls = 0;
  static LResult Procedure(Hwnd hwnd, uint32_t msg, WParam wParam, LParam lParam) {
    if (msg == TestWindows::kAsk) {
      ++calls;
      if (wParam == 1) throw AutomationError(91);
      if (wParam == 2) throw std::bad_alloc();
      return 3333;
    }
    return win32->CallWindowProcA(previous, hwnd, msg, wParam, lParam);
  }
};

// An exception escaping a window procedure would cross Windows' frames (the end of the
// process on x64 Windows): the procedure goes in through a trampoline that stops it.
TEST_F(Win32OnWine, AnExceptionInAnInstalledProcedureDoesNotCrossWindows) {
  const HWND window = windows.Make(L"throwing", false);
  Throwing::win32 = win32.get();
  Throwing::calls = 0;
  const WndProc procedure = &Throwing::Procedure;
  Throwing::previous = win32->SetWindowLongA(H(window), GWLP_WNDPROC,
                                             reinterpret_cast<std::intptr_t>(procedure));
  ASSERT_NE(Throwing::previous, 0);
  bool escaped = false;
  try {
    EXPECT_EQ(SendMessageW(window, TestWindows::kAsk, 1, 0), 0);
    EXPECT_EQ(SendMessageW(window, TestWindows::kAsk, 2, 0), 0);
  } catch (...) {
    escaped = true;
  }
  EXPECT_FALSE(escaped);
  // The window goes on working through the program's procedure, then without it.
  EXPECT_EQ(SendMessageW(window, TestWindows::kAsk, 0, 0), 3333);
  EXPECT_EQ(Throwing::calls, 3);
  EXPECT_EQ(win32->SetWindowLongA(H(window), GWLP_WNDPROC, Throwing::previous),
            reinterpret_cast<std::intptr_t>(procedure));
  EXPECT_EQ(SendMessageW(window, TestWindows::kAsk, 1, 0), TestWindows::kOwnAnswer);
  EXPECT_EQ(Throwing::calls, 3);

  // A window destroyed with the procedure still in: its handle names nothing afterwards,
  // for the trampoline too.
  const HWND gone = windows.Make(L"destroyed", false);
  ASSERT_NE(win32->SetWindowLongA(H(gone), GWLP_WNDPROC,
                                  reinterpret_cast<std::intptr_t>(procedure)), 0);
  DestroyWindow(gone);
  EXPECT_EQ(win32->SetWindowLongA(H(gone), GWLP_WNDPROC,
                                  reinterpret_cast<std::intptr_t>(procedure)), 0);
}

// A second procedure of the program's over the first, then both taken off in turn.
TEST_F(Win32OnWine, ProceduresInstalledOverEachOtherComeOffInTurn) {
  const HWND window = windows.Make(L"twice", false);
  Subclass::win32 = Throwing::win32 = win32.get();
  Subclass::asks = Throwing::calls = 0;
  const auto first = reinterpret_cast<std::intptr_t>(&Subclass::Procedure);
  const auto second = reinterpret_cast<std::intptr_t>(&Throwing::Procedure);
  Subclass::previous = win32->SetWindowLongA(H(window), GWLP_WNDPROC, first);
  Throwing::previous = win32->SetWindowLongA(H(window), GWLP_WNDPROC, second);
  EXPECT_EQ(Throwing::previous, first);
  EXPECT_EQ(SendMessageW(window, TestWindows::kAsk, 0, 0), 3333);
  EXPECT_EQ(SendMessageW(window, TestWindows::kAsk, 1, 0), 0);  // thrown in the second
  EXPECT_EQ(win32->SetWindowLongA(H(window), GWLP_WNDPROC, Throwing::previous), second);
  EXPECT_EQ(SendMessageW(window, TestWindows::kAsk, 1, 0), 2222);
  EXPECT_EQ(win32->SetWindowLongA(H(window), GWLP_WNDPROC, Subclass::previous), first);
  EXPECT_EQ(SendMessageW(window, TestWindows::kAsk, 1, 0), TestWindows::kOwnAnswer);
  EXPECT_EQ(Throwing::calls, 2);
  EXPECT_EQ(Subclass::asks, 1);
}

void CopyText(HWND owner, const std::wstring& text) {
  ASSERT_TRUE(OpenClipboard(owner));
  EmptyClipboard();
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  memcpy(GlobalLock(memory), text.c_str(), bytes);
  GlobalUnlock(memory);
  SetClipboardData(CF_UNICODETEXT, memory);
  CloseClipboard();
}

TEST_F(Win32OnWine, ClipboardSequenceNumberMovesWithEveryCopy) {
  const HWND owner = windows.Make(L"owner", false);
  const uint32_t before = win32->GetClipboardSequenceNumber();
  CopyText(owner, L"一つ目");
  const uint32_t once = win32->GetClipboardSequenceNumber();
  EXPECT_NE(once, before);
  EXPECT_EQ(win32->GetClipboardSequenceNumber(), once);
  CopyText(owner, L"二つ目");
  EXPECT_NE(win32->GetClipboardSequenceNumber(), once);
}

// Clipboard-viewer messages that reached the viewer windows of the next test.
struct ViewerLog {
  static inline std::vector<std::pair<HWND, UINT>> seen;
  static inline std::vector<std::pair<WPARAM, LPARAM>> chainChanges;
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DRAWCLIPBOARD || message == WM_CHANGECBCHAIN) {
      seen.emplace_back(window, message);
      if (message == WM_CHANGECBCHAIN) chainChanges.emplace_back(wParam, lParam);
      return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }
  static int Count(HWND window, UINT message) {
    int n = 0;
    for (const auto& [w, m] : seen) n += (w == window && m == message) ? 1 : 0;
    return n;
  }
};

TEST_F(Win32OnWine, ClipboardViewerChainNotifiesAndPassesChanges) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &ViewerLog::Procedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  const std::wstring name = UniqueName(L"TorvimoViewer");
  windowClass.lpszClassName = name.c_str();
  RegisterClassW(&windowClass);
  const HWND first = CreateWindowExW(0, name.c_str(), L"first", WS_OVERLAPPED, 0, 0, 50, 50,
                                     nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  const HWND second = CreateWindowExW(0, name.c_str(), L"second", WS_OVERLAPPED, 0, 0, 50, 50,
                                      nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ViewerLog::seen.clear();
  ViewerLog::chainChanges.clear();

  const Hwnd firstNext = win32->SetClipboardViewer(H(first));
  const Hwnd secondNext = win32->SetClipboardViewer(H(second));
  // The later viewer stands before the earlier one in the chain.
  EXPECT_EQ(secondNext, H(first));
  EXPECT_NE(firstNext, H(second));
  PumpMessages();
  EXPECT_GE(ViewerLog::Count(second, WM_DRAWCLIPBOARD), 1);

  ViewerLog::seen.clear();
  CopyText(first, L"見ている");
  PumpMessages();
  EXPECT_GE(ViewerLog::Count(second, WM_DRAWCLIPBOARD), 1);

  // The first viewer leaves: the one before it hears of it with both handles.
  EXPECT_TRUE(win32->ChangeClipboardChain(H(first), firstNext) || firstNext == 0);
  PumpMessages();
  ASSERT_EQ(ViewerLog::chainChanges.size(), 1u);
  EXPECT_EQ(ViewerLog::chainChanges[0].first, reinterpret_cast<WPARAM>(first));
  EXPECT_EQ(ViewerLog::chainChanges[0].second, static_cast<LPARAM>(firstNext));
  win32->ChangeClipboardChain(H(second), 0);
  DestroyWindow(first);
  DestroyWindow(second);
  UnregisterClassW(name.c_str(), GetModuleHandleW(nullptr));
}

// A window on a thread of its own that stops taking messages when told: another
// program's clipboard viewer that hangs.
class WindowOnOtherThread {
 public:
  WindowOnOtherThread() {
    thread_ = std::thread([this] {
      window_ = CreateWindowExW(0, L"STATIC", L"other", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
      SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Procedure));
      SetEvent(ready_);
      MSG msg;
      while (WaitForSingleObject(stop_, 0) != WAIT_OBJECT_0) {
        if (WaitForSingleObject(hang_, 0) == WAIT_OBJECT_0) {
          WaitForSingleObject(stop_, 60000);
          break;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      }
      DestroyWindow(window_);
    });
    WaitForSingleObject(ready_, 10000);
  }
  ~WindowOnOtherThread() {
    SetEvent(stop_);
    thread_.join();
    CloseHandle(ready_);
    CloseHandle(hang_);
    CloseHandle(stop_);
  }
  HWND window() const { return window_; }
  void Hang() {
    SetEvent(hang_);
    Sleep(100);
  }
  static inline std::atomic<int> drawn{0};

 private:
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_DRAWCLIPBOARD) {
      ++drawn;
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  HANDLE ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE hang_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HWND window_ = nullptr;
  std::thread thread_;
};

// The chain's messages to the next viewer: handled before the call returns while it
// answers; when it does not, the call gives up after the timeout, every time.
TEST_F(Win32OnWine, ChainMessagesToAViewerThatDoesNotAnswerGiveUpAfterTheirTimeout) {
  WindowOnOtherThread next;
  ASSERT_NE(next.window(), nullptr);
  WindowOnOtherThread::drawn = 0;
  win32->SendMessageA(H(next.window()), WM_DRAWCLIPBOARD, 0, 0);
  EXPECT_EQ(WindowOnOtherThread::drawn, 1) << "handled before the call returned";

  next.Hang();
  for (const UINT msg : {WM_DRAWCLIPBOARD, WM_CHANGECBCHAIN, WM_DRAWCLIPBOARD}) {
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(win32->SendMessageA(H(next.window()), msg, 0, 0), 0);
    EXPECT_LT(GetTickCount64() - start, kChainMessageTimeoutMs + 1500u) << msg;
  }
  EXPECT_EQ(WindowOnOtherThread::drawn, 1);
}

using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);

TEST_F(Win32OnWine, VersionWithoutAManifestStopsAtWindows8) {
  OSVERSIONINFOW real{};
  real.dwOSVersionInfoSize = sizeof real;
  const auto rtlGetVersion = reinterpret_cast<RtlGetVersionFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  ASSERT_NE(rtlGetVersion, nullptr);
  rtlGetVersion(&real);

  OsVersionInfo info;
  info.dwOSVersionInfoSize = 148;
  ASSERT_TRUE(win32->GetVersionExA(info));
  EXPECT_EQ(info.dwPlatformId, 2u);
  if (real.dwBuildNumber >= 9200) {
    EXPECT_EQ(info.dwMajorVersion, 6u);
    EXPECT_EQ(info.dwMinorVersion, 2u);
    EXPECT_EQ(info.dwBuildNumber, 9200u);
  } else {
    EXPECT_EQ(info.dwBuildNumber, real.dwBuildNumber);
  }
  OsVersionInfo wrongSize;
  wrongSize.dwOSVersionInfoSize = 12;
  EXPECT_FALSE(win32->GetVersionExA(wrongSize));
}

TEST_F(Win32OnWine, HalfWidthForms) {
  struct Case {
    const char* text;
    const char* half;
  } cases[] = {
      {"１２３", "123"},
      {"ＡＢＣ－ａｂｃ", "ABC-abc"},
      {"book1.xlsx", "book1.xlsx"},
      {"カタカナ", "ｶﾀｶﾅ"},
      {"ガ", "ｶﾞ"},
      {"漢字　と", "漢字 と"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(win32->ToHalfWidth(c.text), c.half) << c.text;
}

TEST_F(Win32OnWine, ProgramFolderIsTheFolderOfTheProgram) {
  const std::string folder = win32->ProgramFolder();
  const std::string program = WideToUtf8(TestProgramPath());
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.back(), '\\');
  EXPECT_EQ(program.substr(0, folder.size() + 1), folder + "\\");
  EXPECT_EQ(program.find('\\', folder.size() + 1), std::string::npos);
}

TEST_F(Win32OnWine, OneCopyPerProgramFile) {
  EXPECT_FALSE(win32->IsAnotherInstanceRunning());
  // Asked again, the same process stays the first copy.
  EXPECT_FALSE(MakeWin32()->IsAnotherInstanceRunning());

  const HANDLE same = StartHelper(TestProgramPath(), L"instance", L"");
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(WaitForExit(same, 30000), 3) << "a second copy of the same file sees the first";
  CloseHandle(same);

  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring copy = std::wstring(temp) + UniqueName(L"torvimo_other_") + L".exe";
  ASSERT_TRUE(CopyFileW(TestProgramPath().c_str(), copy.c_str(), FALSE));
  const HANDLE other = StartHelper(copy, L"instance", L"");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(WaitForExit(other, 30000), 4) << "a copy of another file runs on its own";
  CloseHandle(other);
  DeleteFileW(copy.c_str());
}

TEST_F(Win32OnWine, StartsAProcessHidden) {
  const std::wstring event = UniqueName(L"torvimo-hidden-");
  const HANDLE started = CreateEventW(nullptr, TRUE, FALSE, (event + L".started").c_str());
  const HANDLE hidden = CreateEventW(nullptr, TRUE, FALSE, (event + L".hidden").c_str());
  const HANDLE finish = CreateEventW(nullptr, TRUE, TRUE, (event + L".finish").c_str());
  SetEnvironmentVariableW(L"TORVIMO_TEST_ROLE", L"wait");
  SetEnvironmentVariableW(L"TORVIMO_TEST_EVENT", event.c_str());
  // Built piece by piece: GCC 12 warns wrongly about "\"" + std::string.
  std::string line(1, '"');
  line += WideToUtf8(TestProgramPath());
  line += "\" --gtest_filter=HelperProcess.*";
  win32->StartProcessHidden(line);
  SetEnvironmentVariableW(L"TORVIMO_TEST_ROLE", nullptr);
  SetEnvironmentVariableW(L"TORVIMO_TEST_EVENT", nullptr);
  EXPECT_EQ(WaitForSingleObject(started, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(hidden, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(started);
  CloseHandle(hidden);
  CloseHandle(finish);
}

TEST_F(Win32OnWine, StartingAMissingProgramFailsWith53) {
  for (const char* line : {"torvimo-no-such-program.exe /embedded",
                           "C:\\no\\such\\folder\\EXCEL.EXE /embedded", ""}) {
    try {
      win32->StartProcessHidden(line);
      ADD_FAILURE() << "started: " << line;
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.number(), err::kFileNotFound) << line;
    }
  }
}

}  // namespace
}  // namespace torvimo::platform::windows

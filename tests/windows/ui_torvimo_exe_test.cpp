// The real torvimo.exe, started in a folder of its own and looked at from outside, the
// way another program sees its windows.
#include "platform/windows/ui.h"
#include "platform/windows/win32_subclass.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

struct Child {
  HWND hwnd;
  std::wstring class_name;
  std::wstring text;
  RECT rect;  // in the parent's client pixels
};

// WM_GETTEXT, not GetWindowTextW: for another process's window that gives only the
// text the window was created with, and an edit control's text changes after that.
std::wstring TextOf(HWND hwnd) {
  wchar_t buffer[512] = {};
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(hwnd, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG,
                      5000, &copied);
  return std::wstring(buffer, copied);
}

std::wstring ClassOf(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return name;
}

std::vector<Child> ChildrenOf(HWND parent) {
  struct Walk {
    HWND parent;
    std::vector<Child> found;
  } walk{parent, {}};
  EnumChildWindows(
      parent,
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto& w = *reinterpret_cast<Walk*>(data);
        if (GetParent(hwnd) != w.parent) return TRUE;
        RECT r;
        GetWindowRect(hwnd, &r);
        MapWindowPoints(nullptr, w.parent, reinterpret_cast<POINT*>(&r), 2);
        w.found.push_back(Child{hwnd, ClassOf(hwnd), TextOf(hwnd), r});
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&walk));
  return walk.found;
}

std::vector<HWND> TopLevelWindowsOf(DWORD process) {
  struct Walk {
    DWORD process;
    std::vector<HWND> found;
  } walk{process, {}};
  EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto& w = *reinterpret_cast<Walk*>(data);
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        if (pid == w.process && ClassOf(hwnd) == L"TorvimoForm") w.found.push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&walk));
  return walk.found;
}

// The Linux path CMake gives, as Wine's Z: drive shows it.
std::wstring WindowsPath(const char* unix_path) {
  std::wstring path = L"Z:";
  for (const char* p = unix_path; *p; ++p) path += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
  return path;
}

// torvimo.exe copied into a new folder, started, and ended again when the test ends.
class RunningTorvimo : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder_ = std::wstring(temp) + L"torvimo-exe-test-" + std::to_wstring(GetCurrentProcessId()) +
              L"-" + std::to_wstring(GetTickCount64());
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    exe_ = folder_ + L"\\torvimo.exe";
    ASSERT_TRUE(CopyFileW(WindowsPath(TORVIMO_EXE).c_str(), exe_.c_str(), FALSE));
  }

  void TearDown() override {
    if (process_.hProcess) {
      if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_.hProcess, 1);
        WaitForSingleObject(process_.hProcess, 5000);
      }
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    DeleteFileW(settings().c_str());
    DeleteFileW(exe_.c_str());
    RemoveDirectoryW(folder_.c_str());
  }

  std::wstring settings() const { return folder_ + L"\\Torvimo.dat"; }

  void WriteSettings(const std::string& bytes) {
    HANDLE f = CreateFileW(settings().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(f);
  }

  std::string ReadSettings() {
    HANDLE f = CreateFileW(settings().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return "(none)";
    char buffer[256];
    DWORD read = 0;
    ReadFile(f, buffer, sizeof buffer, &read, nullptr);
    CloseHandle(f);
    return std::string(buffer, read);
  }

  // Starts the program and waits for its main window to show.
  HWND Start() {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    std::wstring command = L"\"" + exe_ + L"\"";
    if (!CreateProcessW(exe_.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder_.c_str(), &si, &process_))
      return nullptr;
    for (int i = 0; i < 300; ++i) {
      for (HWND w : TopLevelWindowsOf(process_.dwProcessId))
        if (TextOf(w) == L"Torvimo" && IsWindowVisible(w)) {
          Sleep(300);  // let its start-up finish
          return w;
        }
      if (WaitForSingleObject(process_.hProcess, 100) == WAIT_OBJECT_0) return nullptr;
    }
    return nullptr;
  }

  // Closes the main window with its close box; returns the exit code.
  DWORD Close(HWND main) {
    PostMessageW(main, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process_.hProcess, 20000) != WAIT_OBJECT_0) return 999;
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

  // Ends the user's session while the program runs; returns the exit code.
  DWORD EndSession(HWND main) {
    PostMessageW(main, WM_ENDSESSION, TRUE, 0);
    if (WaitForSingleObject(process_.hProcess, 20000) != WAIT_OBJECT_0) return 999;
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

  // The exit code once the program has ended within `milliseconds`; 999 if it has not.
  DWORD ExitWithin(DWORD milliseconds) {
    if (WaitForSingleObject(process_.hProcess, milliseconds) != WAIT_OBJECT_0) return 999;
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

  std::wstring folder_;
  std::wstring exe_;
  PROCESS_INFORMATION process_{};
};

// The main window's controls: class, caption (null: not compared) and place in twips.
struct Expected {
  const char* name;
  const wchar_t* class_name;
  const wchar_t* text;
  int left, top, width, height;
};

const Expected kMainWindow[] = {
    {"Text1", L"Edit", L"1", 80, 80, 220, 280},
    {"列", L"Static", L"列", 320, 180, 170, 140},
    {"Label1", L"Static", L"ファイル名", 700, 185, 735, 135},
    {"Text3", L"Edit", L"", 1480, 70, 1455, 285},
    {"Check4", L"Button", L"", 3000, 80, 150, 180},
    {"Command10", L"Button", L"使い方", 3240, 120, 615, 255},
    {"Text2", L"Edit", nullptr, 50, 400, 3855, 520},
    {"Command1", L"Button", L"", 40, 1000, 750, 270},
    {"Check3", L"Button", L"読上", 840, 960, 705, 390},
    {"Command2", L"Button", L"", 1560, 1040, 200, 200},
    {"Command5", L"Button", L"    ファイル名  開く", 1800, 960, 1100, 400},
    {"Check2", L"Button", L"整数", 3000, 1000, 945, 300},
    {"Command8", L"Button", L"1.ファイル名を入力\r\n2.開始ボタン\x3000\x3000\x3000\x3000", 0, 1440, 1455, 495},
    {"Command3", L"Button", L"ゾンビ発生", 1560, 1440, 975, 495},
    {"Command4", L"Button", L"ﾌﾟﾛｾｽ", 3000, 1440, 855, 495},
    {"Text4", L"Edit", L"0", 2640, 1560, 255, 270},
    {"Label2", L"Static", L"ハンドル", 240, 2040, 735, 190},
    {"Text6", L"Edit", L"0", 960, 2040, 975, 270},
    {"Label3", L"Static", L"PID", 2160, 2040, 280, 150},
    {"Text5", L"Edit", L"0", 2520, 2040, 855, 270},
};

const Child* FindAt(const std::vector<Child>& children, const Expected& e) {
  for (const Child& c : children)
    if (c.rect.left == e.left / 15 && c.rect.top == e.top / 15 &&
        c.rect.right - c.rect.left == e.width / 15 && c.rect.bottom - c.rect.top == e.height / 15 &&
        _wcsicmp(c.class_name.c_str(), e.class_name) == 0)
      return &c;
  return nullptr;
}

TEST_F(RunningTorvimo, MainWindowShowsEveryControlAtItsPlaceAndClosesWithItsSettings) {
  HWND main = Start();
  ASSERT_NE(main, nullptr) << "no visible window titled Torvimo";

  RECT client;
  GetClientRect(main, &client);
  EXPECT_EQ(client.right, 3915 / 15);
  EXPECT_EQ(client.bottom, 1410 / 15);
  // The layout places the client area's corner at 12465, 3495 twips; the frame and the
  // title bar lie above and left of it, as Wine draws them.
  POINT corner{0, 0};
  ClientToScreen(main, &corner);
  EXPECT_EQ(corner.x, 12465 / 15);
  EXPECT_EQ(corner.y, 3495 / 15);
  RECT outer;
  GetWindowRect(main, &outer);
  EXPECT_LT(outer.left, corner.x);
  EXPECT_LT(outer.top, corner.y);
  const LONG_PTR style = GetWindowLongPtrW(main, GWL_STYLE);
  EXPECT_TRUE((style & WS_CAPTION) && (style & WS_SYSMENU));
  EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
  // No settings file: the topmost box is ticked and applied. (Wine sets the style of a
  // shown window a moment after SetWindowPos.)
  bool topmost = false;
  for (int i = 0; i < 30 && !topmost; ++i, Sleep(100))
    topmost = (GetWindowLongPtrW(main, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  EXPECT_TRUE(topmost);

  const std::vector<Child> children = ChildrenOf(main);
  EXPECT_EQ(children.size(), std::size(kMainWindow));
  for (const Expected& e : kMainWindow) {
    const Child* c = FindAt(children, e);
    if (c == nullptr) {
      ADD_FAILURE() << e.name << ": no control of its kind at its place";
      continue;
    }
    if (e.text) {
      EXPECT_EQ(c->text, e.text) << e.name;
    }
  }
  // The help and read-aloud windows exist already, hidden.
  bool read_aloud_hidden = false;
  for (HWND w : TopLevelWindowsOf(process_.dwProcessId))
    if (TextOf(w) == L"クリックボードの読み上げ") read_aloud_hidden = !IsWindowVisible(w);
  EXPECT_TRUE(read_aloud_hidden);

  // The settings keep the outer corner.
  EXPECT_EQ(Close(main), 0u);
  EXPECT_EQ(ReadSettings(), std::to_string(outer.left) + "," + std::to_string(outer.top) + ",1,1,1\r\n");
}

TEST_F(RunningTorvimo, StartsWhereItsSettingsFileSays) {
  WriteSettings("100,50,3,2,0\r\n");
  HWND main = Start();
  ASSERT_NE(main, nullptr) << "no visible window titled Torvimo";
  RECT outer;
  GetWindowRect(main, &outer);
  EXPECT_EQ(outer.left, 100);
  EXPECT_EQ(outer.top, 50);
  EXPECT_EQ(outer.right - outer.left, 268);
  EXPECT_EQ(outer.bottom - outer.top, 123);
  EXPECT_FALSE(GetWindowLongPtrW(main, GWL_EXSTYLE) & WS_EX_TOPMOST);
  const std::vector<Child> children = ChildrenOf(main);
  const Child* count = FindAt(children, kMainWindow[0]);
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->text, L"3");
  const Child* mode = FindAt(children, kMainWindow[11]);
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->text, L"数値");
  EXPECT_EQ(Close(main), 0u);
  EXPECT_EQ(ReadSettings(), "100,50,3,2,0\r\n");
}

TEST_F(RunningTorvimo, EndingTheSessionClosesTheMainWindowWithItsSettings) {
  WriteSettings("100,50,3,2,0\r\n");
  HWND main = Start();
  ASSERT_NE(main, nullptr) << "no visible window titled Torvimo";
  MoveWindow(main, 120, 60, 268, 123, TRUE);
  EXPECT_EQ(EndSession(main), 0u);
  EXPECT_EQ(ReadSettings(), "120,60,3,2,0\r\n");
}

// A click from outside, as the mouse gives it: press and release over the control.
void ClickOn(HWND control) {
  SendMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  SendMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
}

template <class Done>
bool WaitFor(Done done) {
  for (int i = 0; i < 50; ++i, Sleep(100))
    if (done()) return true;
  return false;
}

TEST_F(RunningTorvimo, HelpButtonOpensTheHelpWindowBesideTheMainWindowAndClosesIt) {
  HWND main = Start();
  ASSERT_NE(main, nullptr) << "no visible window titled Torvimo";
  const std::vector<Child> children = ChildrenOf(main);
  const Child* help = FindAt(children, kMainWindow[5]);
  const Child* status = FindAt(children, kMainWindow[6]);
  ASSERT_TRUE(help && status);
  auto help_window = [&]() -> HWND {
    for (HWND w : TopLevelWindowsOf(process_.dwProcessId))
      if (w != main && TextOf(w).empty() && IsWindowVisible(w)) return w;
    return nullptr;
  };

  ClickOn(help->hwnd);
  ASSERT_TRUE(WaitFor([&] { return help_window() != nullptr; }));
  RECT outer, beside;
  GetWindowRect(main, &outer);
  GetWindowRect(help_window(), &beside);
  EXPECT_EQ(beside.left, outer.left + 270);
  EXPECT_EQ(beside.top, outer.top);
  EXPECT_EQ(beside.right - beside.left, 537);
  EXPECT_EQ(beside.bottom - beside.top, 826);
  EXPECT_EQ(TextOf(status->hwnd), L"【 使い方 】 → [参考例] [各機能の説明] [注意点]");

  ClickOn(help->hwnd);
  EXPECT_TRUE(WaitFor([&] { return help_window() == nullptr; }));
  EXPECT_EQ(TextOf(status->hwnd), L"小数点以下(四捨五入)カンマなしで貼り付けます。");
  EXPECT_EQ(Close(main), 0u);
}

TEST_F(RunningTorvimo, CountBoxTakesOnlyDigitsOneToNineAndPastesTurnHalfWidth) {
  HWND main = Start();
  ASSERT_NE(main, nullptr) << "no visible window titled Torvimo";
  const std::vector<Child> children = ChildrenOf(main);
  const Child* count = FindAt(children, kMainWindow[0]);
  ASSERT_NE(count, nullptr);
  ClickOn(count->hwnd);  // selects the whole count
  for (wchar_t c : std::wstring(L"0a\x3042" L"3\b")) SendMessageW(count->hwnd, WM_CHAR, c, 1);
  EXPECT_EQ(TextOf(count->hwnd), L"3");

  // Full-width digits pasted from the box's menu become half-width.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  const wchar_t digits[] = L"\xFF11\xFF12";
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, sizeof digits);
  memcpy(GlobalLock(memory), digits, sizeof digits);
  GlobalUnlock(memory);
  SetClipboardData(CF_UNICODETEXT, memory);
  CloseClipboard();
  SendMessageW(count->hwnd, EM_SETSEL, 0, -1);
  SendMessageW(count->hwnd, WM_PASTE, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return TextOf(count->hwnd) == L"12"; }));

  // A press that moves a little before its release still leaves the whole count
  // selected, so that the next digit replaces it.
  SendMessageW(count->hwnd, EM_SETSEL, 1, 1);
  SendMessageW(count->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  SendMessageW(count->hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(4, 3));
  SendMessageW(count->hwnd, WM_LBUTTONUP, 0, MAKELPARAM(4, 3));
  const LRESULT selection = SendMessageW(count->hwnd, EM_GETSEL, 0, 0);
  EXPECT_EQ(LOWORD(selection), 0u);
  EXPECT_EQ(HIWORD(selection), 2u);
  SendMessageW(count->hwnd, WM_CHAR, L'7', 1);
  EXPECT_EQ(TextOf(count->hwnd), L"7");
  RECT outer;
  GetWindowRect(main, &outer);
  EXPECT_EQ(Close(main), 0u);
  EXPECT_EQ(ReadSettings(), std::to_string(outer.left) + "," + std::to_string(outer.top) + ",7,1,1\r\n");
}

// A WM_QUIT from outside (posted to the window or to its thread) closes the main window
// with its unload, as the session's end does: the settings are written.
TEST_F(RunningTorvimo, APostedQuitClosesTheMainWindowWithItsSettings) {
  for (const bool toThread : {false, true}) {
    SCOPED_TRACE(toThread ? "posted to the thread" : "posted to the window");
    DeleteFileW(settings().c_str());
    HWND main = Start();
    ASSERT_NE(main, nullptr) << "no visible window titled Torvimo";
    MoveWindow(main, 140, 70, 268, 123, TRUE);
    if (toThread) {
      PostThreadMessageW(GetWindowThreadProcessId(main, nullptr), WM_QUIT, 0, 0);
    } else {
      PostMessageW(main, WM_QUIT, 0, 0);
    }
    EXPECT_EQ(ExitWithin(20000), 0u);
    EXPECT_EQ(ReadSettings(), "140,70,1,1,1\r\n");
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
    process_ = {};
  }
}

// A clipboard viewer of the test's own, on a thread of its own: in the chain before
// torvimo.exe starts, so that it is the program's next viewer; it answers while it
// pumps and stops answering when told to hang.
class TestViewer {
 public:
  TestViewer() : hang_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
                 release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
                 ready_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    thread_ = std::thread([this] { Run(); });
    WaitForSingleObject(ready_, 10000);
  }
  ~TestViewer() {
    Release();
    if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
    thread_.join();
    CloseHandle(hang_);
    CloseHandle(release_);
    CloseHandle(ready_);
  }
  HWND window() const { return window_; }
  void Hang() { SetEvent(hang_); }
  void Release() { SetEvent(release_); }

 private:
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<TestViewer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (msg) {
      case WM_CHANGECBCHAIN:
        if (reinterpret_cast<HWND>(wParam) == self->next_) self->next_ = reinterpret_cast<HWND>(lParam);
        else if (self->next_) SendMessageW(self->next_, msg, wParam, lParam);
        return 0;
      case WM_DRAWCLIPBOARD:
        if (WaitForSingleObject(self->hang_, 0) == WAIT_OBJECT_0)
          WaitForSingleObject(self->release_, 60000);  // not answering
        if (self->next_) SendMessageW(self->next_, msg, wParam, lParam);
        return 0;
      case WM_CLOSE:
        ChangeClipboardChain(hwnd, self->next_);
        DestroyWindow(hwnd);
        PostQuitMessage(0);
        return 0;
      default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
  }

  void Run() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &Procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TorvimoTestViewer";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, wc.lpszClassName, L"test viewer", WS_OVERLAPPED, 0, 0, 10, 10,
                              nullptr, nullptr, wc.hInstance, nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    next_ = SetClipboardViewer(window_);
    SetEvent(ready_);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      // Told to hang: no message is taken until released.
      if (WaitForSingleObject(hang_, 0) == WAIT_OBJECT_0) WaitForSingleObject(release_, 60000);
      DispatchMessageW(&msg);
    }
  }

  HANDLE hang_, release_, ready_;
  HWND window_ = nullptr;
  HWND next_ = nullptr;
  std::thread thread_;
};

// The program passes every clipboard notification on to its next viewer; one that does
// not answer holds it up no longer than the pass-on's timeout, each time.
TEST_F(RunningTorvimo, AViewerThatDoesNotAnswerDoesNotHoldTheProgramUp) {
  TestViewer viewer;
  ASSERT_NE(viewer.window(), nullptr);
  HWND main = Start();
  ASSERT_NE(main, nullptr) << "no visible window titled Torvimo";
  viewer.Hang();
  for (const wchar_t* text : {L"一つ目", L"二つ目"}) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    const size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    memcpy(GlobalLock(memory), text, bytes);
    GlobalUnlock(memory);
    SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();
  }
  Sleep(200);
  RECT outer;
  GetWindowRect(main, &outer);
  // Only a program whose thread is free again takes a posted message.
  PostMessageW(main, WM_CLOSE, 0, 0);
  // Each of the two notifications may wait out the timeout once; the rest is room for a
  // slow machine. A program that passed them on without a timeout would still wait here:
  // the viewer answers only once released, after this wait. The close itself may run
  // inside a notification (its DoEvents), and the program must end then too.
  const ULONGLONG closing = GetTickCount64();
  const DWORD code = ExitWithin(2 * torvimo::platform::windows::kChainMessageTimeoutMs + 10000);
  const ULONGLONG waited = GetTickCount64() - closing;
  viewer.Release();
  EXPECT_EQ(code, 0u) << "torvimo.exe has not ended " << waited << " ms after its window was closed";
  EXPECT_EQ(ReadSettings(), std::to_string(outer.left) + "," + std::to_string(outer.top) + ",1,1,1\r\n");
}

}  // namespace

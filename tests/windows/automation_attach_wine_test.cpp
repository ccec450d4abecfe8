// Attaching to a just-started Excel: a server of the test's own that enters the running
// object table late, registered as "Excel.Application" for the test, beside an "XLMAIN"
// window of the test's own. The attach waits on the test's clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "com_object.h"
#include "failure_regimes.h"
#include "platform/windows/com_host.h"
#include "win32_test_support.h"

namespace torvimo::testing {
namespace {

// {3E8A1D52-6C0B-4F7A-9D24-1B5E7F3C9A60}
const CLSID kLateClass = {0x3e8a1d52, 0x6c0b, 0x4f7a, {0x9d, 0x24, 0x1b, 0x5e, 0x7f, 0x3c, 0x9a, 0x60}};
const wchar_t kLateClassText[] = L"{3E8A1D52-6C0B-4F7A-9D24-1B5E7F3C9A60}";

// The late server's one object: Pid is its process id.
class LateObject final : public DispatchObject {
 public:
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID,
                                          DISPID* ids) override {
    if (std::wstring(names[0]) != L"Pid") return DISP_E_UNKNOWNNAME;
    ids[0] = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result,
                                   EXCEPINFO*, UINT*) override {
    if (id != 1 || result == nullptr) return DISP_E_MEMBERNOTFOUND;
    V_VT(result) = VT_I4;
    V_I4(result) = static_cast<LONG>(GetCurrentProcessId());
    return S_OK;
  }

 private:
  void Released(ULONG) override {}  // lives on the stack
};

// Waits for one of two events while delivering what COM sends this thread: the number
// of the event set, or WAIT_TIMEOUT.
DWORD WaitPumping(HANDLE first, HANDLE second, DWORD timeoutMs) {
  const HANDLE events[] = {first, second};
  const DWORD count = second != nullptr ? 2 : 1;
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    if (now >= end) return WAIT_TIMEOUT;
    const DWORD woke = MsgWaitForMultipleObjects(count, events, FALSE,
                                                 static_cast<DWORD>(end - now), QS_ALLINPUT);
    if (woke < WAIT_OBJECT_0 + count) return woke;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
}

}  // namespace

// The helper role "late-server": enters the running object table when told to, serves
// until told to finish.
void RunLateServer() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const std::wstring name = HelperEvent();
  const HANDLE enter = OpenEventW(SYNCHRONIZE, FALSE, (name + L".enter").c_str());
  const HANDLE entered = OpenEventW(EVENT_MODIFY_STATE, FALSE, (name + L".entered").c_str());
  const HANDLE finish = OpenEventW(SYNCHRONIZE, FALSE, (name + L".finish").c_str());
  LateObject object;
  DWORD cookie = 0;
  if (enter != nullptr && finish != nullptr &&
      WaitPumping(enter, finish, 60000) == WAIT_OBJECT_0 &&
      SUCCEEDED(RegisterActiveObject(&object, kLateClass, ACTIVEOBJECT_WEAK, &cookie))) {
    SetEvent(entered);
    WaitPumping(finish, nullptr, 60000);
    RevokeActiveObject(cookie, nullptr);
  }
  CoUninitialize();
}

}  // namespace torvimo::testing

namespace torvimo::platform::windows {
namespace {

using torvimo::testing::kLateClassText;

bool SetClassValue(const std::wstring& key, const std::wstring& value) {
  return RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, REG_SZ, value.c_str(),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

class LateExcel : public ::testing::Test {
 protected:
  void SetUp() override {
    CLSID registered;
    if (SUCCEEDED(CLSIDFromProgID(L"Excel.Application", &registered)))
      GTEST_SKIP() << "an Excel.Application is registered here already";
    ASSERT_TRUE(SetClassValue(L"Excel.Application\\CLSID", kLateClassText));
    registeredHere_ = true;

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"XLMAIN";
    RegisterClassW(&windowClass);

    auto& policy = *host->policy();
    policy.now = [this] { return clock; };
    policy.sleep = [this](uint32_t ms) {
      clock += ms;
      ++pauses;
      if (pauses == enterAfter) {
        SetEvent(enter);
        entered = WaitForSingleObject(enteredEvent, 30000) == WAIT_OBJECT_0;
      }
      if (pauses == closeWindowAfter && window != nullptr) {
        DestroyWindow(window);
        window = nullptr;
      }
    };
  }
  void TearDown() override {
    if (window != nullptr) DestroyWindow(window);
    UnregisterClassW(L"XLMAIN", GetModuleHandleW(nullptr));
    if (server != nullptr) {
      SetEvent(finish);
      torvimo::testing::WaitForExit(server, 30000);
      CloseHandle(server);
    }
    for (HANDLE event : {enter, enteredEvent, finish})
      if (event != nullptr) CloseHandle(event);
    if (registeredHere_) {
      RegDeleteTreeW(HKEY_CLASSES_ROOT, L"Excel.Application");
    }
  }

  // Starts the server, which enters the table at the given pause of the attach (never: 0).
  void StartServer(int afterPauses) {
    const std::wstring name = torvimo::testing::UniqueName(L"torvimo-late-");
    enter = CreateEventW(nullptr, TRUE, FALSE, (name + L".enter").c_str());
    enteredEvent = CreateEventW(nullptr, TRUE, FALSE, (name + L".entered").c_str());
    finish = CreateEventW(nullptr, TRUE, FALSE, (name + L".finish").c_str());
    server = torvimo::testing::StartHelper(torvimo::testing::TestProgramPath(), L"late-server", name);
    ASSERT_NE(server, nullptr);
    enterAfter = afterPauses;
  }
  void ShowExcelWindow(bool visible) {
    window = CreateWindowExW(0, L"XLMAIN", L"Excel", WS_OVERLAPPEDWINDOW | (visible ? WS_VISIBLE : 0),
                             0, 0, 300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
  }
  int32_t AttachFailure() {
    return SkipFailure([&] { attached = host->GetActiveObject("Excel.Application"); });
  }

  std::unique_ptr<ComAutomationHost> host = std::make_unique<ComAutomationHost>();
  uint64_t clock = 0;
  int pauses = 0;
  int enterAfter = 0;
  int closeWindowAfter = 0;
  bool entered = false;
  HANDLE enter = nullptr;
  HANDLE enteredEvent = nullptr;
  HANDLE finish = nullptr;
  HANDLE server = nullptr;
  HWND window = nullptr;
  Object attached;

 private:
  bool registeredHere_ = false;
};

TEST_F(LateExcel, WhileItsWindowShowsTheAttachWaitsForExcelToEnterTheTable) {
  StartServer(3);
  ShowExcelWindow(true);
  EXPECT_EQ(AttachFailure(), 0);
  EXPECT_TRUE(entered);
  EXPECT_EQ(pauses, 3);
  EXPECT_EQ(clock, 300u);
  ASSERT_FALSE(attached.IsNothing());
  EXPECT_EQ(static_cast<DWORD>(attached.Get("Pid").AsLong()), GetProcessId(server));
  attached.Release();
}

TEST_F(LateExcel, AnExcelThatNeverEntersIsGivenUpWith429AfterTheWait) {
  StartServer(0);
  ShowExcelWindow(true);
  EXPECT_EQ(AttachFailure(), err::kCannotCreate);
  EXPECT_EQ(clock, host->policy()->lateAttachMs);
  EXPECT_EQ(clock, 3000u);
}

TEST_F(LateExcel, WithoutAShowingExcelWindowTheAttachFailsAtOnce) {
  StartServer(1);
  EXPECT_EQ(AttachFailure(), err::kCannotCreate);
  EXPECT_EQ(pauses, 0);
  // A hidden Excel (started "/embedded") enters no table.
  ShowExcelWindow(false);
  EXPECT_EQ(AttachFailure(), err::kCannotCreate);
  EXPECT_EQ(pauses, 0);
  EXPECT_EQ(clock, 0u);
}

TEST_F(LateExcel, TheWaitEndsWhenTheExcelWindowGoes) {
  StartServer(0);
  ShowExcelWindow(true);
  closeWindowAfter = 2;
  EXPECT_EQ(AttachFailure(), err::kCannotCreate);
  EXPECT_EQ(pauses, 2);
  EXPECT_EQ(clock, 200u);
}

TEST_F(LateExcel, OnlyExcelIsWaitedFor) {
  ShowExcelWindow(true);
  // Registered, but not running.
  EXPECT_EQ(SkipFailure([&] { host->GetActiveObject("Scripting.FileSystemObject"); }),
            err::kCannotCreate);
  EXPECT_EQ(pauses, 0);
}

// The pause between attempts: what other threads and programs send is delivered; what
// is posted (a click, a key, a timer) waits for the program's own loop.
TEST(PauseBetweenAttempts, DeliversSentMessagesOnly) {
  struct Seen {
    int sent = 0;
    int posted = 0;
  };
  static Seen seen;
  seen = {};
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_APP + 1) ++seen.sent;
    if (message == WM_APP + 2 || message == WM_LBUTTONDOWN) ++seen.posted;
    return DefWindowProcW(hwnd, message, wParam, lParam);
  };
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"TorvimoPauseTest";
  RegisterClassW(&windowClass);
  const HWND window = CreateWindowExW(0, L"TorvimoPauseTest", L"", 0, 0, 0, 10, 10, nullptr,
                                      nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);

  PostMessageW(window, WM_APP + 2, 0, 0);
  PostMessageW(window, WM_LBUTTONDOWN, 0, 0);
  // Sent from another thread, which does not wait for the answer: queued for this one.
  const HANDLE sender = CreateThread(
      nullptr, 0,
      [](void* target) -> DWORD {
        SendNotifyMessageW(static_cast<HWND>(target), WM_APP + 1, 0, 0);
        return 0;
      },
      window, 0, nullptr);
  ASSERT_NE(sender, nullptr);
  WaitForSingleObject(sender, 30000);
  CloseHandle(sender);

  PauseHandlingSentMessages(0);
  EXPECT_EQ(seen.sent, 1);
  EXPECT_EQ(seen.posted, 0);
  MSG message;
  EXPECT_TRUE(PeekMessageW(&message, window, WM_APP + 2, WM_APP + 2, PM_REMOVE));
  EXPECT_TRUE(PeekMessageW(&message, window, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE));
  DestroyWindow(window);
  UnregisterClassW(L"TorvimoPauseTest", GetModuleHandleW(nullptr));
}

}  // namespace
}  // namespace torvimo::platform::windows

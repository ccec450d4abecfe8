// The automation bridge against an out-of-process server: this test program itself,
// registered as a local server, as Excel is one.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "com_object.h"
#include "failure_regimes.h"
#include "platform/windows/com_errors.h"
#include "platform/windows/com_host.h"
#include "platform/windows/win32_text.h"
#include "platform/windows/windows_platform.h"
#include "win32_test_support.h"

namespace torvimo::testing {

namespace {

// {6B1F4C1E-2D3A-4E5F-9A0B-7C8D9E0F1A2B}
const CLSID kServerClass = {0x6b1f4c1e, 0x2d3a, 0x4e5f, {0x9a, 0x0b, 0x7c, 0x8d, 0x9e, 0x0f, 0x1a, 0x2b}};
const wchar_t kServerClassText[] = L"{6B1F4C1E-2D3A-4E5F-9A0B-7C8D9E0F1A2B}";
const wchar_t kServerProgId[] = L"Torvimo.TestServer";
// A class whose server program does not exist.
const wchar_t kMissingClassText[] = L"{6B1F4C1E-2D3A-4E5F-9A0B-7C8D9E0F1A2C}";
const wchar_t kMissingProgId[] = L"Torvimo.TestMissingServer";

enum Member : DISPID { kEcho = 1, kBusy, kFail, kPid, kQuit, kNotReady };

// The server's one object: Echo(x) gives x back; Busy = n makes the next n calls of
// Busy rejected as busy; NotReady likewise with Excel's "not now" (&H800AC472); Fail
// raises Excel's 1004; Pid is the server's process id.
class ServerObject final : public DispatchObject {
 public:
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID,
                                          DISPID* ids) override {
    const std::wstring name = names[0];
    if (name == L"Echo") *ids = kEcho;
    else if (name == L"Busy") *ids = kBusy;
    else if (name == L"Fail") *ids = kFail;
    else if (name == L"Pid") *ids = kPid;
    else if (name == L"NotReady") *ids = kNotReady;
    else return DISP_E_UNKNOWNNAME;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* info, UINT*) override {
    served_ = true;
    switch (id) {
      case kEcho:
        if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
        return result != nullptr ? VariantCopy(result, &params->rgvarg[0]) : S_OK;
      case kBusy:
      case kNotReady:
        if ((flags & DISPATCH_PROPERTYPUT) != 0) {
          busy_ = V_I4(&params->rgvarg[0]);
          return S_OK;
        }
        if (busy_ > 0) {
          --busy_;
          return id == kBusy ? RPC_E_CALL_REJECTED : static_cast<HRESULT>(0x800AC472u);
        }
        if (result != nullptr) {
          V_VT(result) = VT_I4;
          V_I4(result) = 0;
        }
        return S_OK;
      case kFail:
        info->scode = static_cast<SCODE>(0x800A03EC);
        info->bstrDescription = SysAllocString(L"アプリケーション定義またはオブジェクト定義のエラーです。");
        return DISP_E_EXCEPTION;
      case kPid:
        V_VT(result) = VT_I4;
        V_I4(result) = static_cast<LONG>(GetCurrentProcessId());
        return S_OK;
      default: return DISP_E_MEMBERNOTFOUND;
    }
  }

 private:
  // On the server's stack: only the server's own reference left means every client has
  // let go.
  void Released(ULONG left) override {
    if (left == 1 && served_) PostQuitMessage(0);
  }

  LONG busy_ = 0;
  bool served_ = false;
};

bool SetValue(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  return RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), name, REG_SZ, value.c_str(),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) ==
         ERROR_SUCCESS;
}

void RegisterClass(const std::wstring& progId, const std::wstring& clsid,
                   const std::wstring& command) {
  SetValue(progId + L"\\CLSID", nullptr, clsid);
  SetValue(L"CLSID\\" + clsid + L"\\LocalServer32", nullptr, command);
  SetValue(L"CLSID\\" + clsid + L"\\ProgID", nullptr, progId);
}

void UnregisterClass(const std::wstring& progId, const std::wstring& clsid) {
  RegDeleteTreeW(HKEY_CLASSES_ROOT, progId.c_str());
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"CLSID\\" + clsid).c_str());
}

}  // namespace

void RunTestServer() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ServerObject object;
  ServeObject(kServerClass, object);
  CoUninitialize();
}

}  // namespace torvimo::testing

namespace torvimo::platform::windows {
namespace {

class AutomationServer : public ::testing::Test {
 protected:
  void SetUp() override {
    torvimo::testing::RegisterClass(torvimo::testing::kServerProgId,
                                    torvimo::testing::kServerClassText,
                                    L"\"" + torvimo::testing::TestProgramPath() +
                                        L"\" --gtest_filter=HelperProcess.*");
    torvimo::testing::RegisterClass(torvimo::testing::kMissingProgId,
                                    torvimo::testing::kMissingClassText,
                                    L"C:\\no\\such\\folder\\server.exe");
    // The busy waits follow a clock of the test's own.
    auto& policy = *host->policy();
    policy.now = [this] { return clock; };
    policy.sleep = [this](uint32_t ms) { clock += ms; };
  }
  void TearDown() override {
    torvimo::testing::UnregisterClass(torvimo::testing::kServerProgId,
                                      torvimo::testing::kServerClassText);
    torvimo::testing::UnregisterClass(torvimo::testing::kMissingProgId,
                                      torvimo::testing::kMissingClassText);
  }

  std::unique_ptr<ComAutomationHost> host = std::make_unique<ComAutomationHost>();
  uint64_t clock = 0;
};

TEST_F(AutomationServer, CreatingStartsTheServerAndAttachingReachesIt) {
  const Object created = host->CreateObject("Torvimo.TestServer");
  const Variant pid = created.Get("Pid");
  ASSERT_EQ(pid.kind(), Variant::Kind::Long);
  EXPECT_NE(static_cast<DWORD>(pid.AsLong()), GetCurrentProcessId());

  const Object attached = host->GetActiveObject("Torvimo.TestServer");
  EXPECT_EQ(attached.Get("Pid"), pid);
  EXPECT_EQ(attached.Get("Echo", {"セル A1"}), Variant("セル A1"));
  const Variant row = Variant(std::vector<Variant>{Variant(1.5), Variant("x"), Variant(true)});
  EXPECT_EQ(attached.Get("Echo", {row}), row);

  const HANDLE server =
      OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid.AsLong()));
  ASSERT_NE(server, nullptr);
  const_cast<Object&>(created).Release();
  const_cast<Object&>(attached).Release();
  // Let go by every client, the server ends; no stale entry stays behind.
  EXPECT_EQ(WaitForSingleObject(server, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(server);
  EXPECT_EQ(SkipFailure([&] { host->GetActiveObject("Torvimo.TestServer"); }),
            err::kCannotCreate);
}

TEST_F(AutomationServer, FailuresCrossTheProcessBoundaryWithTheirNumbers) {
  Object server = host->CreateObject("Torvimo.TestServer");
  try {
    server.Call("Fail");
    ADD_FAILURE() << "no failure";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), err::kExcelFailure);
    EXPECT_STREQ(e.what(), "アプリケーション定義またはオブジェクト定義のエラーです。");
  }
  EXPECT_EQ(SkipFailure([&] { server.Get("NoSuchMember"); }), err::kNoSuchMember);
  EXPECT_EQ(SkipFailure([&] { server.Get("Echo"); }), kWrongArgumentCount);
  server.Release();
}

TEST_F(AutomationServer, ABusyServerIsWaitedForThenRaisesCallRejected) {
  host->SetServerBusyRaiseError(true);
  host->SetServerBusyTimeout(1000);
  Object server = host->CreateObject("Torvimo.TestServer");

  // Rejected four times, answered on the fifth call within the timeout.
  server.Put("Busy", int32_t{4});
  clock = 0;
  EXPECT_EQ(server.Get("Busy"), Variant(int32_t{0}));
  EXPECT_EQ(clock, 400u);

  // Rejected for longer than the timeout: &H80010001 once 1000 ms have passed.
  server.Put("Busy", int32_t{1000});
  clock = 0;
  EXPECT_EQ(SkipFailure([&] { server.Get("Busy"); }), err::kCallRejected);
  EXPECT_EQ(clock, 1000u);

  // Excel's "cannot take calls for a moment" is waited for the same way.
  server.Put("NotReady", int32_t{3});
  clock = 0;
  EXPECT_EQ(server.Get("NotReady"), Variant(int32_t{0}));
  EXPECT_EQ(clock, 300u);
  server.Put("NotReady", int32_t{1000});
  clock = 0;
  EXPECT_EQ(SkipFailure([&] { server.Get("NotReady"); }), err::kCallRejected);
  EXPECT_EQ(clock, 1000u);
  server.Release();
}

TEST_F(AutomationServer, AServerThatCannotStartFailsAsOneThatCannotBeCreated) {
  const int32_t number =
      SkipFailure([&] { host->CreateObject("Torvimo.TestMissingServer"); });
  // Wine answers REGDB_E_CLASSNOTREG for a server program that is missing; Windows
  // answers CO_E_SERVER_EXEC_FAILURE for one that starts and never serves.
  EXPECT_TRUE(number == err::kCannotCreate || number == err::kServerExecFailure) << number;
}

}  // namespace
}  // namespace torvimo::platform::windows

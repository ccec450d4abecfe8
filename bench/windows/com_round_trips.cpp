// Round trips to an out-of-process Excel per paste, under Wine. This program is both
// sides: run plainly it registers itself as "Excel.Application" (a class of its own),
// starts itself as the local server, runs paste-like sequences through the Windows
// layer, and prints how many GetIDsOfNames and Invoke calls reached the server per
// paste. Run with -Embedding (by COM) it is the server.
//
// The sequence is the text road of one paste: the clipboard formats, the sheet's paste,
// the program's own FormatPastedNumber, and the two moves of the active cell.
#include "platform/windows/win32_api.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "com_object.h"
#include "paste/paste.h"
#include "platform/windows/windows_platform.h"
#include "program.h"

namespace {

// {5D0C7E2A-41B9-4C3E-8F61-2A7B9C0D1E3F}
const CLSID kBenchClass = {0x5d0c7e2a, 0x41b9, 0x4c3e, {0x8f, 0x61, 0x2a, 0x7b, 0x9c, 0x0d, 0x1e, 0x3f}};
const wchar_t kBenchClassText[] = L"{5D0C7E2A-41B9-4C3E-8F61-2A7B9C0D1E3F}";
const wchar_t kProgId[] = L"Excel.Application";

// ---- The server: just enough of Excel's objects for the text road of a paste. ----

enum Member : DISPID {
  kClipboardFormats = 1, kActiveSheet, kActiveCell, kCells, kPaste, kRow, kColumn, kValue,
  kNumberFormatLocal, kText, kOffset, kSelect, kCounts
};

struct MemberName {
  const wchar_t* name;
  Member id;
};
const MemberName kMembers[] = {
    {L"ClipboardFormats", kClipboardFormats}, {L"ActiveSheet", kActiveSheet},
    {L"ActiveCell", kActiveCell}, {L"Cells", kCells}, {L"Paste", kPaste}, {L"Row", kRow},
    {L"Column", kColumn}, {L"Value", kValue}, {L"NumberFormatLocal", kNumberFormatLocal},
    {L"Text", kText}, {L"Offset", kOffset}, {L"Select", kSelect}, {L"Counts", kCounts}};

struct ServerState {
  long namesAsked = 0;  // GetIDsOfNames calls that reached the server
  long invoked = 0;     // Invoke calls that reached the server
  long activeRow = 1;
  long activeColumn = 1;
};
ServerState server;

long ArgumentLong(const DISPPARAMS* params, UINT fromLast) {
  VARIANT value;
  VariantInit(&value);
  VariantChangeType(&value, &params->rgvarg[params->cArgs - 1 - fromLast], 0, VT_I4);
  return V_I4(&value);
}

class BenchObject : public torvimo::testing::DispatchObject {
 public:
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    // The benchmark's own question for the counts is left out of them.
    if (count != 1 || _wcsicmp(names[0], L"Counts") != 0) ++server.namesAsked;
    for (UINT i = 0; i < count; ++i) {
      ids[i] = DISPID_UNKNOWN;
      for (const MemberName& m : kMembers)
        if (_wcsicmp(m.name, names[i]) == 0) ids[i] = m.id;
      if (ids[i] == DISPID_UNKNOWN) return DISP_E_UNKNOWNNAME;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO*, UINT*) override {
    if (id != kCounts) ++server.invoked;
    VARIANT ignored;
    VariantInit(&ignored);
    return Answer(static_cast<Member>(id), flags, params, result != nullptr ? result : &ignored);
  }

 protected:
  virtual HRESULT Answer(Member id, WORD flags, DISPPARAMS* params, VARIANT* result) = 0;
  static HRESULT GiveObject(IDispatch* object, VARIANT* result) {
    V_VT(result) = VT_DISPATCH;
    V_DISPATCH(result) = object;
    return S_OK;
  }
};

// A cell. Excel hands out a new Range object for every ActiveCell, Cells and Offset.
class Range : public BenchObject {
 public:
  Range(long row, long column) : row_(row), column_(column) {}

 protected:
  HRESULT Answer(Member id, WORD flags, DISPPARAMS* params, VARIANT* result) override {
    const bool put = (flags & DISPATCH_PROPERTYPUT) != 0;
    switch (id) {
      case kRow:
      case kColumn:
        V_VT(result) = VT_I4;
        V_I4(result) = id == kRow ? row_ : column_;
        return S_OK;
      case kValue:
        if (put) return S_OK;
        V_VT(result) = VT_R8;
        V_R8(result) = 1234;
        return S_OK;
      case kNumberFormatLocal:
        if (put) return S_OK;
        V_VT(result) = VT_BSTR;
        V_BSTR(result) = SysAllocString(L"#,##0");
        return S_OK;
      case kText:
        V_VT(result) = VT_BSTR;
        V_BSTR(result) = SysAllocString(L"1,234");
        return S_OK;
      case kOffset:
        if (params->cArgs != 2) return DISP_E_BADPARAMCOUNT;
        return GiveObject(new Range(row_ + ArgumentLong(params, 0), column_ + ArgumentLong(params, 1)),
                          result);
      case kSelect:
        server.activeRow = row_;
        server.activeColumn = column_;
        return S_OK;
      default: return DISP_E_MEMBERNOTFOUND;
    }
  }

 private:
  long row_;
  long column_;
};

// Taken as a new object each time too: the less forgiving case for a cache per object.
class Sheet : public BenchObject {
 protected:
  HRESULT Answer(Member id, WORD, DISPPARAMS*, VARIANT*) override {
    return id == kPaste ? S_OK : DISP_E_MEMBERNOTFOUND;
  }
};

class Application : public BenchObject {
 protected:
  HRESULT Answer(Member id, WORD, DISPPARAMS* params, VARIANT* result) override {
    switch (id) {
      case kClipboardFormats: {
        SAFEARRAY* formats = SafeArrayCreateVector(VT_VARIANT, 1, 1);
        LONG index = 1;
        VARIANT text;
        VariantInit(&text);
        V_VT(&text) = VT_I4;
        V_I4(&text) = 0;  // xlClipboardFormatText
        SafeArrayPutElement(formats, &index, &text);
        V_VT(result) = VT_ARRAY | VT_VARIANT;
        V_ARRAY(result) = formats;
        return S_OK;
      }
      case kActiveSheet: return GiveObject(new Sheet, result);
      case kActiveCell: return GiveObject(new Range(server.activeRow, server.activeColumn), result);
      case kCells:
        if (params->cArgs != 2) return DISP_E_BADPARAMCOUNT;
        return GiveObject(new Range(ArgumentLong(params, 0), ArgumentLong(params, 1)), result);
      case kCounts: {
        SAFEARRAY* counts = SafeArrayCreateVector(VT_VARIANT, 0, 2);
        const long values[2] = {server.namesAsked, server.invoked};
        for (LONG i = 0; i < 2; ++i) {
          VARIANT v;
          VariantInit(&v);
          V_VT(&v) = VT_I4;
          V_I4(&v) = values[i];
          SafeArrayPutElement(counts, &i, &v);
        }
        V_VT(result) = VT_ARRAY | VT_VARIANT;
        V_ARRAY(result) = counts;
        return S_OK;
      }
      default: return DISP_E_MEMBERNOTFOUND;
    }
  }
};

int RunServer() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  auto* app = new Application;
  torvimo::testing::ServeObject(kBenchClass, *app);
  app->Release();
  CoUninitialize();
  return 0;
}

// ---- The client. ----

bool SetClassValue(const std::wstring& key, const std::wstring& value) {
  return RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, REG_SZ, value.c_str(),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

std::wstring ProgramPath() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::wstring(path, length);
}

int RunClient(int pastes) {
  using namespace torvimo;
  namespace win = platform::windows;
  CLSID existing;
  if (SUCCEEDED(CLSIDFromProgID(kProgId, &existing)) && !IsEqualCLSID(existing, kBenchClass)) {
    std::fprintf(stderr, "Excel.Application is registered here already: run this in a prefix "
                         "without Excel.\n");
    return 2;
  }
  SetClassValue(std::wstring(kProgId) + L"\\CLSID", kBenchClassText);
  SetClassValue(std::wstring(L"CLSID\\") + kBenchClassText + L"\\LocalServer32",
                L"\"" + ProgramPath() + L"\"");

  int exitCode = 0;
  {
    std::unique_ptr<platform::Win32> win32 = win::MakeWin32();
    std::unique_ptr<platform::AutomationHost> automation = win::MakeAutomationHost();
    std::unique_ptr<platform::WindowSystem> ui = win::MakeWindowSystem();
    std::unique_ptr<platform::FileSystem> files = win::MakeFileSystem();
    platform::Platform desktop{*win32, *automation, *ui, *files};
    Program program(desktop);
    program.values.ModeVariant = 1;  // the paste mode "整数"
    automation->SetServerBusyRaiseError(true);
    try {
      // Started as a new instance, as the workbook preparation's recovery does; the
      // paste then reaches it through Excel's global object (the running object table).
      const platform::Object started = automation->CreateObject("Excel.Application");
      const platform::Object& app = program.excel.Application();
      const auto counts = [&app] {
        const std::vector<platform::Variant> both = app.Get("Counts").AsArray();
        return std::pair<long, long>{both[0].AsLong(), both[1].AsLong()};
      };
      const auto selectFromActiveCell = [&app](int32_t rows, int32_t columns) {
        app.GetObject("ActiveCell").GetObject("Offset", {rows, columns}).Call("Select");
      };
      const auto paste = [&] {
        app.Get("ClipboardFormats");
        app.GetObject("ActiveSheet").Call("Paste");
        FormatPastedNumber(program);
        selectFromActiveCell(0, 0);
        selectFromActiveCell(0, 1);
      };

      std::pair<long, long> before = counts();
      paste();
      std::pair<long, long> after = counts();
      const long firstNames = after.first - before.first;
      const long firstInvokes = after.second - before.second;

      before = counts();
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < pastes; ++i) paste();
      const auto took = std::chrono::steady_clock::now() - start;
      after = counts();
      const double names = static_cast<double>(after.first - before.first) / pastes;
      const double invokes = static_cast<double>(after.second - before.second) / pastes;
      const double ms =
          std::chrono::duration<double, std::milli>(took).count() / pastes;

      std::printf("first paste:   GetIDsOfNames %ld, Invoke %ld, round trips %ld\n", firstNames,
                  firstInvokes, firstNames + firstInvokes);
      std::printf("later pastes:  GetIDsOfNames %.1f, Invoke %.1f, round trips %.1f per paste "
                  "(%d pastes)\n",
                  names, invokes, names + invokes, pastes);
      std::printf("time per paste under Wine: %.2f ms (for orientation only)\n", ms);
    } catch (const platform::AutomationError& e) {
      std::fprintf(stderr, "automation failed: %ld\n", static_cast<long>(e.number()));
      exitCode = 1;
    }
  }
  RegDeleteTreeW(HKEY_CLASSES_ROOT, kProgId);
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + kBenchClassText).c_str());
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-Embedding" || arg == "/Embedding") return RunServer();
  }
  const int pastes = argc > 1 ? std::atoi(argv[1]) : 200;
  return RunClient(pastes > 0 ? pastes : 200);
}

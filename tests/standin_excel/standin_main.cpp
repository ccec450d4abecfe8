// The stand-in EXCEL.EXE: /regserver, /unregserver, or serving one simulated Excel.
#include "standin_server.h"

#include <shellapi.h>

#include <string>

namespace {

using torvimo::standin::kExcelApplicationClassText;

// Under HKEY_CLASSES_ROOT: Wine 8's view of it does not take in HKCU\Software\Classes.
bool SetValue(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  return RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), name, REG_SZ, value.c_str(),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

int Register() {
  const std::wstring clsid = kExcelApplicationClassText;
  const std::wstring command = L"\"" + ModulePath() + L"\" /automation";
  bool ok = SetValue(L"Excel.Application", nullptr, L"Microsoft Excel Application") &&
            SetValue(L"Excel.Application\\CLSID", nullptr, clsid) &&
            SetValue(L"Excel.Application\\CurVer", nullptr, L"Excel.Application.16") &&
            SetValue(L"Excel.Application.16", nullptr, L"Microsoft Excel Application") &&
            SetValue(L"Excel.Application.16\\CLSID", nullptr, clsid) &&
            SetValue(L"CLSID\\" + clsid, nullptr, L"Microsoft Excel Application") &&
            SetValue(L"CLSID\\" + clsid + L"\\LocalServer32", nullptr, command) &&
            SetValue(L"CLSID\\" + clsid + L"\\ProgID", nullptr, L"Excel.Application.16") &&
            SetValue(L"CLSID\\" + clsid + L"\\VersionIndependentProgID", nullptr, L"Excel.Application");
  return ok ? 0 : 1;
}

int Unregister() {
  for (const std::wstring& key : {std::wstring(L"Excel.Application"), std::wstring(L"Excel.Application.16"),
                                 L"CLSID\\" + std::wstring(kExcelApplicationClassText)})
    RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
  return 0;
}

// Counts one failing start down; true when this start is to fail.
bool TakeStartFailure() {
  DWORD count = 0;
  DWORD size = sizeof count;
  if (RegGetValueW(HKEY_CURRENT_USER, torvimo::standin::kStandInSettingsKey, torvimo::standin::kStartFailuresValue,
                   RRF_RT_REG_DWORD, nullptr, &count, &size) != ERROR_SUCCESS ||
      count == 0)
    return false;
  --count;
  RegSetKeyValueW(HKEY_CURRENT_USER, torvimo::standin::kStandInSettingsKey, torvimo::standin::kStartFailuresValue,
                  REG_DWORD, &count, sizeof count);
  return true;
}

bool Is(const std::wstring& arg, const wchar_t* name) {
  return _wcsicmp(arg.c_str(), (std::wstring(L"/") + name).c_str()) == 0 ||
         _wcsicmp(arg.c_str(), (std::wstring(L"-") + name).c_str()) == 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE module, HINSTANCE, PWSTR, int) {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  bool automation = false, windowless = false;
  for (int i = 1; argv != nullptr && i < count; ++i) {
    const std::wstring arg = argv[i];
    if (Is(arg, L"regserver")) return Register();
    if (Is(arg, L"unregserver")) return Unregister();
    if (Is(arg, L"automation") || Is(arg, L"embedding")) automation = true;
    if (Is(arg, L"embedded")) windowless = true;
  }
  if (argv != nullptr) LocalFree(argv);
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  int code = 0;
  {
    const bool fails = automation && TakeStartFailure();
    torvimo::standin::StandIn standIn(module, automation, windowless);
    code = standIn.Run(fails);
    CoUninitialize();
  }
  return code;
}

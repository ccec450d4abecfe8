// A stand-in Excel process for the process check under Wine: an EXCEL.EXE that shows a
// visible main window of class "XLMAIN" when started with "window", and none otherwise.
// It ends when the named event of its second argument is set, or after a minute.
#include <windows.h>

#include <string>

int main(int argc, char** argv) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  const std::string mode = argc > 1 ? argv[1] : "";
  const std::string event_name = argc > 2 ? argv[2] : "";
  HANDLE done = event_name.empty() ? nullptr : OpenEventA(SYNCHRONIZE, FALSE, event_name.c_str());
  if (mode == "window") {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = instance;
    wc.lpszClassName = L"XLMAIN";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, L"XLMAIN", L"Excel", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200,
                                nullptr, nullptr, instance, nullptr);
    ShowWindow(window, SW_SHOWNOACTIVATE);
  }
  const ULONGLONG end = GetTickCount64() + 60000;
  while (GetTickCount64() < end) {
    const DWORD wait = MsgWaitForMultipleObjects(done ? 1 : 0, done ? &done : nullptr, FALSE, 100,
                                                 QS_ALLINPUT);
    if (done && wait == WAIT_OBJECT_0) break;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  return 0;
}

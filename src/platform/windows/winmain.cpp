// torvimo.exe: the platform objects, the program, and the message loop.
#include "platform/windows/ui.h"

#include <ole2.h>

#include "platform/windows/windows_platform.h"
#include "program.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  using namespace torvimo;
  namespace win = platform::windows;
  // Single-threaded apartment: COM calls and window messages share the one thread.
  if (FAILED(OleInitialize(nullptr))) CoInitialize(nullptr);
  platform::UseLocaleNumberReader(&win::ReadNumberWithVarR8FromStr);
  int exit_code = 0;
  win::Guarded([&] {
    std::unique_ptr<platform::Win32> win32 = win::MakeWin32();
    std::unique_ptr<platform::AutomationHost> automation = win::MakeAutomationHost();
    std::unique_ptr<platform::WindowSystem> ui = win::MakeWindowSystem();
    std::unique_ptr<platform::FileSystem> files = win::MakeFileSystem();
    platform::Platform desktop{*win32, *automation, *ui, *files};
    Program program(desktop);
    win::Guarded([&] { program.Start(); });
    win::RunUntilUnloaded(program.form1);
    exit_code = win::QuitExitCode();
  });
  OleUninitialize();
  return exit_code;
}

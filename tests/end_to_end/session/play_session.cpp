// The run command's session without a display: starts the torvimo.exe of a folder, types
// a workbook name and presses start from outside, as a user would, and waits until
// pasting is on. Torvimo stays running; the copies come from the Linux side.
//   play_session.exe <folder of torvimo.exe> <workbook name>
#include <cstdio>
#include <string>

#include "../outside_driver.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: play_session <folder of torvimo.exe> <workbook name>\n", stderr);
    return 2;
  }
  e2e::Torvimo torvimo(argv[1]);
  if (!torvimo.Start()) {
    std::fputs("Torvimo's main window did not show\n", stderr);
    return 1;
  }
  const std::wstring name = argv[2];
  if (!torvimo.Type(torvimo.name, name)) {
    std::fputs("could not type the workbook name\n", stderr);
    return 1;
  }
  torvimo.Click(torvimo.start);
  const bool on = e2e::WaitUntil(
      [&] {
        return torvimo.StatusText().rfind(L"文字をコピーするとセルに貼り付けが出来ます。", 0) == 0 &&
               torvimo.Text(torvimo.start) == L"     貼り付け     開始";
      },
      60000, 100);
  std::printf("%s\n", e2e::Utf8(torvimo.StatusText()).c_str());
  return on ? 0 : 1;
}

// The run command's session without a display: starts the torvimo.exe of a folder, types
// a workbook name and presses start from outside, as a user would, and waits until
// pasting is on. Torvimo stays running; the copies come from the Linux side.
//   play_session.exe <folder of torvimo.exe> <workbook name>
#include <cstdint>
#include <cstdio>
#include <cwchar>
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
  auto press_until_pasting = [&] {
    torvimo.Click(torvimo.start);
    return e2e::WaitUntil(
        [&] {
          return torvimo.StatusText().rfind(L"文字をコピーするとセルに貼り付けが出来ます。", 0) == 0 &&
                 torvimo.Text(torvimo.start) == L"     貼り付け     開始";
        },
        20000, 100);
  };
  // Pasting is really on when Torvimo recorded a visible Excel window titled by the book.
  auto book_shown = [&] {
    HWND excel = reinterpret_cast<HWND>(
        static_cast<intptr_t>(std::wcstoll(torvimo.Text(torvimo.excel_hwnd).c_str(), nullptr, 10)));
    return excel && IsWindow(excel) && IsWindowVisible(excel) && e2e::ClassOf(excel) == L"XLMAIN" &&
           e2e::TextOf(excel).find(name) != std::wstring::npos;
  };
  bool on = press_until_pasting();
  if (!on || !e2e::WaitUntil(book_shown, 3000)) {
    std::printf("The new workbook did not open (Torvimo shows: %s); pressing stop and start "
                "again, as its restart texts advise.\n",
                e2e::Utf8(torvimo.StatusText()).c_str());
    torvimo.Click(torvimo.start);
    e2e::WaitUntil([&] { return torvimo.Text(torvimo.start) == L"    ファイル名  開く"; }, 30000);
    on = press_until_pasting() && e2e::WaitUntil(book_shown, 3000);
  }
  // The paste loop starts right after the workbook is ready.
  Sleep(500);
  std::printf("%s\n", e2e::Utf8(torvimo.StatusText()).c_str());
  return on ? 0 : 1;
}

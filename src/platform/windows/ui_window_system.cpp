// The window system: forms' windows, timers, DoEvents, message boxes, the clipboard.
#include "platform/windows/ui.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "platform/automation.h"
#include "platform/windows/windows_platform.h"

namespace torvimo::platform::windows {

std::wstring Wide(std::string_view utf8) {
  const std::u16string u = Utf8ToUtf16(utf8);
  return std::wstring(u.begin(), u.end());
}

std::string Utf8(std::wstring_view wide) {
  return Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

COLORREF ToColorRef(Colour colour) {
  if (colour & 0x80000000u) return GetSysColor(static_cast<int>(colour & 0xFFu));
  return colour & 0x00FFFFFFu;
}

int TwipsToPixels(int32_t twips) { return twips / kTwipsPerPixel; }

HFONT FontFor(const Font& font) {
  // An empty name is the window's default font: on a Japanese desktop that is
  // ＭＳ Ｐゴシック with the Japanese character set.
  static std::map<std::tuple<std::string, int, bool, int>, HFONT> cache;
  const std::string name = font.name.empty() ? "ＭＳ Ｐゴシック" : font.name;
  const int charset = font.name.empty() ? SHIFTJIS_CHARSET : font.charset;
  const int height = -static_cast<int>(std::lround(font.size * 96.0 / 72.0));
  const auto key = std::make_tuple(name, height, font.bold, charset);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  const std::wstring face = Wide(name);
  HFONT f = CreateFontW(height, 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                        static_cast<DWORD>(charset), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                        DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face.c_str());
  cache.emplace(key, f);
  return f;
}

HBITMAP PictureFor(const std::string& resourceName) {
  static std::map<std::string, HBITMAP> cache;
  if (resourceName.empty()) return nullptr;
  if (auto it = cache.find(resourceName); it != cache.end()) return it->second;
  const std::wstring name = Wide(resourceName);
  auto bitmap = reinterpret_cast<HBITMAP>(
      LoadImageW(GetModuleHandleW(nullptr), name.c_str(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  cache.emplace(resourceName, bitmap);
  return bitmap;
}

namespace {

class Win32WindowSystem : public WindowSystem {
 public:
  Win32WindowSystem() {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
  }

  std::unique_ptr<FormPeer> CreateFormPeer(Form& form) override {
    return std::make_unique<FormWindow>(form);
  }

  void TimerChanged(Timer& timer) override {
    if (auto* window = dynamic_cast<FormWindow*>(timer.form().peer())) window->UpdateTimer(timer);
    // Without a window the timer died with it.
  }

  void DoEvents() override {
    ReleaseSender();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        QuitReceived(static_cast<int>(msg.wParam));
        return;
      }
      DispatchOne(msg);
    }
  }

  // Owned by the active form, or by the main window when no form of ours is active (the
  // paste loop has just brought Excel to the front): modal to the program either way,
  // and brought to the front.
  int MessageBox(std::string_view text, uint32_t style, std::string_view title) override {
    return MessageBoxW(BoxOwner(), Wide(text).c_str(), Wide(title).c_str(),
                       style | MB_SETFOREGROUND);
  }

  bool ClipboardHasText() override { return IsClipboardFormatAvailable(CF_TEXT) != 0; }

  // CF_TEXT is in the ANSI code page of the clipboard's CF_LOCALE (Windows makes it in
  // that code page from Unicode text), else in the system's.

  std::string ClipboardText() override {
    // Another program may hold the clipboard for a moment.
    bool open = false;
    for (int attempt = 0; attempt < 5 && !(open = OpenClipboard(nullptr)); ++attempt) ::Sleep(10);
    if (!open) throw AutomationError(521, "Can't open Clipboard");
    std::string result;
    const UINT codePage = ClipboardCodePage();
    if (HANDLE data = GetClipboardData(CF_TEXT)) {
      if (const auto* bytes = static_cast<const char*>(GlobalLock(data))) {
        const SIZE_T size = GlobalSize(data);
        size_t length = 0;
        while (length < size && bytes[length] != '\0') ++length;
        result = Utf8(Decode(codePage, bytes, static_cast<int>(length)));
        GlobalUnlock(data);
      }
    }
    CloseClipboard();
    return result;
  }

  [[noreturn]] void EndProgram() override { ExitProcess(0); }

 private:
  // Pending events may run a click whose Excel calls would fail with &H8001010D while
  // another thread or program waits in SendMessage for this one (a clipboard viewer
  // before this one in the chain): it gets its answer, 0, first. Not while the session
  // ends: Windows may end the process once WM_ENDSESSION is answered.
  static void ReleaseSender() {
    if (SessionEnding()) return;
    if ((InSendMessageEx(nullptr) & (ISMEX_SEND | ISMEX_REPLIED)) == ISMEX_SEND) ReplyMessage(0);
  }

  static HWND BoxOwner() {
    HWND active = GetActiveWindow();
    if (FormWindow::FromHwnd(active) != nullptr) return active;
    FormWindow* main = FormWindow::Main();
    return main != nullptr ? main->window() : nullptr;
  }

  // The clipboard must be open.
  static UINT ClipboardCodePage() {
    if (!IsClipboardFormatAvailable(CF_LOCALE)) return CP_ACP;
    HANDLE data = GetClipboardData(CF_LOCALE);
    const auto* lcid = data != nullptr && GlobalSize(data) >= sizeof(LCID)
                           ? static_cast<const LCID*>(GlobalLock(data))
                           : nullptr;
    if (lcid == nullptr) return CP_ACP;
    UINT codePage = 0;
    const int got = GetLocaleInfoW(*lcid, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                                   reinterpret_cast<LPWSTR>(&codePage),
                                   sizeof codePage / sizeof(wchar_t));
    GlobalUnlock(data);
    // A locale without an ANSI code page (Unicode only) gives 0.
    return got != 0 && codePage != 0 && IsValidCodePage(codePage) ? codePage : CP_ACP;
  }

  static std::wstring Decode(UINT codePage, const char* bytes, int length) {
    if (length == 0) return {};
    int n = MultiByteToWideChar(codePage, 0, bytes, length, nullptr, 0);
    if (n <= 0) {
      codePage = CP_ACP;
      n = MultiByteToWideChar(codePage, 0, bytes, length, nullptr, 0);
    }
    std::wstring wide(static_cast<size_t>(std::max(n, 0)), L'\0');
    if (n > 0) MultiByteToWideChar(codePage, 0, bytes, length, wide.data(), n);
    return wide;
  }
};

}  // namespace

std::unique_ptr<WindowSystem> MakeWindowSystem() { return std::make_unique<Win32WindowSystem>(); }

}  // namespace torvimo::platform::windows

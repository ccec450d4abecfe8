// The Win32 calls of a simulated process, and the code-page and half-width
// conversions of the Japanese locale they need.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/automation.h"
#include "simulated/desktop_impl.h"

namespace torvimo::sim {

using platform::LParam;
using platform::LResult;
using platform::WParam;
namespace w32 = platform::win32;

// ---- text ----

std::string ToLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool SameText(std::string_view a, std::string_view b) { return ToLower(a) == ToLower(b); }

std::string FolderOf(const std::string& path) {
  size_t cut = path.rfind('\\');
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

namespace {

struct Range {
  char16_t first, last;
};

// What code page 932 holds beyond ASCII and the half-width katakana: the kana, the
// ideographs, the full-width forms, Japanese punctuation and the common symbols,
// Greek and Cyrillic of JIS X 0208.
constexpr Range kDoubleByte[] = {
    {0x00A7, 0x00A8}, {0x00B0, 0x00B1}, {0x00B4, 0x00B4}, {0x00B6, 0x00B6}, {0x00D7, 0x00D7},
    {0x00F7, 0x00F7}, {0x0391, 0x03A1}, {0x03A3, 0x03A9}, {0x03B1, 0x03C1}, {0x03C3, 0x03C9},
    {0x0401, 0x0401}, {0x0410, 0x044F}, {0x0451, 0x0451}, {0x2010, 0x2010}, {0x2015, 0x2016},
    {0x2018, 0x2019}, {0x201C, 0x201D}, {0x2020, 0x2021}, {0x2025, 0x2026}, {0x2030, 0x2030},
    {0x2032, 0x2033}, {0x203B, 0x203B}, {0x2103, 0x2103}, {0x2116, 0x2116}, {0x2121, 0x2121},
    {0x212B, 0x212B}, {0x2160, 0x2169}, {0x2170, 0x2179}, {0x2190, 0x2193}, {0x21D2, 0x21D2},
    {0x21D4, 0x21D4}, {0x2200, 0x2200}, {0x2202, 0x2203}, {0x2207, 0x2208}, {0x220B, 0x220B},
    {0x2211, 0x2212}, {0x221A, 0x221A}, {0x221D, 0x2220}, {0x2225, 0x222C}, {0x2234, 0x2235},
    {0x223D, 0x223D}, {0x2252, 0x2252}, {0x2260, 0x2261}, {0x2266, 0x2267}, {0x226A, 0x226B},
    {0x2282, 0x2283}, {0x2286, 0x2287}, {0x22A5, 0x22A5}, {0x22BF, 0x22BF}, {0x2312, 0x2312},
    {0x2460, 0x2473}, {0x2500, 0x2503}, {0x250C, 0x254B}, {0x25A0, 0x25A1}, {0x25B2, 0x25B3},
    {0x25BC, 0x25BD}, {0x25C6, 0x25C7}, {0x25CB, 0x25CB}, {0x25CE, 0x25CF}, {0x25EF, 0x25EF},
    {0x2605, 0x2606}, {0x2640, 0x2640}, {0x2642, 0x2642}, {0x266A, 0x266A}, {0x266D, 0x266D},
    {0x266F, 0x266F}, {0x3000, 0x3003}, {0x3005, 0x3015}, {0x301C, 0x301D}, {0x301F, 0x301F},
    {0x3041, 0x3093}, {0x309B, 0x309E}, {0x30A1, 0x30F6}, {0x30FB, 0x30FE}, {0x3231, 0x3232},
    {0x3239, 0x3239}, {0x32A4, 0x32A8}, {0x4E00, 0x9FA5}, {0xF929, 0xFA2D}, {0xFF01, 0xFF5E},
    {0xFFE0, 0xFFE5},
};

// Bytes the character takes in code page 932; 0 when the code page lacks it.
int AnsiWidth(char16_t c) {
  if (c < 0x80) return 1;
  if (c >= 0xFF61 && c <= 0xFF9F) return 1;
  for (const Range& r : kDoubleByte)
    if (c >= r.first && c <= r.last) return 2;
  return 0;
}

// The half-width katakana of U+30A1..U+30F6, with the mark that follows for the
// voiced (1) and semi-voiced (2) ones; 0 where there is none.
struct KanaHalf {
  char16_t base;
  int mark;
};
constexpr KanaHalf kKatakana[] = {
    {0xFF67, 0}, {0xFF71, 0}, {0xFF68, 0}, {0xFF72, 0}, {0xFF69, 0}, {0xFF73, 0},  // ァアィイゥウ
    {0xFF6A, 0}, {0xFF74, 0}, {0xFF6B, 0}, {0xFF75, 0},                            // ェエォオ
    {0xFF76, 0}, {0xFF76, 1}, {0xFF77, 0}, {0xFF77, 1}, {0xFF78, 0}, {0xFF78, 1},  // カガキギクグ
    {0xFF79, 0}, {0xFF79, 1}, {0xFF7A, 0}, {0xFF7A, 1},                            // ケゲコゴ
    {0xFF7B, 0}, {0xFF7B, 1}, {0xFF7C, 0}, {0xFF7C, 1}, {0xFF7D, 0}, {0xFF7D, 1},  // サザシジスズ
    {0xFF7E, 0}, {0xFF7E, 1}, {0xFF7F, 0}, {0xFF7F, 1},                            // セゼソゾ
    {0xFF80, 0}, {0xFF80, 1}, {0xFF81, 0}, {0xFF81, 1}, {0xFF6F, 0}, {0xFF82, 0},  // タダチヂッツ
    {0xFF82, 1}, {0xFF83, 0}, {0xFF83, 1}, {0xFF84, 0}, {0xFF84, 1},               // ヅテデトド
    {0xFF85, 0}, {0xFF86, 0}, {0xFF87, 0}, {0xFF88, 0}, {0xFF89, 0},               // ナニヌネノ
    {0xFF8A, 0}, {0xFF8A, 1}, {0xFF8A, 2}, {0xFF8B, 0}, {0xFF8B, 1}, {0xFF8B, 2},  // ハバパヒビピ
    {0xFF8C, 0}, {0xFF8C, 1}, {0xFF8C, 2}, {0xFF8D, 0}, {0xFF8D, 1}, {0xFF8D, 2},  // フブプヘベペ
    {0xFF8E, 0}, {0xFF8E, 1}, {0xFF8E, 2},                                         // ホボポ
    {0xFF8F, 0}, {0xFF90, 0}, {0xFF91, 0}, {0xFF92, 0}, {0xFF93, 0},               // マミムメモ
    {0xFF6C, 0}, {0xFF94, 0}, {0xFF6D, 0}, {0xFF95, 0}, {0xFF6E, 0}, {0xFF96, 0},  // ャヤュユョヨ
    {0xFF97, 0}, {0xFF98, 0}, {0xFF99, 0}, {0xFF9A, 0}, {0xFF9B, 0},               // ラリルレロ
    {0, 0},      {0xFF9C, 0}, {0, 0},      {0, 0},      {0xFF66, 0}, {0xFF9D, 0},  // ヮワヰヱヲン
    {0xFF73, 1}, {0, 0},      {0, 0},                                              // ヴヵヶ
};
static_assert(sizeof(kKatakana) / sizeof(kKatakana[0]) == 0x30F6 - 0x30A1 + 1);

}  // namespace

size_t AnsiLength(std::u16string_view text) {
  size_t n = 0;
  for (char16_t c : text) n += static_cast<size_t>(std::max(1, AnsiWidth(c)));
  return n;
}

std::string AnsiLossy(std::string_view utf8) {
  std::u16string in = platform::Utf8ToUtf16(utf8), out;
  for (size_t i = 0; i < in.size(); ++i) {
    const char16_t c = in[i];
    // A character outside the basic plane is one character, so one "?".
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] < 0xE000) ++i;
    out.push_back(AnsiWidth(c) == 0 ? u'?' : c);
  }
  return platform::Utf16ToUtf8(out);
}

std::string HalfWidth(std::string_view utf8) {
  std::u16string in = platform::Utf8ToUtf16(utf8), out;
  for (char16_t c : in) {
    if (c >= 0xFF01 && c <= 0xFF5E) {
      out.push_back(static_cast<char16_t>(c - 0xFF01 + 0x21));
    } else if (c == 0x3000) {
      out.push_back(u' ');
    } else if (c >= 0x30A1 && c <= 0x30F6 && kKatakana[c - 0x30A1].base != 0) {
      const KanaHalf& k = kKatakana[c - 0x30A1];
      out.push_back(k.base);
      if (k.mark == 1) out.push_back(0xFF9E);
      if (k.mark == 2) out.push_back(0xFF9F);
    } else {
      switch (c) {
        case 0x3002: out.push_back(0xFF61); break;  // 。
        case 0x300C: out.push_back(0xFF62); break;  // 「
        case 0x300D: out.push_back(0xFF63); break;  // 」
        case 0x3001: out.push_back(0xFF64); break;  // 、
        case 0x30FB: out.push_back(0xFF65); break;  // ・
        case 0x30FC: out.push_back(0xFF70); break;  // ー
        case 0x309B: out.push_back(0xFF9E); break;  // ゛
        case 0x309C: out.push_back(0xFF9F); break;  // ゜
        default: out.push_back(c);
      }
    }
  }
  return platform::Utf16ToUtf8(out);
}

// ---- SimWin32 ----

bool SimWin32::GetWindowRect(Hwnd hwnd, Rect& rect) {
  SimWindow* w = d_.self.Window(hwnd);
  if (w == nullptr) return false;
  rect = w->rect;
  return true;
}

namespace {

// Where Windows puts a window asked for at (x, y) with that size: it keeps window
// coordinates in the range of a 16-bit signed number and takes a negative size as 0,
// so the edges never overflow, whatever the caller asked for.
Rect PlacedRect(int64_t x, int64_t y, int64_t width, int64_t height) {
  auto coordinate = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -32768, 32767)); };
  auto size = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 32767)); };
  const int32_t left = coordinate(x), top = coordinate(y);
  return Rect{left, top, left + size(width), top + size(height)};
}

}  // namespace

bool SimWin32::MoveWindow(Hwnd hwnd, int32_t x, int32_t y, int32_t width, int32_t height, bool) {
  SimWindow* w = d_.self.Window(hwnd);
  if (w == nullptr) return false;
  w->rect = PlacedRect(x, y, width, height);
  return true;
}

bool SimWin32::SetWindowPos(Hwnd hwnd, Hwnd insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy,
                            uint32_t flags) {
  constexpr uint32_t kNoZOrder = 0x0004, kShow = 0x0040, kHide = 0x0080;
  SimWindow* w = d_.self.Window(hwnd);
  if (w == nullptr) return false;
  Rect r = w->rect;
  const int64_t width = int64_t{r.right} - r.left, height = int64_t{r.bottom} - r.top;
  if ((flags & w32::SWP_NOMOVE) == 0) r = PlacedRect(x, y, width, height);
  if ((flags & w32::SWP_NOSIZE) == 0) r = PlacedRect(r.left, r.top, cx, cy);
  w->rect = r;
  if ((flags & kNoZOrder) == 0) {
    if (insertAfter == w32::HWND_TOPMOST) {
      w->topmost = true;
      d_.PlaceInBand(hwnd, true);
    } else if (insertAfter == w32::HWND_NOTOPMOST) {
      w->topmost = false;
      d_.PlaceInBand(hwnd, true);
    } else if (insertAfter == 0) {  // HWND_TOP
      d_.PlaceInBand(hwnd, true);
    } else if (insertAfter == 1) {  // HWND_BOTTOM
      w->topmost = false;
      d_.PlaceInBand(hwnd, false);
    } else if (SimWindow* after = d_.self.Window(insertAfter);
               after != nullptr && after->topmost == w->topmost && insertAfter != hwnd) {
      auto& z = d_.zorder;
      z.erase(std::remove(z.begin(), z.end(), hwnd), z.end());
      z.insert(std::find(z.begin(), z.end(), insertAfter) + 1, hwnd);
    }
  }
  if ((flags & kShow) != 0) w->visible = true;
  if ((flags & kHide) != 0) w->visible = false;
  return true;
}

bool SimWin32::SetForegroundWindow(Hwnd hwnd) {
  SimWindow* w = d_.self.Window(hwnd);
  if (w == nullptr) return false;
  ++w->foregroundCount;
  d_.foreground = hwnd;
  d_.Raise(hwnd);
  return true;
}

bool SimWin32::PostMessageA(Hwnd hwnd, uint32_t msg, WParam wParam, LParam lParam) {
  SimWindow* w = d_.self.Window(hwnd);
  if (w == nullptr) return false;
  w->posted.emplace_back(msg, wParam, lParam);
  Desktop::Impl& d = d_;
  d_.Queue(d_.now, w->pid, [&d, hwnd, msg, wParam, lParam] { d.Send(hwnd, msg, wParam, lParam); });
  return true;
}

LResult SimWin32::SendMessageA(Hwnd hwnd, uint32_t msg, WParam wParam, LParam lParam) {
  return d_.Send(hwnd, msg, wParam, lParam);
}

std::string SimWin32::GetWindowTextA(Hwnd hwnd, int32_t maxCount) {
  SimWindow* w = d_.self.Window(hwnd);
  if (w == nullptr || maxCount <= 0) return {};
  // The buffer holds maxCount bytes with the final zero; a double-byte character that
  // does not fit whole is left out.
  std::u16string title = platform::Utf8ToUtf16(AnsiLossy(w->title)), out;
  size_t room = static_cast<size_t>(maxCount - 1);
  for (char16_t c : title) {
    size_t n = AnsiLength(std::u16string_view(&c, 1));
    if (n > room) break;
    room -= n;
    out.push_back(c);
  }
  return platform::Utf16ToUtf8(out);
}

uint32_t SimWin32::GetWindowThreadProcessId(Hwnd hwnd, uint32_t& processId) {
  SimWindow* w = d_.self.Window(hwnd);
  if (w == nullptr) {
    processId = 0;
    return 0;
  }
  processId = w->pid;
  return 0x10000 + w->pid;
}

Hwnd SimWin32::FindWindowExA(Hwnd parent, Hwnd childAfter, std::string_view className,
                             std::string_view windowName) {
  if (parent != 0) return 0;  // no child windows here
  const auto& z = d_.zorder;
  auto it = z.begin();
  if (childAfter != 0) {
    it = std::find(z.begin(), z.end(), childAfter);
    if (it == z.end()) return 0;
    ++it;
  }
  const std::string wanted = AnsiLossy(windowName);
  for (; it != z.end(); ++it) {
    const SimWindow& w = d_.windows.at(*it);
    if (!className.empty() && !SameText(w.className, className)) continue;
    if (!windowName.empty() && !SameText(AnsiLossy(w.title), wanted)) continue;
    return *it;
  }
  return 0;
}

bool SimWin32::IsWindowVisible(Hwnd hwnd) {
  SimWindow* w = d_.self.Window(hwnd);
  return w != nullptr && w->visible;
}

uint32_t SimWin32::GetClipboardSequenceNumber() { return d_.sequence; }

Hwnd SimWin32::SetClipboardViewer(Hwnd hwnd) {
  if (d_.self.Window(hwnd) == nullptr) return 0;
  Hwnd old = d_.viewerHead;
  d_.viewerHead = hwnd;
  d_.Send(hwnd, w32::WM_DRAWCLIPBOARD, 0, 0);
  return old;
}

bool SimWin32::ChangeClipboardChain(Hwnd remove, Hwnd next) {
  if (remove == 0) return false;
  // Windows knows only the head. When the head leaves, the next one takes its place;
  // otherwise the head is told and the viewers pass the change down the chain. The
  // result is what the head answered, as a BOOL.
  Hwnd head = d_.viewerHead;
  if (head == remove) {
    d_.viewerHead = next;
    return true;
  }
  if (head == 0) return false;
  return d_.Send(head, w32::WM_CHANGECBCHAIN, static_cast<WParam>(remove), static_cast<LParam>(next)) != 0;
}

std::intptr_t SimWin32::SetWindowLongA(Hwnd hwnd, int index, std::intptr_t newLong) {
  SimWindow* w = d_.self.Window(hwnd);
  if (w == nullptr || index != w32::GWL_WNDPROC) return 0;
  std::intptr_t old = w->wndproc;
  w->wndproc = newLong;
  return old;
}

LResult SimWin32::CallWindowProcA(std::intptr_t prevProc, Hwnd hwnd, uint32_t msg, WParam wParam,
                                  LParam lParam) {
  if (prevProc == 0) return 0;
  return reinterpret_cast<platform::WndProc>(prevProc)(hwnd, msg, wParam, lParam);
}

bool SimWin32::GetVersionExA(platform::OsVersionInfo& info) {
  if (info.dwOSVersionInfoSize != sizeof(platform::OsVersionInfo) && info.dwOSVersionInfoSize != 156)
    return false;
  const uint32_t build = d_.getVersionBuild;
  uint32_t major = 10, minor = 0;
  if (build <= 3790) { major = 5; minor = 1; }
  else if (build <= 6002) { major = 6; minor = 0; }
  else if (build <= 7601) { major = 6; minor = 1; }
  else if (build <= 9200) { major = 6; minor = 2; }
  else if (build <= 9600) { major = 6; minor = 3; }
  info.dwMajorVersion = major;
  info.dwMinorVersion = minor;
  info.dwBuildNumber = build;
  info.dwPlatformId = 2;  // VER_PLATFORM_WIN32_NT
  std::memset(info.szCSDVersion, 0, sizeof(info.szCSDVersion));
  return true;
}

void SimWin32::Sleep(uint32_t milliseconds) { d_.self.AdvanceClock(milliseconds); }

std::string SimWin32::ToHalfWidth(std::string_view text) { return HalfWidth(text); }

std::string SimWin32::ProgramFolder() {
  SimProcess* p = d_.self.Process(pid_);
  return p == nullptr ? d_.self.ProgramFolder() : FolderOf(p->imagePath);
}

bool SimWin32::IsAnotherInstanceRunning() {
  SimProcess* me = d_.self.Process(pid_);
  if (me == nullptr) return false;
  auto key = std::make_pair(me->user, ToLower(me->imagePath));
  auto it = d_.instanceMutexes.find(key);
  if (it != d_.instanceMutexes.end() && it->second != pid_ && d_.Running(it->second)) return true;
  d_.instanceMutexes[key] = pid_;
  return false;
}

void SimWin32::StartProcessHidden(std::string_view commandLine) {
  d_.startedCommandLines.emplace_back(commandLine);
  for (auto& [accepted, action] : d_.acceptedCommandLines) {
    if (accepted != commandLine) continue;
    auto run = action;  // the action may accept more command lines
    if (run) run();
    return;
  }
  throw platform::AutomationError(platform::err::kFileNotFound);
}

}  // namespace torvimo::sim

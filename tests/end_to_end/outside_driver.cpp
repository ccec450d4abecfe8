#include "outside_driver.h"

#include <shlobj.h>

#include <cstring>
#include <map>
#include <utility>

// The tests copy the build's torvimo.exe; the run command's session uses the one it has.
#ifndef TORVIMO_EXE
#define TORVIMO_EXE ""
#endif

namespace e2e {

std::wstring WindowsPath(const char* unix_path) {
  std::wstring path = L"Z:";
  for (const char* p = unix_path; *p; ++p) path += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
  return path;
}

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::wstring TextOf(HWND hwnd) {
  wchar_t buffer[2048] = {};
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(buffer),
                           SMTO_ABORTIFHUNG, 5000, &copied))
    return L"(no answer)";
  return std::wstring(buffer, copied);
}

std::wstring ClassOf(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return name;
}

std::vector<HWND> TopLevelWindows(DWORD pid, const wchar_t* class_name) {
  struct Walk {
    DWORD pid;
    const wchar_t* class_name;
    std::vector<HWND> found;
  } walk{pid, class_name, {}};
  EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto& w = *reinterpret_cast<Walk*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        if (owner == w.pid && (!w.class_name || ClassOf(hwnd) == w.class_name))
          w.found.push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&walk));
  return walk.found;
}

std::wstring DesktopFolder() {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, path))) return {};
  return path;
}

bool FileExists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string ReadFileBytes(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return "(none)";
  std::string bytes;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(f, buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
  CloseHandle(f);
  return bytes;
}

namespace {

// The clipboard can be held for a moment by the program that reads it.
bool OpenClipboardSoon() {
  return WaitUntil([] { return OpenClipboard(nullptr) != FALSE; }, 3000, 20);
}

bool PutOnClipboard(UINT format, const void* bytes, size_t size) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!memory) return false;
  std::memcpy(GlobalLock(memory), bytes, size);
  GlobalUnlock(memory);
  if (!OpenClipboardSoon()) {
    GlobalFree(memory);
    return false;
  }
  EmptyClipboard();
  const bool put = SetClipboardData(format, memory) != nullptr;
  if (!put) GlobalFree(memory);
  CloseClipboard();
  return put;
}

}  // namespace

bool CopyText(const std::wstring& text) {
  return PutOnClipboard(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

bool CopyPicture(int width, int height, COLORREF colour) {
  const int stride = (width * 3 + 3) & ~3;
  std::string dib(sizeof(BITMAPINFOHEADER) + static_cast<size_t>(stride) * height, '\0');
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = width;
  header->biHeight = height;
  header->biPlanes = 1;
  header->biBitCount = 24;
  header->biCompression = BI_RGB;
  header->biSizeImage = static_cast<DWORD>(stride * height);
  auto* pixels = reinterpret_cast<unsigned char*>(dib.data() + sizeof(BITMAPINFOHEADER));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned char* p = pixels + y * stride + x * 3;
      p[0] = GetBValue(colour);
      p[1] = GetGValue(colour);
      p[2] = GetRValue(colour);
    }
  return PutOnClipboard(CF_DIB, dib.data(), dib.size());
}

Torvimo::Torvimo() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  folder_ = std::wstring(temp) + L"torvimo-e2e-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount64());
  CreateDirectoryW(folder_.c_str(), nullptr);
  exe_ = folder_ + L"\\torvimo.exe";
  CopyFileW(WindowsPath(TORVIMO_EXE).c_str(), exe_.c_str(), FALSE);
}

Torvimo::Torvimo(std::wstring folder)
    : folder_(std::move(folder)), exe_(folder_ + L"\\torvimo.exe"), owned_(false) {}

Torvimo::~Torvimo() {
  if (!owned_) {
    if (process_.hProcess) {
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    return;
  }
  if (process_.hProcess) {
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_.hProcess, 1);
      WaitForSingleObject(process_.hProcess, 5000);
    }
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
  }
  DeleteFileW((folder_ + L"\\Torvimo.dat").c_str());
  DeleteFileW(exe_.c_str());
  RemoveDirectoryW(folder_.c_str());
}

void Torvimo::WriteSettings(const std::string& line) {
  HANDLE f = CreateFileW((folder_ + L"\\Torvimo.dat").c_str(), GENERIC_WRITE, 0, nullptr,
                         CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(f);
}

std::string Torvimo::Settings() const { return ReadFileBytes(folder_ + L"\\Torvimo.dat"); }

bool Torvimo::Running() const {
  return process_.hProcess && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

namespace {

struct Place {
  HWND* into;
  const wchar_t* class_name;
  int left, top, width, height;  // twips, as the window's layout gives them
};

}  // namespace

bool Torvimo::Start() {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  std::wstring command = L"\"" + exe_ + L"\"";
  if (!CreateProcessW(exe_.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder_.c_str(), &si, &process_))
    return false;
  const bool shown = WaitUntil(
      [&] {
        for (HWND w : TopLevelWindows(process_.dwProcessId, L"TorvimoForm"))
          if (IsWindowVisible(w) && TextOf(w) == L"Torvimo") {
            main = w;
            return true;
          }
        return !Running();
      },
      20000);
  if (!shown || !main) return false;
  const Place places[] = {
      {&count, L"Edit", 80, 80, 220, 280},          {&status, L"Edit", 50, 400, 3855, 520},
      {&name, L"Edit", 1480, 70, 1455, 285},        {&err91, L"Edit", 2640, 1560, 255, 270},
      {&start, L"Button", 1800, 960, 1100, 400},    {&cell_frame, L"Button", 40, 1000, 750, 270},
      {&auto_fit, L"Button", 1560, 1040, 200, 200}, {&mode, L"Button", 3000, 1000, 945, 300},
      {&excel_pid, L"Edit", 2520, 2040, 855, 270},  {&excel_hwnd, L"Edit", 960, 2040, 975, 270},
  };
  for (const Place& p : places) {
    struct Walk {
      HWND parent;
      const Place* place;
      HWND found;
    } walk{main, &p, nullptr};
    EnumChildWindows(
        main,
        [](HWND hwnd, LPARAM data) -> BOOL {
          auto& w = *reinterpret_cast<Walk*>(data);
          if (GetParent(hwnd) != w.parent || _wcsicmp(ClassOf(hwnd).c_str(), w.place->class_name) != 0)
            return TRUE;
          RECT r;
          GetWindowRect(hwnd, &r);
          MapWindowPoints(nullptr, w.parent, reinterpret_cast<POINT*>(&r), 2);
          if (r.left == w.place->left / 15 && r.top == w.place->top / 15 &&
              r.right - r.left == w.place->width / 15 && r.bottom - r.top == w.place->height / 15) {
            w.found = hwnd;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&walk));
    *p.into = walk.found;
    if (!walk.found) return false;
  }
  // Start-up has finished once the status line has its first text.
  return WaitUntil([&] { return !StatusText().empty(); }, 10000);
}

std::optional<DWORD> Torvimo::Close(DWORD timeout_ms) {
  PostMessageW(main, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(process_.hProcess, timeout_ms) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(process_.hProcess, &code);
  return code;
}

bool Torvimo::Type(HWND box, const std::wstring& text) {
  const std::wstring before = TextOf(box);
  for (wchar_t c : text) PostMessageW(box, WM_CHAR, c, 1);
  return WaitUntil([&] { return TextOf(box) == before + text; }, 5000);
}

void Torvimo::Click(HWND control) {
  PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
  PostMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
}

bool Torvimo::WaitForStatus(const std::wstring& text, DWORD timeout_ms) {
  return WaitUntil([&] { return StatusText() == text; }, timeout_ms);
}

bool Torvimo::WaitForStatusStart(const std::wstring& start_text, DWORD timeout_ms) {
  return WaitUntil([&] { return StatusText().rfind(start_text, 0) == 0; }, timeout_ms);
}

std::optional<COLORREF> Torvimo::StatusTextColour() const {
  RECT r;
  GetWindowRect(status, &r);
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  std::map<COLORREF, int> seen;
  // Inside the border, where only the background and the glyphs are.
  for (int y = 3; y < height - 3; ++y)
    for (int x = 3; x < width - 3; ++x) ++seen[GetPixel(memory, x, y)];
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  // The background, the scroll bar and the frame are greys; the status line's text is
  // always blue or red, whose glyphs' own colour is the commonest non-grey (edges blend).
  std::optional<COLORREF> text;
  int most = 0;
  for (const auto& [colour, n] : seen) {
    const bool grey = GetRValue(colour) == GetGValue(colour) && GetGValue(colour) == GetBValue(colour);
    if (!grey && n > most) most = n, text = colour;
  }
  return text;
}

std::optional<MessageBoxSeen> Torvimo::WaitForMessageBox(DWORD timeout_ms) {
  MessageBoxSeen seen;
  const bool found = WaitUntil(
      [&] {
        for (HWND w : TopLevelWindows(process_.dwProcessId, L"#32770"))
          if (IsWindowVisible(w)) {
            seen.hwnd = w;
            seen.title = TextOf(w);
            // The message text is the static control of id 0xFFFF.
            HWND text = GetDlgItem(w, 0xFFFF);
            seen.text = text ? TextOf(text) : L"";
            return true;
          }
        return false;
      },
      timeout_ms);
  if (!found) return std::nullopt;
  return seen;
}

bool Torvimo::Answer(const MessageBoxSeen& box, int button) {
  HWND control = GetDlgItem(box.hwnd, button);
  if (!control) return false;
  PostMessageW(box.hwnd, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(control));
  return WaitUntil([&] { return !IsWindow(box.hwnd) || !IsWindowVisible(box.hwnd); }, 5000);
}

}  // namespace e2e

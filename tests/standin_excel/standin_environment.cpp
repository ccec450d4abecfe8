// The simulated Excel's environment in a real Windows process.
#include "standin_server.h"

#include <algorithm>

#include "platform/windows/win32_text.h"

namespace torvimo::standin {

using platform::windows::Utf8ToWide;
using platform::windows::WideToUtf8;

WindowsExcelEnvironment::WindowsExcelEnvironment(HINSTANCE module) : module_(module) {}

WindowsExcelEnvironment::~WindowsExcelEnvironment() { DestroyWindows(); }

HWND WindowsExcelEnvironment::MakeWindow(bool visible, const std::string& title) {
  // Left of where Torvimo's main window first stands, so that both can be seen; each
  // further workbook's window a little lower and to the right.
  const int step = 24 * static_cast<int>(windows_.size() % 8);
  HWND window = CreateWindowExW(0, L"XLMAIN", Utf8ToWide(title).c_str(), WS_OVERLAPPEDWINDOW, step, step, 820, 720,
                                nullptr, nullptr, module_, nullptr);
  if (window == nullptr) return nullptr;
  windows_.push_back(window);
  if (visible) ShowWindow(window, SW_SHOWNA);
  return window;
}

sim::ExcelEnvironment::StartedProcess WindowsExcelEnvironment::StartExcelProcess(bool visible,
                                                                                 const std::string& title) {
  return {GetCurrentProcessId(), reinterpret_cast<platform::Hwnd>(MakeWindow(visible, title))};
}

platform::Hwnd WindowsExcelEnvironment::CreateExcelWindow(uint32_t, bool visible, const std::string& title) {
  return reinterpret_cast<platform::Hwnd>(MakeWindow(visible, title));
}

void WindowsExcelEnvironment::DestroyExcelWindow(platform::Hwnd hwnd) {
  HWND window = reinterpret_cast<HWND>(hwnd);
  auto it = std::find(windows_.begin(), windows_.end(), window);
  if (it == windows_.end()) return;
  windows_.erase(it);
  DestroyWindow(window);
}

sim::ExcelEnvironment::StartedProcess WindowsExcelEnvironment::StartWindowlessExcelProcess() {
  return {GetCurrentProcessId(), 0};
}

void WindowsExcelEnvironment::SetWindowTitle(platform::Hwnd hwnd, const std::string& title) {
  SetWindowTextW(reinterpret_cast<HWND>(hwnd), Utf8ToWide(title).c_str());
}

void WindowsExcelEnvironment::SetWindowVisible(platform::Hwnd hwnd, bool visible) {
  // Shown without taking the focus from the program that asked.
  ShowWindow(reinterpret_cast<HWND>(hwnd), visible ? SW_SHOWNA : SW_HIDE);
}

void WindowsExcelEnvironment::EndProcess(uint32_t pid) {
  if (pid != GetCurrentProcessId()) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
    if (process != nullptr) {
      TerminateProcess(process, 1);
      CloseHandle(process);
    }
    return;
  }
  // The model has let the process end: its table entries go, then the process.
  for (HWND window : windows_) ShowWindow(window, SW_HIDE);
  if (StandIn::current != nullptr) StandIn::current->EndNow();
}

bool WindowsExcelEnvironment::ProcessRunning(uint32_t pid) {
  if (pid == GetCurrentProcessId()) return !ended_;
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return false;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

sim::ExcelClipboard WindowsExcelEnvironment::Clipboard() {
  sim::ExcelClipboard clip;
  // Another program may hold the clipboard for a moment.
  bool open = false;
  for (int attempt = 0; attempt < 10 && !open; ++attempt) {
    open = OpenClipboard(nullptr) != FALSE;
    if (!open) Sleep(20);
  }
  if (!open) return clip;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
      const SIZE_T bytes = GlobalSize(data);
      size_t length = 0;
      const size_t most = bytes / sizeof(wchar_t);
      while (length < most && text[length] != L'\0') ++length;
      clip.text = WideToUtf8({text, length});
      GlobalUnlock(data);
    }
  }
  if (HANDLE data = GetClipboardData(CF_DIB)) {
    if (const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(data))) {
      if (GlobalSize(data) >= sizeof(BITMAPINFOHEADER))
        clip.picture = std::make_pair(static_cast<int>(header->biWidth), std::abs(static_cast<int>(header->biHeight)));
      GlobalUnlock(data);
    }
  } else if (HANDLE bitmap = GetClipboardData(CF_BITMAP)) {
    BITMAP info{};
    if (GetObjectW(bitmap, sizeof info, &info) != 0) clip.picture = std::make_pair(info.bmWidth, info.bmHeight);
  }
  CloseClipboard();
  return clip;
}

uint64_t WindowsExcelEnvironment::Now() { return GetTickCount64(); }

void WindowsExcelEnvironment::At(uint64_t when, std::function<void()> action) {
  due_.emplace(when, std::move(action));
}

void WindowsExcelEnvironment::RunDue() {
  while (!due_.empty() && due_.begin()->first <= Now()) {
    auto action = std::move(due_.begin()->second);
    due_.erase(due_.begin());
    action();
  }
}

void WindowsExcelEnvironment::Wait(uint64_t milliseconds) {
  // Questions are answered in message boxes (AnswerQuestion); a wait without end would
  // only hang the server.
  if (milliseconds > 60000) return;
  Sleep(static_cast<DWORD>(milliseconds));
}

std::optional<sim::ExcelAnswer> WindowsExcelEnvironment::AnswerQuestion(const sim::ExcelQuestion& question) {
  if (StandIn::current == nullptr) return std::nullopt;
  return StandIn::current->AskUser(question);
}

int32_t WindowsExcelEnvironment::CurrentYear() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return now.wYear;
}

bool WindowsExcelEnvironment::FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Utf8ToWide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::optional<std::string> WindowsExcelEnvironment::ReadFile(const std::string& path) {
  HANDLE file = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  bool ok = true;
  while ((ok = ::ReadFile(file, buffer, sizeof buffer, &got, nullptr) != FALSE) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  if (!ok) return std::nullopt;
  return bytes;
}

bool WindowsExcelEnvironment::WriteFile(const std::string& path, const std::string& bytes) {
  // Written beside the file and put in its place in one step, as Excel saves: a failed
  // save leaves the old file as it was.
  const std::wstring target = Utf8ToWide(path);
  const std::wstring temporary = target + L".~standin";
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != FALSE &&
                  written == bytes.size() && FlushFileBuffers(file) != FALSE;
  const bool closed = CloseHandle(file) != FALSE;
  if (!ok || !closed ||
      !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

void WindowsExcelEnvironment::DestroyWindows() {
  for (HWND window : windows_) DestroyWindow(window);
  windows_.clear();
}

void WindowsExcelEnvironment::RepaintWindows() {
  for (HWND window : windows_) InvalidateRect(window, nullptr, TRUE);
}

}  // namespace torvimo::standin

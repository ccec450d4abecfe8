#include "platform/windows/win32_process.h"

#include "platform/windows/win32_api.h"

#include <shellapi.h>

#include <cstdint>
#include <cwctype>
#include <vector>

#include "platform/automation.h"
#include "platform/windows/win32_text.h"

namespace torvimo::platform::windows {

namespace {

// FNV-1a over the UTF-16 code units: a short, stable name part for the path.
uint64_t PathHash(const std::wstring& text) {
  uint64_t hash = 14695981039346656037ull;
  for (const wchar_t unit : text) {
    hash ^= static_cast<uint16_t>(unit);
    hash *= 1099511628211ull;
  }
  return hash;
}

// The path of the file itself, whichever way it was reached; the full path when the
// file cannot be opened for it.
std::wstring FinalPath(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    std::wstring final(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length >= final.size()) {
      final.resize(length + 1);
      length = GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()),
                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    CloseHandle(file);
    if (length > 0 && length < final.size()) {
      final.resize(length);
      return final;
    }
  }
  const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  const DWORD written = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
  full.resize(written < length ? written : 0);
  return full.empty() ? path : full;
}

bool IsAbsolute(std::wstring_view path) {
  if (path.size() >= 3 && std::iswalpha(path[0]) && path[1] == L':' &&
      (path[2] == L'\\' || path[2] == L'/'))
    return true;
  return path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') &&
         (path[1] == L'\\' || path[1] == L'/');
}

bool IsFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring Trimmed(std::wstring text) {
  const size_t first = text.find_first_not_of(L" \t\"");
  if (first == std::wstring::npos) return {};
  const size_t last = text.find_last_not_of(L" \t\"");
  return text.substr(first, last - first + 1);
}

// The default value of the App Paths key for the name, expanded, when it names a file.
std::wstring RegisteredAppPath(HKEY root, REGSAM view, const std::wstring& name) {
  const std::wstring subKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + name;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS)
    return {};
  DWORD type = 0;
  DWORD bytes = 0;
  std::wstring value;
  if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && bytes > 0) {
    std::vector<wchar_t> data(bytes / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                         &bytes) == ERROR_SUCCESS)
      value = data.data();
  }
  RegCloseKey(key);
  if (type == REG_EXPAND_SZ && !value.empty()) {
    const DWORD length = ExpandEnvironmentStringsW(value.c_str(), nullptr, 0);
    std::vector<wchar_t> expanded(length + 1, L'\0');
    if (length > 0 && ExpandEnvironmentStringsW(value.c_str(), expanded.data(), length) > 0)
      value = expanded.data();
  }
  value = Trimmed(value);
  // Only a full path: a relative one would be looked up in the current folder again.
  return IsAbsolute(value) && IsFile(value) ? value : std::wstring();
}

std::wstring SystemFolder(bool windows) {
  wchar_t folder[MAX_PATH];
  const UINT length =
      windows ? GetWindowsDirectoryW(folder, MAX_PATH) : GetSystemDirectoryW(folder, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(folder, length) : std::wstring();
}

}  // namespace

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::wstring InstanceMutexName(const std::wstring& programPath) {
  std::wstring key = FinalPath(programPath);
  if (!key.empty()) CharLowerBuffW(key.data(), static_cast<DWORD>(key.size()));
  wchar_t name[64];
  swprintf(name, 64, L"Local\\Torvimo-%016llx", static_cast<unsigned long long>(PathHash(key)));
  return name;
}

bool IsAnotherCopyRunning() {
  // Asked once; the mutex is then held until the process ends.
  static const bool another = [] {
    const std::wstring name = InstanceMutexName(ModulePath());
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    const DWORD error = GetLastError();
    // A copy of higher rights (elevated) holds a mutex this one may not open.
    if (mutex == nullptr) return error == ERROR_ACCESS_DENIED;
    if (error != ERROR_ALREADY_EXISTS) return false;
    CloseHandle(mutex);
    return true;
  }();
  return another;
}

CommandLineParts SplitCommandLine(std::wstring_view line) {
  const size_t start = line.find_first_not_of(L" \t");
  if (start == std::wstring_view::npos) return {};
  line.remove_prefix(start);
  size_t end = std::wstring_view::npos;
  if (line.front() == L'"') {
    const size_t close = line.find(L'"', 1);
    CommandLineParts parts;
    parts.program = std::wstring(line.substr(1, close == std::wstring_view::npos ? close : close - 1));
    if (close != std::wstring_view::npos) {
      const size_t next = line.find_first_not_of(L" \t", close + 1);
      if (next != std::wstring_view::npos) parts.parameters = std::wstring(line.substr(next));
    }
    return parts;
  }
  for (size_t at = 0; at + 4 <= line.size(); ++at) {
    if (line[at] != L'.' || std::towlower(line[at + 1]) != L'e' ||
        std::towlower(line[at + 2]) != L'x' || std::towlower(line[at + 3]) != L'e')
      continue;
    if (at + 4 == line.size() || line[at + 4] == L' ' || line[at + 4] == L'\t') {
      end = at + 4;
      break;
    }
  }
  if (end == std::wstring_view::npos) end = line.find_first_of(L" \t");
  if (end == std::wstring_view::npos) end = line.size();
  const size_t rest = line.find_first_not_of(L" \t", end);
  CommandLineParts parts;
  parts.program = std::wstring(line.substr(0, end));
  if (rest != std::wstring_view::npos) parts.parameters = std::wstring(line.substr(rest));
  return parts;
}

std::wstring FindBareProgram(const std::wstring& name) {
  if (name.empty() || name.find_first_of(L"\\/:") != std::wstring::npos) return {};
  std::vector<std::wstring> names{name};
  if (name.find(L'.') == std::wstring::npos) names.push_back(name + L".exe");

  // Where the shell finds installed programs such as Excel, in its order.
  for (const std::wstring& candidate : names) {
    for (const auto& [root, view] : {std::pair{HKEY_CURRENT_USER, REGSAM{0}},
                                     std::pair{HKEY_LOCAL_MACHINE, REGSAM{KEY_WOW64_64KEY}},
                                     std::pair{HKEY_LOCAL_MACHINE, REGSAM{KEY_WOW64_32KEY}}}) {
      std::wstring found = RegisteredAppPath(root, view, candidate);
      if (!found.empty()) return found;
    }
  }

  std::vector<std::wstring> folders{SystemFolder(false), SystemFolder(true)};
  const DWORD length = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (length > 0) {
    std::wstring path(length, L'\0');
    const DWORD written = GetEnvironmentVariableW(L"PATH", path.data(), length);
    path.resize(written < length ? written : 0);
    size_t from = 0;
    while (from <= path.size()) {
      const size_t semicolon = path.find(L';', from);
      const size_t to = semicolon == std::wstring::npos ? path.size() : semicolon;
      folders.push_back(Trimmed(path.substr(from, to - from)));
      from = to + 1;
    }
  }
  for (std::wstring folder : folders) {
    // "." and other relative entries would bring the current folder back.
    if (!IsAbsolute(folder)) continue;
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    for (const std::wstring& candidate : names) {
      std::wstring full = folder + L"\\" + candidate;
      if (IsFile(full)) return full;
    }
  }
  return {};
}

void StartHidden(std::string_view commandLine) {
  const CommandLineParts parts = SplitCommandLine(Utf8ToWide(commandLine));
  std::wstring program = parts.program;
  if (program.find_first_of(L"\\/:") == std::wstring::npos) program = FindBareProgram(program);
  if (program.empty()) throw AutomationError(err::kFileNotFound);

  // The shell may hand the start to its extensions, which want COM on this thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOW start{};
  start.cbSize = sizeof start;
  // No error boxes; back only when the start is done; the process handle, to close it.
  start.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  start.lpFile = program.c_str();
  start.lpParameters = parts.parameters.empty() ? nullptr : parts.parameters.c_str();
  start.nShow = SW_HIDE;
  const BOOL started = ShellExecuteExW(&start);
  if (SUCCEEDED(com)) CoUninitialize();
  if (!started) throw AutomationError(err::kFileNotFound);
  if (start.hProcess != nullptr) CloseHandle(start.hProcess);
}

}  // namespace torvimo::platform::windows

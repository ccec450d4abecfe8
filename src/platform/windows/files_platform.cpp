#include "platform/windows/win32_api.h"

#include <string>

#include "platform/automation.h"
#include "platform/windows/win32_text.h"
#include "platform/windows/windows_platform.h"

namespace torvimo::platform::windows {

namespace {

constexpr int32_t kPermissionDenied = 70;
constexpr int32_t kPathFileAccessError = 75;

[[noreturn]] void ThrowFileFailure(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: throw AutomationError(kPermissionDenied);
    case ERROR_FILE_NOT_FOUND: throw AutomationError(err::kFileNotFound);
    default: throw AutomationError(kPathFileAccessError);
  }
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Closes now, so that a failure to close can be told.
  bool Close() {
    const bool closed = CloseHandle(handle_) != FALSE;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

class Win32FileSystem : public FileSystem {
 public:
  bool FileExists(const std::string& path) override {
    const DWORD attributes = GetFileAttributesW(Utf8ToWide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
          error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH)
        return false;
      ThrowFileFailure(error);
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }

  std::optional<std::string> ReadFile(const std::string& path) override {
    // Read also while another program has the file open for writing.
    Handle file(CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return std::nullopt;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > 0x7FFFFFFF) return std::nullopt;
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
      DWORD read = 0;
      if (!::ReadFile(file.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                      &read, nullptr))
        return std::nullopt;
      if (read == 0) break;
      done += read;
    }
    bytes.resize(done);
    return bytes;
  }

  void WriteNewFile(const std::string& path, const std::string& bytes) override {
    Handle file(CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) ThrowFileFailure(GetLastError());
    size_t done = 0;
    while (done < bytes.size()) {
      DWORD written = 0;
      if (!WriteFile(file.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                     &written, nullptr))
        ThrowFileFailure(GetLastError());
      if (written == 0) throw AutomationError(kPathFileAccessError);
      done += written;
    }
    if (!FlushFileBuffers(file.get())) ThrowFileFailure(GetLastError());
    if (!file.Close()) ThrowFileFailure(GetLastError());
  }

  void ReplaceFile(const std::string& source, const std::string& target) override {
    if (!MoveFileExW(Utf8ToWide(source).c_str(), Utf8ToWide(target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      ThrowFileFailure(GetLastError());
  }

  void DeleteFile(const std::string& path) override {
    if (DeleteFileW(Utf8ToWide(path).c_str())) return;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
    ThrowFileFailure(error);
  }
};

}  // namespace

std::unique_ptr<FileSystem> MakeFileSystem() { return std::make_unique<Win32FileSystem>(); }

}  // namespace torvimo::platform::windows

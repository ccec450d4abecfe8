// The file system of the simulated desktop: full paths to bytes, compared without
// regard to case, with read-only folders, unreadable files and injected faults.
#include "platform/automation.h"
#include "simulated/desktop_impl.h"

namespace torvimo::sim {

namespace {
constexpr int32_t kPermissionDenied = 70;
constexpr int32_t kPathFileAccess = 75;
constexpr int32_t kPathNotFound = 76;
}  // namespace

Desktop::Impl::PendingFault SimFileSystem::Next() {
  const int index = d_.fileOperations++;
  for (auto it = d_.faults.begin(); it != d_.faults.end(); ++it) {
    if (it->index != index) continue;
    Desktop::Impl::PendingFault fault = *it;
    d_.faults.erase(it);
    return fault;
  }
  return {};
}

std::map<std::string, std::string>::iterator SimFileSystem::Find(const std::string& path) {
  auto exact = d_.files.find(path);
  if (exact != d_.files.end()) return exact;
  for (auto it = d_.files.begin(); it != d_.files.end(); ++it)
    if (SameText(it->first, path)) return it;
  return d_.files.end();
}

void SimFileSystem::CheckWritable(const std::string& path) {
  const std::string folder = ToLower(FolderOf(path));
  if (d_.readOnlyFolders.count(folder) != 0)
    throw platform::AutomationError(kPermissionDenied, "Permission denied");
  bool exists = d_.folders.count(folder) != 0;
  for (auto& [file, bytes] : d_.files)
    if (!exists && ToLower(FolderOf(file)) == folder) exists = true;
  if (!exists) throw platform::AutomationError(kPathNotFound, "Path not found");
}

void SimFileSystem::Kill() { throw ProgramEndSignal{pid_}; }

bool SimFileSystem::FileExists(const std::string& path) {
  auto fault = Next();
  if (fault.fault == Desktop::FileFault::Fail) throw platform::AutomationError(kPathFileAccess, "Path/File access error");
  if (fault.fault == Desktop::FileFault::Kill) Kill();
  return Find(path) != d_.files.end();
}

std::optional<std::string> SimFileSystem::ReadFile(const std::string& path) {
  auto fault = Next();
  if (fault.fault == Desktop::FileFault::Fail) return std::nullopt;
  if (fault.fault == Desktop::FileFault::Kill) Kill();
  auto it = Find(path);
  if (it == d_.files.end() || d_.unreadable.count(ToLower(path)) != 0) return std::nullopt;
  return it->second;
}

void SimFileSystem::WriteNewFile(const std::string& path, const std::string& bytes) {
  auto fault = Next();
  if (fault.fault == Desktop::FileFault::Fail) throw platform::AutomationError(kPathFileAccess, "Path/File access error");
  CheckWritable(path);
  auto it = Find(path);
  const std::string key = it == d_.files.end() ? path : it->first;
  if (fault.fault == Desktop::FileFault::Kill) {
    d_.files[key] = bytes.substr(0, std::min(fault.bytes, bytes.size()));
    Kill();
  }
  d_.files[key] = bytes;
}

void SimFileSystem::ReplaceFile(const std::string& source, const std::string& target) {
  auto fault = Next();
  if (fault.fault == Desktop::FileFault::Fail) throw platform::AutomationError(kPathFileAccess, "Path/File access error");
  if (fault.fault == Desktop::FileFault::Kill) Kill();  // one step: nothing happened yet
  auto from = Find(source);
  if (from == d_.files.end()) throw platform::AutomationError(platform::err::kFileNotFound);
  CheckWritable(source);
  CheckWritable(target);
  std::string bytes = from->second;
  d_.files.erase(from);
  auto to = Find(target);
  d_.files[to == d_.files.end() ? target : to->first] = std::move(bytes);
  d_.unreadable.erase(ToLower(target));
}

void SimFileSystem::DeleteFile(const std::string& path) {
  auto fault = Next();
  if (fault.fault == Desktop::FileFault::Fail) throw platform::AutomationError(kPathFileAccess, "Path/File access error");
  if (fault.fault == Desktop::FileFault::Kill) Kill();
  auto it = Find(path);
  if (it == d_.files.end()) return;
  if (d_.readOnlyFolders.count(ToLower(FolderOf(path))) != 0)
    throw platform::AutomationError(kPermissionDenied, "Permission denied");
  d_.files.erase(it);
  d_.unreadable.erase(ToLower(path));
}

}  // namespace torvimo::sim

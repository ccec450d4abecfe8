// The simulated Excel's environment served by the desktop: EXCEL.EXE processes with
// their "XLMAIN" windows, the clipboard, the clock and the desktop's files.
#include <functional>
#include <string>
#include <utility>

#include "simulated/services/services_internal.h"

namespace torvimo::sim {

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

class DesktopExcelEnvironment : public ExcelEnvironment {
 public:
  explicit DesktopExcelEnvironment(Desktop& desktop) : d_(desktop) {}

  StartedProcess StartExcelProcess(bool visible, const std::string& title) override {
    const ProcessId pid = d_.StartProcess("EXCEL.EXE", kExcelImagePath);
    // Each new Excel window a little below and right of the last one.
    const int32_t step = 30 * (started_++ % 8);
    const Rect rect{80 + step, 60 + step, 80 + step + 1280, 60 + step + 800};
    const Hwnd hwnd = d_.CreateWindow(pid, "XLMAIN", title, rect, visible);
    return {pid, hwnd};
  }

  StartedProcess StartWindowlessExcelProcess() override {
    return {d_.StartProcess("EXCEL.EXE", kExcelImagePath), 0};
  }

  platform::Hwnd CreateExcelWindow(uint32_t pid, bool visible, const std::string& title) override {
    const int32_t step = 30 * (started_++ % 8);
    const Rect rect{80 + step, 60 + step, 80 + step + 1280, 60 + step + 800};
    return d_.CreateWindow(pid, "XLMAIN", title, rect, visible);
  }

  void DestroyExcelWindow(platform::Hwnd hwnd) override {
    if (d_.Window(hwnd) != nullptr) d_.DestroyWindow(hwnd);
  }

  void SetWindowTitle(platform::Hwnd hwnd, const std::string& title) override {
    if (SimWindow* w = d_.Window(hwnd)) w->title = title;
  }

  void SetWindowVisible(platform::Hwnd hwnd, bool visible) override {
    if (SimWindow* w = d_.Window(hwnd)) w->visible = visible;
  }

  void EndProcess(uint32_t pid) override { d_.EndProcess(pid); }

  bool ProcessRunning(uint32_t pid) override {
    const SimProcess* p = d_.Process(pid);
    return p != nullptr && p->running;
  }

  ExcelClipboard Clipboard() override {
    const ClipboardContent& c = d_.Clipboard();
    return ExcelClipboard{c.text, c.picture, c.otherFormats};
  }

  uint64_t Now() override { return d_.Now(); }
  void At(uint64_t when, std::function<void()> action) override { d_.At(when, std::move(action)); }
  // The caller is blocked: nothing of its process runs meanwhile.
  void Wait(uint64_t milliseconds) override { d_.AdvanceClock(milliseconds); }

  bool FileExists(const std::string& path) override { return Find(path) != d_.files().end(); }

  std::optional<std::string> ReadFile(const std::string& path) override {
    auto it = Find(path);
    if (it == d_.files().end()) return std::nullopt;
    return it->second;
  }

  bool WriteFile(const std::string& path, const std::string& bytes) override {
    const std::string folder = FolderOf(path);
    const std::string name = path.substr(folder.size() + (folder.empty() ? 0 : 1));
    if (folder.empty() || name.empty() || !FolderExists(folder)) return false;
    if (name.find_first_of("<>:\"/|?*") != std::string::npos) return false;
    auto it = Find(path);
    if (it != d_.files().end()) it->second = bytes;  // keeps the name's spelling on disk
    else d_.files()[path] = bytes;
    return true;
  }

 private:
  std::map<std::string, std::string>::iterator Find(const std::string& path) {
    auto& files = d_.files();
    auto exact = files.find(path);
    if (exact != files.end()) return exact;
    for (auto it = files.begin(); it != files.end(); ++it)
      if (SameName(it->first, path)) return it;
    return files.end();
  }

  bool FolderExists(const std::string& folder) {
    if (SameName(folder, d_.DesktopFolder()) || SameName(folder, d_.ProgramFolder())) return true;
    for (const auto& [file, bytes] : d_.files())
      if (SameName(FolderOf(file), folder)) return true;
    return false;
  }

  Desktop& d_;
  int started_ = 0;
};

}  // namespace

std::unique_ptr<ExcelEnvironment> MakeExcelEnvironment(Desktop& desktop) {
  return std::make_unique<DesktopExcelEnvironment>(desktop);
}

std::unique_ptr<ExcelModel> MakeDesktopExcel(Desktop& desktop) {
  // The environment lives with the desktop's services, which outlive its Excel.
  return std::make_unique<ExcelModel>(*SharedServicesOf(desktop)->inner().excelEnvironment);
}

}  // namespace torvimo::sim

// Stand-ins until the desktop's automation services are built: no class can be
// created, and Excel has an empty environment.
#include "simulated/services/services.h"

namespace torvimo::sim {

namespace {

class NoServices : public platform::AutomationHost {
 public:
  platform::Object CreateObject(std::string_view) override { throw platform::AutomationError(platform::err::kCannotCreate); }
  platform::Object GetActiveObject(std::string_view) override { throw platform::AutomationError(platform::err::kCannotCreate); }
  platform::Object GetMonikerObject(std::string_view) override { throw platform::AutomationError(platform::err::kCannotCreate); }
  void SetServerBusyRaiseError(bool) override {}
  void SetServerBusyTimeout(uint32_t) override {}
  void SetRequestPendingTimeout(uint32_t) override {}
};

}  // namespace

std::unique_ptr<platform::AutomationHost> MakeAutomationHost(Desktop&, ProcessId) {
  return std::make_unique<NoServices>();
}

namespace {

// Excel's environment straight over the desktop.
class PlainEnvironment : public ExcelEnvironment {
 public:
  explicit PlainEnvironment(Desktop& desktop) : d_(desktop) {}
  StartedProcess StartExcelProcess(bool visible, const std::string& title) override {
    ProcessId pid = d_.StartProcess("EXCEL.EXE", "C:\\Program Files\\Microsoft Office\\root\\Office16\\EXCEL.EXE");
    Hwnd hwnd = d_.CreateWindow(pid, "XLMAIN", title, Rect{100, 100, 1100, 800}, visible);
    return {pid, hwnd};
  }
  void SetWindowTitle(Hwnd hwnd, const std::string& title) override {
    if (SimWindow* w = d_.Window(hwnd)) w->title = title;
  }
  void SetWindowVisible(Hwnd hwnd, bool visible) override {
    if (SimWindow* w = d_.Window(hwnd)) w->visible = visible;
  }
  void EndProcess(uint32_t pid) override { d_.EndProcess(pid); }
  bool ProcessRunning(uint32_t pid) override {
    SimProcess* p = d_.Process(pid);
    return p != nullptr && p->running;
  }
  ExcelClipboard Clipboard() override {
    const ClipboardContent& c = d_.Clipboard();
    return ExcelClipboard{c.text, c.picture, c.otherFormats};
  }
  uint64_t Now() override { return d_.Now(); }
  bool FileExists(const std::string& path) override { return d_.files().count(path) != 0; }
  std::optional<std::string> ReadFile(const std::string& path) override {
    auto it = d_.files().find(path);
    if (it == d_.files().end()) return std::nullopt;
    return it->second;
  }
  bool WriteFile(const std::string& path, const std::string& bytes) override {
    d_.files()[path] = bytes;
    return true;
  }

 private:
  Desktop& d_;
};

}  // namespace

std::unique_ptr<ExcelModel> MakeDesktopExcel(Desktop& desktop) {
  // Kept to the end of the test program: the model does not own its environment.
  static std::vector<std::unique_ptr<PlainEnvironment>> environments;
  environments.push_back(std::make_unique<PlainEnvironment>(desktop));
  return std::make_unique<ExcelModel>(*environments.back());
}

}  // namespace torvimo::sim

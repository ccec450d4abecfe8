#include "simulated/desktop.h"

#include <algorithm>
#include <stdexcept>

#include "simulated/desktop_impl.h"
#include "simulated/services/services.h"

namespace torvimo::sim {

namespace {

// Window handles are unique over every desktop of the test program, so that the
// window procedure below can find the desktop of a handle.
Hwnd nextHwnd = 0x10010;

std::map<Hwnd, Desktop::Impl*>& Registry() {
  static std::map<Hwnd, Desktop::Impl*> registry;
  return registry;
}

// The original procedure of every simulated window: a real function, as Windows has,
// that hands the message to the window's own behaviour.
platform::LResult OwnWindowProc(Hwnd hwnd, uint32_t msg, platform::WParam w, platform::LParam l) {
  auto it = Registry().find(hwnd);
  if (it == Registry().end()) return 0;
  SimWindow* window = it->second->self.Window(hwnd);
  if (window == nullptr || !window->ownProc) return 0;
  auto proc = window->ownProc;  // the window may go away while it runs
  return proc(msg, w, l);
}

}  // namespace

ProcessPlatform::~ProcessPlatform() = default;

// ---- Impl ----

Desktop::Impl::EventKey Desktop::Impl::Queue(Millis when, ProcessId owner, std::function<void()> action) {
  EventKey key{when, nextSeq++};
  events.emplace(key, Event{owner, std::move(action)});
  return key;
}

void Desktop::Impl::CheckLimit(Millis until) const {
  if (until > limit) throw SimulationTimeLimit{};
}

void Desktop::Impl::RunDue() {
  // A handler that queues itself at Now for ever would hang the test.
  for (int guard = 0;; ++guard) {
    if (guard > 1000000) throw std::logic_error("events keep queueing themselves at the same moment");
    auto it = events.begin();
    if (it == events.end() || it->first.first > now) return;
    Event event = std::move(it->second);
    events.erase(it);
    if (event.owner != 0 && !Running(event.owner)) continue;
    Dispatch(event.owner, event.action);
  }
}

bool Desktop::Impl::Running(ProcessId pid) const {
  auto it = processes.find(pid);
  return it != processes.end() && it->second.running;
}

void Desktop::Impl::EndProgramProcess(ProcessId pid) {
  auto it = processes.find(pid);
  if (it == processes.end() || !it->second.running) return;
  it->second.running = false;
  if (destroying) return;
  auto pp = platforms.find(pid);
  if (pp != platforms.end() && pp->second->ui) pp->second->ui->StopAllTimers();
  std::vector<Hwnd> own;
  for (auto& [hwnd, window] : windows)
    if (window.pid == pid) own.push_back(hwnd);
  for (Hwnd hwnd : own) self.DestroyWindow(hwnd);
  for (auto e = events.begin(); e != events.end();) {
    if (e->second.owner == pid) e = events.erase(e);
    else ++e;
  }
}

ProcessPlatform& Desktop::Impl::PlatformFor(ProcessId pid) {
  auto& slot = platforms[pid];
  if (!slot) {
    slot = std::make_unique<ProcessPlatform>();
    slot->win32 = std::make_unique<SimWin32>(*this, pid);
    slot->ui = std::make_unique<SimWindowSystem>(*this, pid);
    slot->files = std::make_unique<SimFileSystem>(*this, pid);
    slot->automation = MakeAutomationHost(self, pid);
    slot->platform = std::make_unique<platform::Platform>(
        platform::Platform{*slot->win32, *slot->automation, *slot->ui, *slot->files});
  }
  return *slot;
}

void Desktop::Impl::PlaceInBand(Hwnd hwnd, bool toTop) {
  auto it = windows.find(hwnd);
  if (it == windows.end()) return;
  zorder.erase(std::remove(zorder.begin(), zorder.end(), hwnd), zorder.end());
  auto firstPlain = std::find_if(zorder.begin(), zorder.end(),
                                 [&](Hwnd h) { return !windows.at(h).topmost; });
  if (it->second.topmost) zorder.insert(toTop ? zorder.begin() : firstPlain, hwnd);
  else zorder.insert(toTop ? firstPlain : zorder.end(), hwnd);
}

void Desktop::Impl::Raise(Hwnd hwnd) { PlaceInBand(hwnd, true); }

platform::LResult Desktop::Impl::Send(Hwnd hwnd, uint32_t msg, platform::WParam w, platform::LParam l) {
  auto it = windows.find(hwnd);
  if (it == windows.end() || it->second.wndproc == 0) return 0;
  auto proc = reinterpret_cast<platform::WndProc>(it->second.wndproc);
  return proc(hwnd, msg, w, l);
}

void Desktop::Impl::NewCopy(ClipboardContent content) {
  clipboard = std::move(content);
  ++sequence;
  // Windows sends the change to the head of the viewer chain from its own queue.
  Queue(now, 0, [this] {
    Hwnd head = viewerHead;
    auto it = windows.find(head);
    if (head == 0 || it == windows.end()) return;
    Dispatch(it->second.pid, [&] { Send(head, platform::win32::WM_DRAWCLIPBOARD, 0, 0); });
  });
}

// ---- Desktop: the clock ----

Desktop::Desktop() : impl_(std::make_unique<Impl>(*this)) {
  impl_->user = std::make_unique<User>(*this);
  impl_->folders.insert(ToLower(ProgramFolder()));
  impl_->folders.insert(ToLower(DesktopFolder()));
}

Desktop::~Desktop() {
  impl_->destroying = true;
  impl_->events.clear();
  // The program's forms go first: their windows and timers need the rest.
  for (auto& [pid, pp] : impl_->platforms) pp->program.reset();
  impl_->platforms.clear();
  impl_->excel.reset();
  for (auto& [hwnd, window] : impl_->windows) Registry().erase(hwnd);
}

Millis Desktop::Now() const { return impl_->now; }

void Desktop::At(Millis when, std::function<void()> action) { impl_->Queue(when, 0, std::move(action)); }

void Desktop::After(Millis delay, std::function<void()> action) {
  impl_->Queue(impl_->now + delay, 0, std::move(action));
}

void Desktop::RunFor(Millis ms) {
  Impl& d = *impl_;
  const Millis target = d.now + ms;
  d.CheckLimit(target);
  for (;;) {
    auto it = d.events.begin();
    if (it == d.events.end() || it->first.first > target) break;
    d.now = std::max(d.now, it->first.first);
    Impl::Event event = std::move(it->second);
    d.events.erase(it);
    if (event.owner != 0 && !d.Running(event.owner)) continue;
    d.Dispatch(event.owner, event.action);
  }
  d.now = std::max(d.now, target);
}

void Desktop::AdvanceClock(Millis ms) {
  impl_->CheckLimit(impl_->now + ms);
  impl_->now += ms;
}

void Desktop::SetTimeLimit(Millis limit) { impl_->limit = limit; }
Millis Desktop::TimeLimit() const { return impl_->limit; }
size_t Desktop::PendingEvents() const { return impl_->events.size(); }

// ---- the program ----

Program* Desktop::StartProgram() { return StartProgram(ProgramFolder() + "\\torvimo.exe", "user"); }

Program* Desktop::StartProgram(const std::string& imagePath, const std::string& user) {
  Impl& d = *impl_;
  ProcessId pid = StartProcess("torvimo.exe", imagePath);
  d.processes[pid].user = user;
  d.programPids.push_back(pid);
  ProcessPlatform& pp = d.PlatformFor(pid);
  d.Dispatch(pid, [&] {
    pp.program = std::make_unique<Program>(*pp.platform);
    pp.program->Start();
  });
  return d.Running(pid) ? pp.program.get() : nullptr;
}

Program& Desktop::program() {
  for (ProcessId pid : impl_->programPids)
    if (impl_->Running(pid)) {
      auto& pp = impl_->platforms.at(pid);
      if (pp->program) return *pp->program;
    }
  throw std::logic_error("no copy of Torvimo is running");
}

bool Desktop::ProgramEnded() const {
  return !impl_->programPids.empty() && !impl_->Running(impl_->programPids.front());
}

std::vector<Program*> Desktop::Programs() {
  std::vector<Program*> out;
  for (ProcessId pid : impl_->programPids) {
    auto it = impl_->platforms.find(pid);
    if (it != impl_->platforms.end() && it->second->program) out.push_back(it->second->program.get());
  }
  return out;
}

ProcessId Desktop::ProcessOf(const Program& program) const {
  for (auto& [pid, pp] : impl_->platforms)
    if (pp->program.get() == &program) return pid;
  throw std::logic_error("this program does not run on this desktop");
}

platform::Platform& Desktop::platformOf(Program& program) {
  return *impl_->PlatformFor(ProcessOf(program)).platform;
}

platform::Platform& Desktop::PlatformFor(ProcessId pid) {
  if (impl_->processes.count(pid) == 0) throw std::logic_error("no such process");
  return *impl_->PlatformFor(pid).platform;
}

void Desktop::RunAsProcess(ProcessId pid, const std::function<void()>& code) { impl_->Dispatch(pid, code); }

void Desktop::RunAsProgram(Program& program, const std::function<void()>& code) {
  impl_->Dispatch(ProcessOf(program), code);
}

User& Desktop::user() { return *impl_->user; }

// ---- windows ----

SimWindow* Desktop::Window(Hwnd hwnd) {
  auto it = impl_->windows.find(hwnd);
  return it == impl_->windows.end() ? nullptr : &it->second;
}

std::vector<Hwnd> Desktop::TopLevelWindows() const { return impl_->zorder; }

Hwnd Desktop::CreateWindow(ProcessId pid, std::string className, std::string title, Rect rect, bool visible) {
  Hwnd hwnd = nextHwnd;
  nextHwnd += 0x12;
  SimWindow w;
  w.hwnd = hwnd;
  w.pid = pid;
  w.className = std::move(className);
  w.title = std::move(title);
  w.rect = rect;
  w.visible = visible;
  w.wndproc = reinterpret_cast<std::intptr_t>(&OwnWindowProc);
  impl_->windows.emplace(hwnd, std::move(w));
  Registry()[hwnd] = impl_.get();
  impl_->PlaceInBand(hwnd, true);
  return hwnd;
}

void Desktop::DestroyWindow(Hwnd hwnd) {
  Impl& d = *impl_;
  if (d.windows.erase(hwnd) == 0) return;
  Registry().erase(hwnd);
  d.zorder.erase(std::remove(d.zorder.begin(), d.zorder.end(), hwnd), d.zorder.end());
  if (d.viewerHead == hwnd) d.viewerHead = 0;
  if (d.foreground == hwnd) d.foreground = 0;
}

Rect Desktop::ScreenRect() const { return Rect{0, 0, 1920, 1080}; }
Hwnd Desktop::ForegroundWindow() const { return impl_->foreground; }
Hwnd Desktop::ClipboardViewer() const { return impl_->viewerHead; }

// ---- the clipboard ----

void Desktop::CopyText(const std::string& text) {
  ClipboardContent c;
  c.text = text;
  impl_->NewCopy(std::move(c));
}

void Desktop::CopyPicture(int width, int height) {
  ClipboardContent c;
  c.picture = std::make_pair(width, height);
  impl_->NewCopy(std::move(c));
}

void Desktop::CopyOther(int format) {
  ClipboardContent c;
  c.otherFormats.push_back(format);
  impl_->NewCopy(std::move(c));
}

void Desktop::Copy(ClipboardContent content) { impl_->NewCopy(std::move(content)); }
const ClipboardContent& Desktop::Clipboard() const { return impl_->clipboard; }
uint32_t Desktop::ClipboardSequence() const { return impl_->sequence; }

// ---- processes ----

ProcessId Desktop::StartProcess(const std::string& imageName, const std::string& imagePath) {
  ProcessId pid = impl_->nextPid;
  impl_->nextPid += 4;
  SimProcess p;
  p.pid = pid;
  p.imageName = imageName;
  p.imagePath = imagePath;
  impl_->processes.emplace(pid, std::move(p));
  return pid;
}

SimProcess* Desktop::Process(ProcessId pid) {
  auto it = impl_->processes.find(pid);
  return it == impl_->processes.end() ? nullptr : &it->second;
}

std::vector<SimProcess*> Desktop::RunningProcesses(const std::string& imageName) {
  std::vector<SimProcess*> out;
  for (auto& [pid, p] : impl_->processes)
    if (p.running && SameText(p.imageName, imageName)) out.push_back(&p);
  return out;
}

std::vector<SimProcess*> Desktop::Processes() {
  std::vector<SimProcess*> out;
  for (auto& [pid, p] : impl_->processes) out.push_back(&p);
  return out;
}

void Desktop::EndProcess(ProcessId pid) {
  impl_->EndProgramProcess(pid);
  // A process killed while its code runs (further down the stack) stops at once.
  for (ProcessId p : impl_->running)
    if (p == pid) throw ProgramEndSignal{pid};
}

void Desktop::AcceptCommandLine(const std::string& commandLine, std::function<void()> whatItStarts) {
  impl_->acceptedCommandLines.emplace_back(commandLine, std::move(whatItStarts));
}

std::vector<std::string>& Desktop::startedCommandLines() { return impl_->startedCommandLines; }

// ---- the system ----

void Desktop::SetWindowsBuild(uint32_t getVersionBuild, std::optional<uint32_t> wmiBuild) {
  impl_->getVersionBuild = getVersionBuild;
  impl_->wmiBuild = wmiBuild;
}
void Desktop::SetWmiAvailable(bool available) { impl_->wmiAvailable = available; }
void Desktop::SetWmiQueryFails(bool fails) { impl_->wmiQueryFails = fails; }
uint32_t Desktop::GetVersionBuild() const { return impl_->getVersionBuild; }
std::optional<uint32_t> Desktop::WmiBuild() const { return impl_->wmiBuild; }
bool Desktop::WmiAvailable() const { return impl_->wmiAvailable; }
bool Desktop::WmiQueryFails() const { return impl_->wmiQueryFails; }
std::vector<ShownMessageBox>& Desktop::messageBoxes() { return impl_->messageBoxes; }

// ---- files ----

std::string Desktop::ProgramFolder() const { return "C:\\Program Files\\Torvimo"; }
std::string Desktop::DesktopFolder() const { return "C:\\Users\\user\\Desktop"; }
std::map<std::string, std::string>& Desktop::files() { return impl_->files; }
std::map<std::string, std::string>& Desktop::environment() { return impl_->environment; }

void Desktop::InjectFileFault(int operationIndex, FileFault fault, size_t bytesWrittenBeforeKill) {
  impl_->faults.push_back({impl_->fileOperations + operationIndex, fault, bytesWrittenBeforeKill});
}

int Desktop::FileOperationCount() const { return impl_->fileOperations; }

void Desktop::SetFileUnreadable(const std::string& path, bool unreadable) {
  if (unreadable) impl_->unreadable.insert(ToLower(path));
  else impl_->unreadable.erase(ToLower(path));
}

namespace {
std::string FolderKey(const std::string& folder) {
  std::string key = ToLower(folder);
  while (!key.empty() && key.back() == '\\') key.pop_back();
  return key;
}
}  // namespace

void Desktop::SetFolderReadOnly(const std::string& folder, bool readOnly) {
  if (readOnly) impl_->readOnlyFolders.insert(FolderKey(folder));
  else impl_->readOnlyFolders.erase(FolderKey(folder));
}

void Desktop::AddFolder(const std::string& folder) { impl_->folders.insert(FolderKey(folder)); }

// ---- speech ----

void Desktop::InstallVoices(std::vector<std::string> descriptions) { impl_->voices = std::move(descriptions); }
const std::vector<std::string>& Desktop::Voices() const { return impl_->voices; }
std::vector<SpeechCall>& Desktop::speech() { return impl_->speech; }

// ---- Excel ----

ExcelModel& Desktop::excel() {
  if (!impl_->excel) impl_->excel = MakeDesktopExcel(*this);
  return *impl_->excel;
}

}  // namespace torvimo::sim

// The window toolkit's backend on the simulated desktop: a form's window is a
// SimWindow; the controls keep their own state, so their peers are thin.
#include "simulated/desktop_impl.h"

namespace torvimo::sim {

namespace {

class SimControlPeer : public platform::ControlPeer {
 public:
  void Refresh(platform::Property) override {}
};

class SimFormPeer : public platform::FormPeer {
 public:
  SimFormPeer(Desktop::Impl& d, SimWindowSystem& ui, platform::Form& form, Hwnd hwnd)
      : d_(d), ui_(ui), form_(form), hwnd_(hwnd) {
    for (platform::Control* c : form.controls()) {
      controls_.push_back(std::make_unique<SimControlPeer>());
      c->AttachPeer(controls_.back().get());
    }
  }
  ~SimFormPeer() override {
    d_.self.DestroyWindow(hwnd_);
    ui_.FormGone(form_, hwnd_);
  }

  Hwnd hwnd() const override { return hwnd_; }

  void Refresh(platform::Property what) override {
    SimWindow* w = d_.self.Window(hwnd_);
    if (w == nullptr) return;
    if (what == platform::Property::Caption) w->title = form_.Caption();
    if (what == platform::Property::Visible) {
      const bool wasVisible = w->visible;
      w->visible = form_.IsVisible();
      if (w->visible && !wasVisible) d_.Raise(hwnd_);  // showing activates the window
    }
  }

  Rect OuterRect() override {
    SimWindow* w = d_.self.Window(hwnd_);
    return w == nullptr ? Rect{} : w->rect;
  }

  void MoveOuter(int32_t left, int32_t top, int32_t width, int32_t height) override {
    SimWindow* w = d_.self.Window(hwnd_);
    if (w != nullptr) w->rect = Rect{left, top, left + width, top + height};
  }

 private:
  Desktop::Impl& d_;
  SimWindowSystem& ui_;
  platform::Form& form_;
  Hwnd hwnd_;
  std::vector<std::unique_ptr<SimControlPeer>> controls_;
};

}  // namespace

SimWindowSystem::~SimWindowSystem() = default;

namespace {

// The edges that a form's frame adds around its client area, in pixels.
struct Frame {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// A fixed single border as Windows 10 draws it at 96 dpi (AdjustWindowRectEx for
// WS_CAPTION | WS_SYSMENU): SM_CXFIXEDFRAME and SM_CYFIXEDFRAME 3 on every side, and
// above the client area the caption, SM_CYCAPTION 23 (the caption height of 22 in the
// default window metrics and its 1 pixel edge). A tool window's small caption,
// SM_CYSMCAPTION, is 23 as well. A form without a border has no frame.
Frame FrameOf(const platform::Form& form) {
  if (form.Border() != platform::BorderStyle::FixedSingle) return {};
  constexpr int32_t kFixedFrame = 3, kCaption = 23;
  return Frame{kFixedFrame, kFixedFrame + kCaption, kFixedFrame, kFixedFrame};
}

}  // namespace

std::unique_ptr<platform::FormPeer> SimWindowSystem::CreateFormPeer(platform::Form& form) {
  using platform::kTwipsPerPixel;
  const Frame frame = FrameOf(form);
  const int32_t width = form.ClientWidth() / kTwipsPerPixel + frame.left + frame.right;
  const int32_t height = form.ClientHeight() / kTwipsPerPixel + frame.top + frame.bottom;
  int32_t left, top;
  if (form.DesignLeft() >= 0 && form.DesignTop() >= 0) {
    // The design place is the client area's corner; the frame lies around it.
    left = form.DesignLeft() / kTwipsPerPixel - frame.left;
    top = form.DesignTop() / kTwipsPerPixel - frame.top;
  } else {  // Windows' default place: a cascade of outer corners from the top left
    left = top = 26 * (1 + d_.cascade++ % 10);
  }
  Hwnd hwnd = d_.self.CreateWindow(pid_, "ThunderRT6FormDC", form.Caption(),
                                   Rect{left, top, left + width, top + height}, false);
  return std::make_unique<SimFormPeer>(d_, *this, form, hwnd);
}

void SimWindowSystem::TimerChanged(platform::Timer& timer) {
  TimerState& state = timers_[&timer];
  state.form = &timer.form();
  ++state.generation;
  if (state.scheduled) d_.Cancel(state.key);
  state.scheduled = false;
  if (!d_.Running(pid_)) return;
  if (timer.Running() && timer.form().IsLoaded()) Schedule(timer, state);
}

void SimWindowSystem::Schedule(platform::Timer& timer, TimerState& state) {
  const uint64_t generation = state.generation;
  platform::Timer* t = &timer;
  state.key = d_.Queue(d_.now + timer.Interval(), pid_, [this, t, generation] {
    auto it = timers_.find(t);
    if (it == timers_.end() || it->second.generation != generation) return;
    // The next tick is due an interval after this one; a tick missed while the
    // program was busy comes once, at the next chance, as WM_TIMER does.
    it->second.scheduled = false;
    Schedule(*t, it->second);
    t->Tick();
  });
  state.scheduled = true;
}

void SimWindowSystem::FormGone(platform::Form& form, Hwnd) {
  // The timers may already be destroyed (members of the form): only their keys are used.
  for (auto it = timers_.begin(); it != timers_.end();) {
    if (it->second.form == &form) {
      if (it->second.scheduled) d_.Cancel(it->second.key);
      it = timers_.erase(it);
    } else {
      ++it;
    }
  }
  if (d_.destroying) return;
  // The program ends with its main window.
  auto pp = d_.platforms.find(pid_);
  if (pp != d_.platforms.end() && pp->second->program && &pp->second->program->form1 == &form)
    d_.EndProgramProcess(pid_);
}

void SimWindowSystem::StopAllTimers() {
  for (auto& [timer, state] : timers_) {
    if (state.scheduled) d_.Cancel(state.key);
    state.scheduled = false;
    ++state.generation;
  }
}

void SimWindowSystem::DoEvents() { d_.RunDue(); }

int SimWindowSystem::MessageBox(std::string_view text, uint32_t style, std::string_view title) {
  namespace w32 = platform::win32;
  int answer = 0;
  Millis readingTime = 0;
  if (!d_.self.user().TakeAnswer(answer, readingTime)) {
    switch (style & 0xF) {
      case 1: answer = 2; break;                 // OK/Cancel: Cancel
      case 2: answer = 3; break;                 // Abort/Retry/Ignore: Abort
      case 3: case w32::MB_YESNO: answer = w32::IDNO; break;
      case 5: answer = 2; break;                 // Retry/Cancel: Cancel
      default: answer = w32::IDOK;
    }
  }
  d_.messageBoxes.push_back(ShownMessageBox{std::string(text), style, std::string(title), answer});
  // While the user reads it, the box's own message loop keeps the program's events going.
  if (readingTime > 0) d_.self.RunFor(readingTime);
  return answer;
}

bool SimWindowSystem::ClipboardHasText() { return d_.clipboard.text.has_value(); }

// Format 1 is the ANSI text Windows makes from the copied Unicode text: what code page
// 932 lacks reads "?".
std::string SimWindowSystem::ClipboardText() { return AnsiLossy(d_.clipboard.text.value_or(std::string())); }

void SimWindowSystem::EndProgram() { throw ProgramEndSignal{pid_}; }

}  // namespace torvimo::sim

// A form's top-level window.
#include "platform/windows/ui.h"

#include <commctrl.h>

#include <algorithm>
#include <map>
#include <utility>

namespace torvimo::platform::windows {
namespace {

constexpr wchar_t kFormClass[] = L"TorvimoForm";

ATOM RegisterFormClass(WNDPROC proc) {
  static const ATOM atom = [proc] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kFormClass;
    return RegisterClassExW(&wc);
  }();
  return atom;
}

DWORD StyleOf(const Form& form) {
  if (form.Border() == BorderStyle::None) return WS_POPUP | WS_CLIPCHILDREN;
  return WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
}

DWORD ExStyleOf(const Form& form) {
  return form.ShowInTaskbar() ? WS_EX_CONTROLPARENT : WS_EX_CONTROLPARENT | WS_EX_TOOLWINDOW;
}

// Loaded once per name and size and kept for the run, as fonts and pictures are: a form
// is loaded again and again (the read-aloud window at every switch-off), and a window
// does not free the icons it was given. (LR_SHARED would hand back the first size
// loaded for both.)
HICON IconFor(const std::string& name, int size) {
  static std::map<std::pair<std::string, int>, HICON> cache;
  const auto key = std::make_pair(name, size);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  const std::wstring wide = Wide(name);
  auto icon = reinterpret_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), wide.c_str(), IMAGE_ICON, size, size, 0));
  cache.emplace(key, icon);
  return icon;
}

void SetIcon(HWND hwnd, const std::string& name) {
  if (name.empty()) return;
  if (HICON big = IconFor(name, GetSystemMetrics(SM_CXICON)))
    SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  if (HICON small = IconFor(name, GetSystemMetrics(SM_CXSMICON)))
    SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

// The loaded forms' windows in the order they were made.
std::vector<FormWindow*>& LiveForms() {
  static std::vector<FormWindow*> forms;
  return forms;
}

int quit_exit_code = 0;
bool session_ending = false;

}  // namespace

FormWindow* FormWindow::Main() { return LiveForms().empty() ? nullptr : LiveForms().front(); }

void QuitReceived(int exitCode) {
  quit_exit_code = exitCode;
  if (FormWindow* main = FormWindow::Main()) Guarded([&] { main->form().UserClose(); });
}

int QuitExitCode() { return quit_exit_code; }

void RunUntilUnloaded(const Form& main) {
  MSG msg;
  while (main.IsLoaded()) {
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // The peek ran the sent messages; one of them may have unloaded the main window.
      if (!main.IsLoaded()) break;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
      continue;
    }
    if (msg.message == WM_QUIT) {
      QuitReceived(static_cast<int>(msg.wParam));
      break;
    }
    DispatchOne(msg);
  }
}

bool SessionEnding() { return session_ending; }

FormWindow::FormWindow(Form& form) : form_(form) {
  RegisterFormClass(&FormWindow::WindowProc);
  const DWORD style = StyleOf(form);
  const DWORD ex_style = ExStyleOf(form);
  RECT r{0, 0, TwipsToPixels(form.ClientWidth()), TwipsToPixels(form.ClientHeight())};
  AdjustWindowRectEx(&r, style, FALSE, ex_style);
  // The design place is the client area's corner: the frame and the title bar lie
  // above and left of it, as far as AdjustWindowRectEx gave them for these styles.
  const bool placed = form.DesignLeft() >= 0 && form.DesignTop() >= 0;
  const int x = placed ? TwipsToPixels(form.DesignLeft()) + r.left : CW_USEDEFAULT;
  const int y = placed ? TwipsToPixels(form.DesignTop()) + r.top : CW_USEDEFAULT;
  back_brush_ = CreateSolidBrush(ToColorRef(form.BackColour()));
  hwnd_ = CreateWindowExW(ex_style, kFormClass, Wide(form.Caption()).c_str(), style, x, y,
                          r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                          GetModuleHandleW(nullptr), this);
  SetIcon(hwnd_, form.Icon());

  // Children in tab order: dialogue navigation follows their z-order.
  std::vector<Control*> controls = form.controls();
  std::stable_sort(controls.begin(), controls.end(),
                   [](Control* a, Control* b) { return a->TabIndex() < b->TabIndex(); });
  for (Control* c : controls) {
    peers_.push_back(MakeControlPeer(*c, *this));
    c->AttachPeer(peers_.back().get());
  }
  LiveForms().push_back(this);
}

FormWindow::~FormWindow() {
  auto& live = LiveForms();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  // The form may be half gone already: touch only our own windows from here on.
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  peers_.clear();
  if (tooltip_) DestroyWindow(tooltip_);
  DestroyWindow(hwnd_);
  DeleteObject(back_brush_);
}

FormWindow* FormWindow::FromHwnd(HWND hwnd) {
  if (hwnd == nullptr || GetClassLongPtrW(hwnd, GCW_ATOM) != RegisterFormClass(&WindowProc))
    return nullptr;
  return reinterpret_cast<FormWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void FormWindow::Refresh(Property what) {
  switch (what) {
    case Property::Caption:
      SetWindowTextW(hwnd_, Wide(form_.Caption()).c_str());
      break;
    case Property::Visible:
      ShowWindow(hwnd_, form_.IsVisible() ? SW_SHOWNORMAL : SW_HIDE);
      break;
    default:
      break;
  }
}

Rect FormWindow::OuterRect() {
  RECT r{};
  GetWindowRect(hwnd_, &r);
  return Rect{r.left, r.top, r.right, r.bottom};
}

void FormWindow::MoveOuter(int32_t left, int32_t top, int32_t width, int32_t height) {
  MoveWindow(hwnd_, left, top, width, height, TRUE);
}

void FormWindow::UpdateTimer(Timer& timer) {
  const auto& timers = form_.timers();
  const auto at = std::find(timers.begin(), timers.end(), &timer);
  if (at == timers.end()) return;
  const UINT_PTR id = static_cast<UINT_PTR>(at - timers.begin()) + 1;
  if (timer.Running()) {
    SetTimer(hwnd_, id, timer.Interval(), nullptr);
    if (std::find(running_timers_.begin(), running_timers_.end(), id) == running_timers_.end())
      running_timers_.push_back(id);
  } else {
    KillTimer(hwnd_, id);
    running_timers_.erase(std::remove(running_timers_.begin(), running_timers_.end(), id),
                          running_timers_.end());
  }
}

HWND FormWindow::tooltip() {
  if (tooltip_ == nullptr) {
    // Owned by no window: under Wine a form that owns its tooltip window cannot be made
    // topmost. The form destroys it.
    tooltip_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, TOOLTIPS_CLASSW, nullptr,
                               WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  }
  return tooltip_;
}

ChildPeer* FormWindow::PeerOf(HWND child) const {
  if (child == nullptr) return nullptr;
  for (const auto& p : peers_)
    if (p->hwnd() == child) return p.get();
  return nullptr;
}

LRESULT CALLBACK FormWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* self = static_cast<FormWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<FormWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(hwnd, msg, wParam, lParam);
  if (self->hwnd_ == nullptr) self->hwnd_ = hwnd;  // messages during CreateWindowExW
  LRESULT result = 0;
  bool handled = false;
  try {
    result = self->OnMessage(msg, wParam, lParam);
    handled = true;
  } catch (...) {
  }
  return handled ? result : 0;
}

LRESULT FormWindow::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(hwnd_, &r);
      FillRect(reinterpret_cast<HDC>(wParam), &r, back_brush_);
      return 1;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
      if (ChildPeer* p = PeerOf(reinterpret_cast<HWND>(lParam)))
        return reinterpret_cast<LRESULT>(p->OnColour(reinterpret_cast<HDC>(wParam)));
      break;
    case WM_COMMAND:
      if (ChildPeer* p = PeerOf(reinterpret_cast<HWND>(lParam))) {
        p->OnCommand(HIWORD(wParam));
        return 0;
      }
      break;
    case WM_HSCROLL:
      if (ChildPeer* p = PeerOf(reinterpret_cast<HWND>(lParam))) {
        p->OnScroll(LOWORD(wParam));
        return 0;
      }
      break;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (ChildPeer* p = PeerOf(item->hwndItem)) {
        p->OnDraw(*item);
        return TRUE;
      }
      break;
    }
    case WM_TIMER: {
      const auto& timers = form_.timers();
      if (wParam >= 1 && wParam <= timers.size()) timers[wParam - 1]->Tick();
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(hwnd_, focus)) focus_ = focus;
      } else if (focus_ != nullptr && IsWindow(focus_) && IsChild(hwnd_, focus_)) {
        SetFocus(focus_);
        return 0;
      }
      break;
    case WM_CLOSE:
      // The toolkit unloads the form, which destroys this window (and this object).
      form_.UserClose();
      return 0;
    case WM_ENDSESSION:
      // Signing out or shutting down closes the window too, with its unload: the
      // settings are saved and the program leaves the clipboard-viewer chain.
      if (wParam != 0 && form_.Border() != BorderStyle::None) {
        struct Ending {
          bool was = std::exchange(session_ending, true);
          ~Ending() { session_ending = was; }
        } ending;
        form_.UserClose();
      }
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, msg, wParam, lParam);
}

void DispatchOne(MSG& msg) {
  HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
  if (FormWindow::FromHwnd(root) != nullptr && IsDialogMessageW(root, &msg)) return;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

}  // namespace torvimo::platform::windows

// The window toolkit over Win32: one top-level window per loaded form, one child window
// per control. The peers only show the toolkit's state and report the user's input back
// through the toolkit's User... calls; the rules live in platform/toolkit.cpp.
#pragma once

// The seam first: it names Win32's constants itself, which windows.h makes macros of.
#include "platform/platform.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// The seam has members of these names; keep Windows' macros off them.
#undef MessageBox
#undef DeleteFile
#undef GetObject
#undef ReplaceFile

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/toolkit.h"

namespace torvimo::platform::windows {

class FormWindow;

// Runs f; an exception must never cross a Win32 callback frame, so a failing handler
// simply ends here.
template <class F>
void Guarded(F&& f) noexcept {
  try {
    f();
  } catch (...) {
  }
}

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);
COLORREF ToColorRef(Colour colour);
int TwipsToPixels(int32_t twips);
HFONT FontFor(const Font& font);  // cached for the run
HBITMAP PictureFor(const std::string& resourceName);  // cached; null when missing

// A control's child window.
class ChildPeer : public ControlPeer {
 public:
  ChildPeer(Control& control, FormWindow& form);
  ~ChildPeer() override;
  ChildPeer(const ChildPeer&) = delete;
  ChildPeer& operator=(const ChildPeer&) = delete;

  HWND hwnd() const { return hwnd_; }
  Control& control() const { return control_; }
  void Refresh(Property what) override;

  // Notifications the form window passes on.
  virtual void OnCommand(WORD /*code*/) {}
  virtual void OnScroll(WORD /*code*/) {}
  virtual void OnDraw(const DRAWITEMSTRUCT& /*item*/) {}
  // WM_CTLCOLOR*: sets the colours on dc and returns the back brush.
  HBRUSH OnColour(HDC dc);

 protected:
  // Makes the child window; called once by each kind's constructor.
  void Create(const wchar_t* className, DWORD style, DWORD exStyle, std::string_view text);
  // The control's own messages (it is subclassed); returns true when handled.
  virtual bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
  LRESULT CallDefault(UINT msg, WPARAM wParam, LPARAM lParam);
  // A left press and release over the control (buttons click through BN_CLICKED).
  virtual void AfterLeftClick() {}
  // False once the peer is gone: a handler may unload the form under us.
  std::shared_ptr<bool> alive() const { return alive_; }

  FormWindow& form_;

 private:
  static LRESULT CALLBACK SubclassProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
  void ApplyToolTip();

  Control& control_;
  HWND hwnd_ = nullptr;
  HBRUSH back_brush_ = nullptr;
  COLORREF brush_colour_ = 0;
  bool left_pressed_ = false;
  bool tool_added_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::unique_ptr<ChildPeer> MakeControlPeer(Control& control, FormWindow& form);

class FormWindow : public FormPeer {
 public:
  explicit FormWindow(Form& form);
  ~FormWindow() override;
  FormWindow(const FormWindow&) = delete;
  FormWindow& operator=(const FormWindow&) = delete;

  Hwnd hwnd() const override { return reinterpret_cast<Hwnd>(hwnd_); }
  HWND window() const { return hwnd_; }
  Form& form() const { return form_; }
  void Refresh(Property what) override;
  Rect OuterRect() override;
  void MoveOuter(int32_t left, int32_t top, int32_t width, int32_t height) override;

  void UpdateTimer(Timer& timer);
  HWND tooltip();  // made on first use
  int NextControlId() { return next_control_id_++; }

  // The form of one of our top-level windows; null for any other window.
  static FormWindow* FromHwnd(HWND hwnd);
  // The main window: the first form loaded of those still loaded; null when none is.
  static FormWindow* Main();

 private:
  static LRESULT CALLBACK WindowProc(HWND, UINT, WPARAM, LPARAM);
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  ChildPeer* PeerOf(HWND child) const;

  Form& form_;
  HWND hwnd_ = nullptr;
  HWND tooltip_ = nullptr;
  HWND focus_ = nullptr;  // the child to give the focus back to on activation
  HBRUSH back_brush_ = nullptr;
  int next_control_id_ = 100;
  std::vector<std::unique_ptr<ChildPeer>> peers_;
  std::vector<UINT_PTR> running_timers_;
};

// Dispatches one message, with dialogue-style keyboard navigation (Tab) in our forms.
void DispatchOne(MSG& msg);

// The program's message loop: runs until `main` is unloaded and the handler that
// unloaded it has returned. GetMessageW handles a message sent by another thread or
// program (a clipboard notification) inside itself without returning; a close run there,
// by DoEvents, would leave it waiting for a posted message that may never come. So the
// loop drains the queue, looks at `main` again, and only then waits. A WM_QUIT closes the
// main window with its unload first.
void RunUntilUnloaded(const Form& main);

// A WM_QUIT, wherever it is taken from the queue (DoEvents, the main loop): the main
// window is closed with its unload, as the session's end closes it, and the code kept
// for the program's exit.
void QuitReceived(int exitCode);
// The code of the last WM_QUIT received; 0 when none came.
int QuitExitCode();
// True while a form handles WM_ENDSESSION: Windows may end the process as soon as that
// message is answered, so the answer waits until the handling is done.
bool SessionEnding();

}  // namespace torvimo::platform::windows

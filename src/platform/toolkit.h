// The window toolkit: forms, their controls and timers, as the program's handlers see
// them. The rules the program relies on live here, once, for both desktops:
//  - a form that is touched while not loaded (its handle taken, shown, moved) loads
//    hidden and runs its Load; every load starts from the design values;
//  - a check box raises Click whenever its value changes, by the user or by code;
//  - a text box raises Change whenever its text changes, and not when set to the same text;
//  - a press from code is a call of the Click handler;
//  - an unload request while the form's own Unload runs does nothing.
// A backend (the simulated desktop or the Win32 layer) gives each loaded form a peer
// that shows the state and reports the user's input back through the User... calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32.h"

namespace torvimo::platform {

class Form;
class Control;
class Timer;
class WindowSystem;

// Colours as the toolkit gives them: &H00BBGGRR&, or a system colour &H800000nn&.
using Colour = uint32_t;
constexpr Colour Rgb(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<Colour>(r) | (static_cast<Colour>(g) << 8) | (static_cast<Colour>(b) << 16);
}
inline constexpr Colour kSystemWindowColour = 0x80000005u;
inline constexpr Colour kSystemButtonFace = 0x8000000Fu;
inline constexpr Colour kSystemWindowText = 0x80000008u;

inline constexpr int kTwipsPerPixel = 15;  // at 96 dots per inch

struct Font {
  std::string name;      // empty: the window's default font
  double size = 9.0;     // points
  bool bold = false;
  int charset = 1;       // 128 for Japanese (SHIFTJIS_CHARSET)
  bool operator==(const Font&) const = default;
};

enum class Alignment { Left, Right, Center };
enum class MouseButton { Left = 1, Right = 2, Middle = 4 };

// What changed, so that a peer updates only that.
enum class Property {
  Text, Caption, Value, BackColour, ForeColour, Font, Visible, Enabled, Place, ToolTip,
  Locked, Selection, Focus, Picture, Range,
};

class ControlPeer {
 public:
  virtual ~ControlPeer() = default;
  virtual void Refresh(Property what) = 0;
};

class FormPeer {
 public:
  virtual ~FormPeer() = default;
  virtual Hwnd hwnd() const = 0;
  virtual void Refresh(Property what) = 0;  // Caption, Visible, Place
  virtual Rect OuterRect() = 0;             // screen pixels
  virtual void MoveOuter(int32_t left, int32_t top, int32_t width, int32_t height) = 0;
};

// What the toolkit needs of a desktop.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // Creates the form's window, hidden, and a peer for each of its controls
  // (through Control::AttachPeer).
  virtual std::unique_ptr<FormPeer> CreateFormPeer(Form& form) = 0;
  // A timer's interval or enabled state changed (or its form went away).
  virtual void TimerChanged(Timer& timer) = 0;
  // Lets the pending window events run (DoEvents).
  virtual void DoEvents() = 0;
  // A modal message box; returns the answer (IDOK, IDYES, IDNO, ...).
  virtual int MessageBox(std::string_view text, uint32_t style, std::string_view title) = 0;
  // The clipboard object: plain text in format 1 (CF_TEXT).
  virtual bool ClipboardHasText() = 0;
  virtual std::string ClipboardText() = 0;
  // Ends the program at once (End): no Unload runs.
  [[noreturn]] virtual void EndProgram() = 0;
};

class Control {
 public:
  Control(Form& form, std::string name);
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  const std::string& name() const { return name_; }
  Form& form() const { return form_; }

  // Place and size in twips, relative to the form's client area.
  int32_t Left() const { return left_; }
  int32_t Top() const { return top_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  void SetPlace(int32_t left, int32_t top, int32_t width, int32_t height);

  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  Colour BackColour() const { return back_colour_; }
  void SetBackColour(Colour colour);
  Colour ForeColour() const { return fore_colour_; }
  void SetForeColour(Colour colour);
  const Font& GetFont() const { return font_; }
  void SetFont(Font font);
  const std::string& ToolTip() const { return tooltip_; }
  void SetToolTip(std::string tooltip);
  int TabIndex() const { return tab_index_; }
  void SetTabIndex(int index) { tab_index_ = index; }

  void SetFocus();
  bool HasFocus() const;

  std::function<void()> OnClick;
  std::function<void(MouseButton, int shift, int32_t x, int32_t y)> OnMouseDown;
  std::function<void(MouseButton, int shift, int32_t x, int32_t y)> OnMouseUp;

  // Input reported by the backend.
  void UserMouseDown(MouseButton button, int shift = 0, int32_t x = 0, int32_t y = 0);
  void UserMouseUp(MouseButton button, int shift = 0, int32_t x = 0, int32_t y = 0);
  // The click that follows a press and release over the control.
  virtual void UserClick();

  void AttachPeer(ControlPeer* peer) { peer_ = peer; }
  ControlPeer* peer() const { return peer_; }
  // Tells the peer, if any, that a property changed.
  void Refresh(Property what) const;

 protected:
  void RaiseClick();
  bool Designing() const;

 private:
  Form& form_;
  std::string name_;
  ControlPeer* peer_ = nullptr;
  int32_t left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool visible_ = true;
  bool enabled_ = true;
  Colour back_colour_ = kSystemButtonFace;
  Colour fore_colour_ = kSystemWindowText;
  Font font_;
  std::string tooltip_;
  int tab_index_ = 0;
};

class Label : public Control {
 public:
  using Control::Control;
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);

 private:
  std::string caption_;
};

class TextBox : public Control {
 public:
  TextBox(Form& form, std::string name);
  const std::string& Text() const { return text_; }
  // Raises Change when the text differs from what it was.
  void SetText(std::string text);

  Alignment GetAlignment() const { return alignment_; }
  void SetAlignment(Alignment a) { alignment_ = a; }
  bool MultiLine() const { return multi_line_; }
  void SetMultiLine(bool on) { multi_line_ = on; }
  bool HorizontalScrollBar() const { return h_scroll_; }
  void SetHorizontalScrollBar(bool on) { h_scroll_ = on; }
  // Read-only for the user (the user can still select).
  bool Locked() const { return locked_; }
  void SetLocked(bool locked);
  // Half-width alphanumeric input method while the box has the focus.
  bool HalfWidthInput() const { return half_width_input_; }
  void SetHalfWidthInput(bool on) { half_width_input_ = on; }

  // Selection in characters (UTF-16 code units).
  int32_t SelStart() const { return sel_start_; }
  int32_t SelLength() const { return sel_length_; }
  void SetSelection(int32_t start, int32_t length);
  // The text's length in UTF-16 code units, as the selection counts.
  int32_t TextLength() const;

  std::function<void()> OnChange;
  // The typed character's code (a UTF-16 code unit) as a signed 16-bit number;
  // set it to 0 to discard the character.
  std::function<void(int16_t& keyAscii)> OnKeyPress;

  // Input reported by the backend: a typed character (returns what to insert, 0 for
  // nothing), and a text that the user's editing produced.
  int16_t UserKeyPress(int16_t keyAscii);
  void UserEdited(std::string text, int32_t caret);
  void NoteSelection(int32_t start, int32_t length);

 private:
  std::string text_;
  Alignment alignment_ = Alignment::Left;
  bool multi_line_ = false;
  bool h_scroll_ = false;
  bool locked_ = false;
  bool half_width_input_ = false;
  int32_t sel_start_ = 0;
  int32_t sel_length_ = 0;
};

class CommandButton : public Control {
 public:
  using Control::Control;
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);
  // Graphical style: the button shows its back colour, or its picture.
  bool Graphical() const { return graphical_; }
  void SetGraphical(bool on) { graphical_ = on; }
  // A picture resource name; empty for none.
  const std::string& Picture() const { return picture_; }
  void SetPicture(std::string picture);
  // A press from code: the Click handler runs.
  void Press() { RaiseClick(); }

 private:
  std::string caption_;
  bool graphical_ = false;
  std::string picture_;
};

class CheckBox : public Control {
 public:
  using Control::Control;
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);
  // 0 unticked, 1 ticked. A change raises Click.
  int Value() const { return value_; }
  void SetValue(int value);
  bool Ticked() const { return value_ == 1; }
  // The user's click flips the tick, which raises Click.
  void UserClick() override;

 private:
  std::string caption_;
  int value_ = 0;
};

class HScrollBar : public Control {
 public:
  using Control::Control;
  int Min() const { return min_; }
  int Max() const { return max_; }
  int Value() const { return value_; }
  void SetMin(int v);
  void SetMax(int v);
  // Raises Change when the value differs.
  void SetValue(int v);
  int SmallChange() const { return 1; }
  int LargeChange() const { return 1; }

  std::function<void()> OnChange;
  std::function<void()> OnScroll;
  // The thumb dragged (Scroll), or let go / an arrow or track click (Change).
  void UserScroll(int value, bool dragging);

 private:
  int min_ = 0, max_ = 32767, value_ = 0;
  bool thumb_moved_ = false;  // dragged since the last Change
};

class PictureBox : public Control {
 public:
  using Control::Control;
  const std::string& Picture() const { return picture_; }
  void SetPicture(std::string picture);
  bool Border() const { return border_; }
  void SetBorder(bool on) { border_ = on; }

 private:
  std::string picture_;
  bool border_ = true;
};

class Image : public Control {
 public:
  using Control::Control;
  const std::string& Picture() const { return picture_; }
  void SetPicture(std::string picture);

 private:
  std::string picture_;
};

// Not a control on screen: ticks every Interval ms while enabled and Interval > 0.
class Timer {
 public:
  Timer(Form& form, std::string name);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  const std::string& name() const { return name_; }
  Form& form() const { return form_; }
  uint32_t Interval() const { return interval_; }
  void SetInterval(uint32_t ms);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  bool Running() const { return enabled_ && interval_ > 0; }
  std::function<void()> OnTimer;
  // Called by the backend when the timer is due.
  void Tick();

 private:
  Form& form_;
  std::string name_;
  uint32_t interval_ = 0;
  bool enabled_ = true;
};

enum class BorderStyle { None, FixedSingle };

class Form {
 public:
  Form(WindowSystem& ui, std::string name);
  virtual ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  const std::string& name() const { return name_; }
  WindowSystem& ui() const { return ui_; }

  // Design of the window, fixed by the form's constructor.
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);
  Colour BackColour() const { return back_colour_; }
  BorderStyle Border() const { return border_; }
  bool ShowInTaskbar() const { return show_in_taskbar_; }
  int32_t ClientWidth() const { return client_width_; }    // twips
  int32_t ClientHeight() const { return client_height_; }  // twips
  // The design place of the client area's top-left corner, in twips (the frame and the
  // title bar lie above and left of it); negative: Windows' default place.
  int32_t DesignLeft() const { return design_left_; }
  int32_t DesignTop() const { return design_top_; }
  const std::string& Icon() const { return icon_; }

  bool IsLoaded() const { return peer_ != nullptr; }
  bool IsUnloading() const { return unloading_; }
  bool IsVisible() const { return visible_; }

  // Touching the window loads it first (hidden).
  Hwnd hWnd();
  void Show();
  void Hide();
  // Outer place and size in twips (from the window's outer rectangle).
  int32_t Left();
  int32_t Top();
  int32_t Width();
  int32_t Height();
  void Move(int32_t left, int32_t top);
  // Unloads: runs Unload, destroys the window. Nothing when not loaded, or when this
  // form's Unload is already running.
  void Unload();
  // Loads without showing; nothing when loaded.
  void Load();

  // The close box.
  void UserClose() { Unload(); }

  std::function<void()> OnLoad;
  std::function<void()> OnUnload;

  const std::vector<Control*>& controls() const { return controls_; }
  const std::vector<Timer*>& timers() const { return timers_; }
  Control* ActiveControl() const { return active_control_; }
  Control* FindControl(std::string_view name) const;

  FormPeer* peer() const { return peer_.get(); }
  // Focus moved by the user (backend).
  void NoteFocus(Control* control) { active_control_ = control; }

  bool Designing() const { return designing_; }

 protected:
  // Sets every control to its design values; runs before each load with events off.
  virtual void Design() = 0;
  void SetBackColour(Colour colour) { back_colour_ = colour; }
  void SetBorder(BorderStyle b) { border_ = b; }
  void SetShowInTaskbar(bool on) { show_in_taskbar_ = on; }
  void SetClientSize(int32_t w, int32_t h) { client_width_ = w; client_height_ = h; }
  void SetDesignPlace(int32_t left, int32_t top) { design_left_ = left; design_top_ = top; }
  void SetIcon(std::string icon) { icon_ = std::move(icon); }

 private:
  friend class Control;
  friend class Timer;
  void Register(Control* c) { controls_.push_back(c); }
  void Register(Timer* t) { timers_.push_back(t); }
  void Unregister(Timer* t);
  void SetFocusTo(Control* c);
  void DestroyWindow();

  WindowSystem& ui_;
  std::string name_;
  std::string caption_;
  Colour back_colour_ = kSystemButtonFace;
  BorderStyle border_ = BorderStyle::FixedSingle;
  bool show_in_taskbar_ = true;
  int32_t client_width_ = 0, client_height_ = 0;
  int32_t design_left_ = -1, design_top_ = -1;
  std::string icon_;
  std::unique_ptr<FormPeer> peer_;
  bool visible_ = false;
  bool unloading_ = false;
  bool designing_ = false;
  std::vector<Control*> controls_;
  std::vector<Timer*> timers_;
  Control* active_control_ = nullptr;
};

// UTF-8 helpers the toolkit and the backends share.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace torvimo::platform

#include "platform/toolkit.h"

#include <algorithm>

namespace torvimo::platform {

// ---- UTF-8 / UTF-16 ----

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char32_t cp;
    size_t len;
    if (c < 0x80) { cp = c; len = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
    else { out.push_back(0xFFFD); ++i; continue; }
    if (i + len > text.size()) { out.push_back(0xFFFD); break; }
    bool ok = true;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok) { out.push_back(0xFFFD); ++i; continue; }
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// ---- Control ----

Control::Control(Form& form, std::string name) : form_(form), name_(std::move(name)) {
  form_.Register(this);
}

bool Control::Designing() const { return form_.Designing(); }

void Control::Refresh(Property what) const {
  if (peer_ != nullptr) peer_->Refresh(what);
}

void Control::SetPlace(int32_t left, int32_t top, int32_t width, int32_t height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  Refresh(Property::Place);
}

void Control::SetVisible(bool visible) { visible_ = visible; Refresh(Property::Visible); }
void Control::SetEnabled(bool enabled) { enabled_ = enabled; Refresh(Property::Enabled); }
void Control::SetBackColour(Colour colour) { back_colour_ = colour; Refresh(Property::BackColour); }
void Control::SetForeColour(Colour colour) { fore_colour_ = colour; Refresh(Property::ForeColour); }
void Control::SetFont(Font font) { font_ = std::move(font); Refresh(Property::Font); }
void Control::SetToolTip(std::string tooltip) { tooltip_ = std::move(tooltip); Refresh(Property::ToolTip); }

void Control::SetFocus() { form_.SetFocusTo(this); }
bool Control::HasFocus() const { return form_.ActiveControl() == this; }

void Control::RaiseClick() {
  if (Designing()) return;
  if (OnClick) OnClick();
}

void Control::UserMouseDown(MouseButton button, int shift, int32_t x, int32_t y) {
  if (OnMouseDown) OnMouseDown(button, shift, x, y);
}

void Control::UserMouseUp(MouseButton button, int shift, int32_t x, int32_t y) {
  if (OnMouseUp) OnMouseUp(button, shift, x, y);
}

void Control::UserClick() { RaiseClick(); }

void Label::SetCaption(std::string caption) { caption_ = std::move(caption); Refresh(Property::Caption); }

// ---- TextBox ----

TextBox::TextBox(Form& form, std::string name) : Control(form, std::move(name)) {
  SetBackColour(kSystemWindowColour);
}

int32_t TextBox::TextLength() const { return static_cast<int32_t>(Utf8ToUtf16(text_).size()); }

void TextBox::SetText(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  // Setting the text from code puts the caret at its start, as an edit control does.
  sel_start_ = 0;
  sel_length_ = 0;
  Refresh(Property::Text);
  if (!Designing() && OnChange) OnChange();
}

void TextBox::SetLocked(bool locked) { locked_ = locked; Refresh(Property::Locked); }

void TextBox::SetSelection(int32_t start, int32_t length) {
  const int32_t len = TextLength();
  sel_start_ = std::clamp(start, 0, len);
  sel_length_ = std::clamp(length, 0, len - sel_start_);
  Refresh(Property::Selection);
}

void TextBox::NoteSelection(int32_t start, int32_t length) {
  const int32_t len = TextLength();
  sel_start_ = std::clamp(start, 0, len);
  sel_length_ = std::clamp(length, 0, len - sel_start_);
}

int16_t TextBox::UserKeyPress(int16_t keyAscii) {
  if (OnKeyPress) OnKeyPress(keyAscii);
  return keyAscii;
}

void TextBox::UserEdited(std::string text, int32_t caret) {
  if (text == text_) return;
  text_ = std::move(text);
  NoteSelection(caret, 0);
  if (OnChange) OnChange();
}

void CommandButton::SetCaption(std::string caption) { caption_ = std::move(caption); Refresh(Property::Caption); }
void CommandButton::SetPicture(std::string picture) { picture_ = std::move(picture); Refresh(Property::Picture); }

// ---- CheckBox ----

void CheckBox::SetCaption(std::string caption) { caption_ = std::move(caption); Refresh(Property::Caption); }

void CheckBox::SetValue(int value) {
  if (value == value_) return;
  value_ = value;
  Refresh(Property::Value);
  RaiseClick();
}

void CheckBox::UserClick() { SetValue(value_ == 1 ? 0 : 1); }

// ---- HScrollBar ----

void HScrollBar::SetMin(int v) {
  min_ = v;
  Refresh(Property::Range);
}

void HScrollBar::SetMax(int v) {
  max_ = v;
  Refresh(Property::Range);
}

void HScrollBar::SetValue(int v) {
  if (v == value_) return;
  value_ = v;
  Refresh(Property::Value);
  if (!Designing() && OnChange) OnChange();
}

void HScrollBar::UserScroll(int value, bool dragging) {
  const int lo = std::min(min_, max_), hi = std::max(min_, max_);
  value = std::clamp(value, lo, hi);
  if (dragging) {
    if (value == value_) return;
    value_ = value;
    thumb_moved_ = true;
    if (OnScroll) OnScroll();
    return;
  }
  // Letting the thumb go raises Change, also where the drag already put the value.
  const bool moved = thumb_moved_;
  thumb_moved_ = false;
  if (moved && value == value_) {
    Refresh(Property::Value);
    if (OnChange) OnChange();
    return;
  }
  SetValue(value);
}

void PictureBox::SetPicture(std::string picture) { picture_ = std::move(picture); Refresh(Property::Picture); }
void Image::SetPicture(std::string picture) { picture_ = std::move(picture); Refresh(Property::Picture); }

// ---- Timer ----

Timer::Timer(Form& form, std::string name) : form_(form), name_(std::move(name)) { form_.Register(this); }

Timer::~Timer() { form_.Unregister(this); }

void Timer::SetInterval(uint32_t ms) {
  interval_ = ms;
  if (!form_.Designing()) form_.ui().TimerChanged(*this);
}

void Timer::SetEnabled(bool on) {
  enabled_ = on;
  if (!form_.Designing()) form_.ui().TimerChanged(*this);
}

void Timer::Tick() {
  if (!Running() || !form_.IsLoaded()) return;
  if (OnTimer) OnTimer();
}

// ---- Form ----

Form::Form(WindowSystem& ui, std::string name) : ui_(ui), name_(std::move(name)) {}

Form::~Form() = default;

void Form::SetCaption(std::string caption) {
  caption_ = std::move(caption);
  if (peer_) peer_->Refresh(Property::Caption);
}

Control* Form::FindControl(std::string_view name) const {
  for (Control* c : controls_)
    if (c->name() == name) return c;
  return nullptr;
}

void Form::Unregister(Timer* t) { timers_.erase(std::remove(timers_.begin(), timers_.end(), t), timers_.end()); }

void Form::SetFocusTo(Control* c) {
  active_control_ = c;
  c->Refresh(Property::Focus);
}

void Form::Load() {
  if (peer_) return;
  designing_ = true;
  Design();
  designing_ = false;
  visible_ = false;
  active_control_ = nullptr;
  peer_ = ui_.CreateFormPeer(*this);
  for (Timer* t : timers_) ui_.TimerChanged(*t);
  if (OnLoad) OnLoad();
}

Hwnd Form::hWnd() {
  Load();
  return peer_->hwnd();
}

void Form::Show() {
  Load();
  if (!peer_) return;
  visible_ = true;
  peer_->Refresh(Property::Visible);
}

void Form::Hide() {
  if (!peer_) return;
  visible_ = false;
  peer_->Refresh(Property::Visible);
}

int32_t Form::Left() {
  Load();
  return peer_->OuterRect().left * kTwipsPerPixel;
}

int32_t Form::Top() {
  Load();
  return peer_->OuterRect().top * kTwipsPerPixel;
}

int32_t Form::Width() {
  Load();
  Rect r = peer_->OuterRect();
  return (r.right - r.left) * kTwipsPerPixel;
}

int32_t Form::Height() {
  Load();
  Rect r = peer_->OuterRect();
  return (r.bottom - r.top) * kTwipsPerPixel;
}

void Form::Move(int32_t left, int32_t top) {
  Load();
  Rect r = peer_->OuterRect();
  peer_->MoveOuter(left / kTwipsPerPixel, top / kTwipsPerPixel, r.right - r.left, r.bottom - r.top);
}

void Form::Unload() {
  if (!peer_ || unloading_) return;
  unloading_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{unloading_};
  // The window goes whatever the handler did: an unload is never cancelled.
  try {
    if (OnUnload) OnUnload();
  } catch (...) {
    DestroyWindow();
    throw;
  }
  DestroyWindow();
}

void Form::DestroyWindow() {
  if (!peer_) return;
  visible_ = false;
  for (Control* c : controls_) c->AttachPeer(nullptr);
  peer_.reset();
  active_control_ = nullptr;
  for (Timer* t : timers_) ui_.TimerChanged(*t);
}

}  // namespace torvimo::platform

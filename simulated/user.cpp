// The scripted user: mouse, keyboard and window actions on the program's forms.
#include <algorithm>
#include <stdexcept>

#include "simulated/desktop_impl.h"

namespace torvimo::sim {

using platform::Control;
using platform::Form;
using platform::TextBox;

namespace {

// The process whose window the form is; the user cannot reach a form that is not on
// the screen, and a test that tries has gone wrong.
ProcessId ReachableForm(Desktop& desktop, Form& form, const std::string& what) {
  if (!form.IsLoaded() || form.peer() == nullptr)
    throw std::logic_error(what + ": the form " + form.name() + " is not loaded");
  if (!form.IsVisible()) throw std::logic_error(what + ": the form " + form.name() + " is not visible");
  SimWindow* w = desktop.Window(form.peer()->hwnd());
  if (w == nullptr || !w->visible)
    throw std::logic_error(what + ": the window of " + form.name() + " is not on the screen");
  return w->pid;
}

ProcessId ReachableControl(Desktop& desktop, Control& control, const std::string& what) {
  ProcessId pid = ReachableForm(desktop, control.form(), what + " " + control.name());
  if (!control.Visible()) throw std::logic_error(what + ": " + control.name() + " is not visible");
  if (!control.Enabled()) throw std::logic_error(what + ": " + control.name() + " is disabled");
  return pid;
}

bool TakesFocus(Control& control) {
  return dynamic_cast<platform::TextBox*>(&control) != nullptr ||
         dynamic_cast<platform::CommandButton*>(&control) != nullptr ||
         dynamic_cast<platform::CheckBox*>(&control) != nullptr ||
         dynamic_cast<platform::HScrollBar*>(&control) != nullptr ||
         dynamic_cast<platform::PictureBox*>(&control) != nullptr;
}

// Puts the text at the caret in place of the selection, as the edit control does.
void InsertAtCaret(TextBox& box, std::u16string insert) {
  if (!box.MultiLine()) {  // a single-line box keeps the first line of a paste
    auto cut = insert.find_first_of(u"\r\n");
    if (cut != std::u16string::npos) insert.resize(cut);
  }
  std::u16string text = platform::Utf8ToUtf16(box.Text());
  const size_t start = std::min<size_t>(static_cast<size_t>(std::max(0, box.SelStart())), text.size());
  const size_t length = std::min<size_t>(static_cast<size_t>(std::max(0, box.SelLength())), text.size() - start);
  text.replace(start, length, insert);
  const auto caret = static_cast<int32_t>(start + insert.size());
  std::string edited = platform::Utf16ToUtf8(text);
  if (edited == box.Text()) box.NoteSelection(caret, 0);
  else box.UserEdited(std::move(edited), caret);
}

void DeleteAround(TextBox& box, bool backwards) {
  std::u16string text = platform::Utf8ToUtf16(box.Text());
  size_t start = std::min<size_t>(static_cast<size_t>(std::max(0, box.SelStart())), text.size());
  size_t length = std::min<size_t>(static_cast<size_t>(std::max(0, box.SelLength())), text.size() - start);
  if (length == 0) {
    if (backwards) {
      if (start == 0) return;
      length = 1;
      --start;
      if (start > 0 && text[start] >= 0xDC00 && text[start] < 0xE000) { --start; ++length; }
    } else {
      if (start >= text.size()) return;
      length = (text[start] >= 0xD800 && text[start] < 0xDC00 && start + 1 < text.size()) ? 2 : 1;
    }
  }
  text.erase(start, length);
  box.UserEdited(platform::Utf16ToUtf8(text), static_cast<int32_t>(start));
}

// What a character that KeyPress let through does in the box.
void ApplyCharacter(TextBox& box, char16_t c) {
  if (box.Locked()) return;
  if (c == 8) DeleteAround(box, true);
  else if (c == '\r') { if (box.MultiLine()) InsertAtCaret(box, u"\r\n"); }
  else if (c >= 0x20) InsertAtCaret(box, std::u16string(1, c));
}

}  // namespace

bool User::TakeAnswer(int& answer, Millis& readingTime) {
  if (answers_.empty()) return false;
  readingTimes_.resize(answers_.size());  // answers pushed straight into pendingAnswers()
  answer = answers_.front();
  readingTime = readingTimes_.front();
  answers_.erase(answers_.begin());
  readingTimes_.erase(readingTimes_.begin());
  return true;
}

void User::MouseDown(Control& control, platform::MouseButton button) {
  ProcessId pid = ReachableControl(desktop_, control, "MouseDown");
  desktop_.impl_->Dispatch(pid, [&] {
    control.UserMouseDown(button);
    if (control.form().IsLoaded() && TakesFocus(control)) control.form().NoteFocus(&control);
  });
}

void User::MouseUp(Control& control, platform::MouseButton button) {
  ProcessId pid = ReachableControl(desktop_, control, "MouseUp");
  desktop_.impl_->Dispatch(pid, [&] { control.UserMouseUp(button); });
}

void User::Click(Control& control) {
  ProcessId pid = ReachableControl(desktop_, control, "Click");
  desktop_.impl_->Dispatch(pid, [&] {
    Form& form = control.form();
    control.UserMouseDown(platform::MouseButton::Left);
    if (!form.IsLoaded()) return;  // the window went away under the mouse
    if (TakesFocus(control)) form.NoteFocus(&control);
    control.UserMouseUp(platform::MouseButton::Left);
    if (!form.IsLoaded()) return;
    control.UserClick();
  });
}

void User::Type(TextBox& box, const std::string& text) {
  ProcessId pid = ReachableControl(desktop_, box, "Type");
  desktop_.impl_->Dispatch(pid, [&] {
    Form& form = box.form();
    if (form.ActiveControl() != &box) form.NoteFocus(&box);
    std::u16string units = platform::Utf8ToUtf16(text);
    for (size_t i = 0; i < units.size(); ++i) {
      if (!form.IsLoaded()) return;
      const char16_t unit = units[i];
      if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size()) {
        // A surrogate pair comes as two characters; it goes in only whole.
        int16_t high = box.UserKeyPress(static_cast<int16_t>(unit));
        int16_t low = box.UserKeyPress(static_cast<int16_t>(units[i + 1]));
        ++i;
        if (high != 0 && low != 0 && !box.Locked())
          InsertAtCaret(box, std::u16string{static_cast<char16_t>(high), static_cast<char16_t>(low)});
        continue;
      }
      int16_t code = box.UserKeyPress(static_cast<int16_t>(unit));
      if (code != 0 && form.IsLoaded()) ApplyCharacter(box, static_cast<char16_t>(code));
    }
  });
}

void User::PressBackspace(TextBox& box) {
  ProcessId pid = ReachableControl(desktop_, box, "PressBackspace");
  desktop_.impl_->Dispatch(pid, [&] {
    if (box.form().ActiveControl() != &box) box.form().NoteFocus(&box);
    int16_t code = box.UserKeyPress(8);
    if (code != 0 && box.form().IsLoaded()) ApplyCharacter(box, static_cast<char16_t>(code));
  });
}

void User::PressDelete(TextBox& box) {
  ProcessId pid = ReachableControl(desktop_, box, "PressDelete");
  desktop_.impl_->Dispatch(pid, [&] {
    if (box.form().ActiveControl() != &box) box.form().NoteFocus(&box);
    if (!box.Locked()) DeleteAround(box, false);
  });
}

void User::PasteFromContextMenu(TextBox& box, const std::string& text) {
  ProcessId pid = ReachableControl(desktop_, box, "PasteFromContextMenu");
  desktop_.impl_->Dispatch(pid, [&] {
    if (box.form().ActiveControl() != &box) box.form().NoteFocus(&box);
    if (!box.Locked()) InsertAtCaret(box, platform::Utf8ToUtf16(text));  // greyed out when locked
  });
}

void User::DragThumb(platform::HScrollBar& bar, int value) {
  ProcessId pid = ReachableControl(desktop_, bar, "DragThumb");
  desktop_.impl_->Dispatch(pid, [&] {
    const int lo = std::min(bar.Min(), bar.Max()), hi = std::max(bar.Min(), bar.Max());
    value = std::clamp(value, lo, hi);
    const int from = bar.Value();
    if (value == from) return;
    // Scroll on the way, at most ten positions; the last one is where the thumb is
    // let go, which raises Change.
    const int distance = value - from;
    const int steps = std::min(10, std::abs(distance));
    for (int k = 1; k < steps; ++k) {
      if (!bar.form().IsLoaded()) return;
      bar.UserScroll(from + distance * k / steps, true);
    }
    if (bar.form().IsLoaded()) bar.UserScroll(value, false);
  });
}

void User::ClickClose(Form& form) {
  ProcessId pid = ReachableForm(desktop_, form, "ClickClose");
  if (form.Border() == platform::BorderStyle::None)
    throw std::logic_error("ClickClose: the form " + form.name() + " has no close box");
  desktop_.impl_->Dispatch(pid, [&] { form.UserClose(); });
}

void User::DragWindow(Form& form, int dx, int dy) {
  ReachableForm(desktop_, form, "DragWindow");
  SimWindow* w = desktop_.Window(form.peer()->hwnd());
  w->rect = Rect{w->rect.left + dx, w->rect.top + dy, w->rect.right + dx, w->rect.bottom + dy};
}

}  // namespace torvimo::sim

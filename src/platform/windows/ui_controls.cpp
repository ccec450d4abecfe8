// The controls' child windows: one small peer per kind of control.
#include "platform/windows/ui.h"

#include <commctrl.h>
#include <imm.h>
#include <windowsx.h>

#include <algorithm>


namespace torvimo::platform::windows {

// ---- ChildPeer: what every control's window shares ----

ChildPeer::ChildPeer(Control& control, FormWindow& form) : form_(form), control_(control) {}

ChildPeer::~ChildPeer() {
  *alive_ = false;
  if (hwnd_ == nullptr) return;
  RemoveWindowSubclass(hwnd_, &ChildPeer::SubclassProc, 0);
  DestroyWindow(hwnd_);
  if (back_brush_) DeleteObject(back_brush_);
}

void ChildPeer::Create(const wchar_t* className, DWORD style, DWORD exStyle,
                       std::string_view text) {
  const Control& c = control_;
  style |= WS_CHILD | WS_CLIPSIBLINGS;
  if (c.Visible()) style |= WS_VISIBLE;
  if (!c.Enabled()) style |= WS_DISABLED;
  const int id = form_.NextControlId();
  hwnd_ = CreateWindowExW(exStyle, className, Wide(text).c_str(), style, TwipsToPixels(c.Left()),
                          TwipsToPixels(c.Top()), TwipsToPixels(c.Width()),
                          TwipsToPixels(c.Height()), form_.window(),
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                          GetModuleHandleW(nullptr), nullptr);
  SetWindowSubclass(hwnd_, &ChildPeer::SubclassProc, 0, reinterpret_cast<DWORD_PTR>(this));
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(c.GetFont())), FALSE);
  if (!c.ToolTip().empty()) ApplyToolTip();
}

void ChildPeer::Refresh(Property what) {
  const Control& c = control_;
  switch (what) {
    case Property::Place:
      MoveWindow(hwnd_, TwipsToPixels(c.Left()), TwipsToPixels(c.Top()),
                 TwipsToPixels(c.Width()), TwipsToPixels(c.Height()), TRUE);
      break;
    case Property::Visible:
      ShowWindow(hwnd_, c.Visible() ? SW_SHOWNA : SW_HIDE);
      break;
    case Property::Enabled:
      EnableWindow(hwnd_, c.Enabled());
      break;
    case Property::Font:
      SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(c.GetFont())), TRUE);
      break;
    case Property::ToolTip:
      ApplyToolTip();
      break;
    case Property::Focus:
      SetFocus(hwnd_);
      break;
    case Property::BackColour:
    case Property::ForeColour:
      InvalidateRect(hwnd_, nullptr, TRUE);
      break;
    default:
      break;
  }
}

void ChildPeer::ApplyToolTip() {
  std::wstring text = Wide(control_.ToolTip());
  TOOLINFOW info{};
  info.cbSize = TTTOOLINFOW_V2_SIZE;
  info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  info.hwnd = form_.window();
  info.uId = reinterpret_cast<UINT_PTR>(hwnd_);
  info.lpszText = text.data();
  SendMessageW(form_.tooltip(), tool_added_ ? TTM_UPDATETIPTEXTW : TTM_ADDTOOLW, 0,
               reinterpret_cast<LPARAM>(&info));
  tool_added_ = true;
}

HBRUSH ChildPeer::OnColour(HDC dc) {
  const COLORREF back = ToColorRef(control_.BackColour());
  if (back_brush_ == nullptr || brush_colour_ != back) {
    if (back_brush_) DeleteObject(back_brush_);
    back_brush_ = CreateSolidBrush(back);
    brush_colour_ = back;
  }
  SetTextColor(dc, ToColorRef(control_.ForeColour()));
  SetBkColor(dc, back);
  return back_brush_;
}

LRESULT ChildPeer::CallDefault(UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefSubclassProc(hwnd_, msg, wParam, lParam);
}

LRESULT CALLBACK ChildPeer::SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR, DWORD_PTR data) {
  auto* self = reinterpret_cast<ChildPeer*>(data);
  LRESULT result = 0;
  bool handled = false;
  Guarded([&] { handled = self->OnMessage(msg, wParam, lParam, result); });
  return handled ? result : DefSubclassProc(hwnd, msg, wParam, lParam);
}

// Mouse buttons and focus, as every control reports them. The default processing runs
// first, so that a handler's selection or focus change is not undone by it.
bool ChildPeer::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  auto button_of = [](UINT m) {
    switch (m) {
      case WM_LBUTTONDOWN: case WM_LBUTTONUP: return MouseButton::Left;
      case WM_RBUTTONDOWN: case WM_RBUTTONUP: return MouseButton::Right;
      default: return MouseButton::Middle;
    }
  };
  auto shift_of = [](WPARAM keys) {
    return ((keys & MK_SHIFT) ? 1 : 0) | ((keys & MK_CONTROL) ? 2 : 0);
  };
  const int32_t x = GET_X_LPARAM(lParam) * kTwipsPerPixel;
  const int32_t y = GET_Y_LPARAM(lParam) * kTwipsPerPixel;
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
      auto alive = alive_;
      result = CallDefault(msg, wParam, lParam);
      if (!*alive) return true;
      if (msg == WM_LBUTTONDOWN) left_pressed_ = true;
      const bool edit = dynamic_cast<platform::TextBox*>(&control_) != nullptr;
      const LRESULT selectionBefore = edit ? SendMessageW(hwnd_, EM_GETSEL, 0, 0) : 0;
      // The default processing has run: a failing handler must not make it run twice.
      Guarded([&] { control_.UserMouseDown(button_of(msg), shift_of(wParam), x, y); });
      // A selection the handler chose (the count box selects all) stays: the edit
      // control's drag selection would otherwise redo it as soon as the mouse moves.
      if (edit && *alive && msg == WM_LBUTTONDOWN &&
          SendMessageW(hwnd_, EM_GETSEL, 0, 0) != selectionBefore && GetCapture() == hwnd_)
        ReleaseCapture();
      return true;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      auto alive = alive_;
      result = CallDefault(msg, wParam, lParam);
      if (!*alive) return true;
      const bool click = msg == WM_LBUTTONUP && left_pressed_;
      if (msg == WM_LBUTTONUP) left_pressed_ = false;
      Guarded([&] { control_.UserMouseUp(button_of(msg), shift_of(wParam), x, y); });
      if (click && *alive) Guarded([&] { AfterLeftClick(); });
      return true;
    }
    case WM_SETFOCUS:
      control_.form().NoteFocus(&control_);
      return false;
    default:
      return false;
  }
}

namespace {

// ---- Label ----

class LabelPeer : public ChildPeer {
 public:
  LabelPeer(Label& label, FormWindow& form) : ChildPeer(label, form), label_(label) {
    Create(L"STATIC", SS_LEFT, 0, label.Caption());
  }
  void Refresh(Property what) override {
    if (what == Property::Caption) SetWindowTextW(hwnd(), Wide(label_.Caption()).c_str());
    ChildPeer::Refresh(what);
  }

 private:
  Label& label_;
};

// ---- TextBox ----

class TextBoxPeer : public ChildPeer {
 public:
  TextBoxPeer(TextBox& box, FormWindow& form) : ChildPeer(box, form), box_(box) {
    DWORD style = WS_TABSTOP;
    style |= box.GetAlignment() == Alignment::Right    ? ES_RIGHT
             : box.GetAlignment() == Alignment::Center ? ES_CENTER
                                                       : ES_LEFT;
    if (box.MultiLine()) {
      // The status line: no wrapping, a long text scrolls sideways.
      style |= ES_MULTILINE | ES_AUTOHSCROLL;
      if (box.HorizontalScrollBar()) style |= WS_HSCROLL;
    } else {
      style |= ES_AUTOHSCROLL;
    }
    if (box.Locked()) style |= ES_READONLY;
    Create(L"EDIT", style, WS_EX_CLIENTEDGE, box.Text());
  }

  void Refresh(Property what) override {
    switch (what) {
      case Property::Text: {
        setting_text_ = true;
        SetWindowTextW(hwnd(), Wide(box_.Text()).c_str());
        setting_text_ = false;
        break;
      }
      case Property::Locked:
        SendMessageW(hwnd(), EM_SETREADONLY, box_.Locked(), 0);
        break;
      case Property::Selection:
        SendMessageW(hwnd(), EM_SETSEL, static_cast<WPARAM>(box_.SelStart()),
                     box_.SelStart() + box_.SelLength());
        break;
      default:
        ChildPeer::Refresh(what);
    }
  }

  void OnCommand(WORD code) override {
    if (code != EN_CHANGE || setting_text_) return;
    const int length = GetWindowTextLengthW(hwnd());
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(hwnd(), text.data(), length + 1)));
    DWORD start = 0, end = 0;
    SendMessageW(hwnd(), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    box_.UserEdited(Utf8(text), static_cast<int32_t>(end));
  }

 protected:
  bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    switch (msg) {
      case WM_CHAR: {
        auto alive = this->alive();
        const int16_t key = box_.UserKeyPress(static_cast<int16_t>(wParam));
        if (!*alive || key == 0) {
          result = 0;
          return true;
        }
        result = CallDefault(msg, static_cast<uint16_t>(key), lParam);
        return true;
      }
      case WM_SETFOCUS:
        if (box_.HalfWidthInput()) UseHalfWidthInput();
        return ChildPeer::OnMessage(msg, wParam, lParam, result);
      case WM_KEYUP: {
        result = CallDefault(msg, wParam, lParam);
        Guarded([&] { NoteSelection(); });
        return true;
      }
      default:
        return ChildPeer::OnMessage(msg, wParam, lParam, result);
    }
  }

  // A text box raises Click after the mouse-up.
  void AfterLeftClick() override {
    NoteSelection();
    box_.UserClick();
  }

 private:
  void NoteSelection() {
    DWORD start = 0, end = 0;
    SendMessageW(hwnd(), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    box_.NoteSelection(static_cast<int32_t>(start), static_cast<int32_t>(end - start));
  }

  void UseHalfWidthInput() {
    HIMC context = ImmGetContext(hwnd());
    if (context == nullptr) return;
    DWORD conversion = 0, sentence = 0;
    if (ImmGetConversionStatus(context, &conversion, &sentence))
      ImmSetConversionStatus(context, IME_CMODE_ALPHANUMERIC, sentence);
    ImmReleaseContext(hwnd(), context);
  }

  TextBox& box_;
  bool setting_text_ = false;
};

// ---- CommandButton ----

class CommandButtonPeer : public ChildPeer {
 public:
  CommandButtonPeer(CommandButton& button, FormWindow& form)
      : ChildPeer(button, form), button_(button) {
    Create(L"BUTTON", WS_TABSTOP | (button.Graphical() ? BS_OWNERDRAW : BS_PUSHBUTTON | BS_MULTILINE),
           0, button.Caption());
  }

  void Refresh(Property what) override {
    switch (what) {
      case Property::Caption:
        SetWindowTextW(hwnd(), Wide(button_.Caption()).c_str());
        InvalidateRect(hwnd(), nullptr, TRUE);
        break;
      case Property::Picture:
        InvalidateRect(hwnd(), nullptr, TRUE);
        break;
      default:
        ChildPeer::Refresh(what);
    }
  }

  // An owner-drawn button tells the second press of a double click as BN_DOUBLECLICKED;
  // each press is a Click all the same.
  void OnCommand(WORD code) override {
    if (code == BN_CLICKED || code == BN_DOUBLECLICKED) button_.UserClick();
  }

  // A graphical button: its back colour or its picture, a raised edge, the caption centred.
  void OnDraw(const DRAWITEMSTRUCT& item) override {
    HDC dc = item.hDC;
    RECT r = item.rcItem;
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    HBRUSH back = CreateSolidBrush(ToColorRef(button_.BackColour()));
    FillRect(dc, &r, back);
    DeleteObject(back);
    const int shift = pressed ? 1 : 0;
    if (HBITMAP picture = PictureFor(button_.Picture())) {
      BITMAP bm{};
      GetObjectW(picture, sizeof bm, &bm);
      HDC mem = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(mem, picture);
      BitBlt(dc, (r.right - bm.bmWidth) / 2 + shift, (r.bottom - bm.bmHeight) / 2 + shift,
             bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
      SelectObject(mem, old);
      DeleteDC(mem);
    }
    const std::wstring caption = Wide(button_.Caption());
    if (!caption.empty()) {
      HGDIOBJ old_font = SelectObject(dc, FontFor(button_.GetFont()));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, (item.itemState & ODS_DISABLED) ? GetSysColor(COLOR_GRAYTEXT)
                                                       : ToColorRef(button_.ForeColour()));
      RECT text = r;
      InflateRect(&text, -3, -3);
      RECT measure = text;
      const UINT flags = DT_CENTER | DT_WORDBREAK;
      const int height = DrawTextW(dc, caption.c_str(), -1, &measure, flags | DT_CALCRECT);
      text.top += std::max(0, static_cast<int>(text.bottom - text.top - height) / 2);
      OffsetRect(&text, shift, shift);
      DrawTextW(dc, caption.c_str(), -1, &text, flags);
      SelectObject(dc, old_font);
    }
    DrawEdge(dc, &r, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    if (item.itemState & ODS_FOCUS) {
      RECT focus = r;
      InflateRect(&focus, -4, -4);
      DrawFocusRect(dc, &focus);
    }
  }

 private:
  CommandButton& button_;
};

// ---- CheckBox: the user's click goes to the toolkit, which flips the value ----

class CheckBoxPeer : public ChildPeer {
 public:
  CheckBoxPeer(CheckBox& box, FormWindow& form) : ChildPeer(box, form), box_(box) {
    Create(L"BUTTON", WS_TABSTOP | BS_CHECKBOX, 0, box.Caption());
    ShowValue();
  }

  void Refresh(Property what) override {
    switch (what) {
      case Property::Caption:
        SetWindowTextW(hwnd(), Wide(box_.Caption()).c_str());
        break;
      case Property::Value:
        ShowValue();
        break;
      default:
        ChildPeer::Refresh(what);
    }
  }

  void OnCommand(WORD code) override {
    if (code == BN_CLICKED) box_.UserClick();
  }

 private:
  void ShowValue() {
    SendMessageW(hwnd(), BM_SETCHECK, box_.Value() == 1 ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  CheckBox& box_;
};

// ---- HScrollBar ----

class HScrollBarPeer : public ChildPeer {
 public:
  HScrollBarPeer(HScrollBar& bar, FormWindow& form) : ChildPeer(bar, form), bar_(bar) {
    Create(L"SCROLLBAR", WS_TABSTOP | SBS_HORZ, 0, "");
    ShowRange();
  }

  void Refresh(Property what) override {
    if (what == Property::Range || what == Property::Value) {
      ShowRange();
      return;
    }
    ChildPeer::Refresh(what);
  }

  void OnScroll(WORD code) override {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_TRACKPOS | SIF_POS;
    GetScrollInfo(hwnd(), SB_CTL, &info);
    const int lo = std::min(bar_.Min(), bar_.Max()), hi = std::max(bar_.Min(), bar_.Max());
    const int v = bar_.Value();
    auto alive = this->alive();
    switch (code) {
      case SB_LINELEFT: bar_.UserScroll(v - bar_.SmallChange(), false); break;
      case SB_LINERIGHT: bar_.UserScroll(v + bar_.SmallChange(), false); break;
      case SB_PAGELEFT: bar_.UserScroll(v - bar_.LargeChange(), false); break;
      case SB_PAGERIGHT: bar_.UserScroll(v + bar_.LargeChange(), false); break;
      case SB_LEFT: bar_.UserScroll(lo, false); break;
      case SB_RIGHT: bar_.UserScroll(hi, false); break;
      case SB_THUMBTRACK: bar_.UserScroll(info.nTrackPos, true); break;
      case SB_THUMBPOSITION: bar_.UserScroll(info.nTrackPos, false); break;
      default: return;
    }
    if (*alive) SetScrollPos(hwnd(), SB_CTL, bar_.Value(), TRUE);
  }

 private:
  void ShowRange() {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_POS | SIF_PAGE;
    info.nMin = std::min(bar_.Min(), bar_.Max());
    info.nMax = std::max(bar_.Min(), bar_.Max());
    info.nPage = 0;
    info.nPos = bar_.Value();
    SetScrollInfo(hwnd(), SB_CTL, &info, TRUE);
  }
  HScrollBar& bar_;
};

// ---- PictureBox and Image: the picture at the top-left corner over the back colour ----

template <class Kind>
class PicturePeer : public ChildPeer {
 public:
  PicturePeer(Kind& control, FormWindow& form, bool border)
      : ChildPeer(control, form), picture_(control) {
    Create(L"STATIC", SS_OWNERDRAW, border ? WS_EX_CLIENTEDGE : 0, "");
  }

  void Refresh(Property what) override {
    if (what == Property::Picture) {
      InvalidateRect(hwnd(), nullptr, TRUE);
      return;
    }
    ChildPeer::Refresh(what);
  }

  void OnDraw(const DRAWITEMSTRUCT& item) override {
    HBRUSH back = CreateSolidBrush(ToColorRef(picture_.BackColour()));
    FillRect(item.hDC, &item.rcItem, back);
    DeleteObject(back);
    HBITMAP picture = PictureFor(picture_.Picture());
    if (picture == nullptr) return;
    BITMAP bm{};
    GetObjectW(picture, sizeof bm, &bm);
    HDC mem = CreateCompatibleDC(item.hDC);
    HGDIOBJ old = SelectObject(mem, picture);
    BitBlt(item.hDC, 0, 0, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
  }

 private:
  Kind& picture_;
};

}  // namespace

std::unique_ptr<ChildPeer> MakeControlPeer(Control& c, FormWindow& form) {
  if (auto* t = dynamic_cast<TextBox*>(&c)) return std::make_unique<TextBoxPeer>(*t, form);
  if (auto* b = dynamic_cast<CommandButton*>(&c)) return std::make_unique<CommandButtonPeer>(*b, form);
  if (auto* k = dynamic_cast<CheckBox*>(&c)) return std::make_unique<CheckBoxPeer>(*k, form);
  if (auto* s = dynamic_cast<HScrollBar*>(&c)) return std::make_unique<HScrollBarPeer>(*s, form);
  if (auto* p = dynamic_cast<PictureBox*>(&c))
    return std::make_unique<PicturePeer<PictureBox>>(*p, form, p->Border());
  if (auto* i = dynamic_cast<Image*>(&c)) return std::make_unique<PicturePeer<Image>>(*i, form, false);
  if (auto* l = dynamic_cast<Label*>(&c)) return std::make_unique<LabelPeer>(*l, form);
  // An unknown kind still gets a window, so that its place shows.
  struct Plain : ChildPeer {
    Plain(Control& control, FormWindow& f) : ChildPeer(control, f) { Create(L"STATIC", 0, 0, ""); }
  };
  return std::make_unique<Plain>(c, form);
}

}  // namespace torvimo::platform::windows

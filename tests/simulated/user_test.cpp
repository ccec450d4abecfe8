// The scripted user: clicks, key presses through KeyPress, editing keys, pasting,
// the scroll bar's thumb, the close box and dragging; and what it cannot reach.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "simulated/desktop.h"
#include "test_form.h"

namespace torvimo::sim {
namespace {

class UserTest : public ::testing::Test {
 protected:
  Desktop d;
  ProcessId pid = d.StartProcess("torvimo.exe", d.ProgramFolder() + "\\torvimo.exe");
  platform::Platform& p = d.PlatformFor(pid);
  TestForm f{p.ui};
  User& user = d.user();
  std::vector<std::string> log;

  void SetUp() override {
    f.Text1.OnKeyPress = [this](int16_t& key) { log.push_back("key " + std::to_string(key)); };
    f.Text1.OnChange = [this] { log.push_back("change " + f.Text1.Text()); };
    f.Show();
  }
  // Only the digits 1 to 9 get through, as in a count box.
  void DigitsOnly() {
    f.Text1.OnKeyPress = [this](int16_t& key) {
      log.push_back("key " + std::to_string(key));
      if (key < 49 || key > 57) key = 0;
    };
  }
};

TEST_F(UserTest, AClickPressesReleasesFocusesThenClicks) {
  for (platform::Control* c : std::vector<platform::Control*>{&f.Text1, &f.Command1, &f.Check1}) {
    c->OnMouseDown = [&, c](platform::MouseButton, int, int32_t, int32_t) {
      log.push_back("down " + c->name() + (c->HasFocus() ? " focused" : ""));
    };
    c->OnMouseUp = [&, c](platform::MouseButton, int, int32_t, int32_t) {
      log.push_back("up " + c->name() + (c->HasFocus() ? " focused" : ""));
    };
    c->OnClick = [&, c] { log.push_back("click " + c->name()); };
  }
  user.Click(f.Command1);
  user.Click(f.Check1);
  EXPECT_EQ(log, (std::vector<std::string>{"down Command1", "up Command1 focused", "click Command1",
                                           "down Check1", "up Check1 focused", "click Check1"}));
  EXPECT_EQ(f.Check1.Value(), 0);  // the click flipped the tick
  log.clear();
  user.Click(f.Label1);  // a label takes no focus
  EXPECT_EQ(f.ActiveControl(), &f.Check1);
}

TEST_F(UserTest, TypedCharactersGoThroughKeyPressAndReplaceTheSelection) {
  DigitsOnly();
  f.Text1.SetSelection(0, f.Text1.TextLength());
  user.Type(f.Text1, "a03");
  EXPECT_EQ(f.Text1.Text(), "3");
  EXPECT_EQ(log, (std::vector<std::string>{"key 97", "key 48", "key 51", "change 3"}));
  log.clear();
  user.Type(f.Text1, "45");
  EXPECT_EQ(f.Text1.Text(), "345");
  EXPECT_EQ(f.Text1.SelStart(), 3);
  EXPECT_EQ(log, (std::vector<std::string>{"key 52", "change 34", "key 53", "change 345"}));
  log.clear();
  user.Type(f.Text1, "１");  // a double-byte character has a code outside 49..57
  EXPECT_EQ(f.Text1.Text(), "345");
  EXPECT_EQ(log, std::vector<std::string>{"key -239"});  // U+FF11 as a signed 16-bit number
}

TEST_F(UserTest, KeyPressCanChangeTheCharacter) {
  f.Text1.OnKeyPress = [](int16_t& key) {
    if (key >= 'a' && key <= 'z') key = static_cast<int16_t>(key - 32);
  };
  f.Text1.SetSelection(1, 0);
  user.Type(f.Text1, "ab");
  EXPECT_EQ(f.Text1.Text(), "1AB");
}

TEST_F(UserTest, ALockedBoxRaisesKeyPressButTakesNoText) {
  f.Text1.SetLocked(true);
  user.Type(f.Text1, "9");
  user.PressBackspace(f.Text1);
  user.PressDelete(f.Text1);
  user.PasteFromContextMenu(f.Text1, "x");
  EXPECT_EQ(f.Text1.Text(), "1");
  EXPECT_EQ(log, (std::vector<std::string>{"key 57", "key 8"}));
}

TEST_F(UserTest, BackspaceGoesThroughKeyPressDeleteDoesNot) {
  DigitsOnly();
  f.Text1.SetText("123");
  f.Text1.SetSelection(3, 0);
  log.clear();
  user.PressBackspace(f.Text1);  // the filter drops it
  EXPECT_EQ(f.Text1.Text(), "123");
  f.Text1.SetSelection(0, 0);
  user.PressDelete(f.Text1);
  EXPECT_EQ(f.Text1.Text(), "23");
  EXPECT_EQ(log, (std::vector<std::string>{"key 8", "change 23"}));

  f.Text1.OnKeyPress = nullptr;
  f.Text1.SetSelection(2, 0);
  user.PressBackspace(f.Text1);
  EXPECT_EQ(f.Text1.Text(), "2");
  EXPECT_EQ(f.Text1.SelStart(), 1);
  user.PressDelete(f.Text1);  // nothing after the caret
  EXPECT_EQ(f.Text1.Text(), "2");
  f.Text1.SetSelection(0, 1);
  user.PressDelete(f.Text1);
  EXPECT_EQ(f.Text1.Text(), "");
  user.PressBackspace(f.Text1);
  EXPECT_EQ(f.Text1.Text(), "");
}

TEST_F(UserTest, PastingFromTheContextMenuBypassesKeyPress) {
  DigitsOnly();
  // The count box's own rule: every change turns the text half-width.
  f.Text1.OnChange = [this] {
    log.push_back("change " + f.Text1.Text());
    f.Text1.SetText(p.win32.ToHalfWidth(f.Text1.Text()));
  };
  f.Text1.SetSelection(0, 1);
  log.clear();
  user.PasteFromContextMenu(f.Text1, "１２");
  EXPECT_EQ(f.Text1.Text(), "12");
  EXPECT_EQ(log, (std::vector<std::string>{"change １２", "change 12"}));
  f.Text1.SetSelection(2, 0);
  user.PasteFromContextMenu(f.Text1, "3\r\n4");  // a single-line box takes the first line
  EXPECT_EQ(f.Text1.Text(), "123");
}

TEST_F(UserTest, DraggingTheThumbScrollsThenChangesOnce) {
  std::vector<int> scrolls, changes;
  f.HScroll1.OnScroll = [&] { scrolls.push_back(f.HScroll1.Value()); };
  f.HScroll1.OnChange = [&] { changes.push_back(f.HScroll1.Value()); };
  user.DragThumb(f.HScroll1, 4);
  EXPECT_EQ(scrolls, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(changes, std::vector<int>{4});
  user.DragThumb(f.HScroll1, 99);  // the thumb stops at the end
  EXPECT_EQ(f.HScroll1.Value(), 10);
  EXPECT_EQ(changes.back(), 10);
  changes.clear();
  user.DragThumb(f.HScroll1, 10);
  EXPECT_TRUE(changes.empty());
}

TEST_F(UserTest, CloseBoxAndDraggingTheWindow) {
  Rect before = d.Window(f.hWnd())->rect;
  user.DragWindow(f, 30, -20);
  Rect after = d.Window(f.hWnd())->rect;
  EXPECT_EQ(after.left, before.left + 30);
  EXPECT_EQ(after.bottom, before.bottom - 20);
  EXPECT_EQ(f.Left(), after.left * 15);
  user.ClickClose(f);
  EXPECT_FALSE(f.IsLoaded());
}

TEST_F(UserTest, WhatTheUserCannotReachFailsTheTestLoudly) {
  f.Hide();
  EXPECT_THROW(user.Click(f.Command1), std::logic_error);
  EXPECT_THROW(user.Type(f.Text1, "1"), std::logic_error);
  EXPECT_THROW(user.ClickClose(f), std::logic_error);
  EXPECT_THROW(user.DragWindow(f, 1, 1), std::logic_error);
  f.Unload();
  EXPECT_THROW(user.Click(f.Command1), std::logic_error);
  EXPECT_FALSE(f.IsLoaded());  // trying did not load it
  f.Show();
  f.Command1.SetEnabled(false);
  EXPECT_THROW(user.Click(f.Command1), std::logic_error);
  f.Text1.SetVisible(false);
  EXPECT_THROW(user.PasteFromContextMenu(f.Text1, "1"), std::logic_error);
  f.Unload();
  f.border = platform::BorderStyle::None;  // no title bar, no close box
  f.Show();
  EXPECT_THROW(user.ClickClose(f), std::logic_error);
  EXPECT_TRUE(f.IsLoaded());
}

}  // namespace
}  // namespace torvimo::sim

// The count box, the file-name box and the status line.
#include <gtest/gtest.h>

#include "main_window/main_window.h"
#include "program_fixture.h"

namespace torvimo {
namespace {

using platform::MouseButton;

class InputBoxes : public ProgramFixture {
 protected:
  void SetUp() override { Start(); }
  void ShowPastingOn() {
    values().PasteActive = 1;
    ShowPastingOnLook(program());
  }
};

TEST_F(InputBoxes, CountBoxLetsOnlyTheDigitsOneToNineThrough) {
  struct Case {
    const char* what;
    int16_t key;
    bool through;
  };
  const Case cases[] = {
      {"1", '1', true},
      {"5", '5', true},
      {"9", '9', true},
      {"0", '0', false},
      {"a letter", 'a', false},
      {"a capital letter", 'Z', false},
      {"a colon, just above 9", ':', false},
      {"a slash, just below 0", '/', false},
      {"Backspace", 8, false},
      {"Enter", 13, false},
      {"Ctrl+C", 3, false},
      {"Ctrl+X", 24, false},
      {"Ctrl+V", 22, false},
      {"a space", ' ', false},
      {"hiragana a", static_cast<int16_t>(0x3042), false},
      {"full-width 1, negative as a signed code", static_cast<int16_t>(0xFF11), false},
      {"kanji", static_cast<int16_t>(0x5217), false},
  };
  for (const Case& c : cases) {
    const int16_t result = form1().Text1.UserKeyPress(c.key);
    EXPECT_EQ(result, c.through ? c.key : 0) << c.what;
  }
}

TEST_F(InputBoxes, TypingAfterAClickReplacesTheCountAndDiscardsTheRest) {
  form1().Text1.SetText("4");
  user().Click(form1().Text1);
  user().Type(form1().Text1, "0a3");
  EXPECT_EQ(form1().Text1.Text(), "3");
  user().Type(form1().Text1, "2");
  EXPECT_EQ(form1().Text1.Text(), "32");  // no length limit
  user().PressBackspace(form1().Text1);
  EXPECT_EQ(form1().Text1.Text(), "32");
}

TEST_F(InputBoxes, DeleteStillEmptiesTheCountBox) {
  user().Click(form1().Text1);
  user().PressDelete(form1().Text1);
  EXPECT_EQ(form1().Text1.Text(), "");
}

TEST_F(InputBoxes, FullWidthDigitsPastedFromTheContextMenuBecomeHalfWidth) {
  user().Click(form1().Text1);
  user().PasteFromContextMenu(form1().Text1, "１２");
  EXPECT_EQ(form1().Text1.Text(), "12");
}

TEST_F(InputBoxes, FileNameBoxHasNoKeyFilter) {
  user().Click(form1().Text3);
  user().Type(form1().Text3, "book 0.xlsx");
  EXPECT_EQ(form1().Text3.Text(), "book 0.xlsx");
}

TEST_F(InputBoxes, MousePressInEitherBoxStopsPasting) {
  for (platform::TextBox* box : {&form1().Text1, &form1().Text3}) {
    for (MouseButton button : {MouseButton::Left, MouseButton::Right}) {
      ShowPastingOn();
      user().MouseDown(*box, button);
      EXPECT_EQ(values().PasteActive, 0) << box->name();
      EXPECT_EQ(form1().Command5.Caption(), "    ファイル名  開く") << box->name();
      EXPECT_EQ(form1().Command5.BackColour(), 0x0000FF00u) << box->name();
    }
  }
}

TEST_F(InputBoxes, MousePressInTheCountBoxSelectsTheWholeCount) {
  form1().Text1.SetText("123");
  user().MouseDown(form1().Text1);
  EXPECT_EQ(form1().Text1.SelStart(), 0);
  EXPECT_EQ(form1().Text1.SelLength(), 3);
}

TEST_F(InputBoxes, ClicksShowTheirHints) {
  ShowPastingOn();
  user().Click(form1().Text1);
  EXPECT_EQ(form1().Text2.Text(), "縦方向(1-9)毎に自動改行されます。");
  EXPECT_EQ(values().PasteActive, 0);
  user().Click(form1().Text3);
  EXPECT_EQ(form1().Text2.Text(),
            "ファイル名を入力（拡張子なしの場合は自動で .xlsx "
            "になります）。既存ファイルがあれば開き、なければ新規作成します。");
  EXPECT_EQ(form1().Command5.Caption(), "    ファイル名  開く");
}

TEST_F(InputBoxes, ReleaseOverTheStatusLineMovesTheFocusToTheFileNameBox) {
  for (MouseButton button : {MouseButton::Left, MouseButton::Right}) {
    form1().Text1.SetFocus();
    user().MouseDown(form1().Text2, button);
    user().MouseUp(form1().Text2, button);
    EXPECT_TRUE(form1().Text3.HasFocus());
  }
}

TEST_F(InputBoxes, StatusLineStaysRedForLaterTextsUntilTurnedBlue) {
  EXPECT_EQ(form1().Text2.ForeColour(), 0x00FF0000u);
  ShowRedStatus(program(), "failed");
  EXPECT_EQ(form1().Text2.ForeColour(), platform::Rgb(238, 119, 119));
  user().Click(form1().Text3);
  EXPECT_EQ(form1().Text2.ForeColour(), platform::Rgb(238, 119, 119));
  user().Click(form1().Check2);
  EXPECT_EQ(form1().Text2.Text(), "データを[数値データ]として貼り付けます。");
  EXPECT_EQ(form1().Text2.ForeColour(), platform::Rgb(238, 119, 119));
}

}  // namespace
}  // namespace torvimo

// The paste-mode box and its table.
#include <gtest/gtest.h>

#include "main_window/main_window.h"
#include "program_fixture.h"

namespace torvimo {
namespace {

class PasteModes : public ProgramFixture {
 protected:
  void SetUp() override { Start(); }
};

TEST_F(PasteModes, FourClicksGoRoundTheModes) {
  struct Step {
    const char* caption;
    int32_t modeVariant;
    const char* description;
  };
  const Step steps[] = {
      {"数値", 0, "データを[数値データ]として貼り付けます。"},
      {"画像", 1, "画像を元のサイズのまま貼り付けます。"},
      {"画像□", 0, "画像をセルサイズに合わせて縮小貼り付けます。"},
      {"整数", 1, "小数点以下(四捨五入)カンマなしで貼り付けます。"},
  };
  ASSERT_EQ(form1().Check2.Caption(), "整数");
  for (const Step& s : steps) {
    user().Click(form1().Check2);
    EXPECT_EQ(form1().Check2.Caption(), s.caption);
    EXPECT_EQ(values().ModeVariant, s.modeVariant) << s.caption;
    EXPECT_EQ(form1().Text2.Text(), s.description) << s.caption;
    EXPECT_TRUE(form1().Check2.Ticked()) << s.caption;
  }
}

TEST_F(PasteModes, TickingFromCodeChangesNothing) {
  form1().Check2.SetValue(1);
  EXPECT_EQ(form1().Check2.Caption(), "整数");
  EXPECT_EQ(values().ModeVariant, 1);
}

TEST_F(PasteModes, DescriptionFollowsTheCaptionOnDisplay) {
  ShowPasteMode(program(), PasteModeOfPair(0, true));
  EXPECT_EQ(form1().Check2.Caption(), "画像□");
  form1().Text2.SetText("");
  ShowPasteModeDescription(program());
  EXPECT_EQ(form1().Text2.Text(), "画像をセルサイズに合わせて縮小貼り付けます。");

  form1().Check2.SetCaption("something else");
  ShowPasteModeDescription(program());
  EXPECT_EQ(form1().Text2.Text(), "画像をセルサイズに合わせて縮小貼り付けます。");
}

TEST(PasteModeTable, PairsAndCodes) {
  EXPECT_EQ(PasteModeOfPair(1, false), PasteMode::Integer);
  EXPECT_EQ(PasteModeOfPair(0, false), PasteMode::Numeric);
  EXPECT_EQ(PasteModeOfPair(1, true), PasteMode::Picture);
  EXPECT_EQ(PasteModeOfPair(0, true), PasteMode::PictureFit);
  for (int32_t code : {0, 5, -1, 9}) EXPECT_EQ(FindPasteModeByCode(code), nullptr) << code;
  for (const PasteModeInfo& row : kPasteModes) {
    EXPECT_EQ(FindPasteModeByCode(static_cast<int32_t>(row.mode)), &row);
    EXPECT_EQ(FindPasteModeByCaption(row.caption), &row);
  }
  EXPECT_EQ(FindPasteModeByCaption("画像 "), nullptr);
  EXPECT_STREQ(PasteModeInfoOf(PasteMode::PictureFit).caption, "画像\xE2\x96\xA1");  // U+25A1
}

}  // namespace
}  // namespace torvimo

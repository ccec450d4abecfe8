// Start-up: one copy, the Windows build check and the settings of the last close.
#include <gtest/gtest.h>

#include <ostream>

#include "main_window/main_window.h"
#include "program_fixture.h"

namespace torvimo {
namespace {

class StartUpTest : public ProgramFixture {};

// Where the main window stands when start-up does not move it.
platform::Rect LayoutRect() {
  sim::Desktop other;
  other.SetWindowsBuild(19045, 19045u);
  Program* p = other.StartProgram();
  if (p == nullptr) return {};
  return other.Window(p->form1.hWnd())->rect;
}

bool SameRect(const platform::Rect& a, const platform::Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(StartUpTest, WithoutSettingsFile) {
  Start();
  EXPECT_EQ(form1().Check2.Caption(), "整数");
  EXPECT_EQ(values().ModeVariant, 1);
  EXPECT_EQ(values().SettingsFound, 0);
  EXPECT_EQ(form1().Text1.Text(), "1");
  EXPECT_TRUE(form1().Check4.Ticked());
  EXPECT_EQ(form1().Check4.ToolTip(), "フォーム[最前面]");
  EXPECT_TRUE(IsTopMost(form1()));
  EXPECT_TRUE(IsTopMost(form2()));
  EXPECT_TRUE(IsTopMost(form3()));
  EXPECT_EQ(form1().Text2.Text(), "フォームが[最前面]になります。");
  EXPECT_EQ(form1().Text2.ForeColour(), kStatusBlue);
  // The layout place: the client area's corner at 12465, 3495 twips (831, 233), the
  // fixed single frame of Windows 10 around it (3 on each side, a caption of 23 above).
  const platform::Rect r = OuterRect(form1());
  EXPECT_EQ(r.left, 831 - 3);
  EXPECT_EQ(r.top, 233 - 3 - 23);
  EXPECT_EQ(r.right - r.left, 3915 / 15 + 2 * 3);
  EXPECT_EQ(r.bottom - r.top, 1410 / 15 + 2 * 3 + 23);
  EXPECT_FALSE(SettingsFile().has_value());  // start-up writes nothing
}

TEST_F(StartUpTest, MainWindowStandsReady) {
  Start();
  EXPECT_TRUE(form1().IsVisible());
  EXPECT_EQ(form1().Command5.Caption(), "    ファイル名  開く");
  EXPECT_EQ(form1().Command5.BackColour(), 0x0000FF00u);
  EXPECT_EQ(values().PasteActive, 0);
  EXPECT_TRUE(form1().Text3.HasFocus());
  EXPECT_TRUE(form1().Text2.Locked());
  // Both other windows exist, hidden.
  EXPECT_TRUE(form2().IsLoaded());
  EXPECT_FALSE(form2().IsVisible());
  EXPECT_TRUE(form3().IsLoaded());
  EXPECT_FALSE(form3().IsVisible());
  EXPECT_FALSE(form1().Timer1.Running());
  EXPECT_FALSE(form1().Timer2.Running());
  // Loading the read-aloud window joined the clipboard-viewer chain.
  EXPECT_EQ(desktop.ClipboardViewer(), form3().peer()->hwnd());
}

TEST_F(StartUpTest, StoredPlaceCountModeAndTopMost) {
  SetSettingsFile("100,200,3,2,0\r\n");
  Start();
  const platform::Rect r = OuterRect(form1());
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 200);
  EXPECT_EQ(r.right - r.left, 268);
  EXPECT_EQ(r.bottom - r.top, 123);
  EXPECT_EQ(form1().Text1.Text(), "3");
  EXPECT_EQ(form1().Check2.Caption(), "数値");
  EXPECT_EQ(values().ModeVariant, 0);
  EXPECT_FALSE(form1().Check4.Ticked());
  EXPECT_EQ(form1().Check4.ToolTip(), "フォーム[最背面]");
  EXPECT_FALSE(IsTopMost(form1()));
  EXPECT_FALSE(IsTopMost(form2()));
  EXPECT_FALSE(IsTopMost(form3()));
  EXPECT_EQ(form1().Text2.Text(), "データを[数値データ]として貼り付けます。");
  EXPECT_EQ(values().SettingsFound, 1);
  EXPECT_EQ(SettingsFile(), "100,200,3,2,0\r\n");
}

struct FileCase {
  const char* what;
  const char* content;
  // Expected after start-up; left < -100000 means "at the layout place".
  int32_t left, top;
  const char* count;
  const char* caption;
  int32_t modeVariant;
  bool topMost;
  int32_t savedMode, savedTopMost;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.what; }

constexpr int32_t kLayout = -100000;

class StartUpWithFile : public StartUpTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(StartUpWithFile, RestoresWhatItCan) {
  const FileCase& c = GetParam();
  SCOPED_TRACE(c.what);
  SetSettingsFile(c.content);
  Start();
  const platform::Rect r = OuterRect(form1());
  if (c.left == kLayout) {
    EXPECT_TRUE(SameRect(r, LayoutRect())) << r.left << "," << r.top;
  } else {
    EXPECT_EQ(r.left, c.left);
    EXPECT_EQ(r.top, c.top);
    EXPECT_EQ(r.right - r.left, 268);
    EXPECT_EQ(r.bottom - r.top, 123);
  }
  EXPECT_EQ(form1().Text1.Text(), c.count);
  EXPECT_EQ(form1().Check2.Caption(), c.caption);
  EXPECT_EQ(values().ModeVariant, c.modeVariant);
  EXPECT_EQ(form1().Check4.Ticked(), c.topMost);
  EXPECT_EQ(IsTopMost(form1()), c.topMost);
  EXPECT_EQ(IsTopMost(form2()), c.topMost);
  EXPECT_EQ(IsTopMost(form3()), c.topMost);
  EXPECT_EQ(values().SavedPasteMode, c.savedMode);
  EXPECT_EQ(values().SavedTopMost, c.savedTopMost);
  EXPECT_EQ(values().SettingsFound, 1);
  // With a file the status line shows the mode's description.
  EXPECT_EQ(form1().Text2.Text(), FindPasteModeByCaption(c.caption)->description);
}

const FileCase kFileCases[] = {
    {"count 0 shows 1", "10,20,0,1,1\r\n", 10, 20, "1", "整数", 1, true, 1, 1},
    {"count 12", "10,20,12,1,1\r\n", 10, 20, "12", "整数", 1, true, 1, 1},
    {"count -3", "10,20,-3,1,1\r\n", 10, 20, "-3", "整数", 1, true, 1, 1},
    {"mode 0", "10,20,3,0,1\r\n", 10, 20, "3", "整数", 1, true, 0, 1},
    {"mode 7", "10,20,3,7,1\r\n", 10, 20, "3", "整数", 1, true, 7, 1},
    {"mode 9", "10,20,3,9,1\r\n", 10, 20, "3", "整数", 1, true, 9, 1},
    {"mode 3", "10,20,3,3,1\r\n", 10, 20, "3", "画像", 1, true, 3, 1},
    {"mode 4", "10,20,3,4,1\r\n", 10, 20, "3", "画像□", 0, true, 4, 1},
    {"topmost 2 keeps the box ticked", "10,20,3,1,2\r\n", 10, 20, "3", "整数", 1, true, 1, 2},
    {"negative place", "-1200,-30,3,1,1\r\n", -1200, -30, "3", "整数", 1, true, 1, 1},
    {"outside every screen", "20000,-30000,3,1,1\r\n", 20000, -30000, "3", "整数", 1, true, 1, 1},
    // Windows keeps window coordinates in 16 bits: a place beyond them ends at their edge.
    {"beyond 16-bit coordinates", "50000,-40000,3,1,1\r\n", 32767, -32768, "3", "整数", 1, true, 1, 1},
    {"only two fields", "100,200\r\n", 100, 200, "1", "整数", 1, false, 0, 0},
    {"more than five fields", "10,20,3,2,1,99,98\r\n", 10, 20, "3", "数値", 0, true, 2, 1},
    {"further lines", "10,20,3,2,1\r\n5,6,7,8,0\r\n", 10, 20, "3", "数値", 0, true, 2, 1},
    {"no CR LF", "10,20,3,2,1", 10, 20, "3", "数値", 0, true, 2, 1},
    {"empty file: top-left corner", "", 0, 0, "1", "整数", 1, false, 0, 0},
    {"left and top that are text", "abc,def,3,2,1\r\n", kLayout, 0, "3", "数値", 0, true, 2, 1},
    {"top that is text", "10,x,3,2,1\r\n", kLayout, 0, "3", "数値", 0, true, 2, 1},
    {"empty left and top", ",,3,2,1\r\n", 0, 0, "3", "数値", 0, true, 2, 1},
    {"blank left and top count as empty", " ,\t,3,2,1\r\n", 0, 0, "3", "数値", 0, true, 2, 1},
    {"fields that are not numbers read as 0", "10,20,x,y,z\r\n", 10, 20, "1", "整数", 1, false, 0, 0},
    {"blanks around numbers", " 10 , 20 , 3 , 2 , 1 \r\n", 10, 20, "3", "数値", 0, true, 2, 1},
    {"a fraction rounds half to even", "10.5,20.5,2.5,1.5,0.4\r\n", 10, 20, "2", "数値", 0, false, 2, 0},
    {"a number out of range reads as 0", "10,20,99999999999,2,1\r\n", 10, 20, "1", "数値", 0, true, 2, 1},
};

INSTANTIATE_TEST_SUITE_P(Files, StartUpWithFile, ::testing::ValuesIn(kFileCases),
                         [](const ::testing::TestParamInfo<FileCase>& param) {
                           return "Case" + std::to_string(param.index);
                         });

TEST_F(StartUpTest, UnreadableFileCountsAsFound) {
  SetSettingsFile("100,200,3,2,1\r\n");
  desktop.SetFileUnreadable(SettingsPath(), true);
  Start();
  EXPECT_EQ(values().SettingsFound, 1);
  const platform::Rect r = OuterRect(form1());
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(form1().Text1.Text(), "1");
  EXPECT_EQ(form1().Check2.Caption(), "整数");
  EXPECT_FALSE(form1().Check4.Ticked());
  EXPECT_FALSE(IsTopMost(form1()));
  EXPECT_EQ(form1().Text2.Text(), "小数点以下(四捨五入)カンマなしで貼り付けます。");
}

TEST_F(StartUpTest, SecondCopyEndsSilently) {
  Start();
  const size_t windows = desktop.TopLevelWindows().size();
  EXPECT_EQ(desktop.StartProgram(), nullptr);
  EXPECT_TRUE(desktop.messageBoxes().empty());
  EXPECT_EQ(desktop.TopLevelWindows().size(), windows);
  EXPECT_FALSE(desktop.ProgramEnded());
  EXPECT_EQ(&desktop.program(), &program());
  EXPECT_FALSE(SettingsFile().has_value());
}

}  // namespace
}  // namespace torvimo

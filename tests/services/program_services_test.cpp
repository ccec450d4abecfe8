// The services as the program meets them: start-up's busy settings and build check,
// reading a copied text aloud, and the Excel process check over WMI and the windowless
// Excel's command line.
#include "program_fixture.h"
#include "simulated/services/services.h"

namespace torvimo {
namespace {

namespace win32 = platform::win32;

class ProgramServices : public ProgramFixture {
 protected:
  sim::Services& services = sim::ServicesOf(desktop);
};

TEST_F(ProgramServices, StartUpSwitchesBusyCallsToRaisingAnError) {
  Start();
  const sim::BusySettings busy = services.Busy(desktop.ProcessOf(program()));
  EXPECT_TRUE(busy.raiseError);
  EXPECT_EQ(busy.requestPendingTimeout, 1000u);
}

TEST_F(ProgramServices, StartUpTakesTheBuildFromWmi) {
  desktop.SetWindowsBuild(9200, 19045);
  EXPECT_NE(desktop.StartProgram(), nullptr);
  EXPECT_TRUE(desktop.messageBoxes().empty());
}

TEST_F(ProgramServices, WithoutWmiStartUpSeesTheOldBuildAndEnds) {
  desktop.SetWindowsBuild(9200, 19045);
  desktop.SetWmiAvailable(false);
  EXPECT_EQ(desktop.StartProgram(), nullptr);
  ASSERT_EQ(desktop.messageBoxes().size(), 1u);
  EXPECT_EQ(desktop.messageBoxes()[0].title, "確認");
}

TEST_F(ProgramServices, ACopiedTextIsSpokenAndTheNextOneCutsItShort) {
  Start();
  user().Click(form1().Check3);
  desktop.CopyText("first copy");
  desktop.RunFor(200);
  EXPECT_EQ(services.SpeakingText(), "first copy");
  desktop.CopyText("second");
  desktop.RunFor(1);
  EXPECT_EQ(services.SpeakingText(), "second");
  ASSERT_GE(services.Utterances().size(), 2u);
  EXPECT_TRUE(services.Utterances()[0].cutShort);
  desktop.RunFor(1000);
  EXPECT_FALSE(services.Speaking());
}

TEST_F(ProgramServices, ProcessCheckEndsTheWindowlessExcels) {
  Start();
  form1().Command3.Press();
  form1().Command3.Press();
  ASSERT_EQ(desktop.RunningProcesses("EXCEL.EXE").size(), 2u);
  user().WillAnswer(win32::IDYES);
  user().WillAnswer(win32::IDYES);
  form1().Command4.Press();
  ASSERT_EQ(desktop.messageBoxes().size(), 3u);
  EXPECT_NE(desktop.messageBoxes()[0].text.find("画面上のExcel数: 0 個"), std::string::npos);
  EXPECT_NE(desktop.messageBoxes()[0].text.find("タスクマネージャーのプロセス数: 2 個"), std::string::npos);
  EXPECT_NE(desktop.messageBoxes()[2].text.find("2 個完全に終了しました。"), std::string::npos);
  EXPECT_TRUE(desktop.RunningProcesses("EXCEL.EXE").empty());
}

}  // namespace
}  // namespace torvimo

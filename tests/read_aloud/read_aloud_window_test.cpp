// The read-aloud window: what a clipboard change speaks, the stop button, the voice
// switch, the sliders, and a speech engine that does not work.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "program_fixture.h"
#include "read_aloud/read_aloud.h"

namespace torvimo {
namespace {

constexpr int32_t kPurge = SVSFPurgeBeforeSpeak;
constexpr int32_t kAsync = SVSFlagsAsync;

// One request to the speech engine: the text and the flags.
struct Said {
  std::string text;
  int32_t flags;
  bool operator==(const Said&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Said& s) {
  return os << "(\"" << s.text << "\", " << s.flags << ")";
}

class ReadAloudWindowTest : public ProgramFixture {
 protected:
  ReadAloudWindowTest() { desktop.SetWindowsBuild(19045, 19045); }

  // Starts with the voices installed and read-aloud switched on.
  void StartReadingAloud(std::vector<std::string> voices = {"Haruka", "Ichiro", "Sayaka"}) {
    desktop.InstallVoices(std::move(voices));
    Start();
    user().Click(form1().Check3);
    desktop.RunFor(20);
    desktop.speech().clear();
  }
  void Copy(const std::string& text) {
    desktop.CopyText(text);
    desktop.RunFor(1);
  }
  std::vector<Said> Spoken() {
    std::vector<Said> out;
    for (const sim::SpeechCall& c : desktop.speech()) out.push_back({c.text, c.flags});
    return out;
  }
};

TEST_F(ReadAloudWindowTest, ANewTextPurgesAndIsSpokenAsItCame) {
  StartReadingAloud();
  Copy("  最初の文  ");
  Copy("次の文");
  EXPECT_EQ(Spoken(), (std::vector<Said>{{"", kPurge}, {"  最初の文  ", kAsync}, {"", kPurge}, {"次の文", kAsync}}));
}

TEST_F(ReadAloudWindowTest, NothingHappensWhileReadAloudIsOff) {
  desktop.InstallVoices({"Haruka"});
  Start();
  desktop.speech().clear();
  Copy("読まない");
  desktop.RunFor(1000);
  EXPECT_TRUE(desktop.speech().empty());
  ASSERT_TRUE(form3().IsLoaded());  // the hook is there all the same
  EXPECT_NE(program().viewer.PrevWndProc, 0);
}

TEST_F(ReadAloudWindowTest, APictureOrABlankTextSpeaksNothingNotEvenAPurge) {
  StartReadingAloud();
  desktop.CopyPicture(40, 30);
  desktop.RunFor(1);
  for (const char* blank : {"", " ", "     ", "\xE3\x80\x80", " \xE3\x80\x80 \xE3\x80\x80"}) {
    Copy(blank);
    EXPECT_TRUE(desktop.speech().empty()) << "text: \"" << blank << "\"";
  }
}

TEST_F(ReadAloudWindowTest, TabsAndLineBreaksAreNotBlank) {
  StartReadingAloud();
  Copy("\t");
  Copy("\r\n");
  EXPECT_EQ(Spoken(), (std::vector<Said>{{"", kPurge}, {"\t", kAsync}, {"", kPurge}, {"\r\n", kAsync}}));
}

TEST_F(ReadAloudWindowTest, TheStopButtonPurgesAndTheNextTextIsSpoken) {
  StartReadingAloud();
  Copy("長い文章");
  user().Click(form3().Command2);
  Copy("次");
  EXPECT_EQ(Spoken(), (std::vector<Said>{{"", kPurge}, {"長い文章", kAsync}, {"", kPurge},
                                         {"", kPurge}, {"次", kAsync}}));
}

TEST_F(ReadAloudWindowTest, TheVoiceSwitchStepsThroughTheVoicesFromTheSecond) {
  StartReadingAloud({"Haruka", "Ichiro"});
  EXPECT_EQ(form3().Command1.Caption(), "Haruka");
  Copy("既定");
  EXPECT_EQ(desktop.speech().back().voice, "Haruka");

  const char* expected[] = {"Ichiro", "Haruka", "Ichiro"};
  for (const char* voice : expected) {
    user().Click(form3().Command1);
    EXPECT_EQ(form3().Command1.Caption(), voice);
    Copy(std::string("声 ") + voice);
    EXPECT_EQ(desktop.speech().back().voice, voice);
  }
}

TEST_F(ReadAloudWindowTest, TheVoiceSwitchWithOneVoiceOrNone) {
  StartReadingAloud({"Haruka"});
  user().Click(form3().Command1);
  user().Click(form3().Command1);
  EXPECT_EQ(form3().Command1.Caption(), "Haruka");
  EXPECT_EQ(form3().VoiceIndex, 1);
  Copy("一つ");
  EXPECT_EQ(desktop.speech().back().voice, "Haruka");

  desktop.InstallVoices({});
  user().Click(form1().Check3);  // off: reloaded hidden, without voices now
  user().Click(form1().Check3);
  EXPECT_EQ(form3().Command1.Caption(), "Command1");
  EXPECT_TRUE(form3().VoiceList.empty());
  desktop.speech().clear();
  user().Click(form3().Command1);
  EXPECT_EQ(form3().Command1.Caption(), "Command1");
  EXPECT_TRUE(desktop.speech().empty());
}

TEST_F(ReadAloudWindowTest, EveryLoadResetsTheSlidersTheVolumeAndTheVoice) {
  StartReadingAloud({"Haruka", "Ichiro"});
  EXPECT_EQ(form3().HScroll1.Min(), -10);
  EXPECT_EQ(form3().HScroll1.Max(), 10);
  EXPECT_EQ(form3().HScroll2.Min(), 0);
  EXPECT_EQ(form3().HScroll2.Max(), 100);
  user().DragThumb(form3().HScroll1, 6);
  user().DragThumb(form3().HScroll2, 30);
  user().Click(form3().Command1);
  Copy("変えた");
  EXPECT_EQ(desktop.speech().back().rate, 6);
  EXPECT_EQ(desktop.speech().back().volume, 30);
  EXPECT_EQ(desktop.speech().back().voice, "Ichiro");

  user().Click(form1().Check3);
  user().Click(form1().Check3);

  EXPECT_EQ(form3().HScroll1.Value(), 0);
  EXPECT_EQ(form3().HScroll2.Value(), 100);
  Copy("戻った");
  EXPECT_EQ(desktop.speech().back().rate, 0);
  EXPECT_EQ(desktop.speech().back().volume, 100);
  EXPECT_EQ(desktop.speech().back().voice, "Haruka");
}

TEST_F(ReadAloudWindowTest, DraggingTheThumbChangesTheRateWhileItMoves) {
  StartReadingAloud();
  // What the voice's rate is each time the thumb moves, before it is let go.
  std::vector<int32_t> rates;
  auto scroll = form3().HScroll1.OnScroll;
  form3().HScroll1.OnScroll = [&] {
    scroll();
    rates.push_back(platform::ToLong(form3().SpeechVoice.Get("Rate")));
  };
  user().DragThumb(form3().HScroll1, -10);
  ASSERT_FALSE(rates.empty());
  EXPECT_EQ(rates.front(), -1);
  for (size_t i = 1; i < rates.size(); ++i) EXPECT_LT(rates[i], rates[i - 1]);
  EXPECT_EQ(platform::ToLong(form3().SpeechVoice.Get("Rate")), -10);
}

TEST_F(ReadAloudWindowTest, AfterUntickingACopiedTextIsNotSpoken) {
  StartReadingAloud();
  user().Click(form1().Check3);
  desktop.speech().clear();
  Copy("聞こえない");
  EXPECT_TRUE(desktop.speech().empty());
  EXPECT_TRUE(form3().IsLoaded());
  EXPECT_FALSE(form3().IsVisible());
}

// ---- an engine that is made but answers nothing, as Wine's ----

class RefusingVoice : public platform::Dispatch {
 public:
  platform::Variant Invoke(std::string_view, platform::InvokeKind, std::span<const platform::Variant>) override {
    throw platform::AutomationError(platform::err::kNotImplemented);
  }
};

class HostWithoutSpeech : public platform::AutomationHost {
 public:
  HostWithoutSpeech(platform::AutomationHost& inner, bool creates) : inner_(inner), creates_(creates) {}
  platform::Object CreateObject(std::string_view progId) override {
    if (progId != "SAPI.SpVoice") return inner_.CreateObject(progId);
    if (!creates_) throw platform::AutomationError(platform::err::kCannotCreate);
    return platform::Object(std::make_shared<RefusingVoice>());
  }
  platform::Object GetActiveObject(std::string_view progId) override { return inner_.GetActiveObject(progId); }
  platform::Object GetMonikerObject(std::string_view moniker) override { return inner_.GetMonikerObject(moniker); }
  void SetServerBusyRaiseError(bool raise) override { inner_.SetServerBusyRaiseError(raise); }
  void SetServerBusyTimeout(uint32_t ms) override { inner_.SetServerBusyTimeout(ms); }
  void SetRequestPendingTimeout(uint32_t ms) override { inner_.SetRequestPendingTimeout(ms); }

 private:
  platform::AutomationHost& inner_;
  bool creates_;
};

class BrokenSpeechTest : public ::testing::TestWithParam<bool> {
 protected:
  BrokenSpeechTest() { desktop.SetWindowsBuild(19045, 19045); }
  sim::Desktop desktop;
};

TEST_P(BrokenSpeechTest, TheWindowWorksWithoutAVoiceAndTheHookIsInstalled) {
  const sim::ProcessId pid = desktop.StartProcess("torvimo.exe", desktop.ProgramFolder() + "\\torvimo.exe");
  platform::Platform& real = desktop.PlatformFor(pid);
  HostWithoutSpeech host(real.automation, GetParam());
  platform::Platform p{real.win32, host, real.ui, real.files};
  Program program(p);
  program.Start();

  Form3& f3 = program.form3;
  ASSERT_TRUE(f3.IsLoaded());
  EXPECT_NE(program.viewer.PrevWndProc, 0);
  EXPECT_EQ(desktop.ClipboardViewer(), f3.peer()->hwnd());
  EXPECT_EQ(f3.HScroll1.Value(), 0);
  EXPECT_EQ(f3.HScroll2.Value(), 100);
  EXPECT_EQ(f3.Command1.Caption(), "Command1");

  desktop.user().Click(program.form1.Check3);
  ASSERT_TRUE(f3.IsVisible());
  desktop.user().Click(f3.Command1);
  desktop.user().Click(f3.Command2);
  desktop.user().DragThumb(f3.HScroll1, 4);
  desktop.user().DragThumb(f3.HScroll2, 50);
  desktop.CopyText("読めない");
  desktop.RunFor(100);
  EXPECT_EQ(f3.Command1.Caption(), "Command1");

  // Off again: the window is hidden and reloaded with the hook, as with a voice.
  desktop.user().Click(program.form1.Check3);
  EXPECT_FALSE(f3.IsVisible());
  EXPECT_TRUE(f3.IsLoaded());
  EXPECT_NE(program.viewer.PrevWndProc, 0);
  program.form1.Unload();
}

INSTANTIATE_TEST_SUITE_P(MadeButRefusingOrNotMade, BrokenSpeechTest, ::testing::Bool());

}  // namespace
}  // namespace torvimo

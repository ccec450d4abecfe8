// The speech engine: installed voices and their tokens, rate and volume, what Speak
// records, speaking on the virtual clock, purging, and a failing engine.
#include <string>

#include "services_fixture.h"

namespace torvimo::sim {
namespace {

using platform::Object;
using platform::Variant;
namespace err = platform::err;

constexpr int32_t kAsync = 1;
constexpr int32_t kPurge = 2;

class Speech : public ServicesTest {
 protected:
  Object voice = host.CreateObject("SAPI.SpVoice");
  void Speak(const std::string& text, int32_t flags) { voice.Call("Speak", {Variant(text), Variant(flags)}); }
};

TEST_F(Speech, GetVoicesListsTheInstalledVoicesInOrder) {
  desktop.InstallVoices({"Microsoft Haruka Desktop - Japanese", "Microsoft Ayumi Desktop - Japanese",
                         "Microsoft Ichiro Desktop - Japanese"});
  const Object tokens = voice.GetObject("GetVoices", {Variant(""), Variant("")});
  EXPECT_EQ(tokens.Get("Count"), Variant(int32_t{3}));
  EXPECT_EQ(tokens.GetObject("Item", {Variant(int32_t{1})}).Call("GetDescription"),
            Variant("Microsoft Ayumi Desktop - Japanese"));
  std::vector<std::string> described;
  for (const Variant& token : tokens.Items())
    described.push_back(platform::ToText(platform::AsObject(token).Call("GetDescription")));
  EXPECT_EQ(described, desktop.Voices());
  EXPECT_EQ(FailureOf([&] { tokens.Get("Item", {Variant(int32_t{3})}); }), err::kInvalidCall);
  EXPECT_EQ(FailureOf([&] { tokens.Get("Item", {Variant(int32_t{-1})}); }), err::kInvalidCall);

  desktop.InstallVoices({});
  EXPECT_EQ(voice.GetObject("GetVoices", {Variant(""), Variant("")}).Get("Count"), Variant(int32_t{0}));
  EXPECT_TRUE(voice.GetObject("Voice").IsNothing());
}

TEST_F(Speech, SpeakRecordsTheVoiceRateAndVolumeInForce) {
  desktop.InstallVoices({"Microsoft Haruka Desktop - Japanese", "Microsoft Ayumi Desktop - Japanese"});
  Speak("one", kAsync);
  const Object second = platform::AsObject(voice.GetObject("GetVoices", {Variant(""), Variant("")}).Items().at(1));
  voice.Put("Voice", Variant(second.ref()));
  voice.Put("Rate", Variant(int32_t{-10}));
  voice.Put("Volume", Variant(int16_t{40}));
  Speak("", kPurge);
  ASSERT_EQ(desktop.speech().size(), 2u);
  const SpeechCall& before = desktop.speech()[0];
  EXPECT_EQ(before.text, "one");
  EXPECT_EQ(before.flags, kAsync);
  EXPECT_EQ(before.voice, "Microsoft Haruka Desktop - Japanese");  // the engine's default
  EXPECT_EQ(before.rate, 0);
  EXPECT_EQ(before.volume, 100);
  const SpeechCall& after = desktop.speech()[1];
  EXPECT_EQ(after.text, "");
  EXPECT_EQ(after.flags, kPurge);
  EXPECT_EQ(after.voice, "Microsoft Ayumi Desktop - Japanese");
  EXPECT_EQ(after.rate, -10);
  EXPECT_EQ(after.volume, 40);
  EXPECT_EQ(voice.GetObject("Voice").Call("GetDescription"), Variant("Microsoft Ayumi Desktop - Japanese"));
  EXPECT_EQ(voice.Get("Rate"), Variant(int32_t{-10}));
  EXPECT_EQ(voice.Get("Volume"), Variant(int32_t{40}));
}

TEST_F(Speech, RateAndVolumeOutsideTheirRangesAreRefused) {
  struct Case {
    const char* member;
    int32_t value;
    int32_t failure;
  };
  const Case cases[] = {
      {"Rate", -10, 0}, {"Rate", 10, 0}, {"Rate", 11, err::kInvalidCall}, {"Rate", -11, err::kInvalidCall},
      {"Volume", 0, 0}, {"Volume", 100, 0}, {"Volume", 101, err::kInvalidCall}, {"Volume", -1, err::kInvalidCall},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FailureOf([&] { voice.Put(c.member, Variant(c.value)); }), c.failure) << c.member << " " << c.value;
  EXPECT_EQ(voice.Get("Rate"), Variant(int32_t{10}));
  EXPECT_EQ(voice.Get("Volume"), Variant(int32_t{100}));
  EXPECT_EQ(FailureOf([&] { voice.Put("Voice", Variant("Haruka")); }), err::kObjectRequired);
}

TEST_F(Speech, AsynchronousSpeechLastsInVirtualTimeAndQueues) {
  Speak("あいう", kAsync);
  Speak("ab", kAsync);
  EXPECT_TRUE(services.Speaking());
  EXPECT_EQ(services.SpeakingText(), "あいう");
  EXPECT_EQ(services.SpeechQueue(), (std::vector<std::string>{"あいう", "ab"}));
  desktop.RunFor(3 * kSpeechMillisPerCharacter);
  EXPECT_EQ(services.SpeakingText(), "ab");
  desktop.RunFor(2 * kSpeechMillisPerCharacter);
  EXPECT_FALSE(services.Speaking());
  EXPECT_TRUE(services.SpeechQueue().empty());
}

TEST_F(Speech, PurgeStopsWhatIsSpokenAndDropsTheQueue) {
  Speak("first text", kAsync);
  Speak("second", kAsync);
  desktop.RunFor(300);
  Speak("", kPurge);
  EXPECT_FALSE(services.Speaking());
  EXPECT_TRUE(services.SpeechQueue().empty());
  Speak("third", kAsync);
  EXPECT_EQ(services.SpeakingText(), "third");
  Speak("fourth", kPurge | kAsync);
  EXPECT_EQ(services.SpeechQueue(), (std::vector<std::string>{"fourth"}));
  const auto& spoken = services.Utterances();
  ASSERT_EQ(spoken.size(), 3u);  // "second" never began
  EXPECT_EQ(spoken[0].text, "first text");
  EXPECT_TRUE(spoken[0].cutShort);
  EXPECT_EQ(spoken[0].end - spoken[0].start, 300u);
  EXPECT_EQ(spoken[1].text, "third");
  EXPECT_TRUE(spoken[1].cutShort);
  EXPECT_FALSE(spoken[2].cutShort);
}

TEST_F(Speech, SynchronousSpeakReturnsWhenSpoken) {
  const Millis start = desktop.Now();
  Speak("abcd", 0);
  EXPECT_EQ(desktop.Now() - start, 4 * kSpeechMillisPerCharacter);
  EXPECT_FALSE(services.Speaking());
  Speak("", kPurge);  // a purge alone returns at once
  EXPECT_EQ(desktop.Now() - start, 4 * kSpeechMillisPerCharacter);
}

TEST_F(Speech, AReleasedVoiceFallsSilentWhileOthersSpeakOn) {
  Object other = host.CreateObject("SAPI.SpVoice");
  Speak("mine", kAsync);
  other.Call("Speak", {Variant("theirs"), Variant(kAsync)});
  EXPECT_EQ(services.SpeechQueue().size(), 2u);
  voice.Release();
  EXPECT_EQ(services.SpeechQueue(), (std::vector<std::string>{"theirs"}));
  other.Release();
  EXPECT_FALSE(services.Speaking());
}

TEST_F(Speech, AFailingEngineFailsEveryMember) {
  const Object tokens = voice.GetObject("GetVoices", {Variant(""), Variant("")});
  const Object token = platform::AsObject(tokens.Items().at(0));
  services.SetSpeechFails(true);
  const std::function<void()> steps[] = {
      [&] { Speak("text", kAsync); },
      [&] { voice.Get("GetVoices", {Variant(""), Variant("")}); },
      [&] { voice.Put("Rate", Variant(int32_t{1})); },
      [&] { voice.Put("Volume", Variant(int32_t{1})); },
      [&] { voice.Put("Voice", Variant(token.ref())); },
      [&] { voice.Get("Voice"); },
      [&] { tokens.Get("Count"); },
      [&] { tokens.Items(); },
      [&] { token.Call("GetDescription"); },
  };
  for (const auto& step : steps) EXPECT_EQ(FailureOf(step), err::kNotImplemented);
  EXPECT_TRUE(desktop.speech().empty());
  EXPECT_EQ(FailureOf([&] { host.CreateObject("SAPI.SpVoice"); }), 0);
}

}  // namespace
}  // namespace torvimo::sim

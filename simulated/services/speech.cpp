// The speech engine: SpVoice with its installed voices' tokens, rate and volume. It
// records every Speak in the desktop's speech log and speaks on the virtual clock:
// a text takes kSpeechMillisPerCharacter per character, a voice speaks its texts one
// after the other, and a purge stops what it speaks and drops what waits.
#include <algorithm>

#include "simulated/services/services_internal.h"

namespace torvimo::sim {

using platform::AutomationError;
using platform::DispatchRef;
using platform::InvokeKind;
using platform::Variant;
namespace err = platform::err;

namespace {

constexpr int32_t SVSFlagsAsync = 1;
constexpr int32_t SVSFPurgeBeforeSpeak = 2;

Millis SpeakingTime(const std::string& text) {
  Millis characters = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  return characters * kSpeechMillisPerCharacter;
}

void CheckSpeech(Services& services) {
  if (services.speechFails()) throw AutomationError(err::kNotImplemented);
}

// Stops what the voice speaks now and drops what it has waiting.
void Purge(Services& services, int voice) {
  const Millis now = services.desktop().Now();
  auto& all = services.utterances();
  for (auto it = all.begin(); it != all.end();) {
    if (it->voice != voice || it->end <= now) { ++it; continue; }
    if (it->start > now) { it = all.erase(it); continue; }  // still waiting
    it->end = now;
    it->cutShort = true;
    ++it;
  }
}

// Queues the text behind what the voice has to say; gives the moment it will end.
Millis Enqueue(Services& services, int voice, const std::string& text) {
  Millis start = services.desktop().Now();
  for (const Utterance& u : services.utterances())
    if (u.voice == voice) start = std::max(start, u.end);
  const Millis end = start + SpeakingTime(text);
  services.utterances().push_back({voice, text, start, end, false});
  return end;
}

// ISpeechObjectToken of a voice.
class VoiceToken : public platform::Dispatch {
 public:
  VoiceToken(std::shared_ptr<Services> services, std::string description)
      : services_(std::move(services)), description_(std::move(description)) {}
  const std::string& description() const { return description_; }

  Variant Invoke(std::string_view member, InvokeKind kind, std::span<const Variant>) override {
    CheckSpeech(*services_);
    if (kind == InvokeKind::Put) NoSuchMember();
    if (SameName(member, "GetDescription")) return Variant(description_);
    if (SameName(member, "Id"))
      return Variant("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices\\Tokens\\" + description_);
    NoSuchMember();
  }

 private:
  std::shared_ptr<Services> services_;
  std::string description_;
};

// ISpeechObjectTokens: Count, Item(0-based) and For Each.
class VoiceTokens : public platform::Dispatch {
 public:
  VoiceTokens(std::shared_ptr<Services> services, std::vector<DispatchRef> tokens)
      : services_(std::move(services)), tokens_(std::move(tokens)) {}

  Variant Invoke(std::string_view member, InvokeKind kind, std::span<const Variant> args) override {
    CheckSpeech(*services_);
    if (kind == InvokeKind::Put) NoSuchMember();
    if (SameName(member, "Count")) return Variant(static_cast<int32_t>(tokens_.size()));
    if (SameName(member, "Item") || member.empty()) {
      const int32_t index = platform::ToLong(Arg(args, 0));
      if (index < 0 || static_cast<size_t>(index) >= tokens_.size()) throw AutomationError(err::kInvalidCall);
      return Variant(tokens_[static_cast<size_t>(index)]);
    }
    NoSuchMember();
  }

  std::vector<Variant> Enumerate() override {
    CheckSpeech(*services_);
    std::vector<Variant> out;
    for (const DispatchRef& t : tokens_) out.emplace_back(t);
    return out;
  }

 private:
  std::shared_ptr<Services> services_;
  std::vector<DispatchRef> tokens_;
};

class SpeechVoice : public platform::Dispatch {
 public:
  explicit SpeechVoice(std::shared_ptr<Services> services)
      : services_(std::move(services)), id_(services_->inner().nextVoice++) {}

  // A released voice stops speaking.
  ~SpeechVoice() override {
    if (services_->inner().desktopAlive) Purge(*services_, id_);
  }

  Variant Invoke(std::string_view member, InvokeKind kind, std::span<const Variant> args) override {
    CheckSpeech(*services_);
    if (kind == InvokeKind::Put) {
      const Variant& value = Arg(args, args.empty() ? 0 : args.size() - 1);
      if (SameName(member, "Rate")) rate_ = InRange(value, -10, 10);
      else if (SameName(member, "Volume")) volume_ = InRange(value, 0, 100);
      else if (SameName(member, "Voice")) voice_ = TokenOf(value).description();
      else NoSuchMember();
      return {};
    }
    if (SameName(member, "Speak")) return Speak(args);
    if (SameName(member, "GetVoices")) return GetVoices();
    if (SameName(member, "Rate")) return Variant(rate_);
    if (SameName(member, "Volume")) return Variant(volume_);
    if (SameName(member, "Voice")) {
      const std::string current = CurrentVoice();
      if (current.empty()) return Variant(DispatchRef());
      return Variant(DispatchRef(std::make_shared<VoiceToken>(services_, current)));
    }
    NoSuchMember();
  }

 private:
  static int32_t InRange(const Variant& value, int32_t low, int32_t high) {
    const int32_t v = platform::ToLong(value);
    if (v < low || v > high) throw AutomationError(err::kInvalidCall);  // E_INVALIDARG
    return v;
  }

  static const VoiceToken& TokenOf(const Variant& value) {
    const platform::Object object = platform::AsObject(value);
    if (object.IsNothing()) throw AutomationError(err::kObjectMissing);
    const auto* token = dynamic_cast<const VoiceToken*>(object.ref().get());
    if (token == nullptr) throw AutomationError(err::kTypeMismatch);
    return *token;
  }

  // The chosen voice, else the engine's default: the first installed one.
  std::string CurrentVoice() const {
    if (voice_) return *voice_;
    const auto& installed = services_->desktop().Voices();
    return installed.empty() ? std::string() : installed.front();
  }

  Variant Speak(std::span<const Variant> args) {
    const std::string text = platform::ToText(Arg(args, 0));
    const int32_t flags = HasArg(args, 1) ? platform::ToLong(args[1]) : 0;
    Desktop& d = services_->desktop();
    d.speech().push_back({text, flags, CurrentVoice(), rate_, volume_});
    if ((flags & SVSFPurgeBeforeSpeak) != 0) Purge(*services_, id_);
    if (!text.empty()) {
      const Millis end = Enqueue(*services_, id_, text);
      // Without the asynchronous flag the call returns once the text has been spoken.
      if ((flags & SVSFlagsAsync) == 0 && end > d.Now()) d.AdvanceClock(end - d.Now());
    }
    return Variant(++streams_);
  }

  Variant GetVoices() {
    std::vector<DispatchRef> tokens;
    for (const std::string& description : services_->desktop().Voices())
      tokens.push_back(std::make_shared<VoiceToken>(services_, description));
    return Variant(DispatchRef(std::make_shared<VoiceTokens>(services_, std::move(tokens))));
  }

  std::shared_ptr<Services> services_;
  int id_;
  std::optional<std::string> voice_;
  int32_t rate_ = 0;
  int32_t volume_ = 100;
  int32_t streams_ = 0;
};

}  // namespace

DispatchRef MakeSpeechVoice(std::shared_ptr<Services> services) {
  return std::make_shared<SpeechVoice>(std::move(services));
}

// ---- what the tests read ----

bool Services::Speaking() const { return SpeakingText().has_value(); }

std::optional<std::string> Services::SpeakingText() const {
  const Millis now = desktop_.Now();
  for (const Utterance& u : utterances_)
    if (u.start <= now && now < u.end) return u.text;
  return std::nullopt;
}

std::vector<std::string> Services::SpeechQueue() const {
  const Millis now = desktop_.Now();
  std::vector<const Utterance*> pending;
  for (const Utterance& u : utterances_)
    if (u.end > now) pending.push_back(&u);
  std::stable_sort(pending.begin(), pending.end(),
                   [](const Utterance* a, const Utterance* b) { return a->start < b->start; });
  std::vector<std::string> out;
  for (const Utterance* u : pending) out.push_back(u->text);
  return out;
}

}  // namespace torvimo::sim

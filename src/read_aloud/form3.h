// The read-aloud window: the speech voice, its rate and volume sliders, the stop
// button and the voice switch.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/automation.h"
#include "platform/toolkit.h"

namespace torvimo {

class Form3 : public platform::Form {
 public:
  explicit Form3(platform::WindowSystem& ui);

  platform::PictureBox Picture1{*this, "Picture1"};  // slider labels
  platform::HScrollBar HScroll1{*this, "HScroll1"};  // rate
  platform::HScrollBar HScroll2{*this, "HScroll2"};  // volume
  platform::CommandButton Command2{*this, "Command2"};  // stop speaking
  platform::CommandButton Command1{*this, "Command1"};  // voice switch

  // Held while the window is loaded.
  platform::Object SpeechVoice;
  std::vector<platform::Object> VoiceList;
  int16_t VoiceIndex = 0;

 protected:
  void Design() override;
};

}  // namespace torvimo

// A small form for driving the toolkit through the simulated desktop, without the
// program around it.
#pragma once

#include <string>
#include <vector>

#include "platform/toolkit.h"

namespace torvimo::sim {

class TestForm : public platform::Form {
 public:
  explicit TestForm(platform::WindowSystem& ui, std::string name = "TestForm") : Form(ui, std::move(name)) {}

  platform::TextBox Text1{*this, "Text1"};
  platform::CheckBox Check1{*this, "Check1"};
  platform::CommandButton Command1{*this, "Command1"};
  platform::HScrollBar HScroll1{*this, "HScroll1"};
  platform::Label Label1{*this, "Label1"};
  platform::Timer Timer1{*this, "Timer1"};

  int loads = 0;
  int unloads = 0;
  std::vector<std::string> log;  // events in the order they came

  // Set before a load to give the form another look.
  platform::BorderStyle border = platform::BorderStyle::FixedSingle;
  int32_t designLeft = 1500, designTop = 750;

 protected:
  void Design() override {
    SetCaption("テスト");
    SetBorder(border);
    SetClientSize(3000, 1500);
    SetDesignPlace(designLeft, designTop);
    Text1.SetPlace(100, 100, 1000, 300);
    Text1.SetText("1");
    Text1.SetLocked(false);
    Check1.SetPlace(100, 500, 1000, 300);
    Check1.SetValue(1);
    Command1.SetPlace(100, 900, 1000, 300);
    HScroll1.SetMin(-10);
    HScroll1.SetMax(10);
    HScroll1.SetValue(0);
    Timer1.SetInterval(0);
    Timer1.SetEnabled(true);
  }
};

}  // namespace torvimo::sim

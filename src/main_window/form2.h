// The help window: borderless, one picture, the usage sheet.
#pragma once

#include "platform/toolkit.h"

namespace torvimo {

class Form2 : public platform::Form {
 public:
  explicit Form2(platform::WindowSystem& ui);
  platform::Image Image1{*this, "Image1"};

 protected:
  void Design() override;
};

}  // namespace torvimo

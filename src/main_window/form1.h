// The main window: count box, file-name box, start/stop button, paste-mode,
// read-aloud and topmost boxes, the small buttons and the status line; below the
// visible area the workbook, process-check and windowless-Excel buttons and three
// diagnostic boxes.
#pragma once

#include "platform/toolkit.h"

namespace torvimo {

class Form1 : public platform::Form {
 public:
  explicit Form1(platform::WindowSystem& ui);

  platform::TextBox Text1{*this, "Text1"};        // count box: cells per row
  platform::Label LabelColumns{*this, "列"};       // names the count box
  platform::Label Label1{*this, "Label1"};
  platform::TextBox Text3{*this, "Text3"};        // file-name box
  platform::CheckBox Check4{*this, "Check4"};     // topmost box
  platform::CommandButton Command10{*this, "Command10"};  // help
  platform::TextBox Text2{*this, "Text2"};        // status line
  platform::CommandButton Command1{*this, "Command1"};    // cell frame
  platform::CheckBox Check3{*this, "Check3"};     // read aloud
  platform::CommandButton Command2{*this, "Command2"};    // column auto-fit
  platform::CommandButton Command5{*this, "Command5"};    // start/stop
  platform::CheckBox Check2{*this, "Check2"};     // paste mode
  // Below the visible area.
  platform::CommandButton Command8{*this, "Command8"};    // workbook preparation
  platform::CommandButton Command3{*this, "Command3"};    // windowless Excel
  platform::CommandButton Command4{*this, "Command4"};    // Excel process check
  platform::TextBox Text4{*this, "Text4"};        // Err91Count
  platform::Label Label2{*this, "Label2"};
  platform::TextBox Text6{*this, "Text6"};        // ExcelHwnd
  platform::Label Label3{*this, "Label3"};
  platform::TextBox Text5{*this, "Text5"};        // Excel's process id

  platform::Timer Timer1{*this, "Timer1"};        // docks the help window
  platform::Timer Timer2{*this, "Timer2"};        // docks the read-aloud window

  int32_t HelpShown = 0;

 protected:
  void Design() override;
};

}  // namespace torvimo

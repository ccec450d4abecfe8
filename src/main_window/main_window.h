// The main window's procedures that other parts of the program call.
#pragma once

#include <string>

#include "platform/toolkit.h"

namespace torvimo {

class Program;

inline constexpr platform::Colour kStatusBlue = 0x00FF0000u;
inline constexpr platform::Colour kStatusRed = platform::Rgb(238, 119, 119);
inline constexpr platform::Colour kPastingOnYellow = 0x0000FFFFu;
inline constexpr platform::Colour kPastingOffGreen = 0x0000FF00u;
inline constexpr const char* kPastingOnCaption = "     貼り付け     開始";
inline constexpr const char* kPastingOffCaption = "    ファイル名  開く";

// Hooks the main window's and the help window's handlers up.
void WireMainWindow(Program& program);

// Command5's two looks; they do not touch PasteActive.
void ShowPastingOnLook(Program& program);
void ShowPastingOffLook(Program& program);
// Replaces the status line's text, in whichever colour it has.
void ShowStatus(Program& program, const std::string& text);
// Turns the status line red, then shows the text.
void ShowRedStatus(Program& program, const std::string& text);

void ShowPasteModeDescription(Program& program);  // by Check2's caption
void ApplyTopMost(Program& program);              // Click of Check4
// The window steps of ApplyTopMost, without the status text.
void ApplyTopMostToWindows(Program& program);

// Start-up (Load of Form1) and shutdown (Unload of Form1).
void StartUp(Program& program);
void ShutDown(Program& program);

struct SettingsRead {
  std::string left;   // as read: a number, a text, or empty
  std::string top;
  int32_t count = 0;
};
SettingsRead ReadSettingsFile(Program& program);
bool WriteSettingsFile(Program& program);
std::string SettingsFilePath(Program& program);

}  // namespace torvimo

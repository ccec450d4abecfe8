// The main window's procedures that other parts of the program call.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/toolkit.h"

namespace torvimo {

class Program;

inline constexpr platform::Colour kStatusBlue = 0x00FF0000u;
inline constexpr platform::Colour kStatusRed = platform::Rgb(238, 119, 119);
inline constexpr platform::Colour kPastingOnYellow = 0x0000FFFFu;
inline constexpr platform::Colour kPastingOffGreen = 0x0000FF00u;
inline constexpr const char* kPastingOnCaption = "     貼り付け     開始";
inline constexpr const char* kPastingOffCaption = "    ファイル名  開く";

// ---- paste modes ----

// The code is what the settings file stores.
enum class PasteMode : int32_t { Integer = 1, Numeric = 2, Picture = 3, PictureFit = 4 };

struct PasteModeInfo {
  PasteMode mode;
  const char* caption;      // Check2's caption
  int32_t modeVariant;      // 1: Integer/Picture, 0: Numeric/PictureFit
  bool picture;             // names picture content
  const char* description;  // shown in the status line
};

// In the order Check2 cycles through them.
inline constexpr std::array<PasteModeInfo, 4> kPasteModes = {{
    {PasteMode::Integer, "整数", 1, false, "小数点以下(四捨五入)カンマなしで貼り付けます。"},
    {PasteMode::Numeric, "数値", 0, false, "データを[数値データ]として貼り付けます。"},
    {PasteMode::Picture, "画像", 1, true, "画像を元のサイズのまま貼り付けます。"},
    {PasteMode::PictureFit, "画像\u25A1", 0, true, "画像をセルサイズに合わせて縮小貼り付けます。"},
}};

const PasteModeInfo& PasteModeInfoOf(PasteMode mode);
// The row whose caption is exactly this text; nullptr for any other text.
const PasteModeInfo* FindPasteModeByCaption(std::string_view caption);
// The row of a stored code 1 to 4; nullptr for any other number.
const PasteModeInfo* FindPasteModeByCode(int32_t code);
// The member of the pair that ModeVariant chose for the kind of content pasted.
PasteMode PasteModeOfPair(int32_t modeVariant, bool picture);
// Check2's caption and the status line's description of this mode (colour kept);
// ModeVariant is left alone.
void ShowPasteMode(Program& program, PasteMode mode);

// Hooks the main window's and the help window's handlers up.
void WireMainWindow(Program& program);

// Command5's two looks; they do not touch PasteActive.
void ShowPastingOnLook(Program& program);
void ShowPastingOffLook(Program& program);
// Replaces the status line's text, in whichever colour it has.
void ShowStatus(Program& program, const std::string& text);
// Turns the status line red, then shows the text.
void ShowRedStatus(Program& program, const std::string& text);

void CyclePasteMode(Program& program);            // Click of Check2
void ShowPasteModeDescription(Program& program);  // by Check2's caption
void ApplyTopMost(Program& program);              // Click of Check4
// The window steps of ApplyTopMost, without the status text.
void ApplyTopMostToWindows(Program& program);
void ToggleHelpWindow(Program& program);          // Click of Command10
void DockHelpWindow(Program& program);            // Timer of Timer1

// The input boxes' handlers.
void ConvertCountToHalfWidth(Program& program);   // Change of Text1
void FilterCountKey(Program& program, int16_t& keyAscii);  // KeyPress of Text1
void SelectCountAndStopPasting(Program& program); // MouseDown of Text1
void WireInputBoxes(Program& program);

// Start-up (Load of Form1) and shutdown (Unload of Form1).
void StartUp(Program& program);
void ShutDown(Program& program);

// ---- settings file ----

struct SettingsRead {
  std::string left;   // as read: a number, a text, or empty
  std::string top;
  int32_t count = 0;
};
SettingsRead ReadSettingsFile(Program& program);
bool WriteSettingsFile(Program& program);
std::string SettingsFilePath(Program& program);
// The whole number a count box or settings field holds: blanks around, an optional
// sign, decimal digits with an optional fraction (halves round to even); nullopt for
// anything else or outside the 32-bit range.
std::optional<int32_t> ReadWholeNumber(std::string_view text);

}  // namespace torvimo

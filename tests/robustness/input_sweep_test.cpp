// Any text in the two input boxes: typed or pasted into the file-name box and the count
// box, then start, the cell-frame button, stop and close. Whatever the text, nothing
// escapes, the status line shows one of the program's texts, no file is written outside
// the Desktop but the settings file, and the settings file is sound or left as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/variant.h"
#include "robust_support.h"

namespace torvimo::robust {
namespace {

const char* const kPieces[] = {
    "book", "kakeibo", "A", "z9", "家計簿", "ｶﾅ", "ＡＢＣ１２３", "１", "５", "0", "-3", "12", "+7", " ",
    "\u3000", "\t", "\r\n", "\n", "\x01", "\x1b", "\x7f", "..\\", "..", ".", "\\", "/", "C:\\x", "C:",
    "a?b", "*", "\"", "<>", "|", "con", "nul", "com1", "a.b.c", ".xlsx", ".XLSX", ".xls", ".xlsm",
    ".xlsb", ".csv", "name.", "~$", "%USERPROFILE%", "\\\\server\\share\\", "😀", "ü", "€", "\u2014",
    "\u301c", "'", "=1+2", "&H10", "1e5", "2,000", "\\2,000",
};

// A text of a few pieces, sometimes with random code points, sometimes very long.
std::string RandomText(std::mt19937& random) {
  std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> count(0, 4);
  std::uniform_int_distribution<int> kind(0, 9);
  std::string text;
  const int pieces = count(random);
  for (int i = 0; i < pieces; ++i) text += kPieces[piece(random)];
  if (kind(random) == 0) {
    std::uniform_int_distribution<uint32_t> codePoint(1, 0x2FFFF);
    for (int i = 0; i < 8; ++i) {
      uint32_t c = codePoint(random);
      if (c >= 0xD800 && c < 0xE000) c = 0x3042;
      text += platform::Utf16ToUtf8(c < 0x10000 ? std::u16string(1, static_cast<char16_t>(c))
                                                : std::u16string{static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)),
                                                                 static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF))});
    }
  }
  if (kind(random) == 1) text += std::string(600, 'x');
  if (kind(random) == 2) text = "..\\" + text;
  return text;
}

std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) out += "\\x" + std::to_string(c);
    else out += static_cast<char>(c);
  }
  return out.size() > 120 ? out.substr(0, 120) + "..." : out;
}

struct InputRun {
  std::string name;
  std::string count;
  bool typeName;   // typed key by key, else pasted from the context menu
  bool typeCount;
};

std::vector<std::string> RunInputs(const InputRun& in) {
  std::vector<std::string> problems;
  Session s;
  const std::string oldSettings = "100,200,3,2,0\r\n";
  s.desktop.files()[s.SettingsPath()] = oldSettings;
  s.StartExcel();
  const std::map<std::string, std::string> before = s.desktop.files();
  if (!s.Start()) return {"the program ended during start-up"};
  RecordEscapes(problems, [&] {
    sim::User& user = s.user();
    Form1& f = s.form1();
    user.Click(f.Text1);
    if (in.typeCount) user.Type(f.Text1, in.count);
    else user.PasteFromContextMenu(f.Text1, in.count);
    user.Click(f.Text3);
    if (in.typeName) user.Type(f.Text3, in.name);
    else user.PasteFromContextMenu(f.Text3, in.name);

    s.desktop.After(700, [&] { s.desktop.CopyText("12,345"); });
    s.desktop.After(1500, [&] { s.desktop.CopyPicture(40, 30); });
    std::function<void(int)> stop = [&](int looksLeft) {
      if (looksLeft == 0) return;
      s.desktop.After(2000, [&stop, looksLeft] { stop(looksLeft - 1); });
      if (s.values().PasteActive == 1) user.Click(f.Command5);
    };
    s.desktop.After(3000, [&] { stop(10); });
    user.Click(f.Command5);
    s.desktop.RunFor(25000);
    if (!IsProgramText(f.Text2.Text())) problems.push_back("after start: status line \"" + f.Text2.Text() + "\"");
    if (const std::string look = LookDisagreement(*s.program); !look.empty()) problems.push_back(look);

    user.Click(f.Command1);
    s.desktop.RunFor(1000);
    if (!IsProgramText(f.Text2.Text()))
      problems.push_back("after the cell-frame button: status line \"" + f.Text2.Text() + "\"");

    user.ClickClose(f);
    s.desktop.RunFor(1000);
    if (!s.desktop.ProgramEnded()) problems.push_back("the program did not end on close");
  });
  const std::optional<std::string> settings = s.Settings();
  if (!settings) problems.push_back("the settings file is gone");
  else if (*settings != oldSettings && !SettingsWellFormed(*settings))
    problems.push_back("settings file \"" + Printable(*settings) + "\"");
  for (const std::string& path : WrittenOutsideDesktop(s, before))
    problems.push_back("written outside the Desktop: " + Printable(path));
  return problems;
}

enum class Inputs { NameAlone, CountAlone, Mixtures };

std::vector<InputRun> RunsOf(Inputs inputs) {
  std::vector<InputRun> runs;
  switch (inputs) {
    case Inputs::NameAlone:  // each piece alone as the name, typed and pasted; a count of 2 typed
      for (const char* piece : kPieces) {
        runs.push_back({piece, "2", true, true});
        runs.push_back({piece, "2", false, true});
      }
      break;
    case Inputs::CountAlone:  // each piece alone as a pasted count, with a name that is made
      for (const char* piece : kPieces) runs.push_back({"kakeibo", piece, true, false});
      break;
    case Inputs::Mixtures:  // seeded random mixtures in both boxes
      for (uint32_t seed = 1; seed <= 150; ++seed) {
        std::mt19937 random(seed);
        InputRun run;
        run.name = RandomText(random);
        run.count = RandomText(random);
        run.typeName = random() % 2 == 0;
        run.typeCount = random() % 2 == 0;
        runs.push_back(run);
      }
      break;
  }
  return runs;
}

class InputSweepTest : public ::testing::TestWithParam<Inputs> {};

TEST_P(InputSweepTest, AnyTextInTheBoxes) {
  int failures = 0;
  for (const InputRun& run : RunsOf(GetParam())) {
    for (const std::string& p : RunInputs(run)) {
      ADD_FAILURE() << "name \"" << Printable(run.name) << "\" (" << (run.typeName ? "typed" : "pasted")
                    << "), count \"" << Printable(run.count) << "\" (" << (run.typeCount ? "typed" : "pasted")
                    << "): " << p;
      if (++failures >= 20) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(robust, InputSweepTest,
                         ::testing::Values(Inputs::NameAlone, Inputs::CountAlone, Inputs::Mixtures),
                         [](const auto& inputInfo) {
                           switch (inputInfo.param) {
                             case Inputs::NameAlone: return std::string("NameAlone");
                             case Inputs::CountAlone: return std::string("CountAlone");
                             case Inputs::Mixtures: return std::string("Mixtures");
                           }
                           return std::string("Unknown");
                         });

}  // namespace
}  // namespace torvimo::robust

// A settings file of any bytes at start-up, and a file operation that fails or kills
// the program at each point of the close: the program starts and answers, and the file
// it leaves is the old one or a sound new one, never a part of one.
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <random>
#include <string>
#include <vector>

#include "robust_support.h"

namespace torvimo::robust {
namespace {

std::string RandomBytes(std::mt19937& random) {
  const char* const pieces[] = {"100", "-200", "3", "2", "0", "1", ",", ",", "\r\n", "\n", "\r", " ", "\t",
                                "\"", "+", "-", ".", "5.5", "99999999999", "-2147483649", "&H10", "1e3",
                                "\xEF\xBB\xBF", "\xFF\xFE", "１", "abc", "2147483647", "-2147483648"};
  std::string bytes;
  const int n = static_cast<int>(random() % 16);
  for (int i = 0; i < n; ++i) {
    if (random() % 8 == 0) bytes += static_cast<char>(random() % 256);
    else if (random() % 12 == 0) bytes += std::string(1, '\0');
    else bytes += pieces[random() % std::size(pieces)];
  }
  return bytes;
}

TEST(robustSettingsSweep, AnyBytesAtStartUp) {
  int failures = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    std::mt19937 random(seed);
    const std::string bytes = seed == 1 ? std::string() : RandomBytes(random);
    Session s;
    s.desktop.files()[s.SettingsPath()] = bytes;
    std::vector<std::string> problems;
    RecordEscapes(problems, [&] {
      if (!s.Start()) {
        problems.push_back("the program ended during start-up");
      } else {
        if (!IsProgramText(s.form1().Text2.Text()) && !s.form1().Text2.Text().empty())
          problems.push_back("status line \"" + s.form1().Text2.Text() + "\"");
        if (FindPasteModeByCaption(s.form1().Check2.Caption()) == nullptr)
          problems.push_back("paste-mode caption \"" + s.form1().Check2.Caption() + "\"");
        s.user().Click(s.form1().Check2);
        if (FindPasteModeByCaption(s.form1().Check2.Caption()) == nullptr)
          problems.push_back("the paste-mode box does not step on");
        s.user().ClickClose(s.program->form1);
        if (!s.desktop.ProgramEnded()) problems.push_back("the program did not end on close");
      }
    });
    const std::optional<std::string> after = s.Settings();
    if (!after || (*after != bytes && !SettingsWellFormed(*after)))
      problems.push_back("settings file afterwards \"" + after.value_or("(none)") + "\"");
    for (const std::string& p : problems) {
      ADD_FAILURE() << "seed " << seed << ": " << p;
      if (++failures >= 10) return;
    }
  }
}

// Every file operation of the close, failing or killing the program in the middle of it.
TEST(robustSettingsSweep, FileFaultsAtClose) {
  const std::string old = "100,200,3,2,0\r\n";
  int failures = 0;
  for (int operation = 0; operation < 12; ++operation) {
    for (const sim::Desktop::FileFault fault : {sim::Desktop::FileFault::Fail, sim::Desktop::FileFault::Kill}) {
      for (const size_t written : {size_t{0}, size_t{5}}) {
        Session s;
        s.desktop.files()[s.SettingsPath()] = old;
        std::vector<std::string> problems;
        try {
          if (!s.Start()) {
            problems.push_back("the program ended during start-up");
          } else {
            s.user().Click(s.form1().Check2);
            s.desktop.InjectFileFault(operation, fault, written);
            s.user().ClickClose(s.program->form1);
            if (!s.desktop.ProgramEnded()) problems.push_back("the program did not end on close");
          }
        } catch (const std::exception& e) {
          problems.push_back(std::string("exception escaped: ") + e.what());
        }
        const std::optional<std::string> after = s.Settings();
        if (!after || (*after != old && *after != "100,200,3,3,0\r\n"))
          problems.push_back("settings file afterwards \"" + after.value_or("(none)") + "\"");
        for (const std::string& p : problems) {
          ADD_FAILURE() << "operation " << operation << (fault == sim::Desktop::FileFault::Kill ? " killed" : " failed")
                        << " after " << written << " bytes: " << p;
          if (++failures >= 10) return;
        }
      }
    }
  }
}

}  // namespace
}  // namespace torvimo::robust

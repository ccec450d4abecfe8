// The main window closed at every moment of a whole road: before the loop starts, in
// the first attach's pause, during busy retries, inside the paste loop, while the
// process check's box is up. The program ends, nothing is pasted after the close, and
// the settings file it leaves is sound.
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "platform/variant.h"
#include "platform/win32.h"
#include "robust_support.h"

namespace torvimo::robust {
namespace {

// What pasting changes in every running Excel: the cells, the pictures, the active cell.
std::string ExcelContents(sim::Desktop& desktop) {
  std::string out;
  for (sim::ExcelInstance* excel : desktop.excel().Instances()) {
    for (const auto& book : excel->workbooks) {
      out += "[" + book->name + "]";
      for (const auto& sheet : book->sheets) {
        for (const auto& [place, cell] : sheet->cells) {
          out += std::to_string(place.first) + "," + std::to_string(place.second) + "=" +
                 platform::ToText(cell.value) + ":" + cell.numberFormatLocal + ";";
        }
        out += " shapes " + std::to_string(sheet->shapes.size()) + " at " + std::to_string(sheet->activeRow) +
               "," + std::to_string(sheet->activeColumn) + "\n";
      }
    }
  }
  return out;
}

// The filled cells and the pictures of every running Excel.
size_t PastedThings(sim::Desktop& desktop) {
  size_t n = 0;
  for (sim::ExcelInstance* excel : desktop.excel().Instances())
    for (const auto& book : excel->workbooks)
      for (const auto& sheet : book->sheets) n += sheet->cells.size() + sheet->shapes.size();
  return n;
}

struct CloseCase {
  const char* name;
  bool bookExists;
  sim::Millis busyUntil;  // Excel rejects every call as busy until then (0: never)
};

const CloseCase kCases[] = {
    {"book exists", true, 0},
    {"book exists, Excel busy for 2.5 s", true, 2500},
    {"book exists, Excel busy for 9 s", true, 9000},
    {"new book", false, 0},
    {"new book, Excel busy for 2.5 s", false, 2500},
};

std::vector<std::string> CloseAt(const CloseCase& c, sim::Millis closeAt) {
  std::vector<std::string> problems;
  Session s;
  const std::string book = c.bookExists ? "kakeibo" : "shinki";
  if (c.bookExists) s.desktop.files()[s.DesktopPath(book + ".xlsx")] = sim::ExcelModel::NewWorkbookFile(51);
  s.StartExcel();
  std::optional<size_t> atClose;     // when the close was asked for
  std::optional<std::string> atEnd;  // when the program had ended
  if (!s.Start()) return {"the program ended during start-up"};
  RecordEscapes(problems, [&] {
    s.user().Click(s.form1().Text3);
    s.user().Type(s.form1().Text3, book);
    if (c.busyUntil > 0) s.desktop.excel().RejectCallsUntil(s.desktop.Now() + c.busyUntil);
    for (sim::Millis at = 600; at < 12000; at += 700) {
      s.desktop.After(at, [&s, at] {
        if (at % 1400 == 600) s.desktop.CopyPicture(30, 20);
        else s.desktop.CopyText(std::to_string(at));
      });
    }
    s.desktop.After(closeAt, [&] {
      if (s.desktop.ProgramEnded()) return;
      atClose = PastedThings(s.desktop);
      s.user().ClickClose(s.program->form1);
    });
    // From the first moment the program has gone, nothing changes in Excel.
    for (sim::Millis at = closeAt; at < closeAt + 20000; at += 10) {
      s.desktop.After(at, [&] {
        if (!atEnd && s.desktop.ProgramEnded()) atEnd = ExcelContents(s.desktop);
      });
    }
    s.user().Click(s.form1().Command5);
    s.desktop.RunFor(30000);
    if (!s.desktop.ProgramEnded()) problems.push_back("the program is still running");
  });
  if (s.program != nullptr) {
    for (platform::Form* form : {static_cast<platform::Form*>(&s.program->form1),
                                 static_cast<platform::Form*>(&s.program->form2),
                                 static_cast<platform::Form*>(&s.program->form3)})
      if (form->IsLoaded()) problems.push_back(form->name() + " was loaded again after the close");
  }
  if (!atClose) {
    problems.push_back("the close never came");
  } else if (PastedThings(s.desktop) > *atClose + 2) {
    // The shutdown's stop press lets the loop make its last pass, which may paste once:
    // a picture that went through the sheet's paste (its formats unreadable while Excel
    // was busy) also leaves a 0 in the empty active cell.
    problems.push_back("pasted " + std::to_string(PastedThings(s.desktop) - *atClose) + " things after the close");
  }
  if (atEnd && ExcelContents(s.desktop) != *atEnd)
    problems.push_back("pasted after the program ended:\n" + *atEnd + "became\n" + ExcelContents(s.desktop));
  const std::optional<std::string> settings = s.Settings();
  if (!settings) problems.push_back("no settings file");
  else if (!SettingsWellFormed(*settings)) problems.push_back("settings file \"" + *settings + "\"");
  return problems;
}

class CloseSweepTest : public ::testing::TestWithParam<CloseCase> {};

TEST_P(CloseSweepTest, ClosingAtAnyMomentOfTheRoad) {
  const CloseCase& c = GetParam();
  int failures = 0;
  for (sim::Millis at = 0; at <= 10000; at += 50) {
    for (const std::string& p : CloseAt(c, at)) {
      ADD_FAILURE() << c.name << ", closed at " << at << " ms: " << p;
      if (++failures >= 20) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(robust, CloseSweepTest, ::testing::ValuesIn(kCases), [](const auto& closeInfo) {
  // "book exists, Excel busy for 2.5 s" -> "BookExistsExcelBusyFor25S"
  std::string name;
  bool wordStart = true;
  for (const char* c = closeInfo.param.name; *c != 0; ++c) {
    const bool letter = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z');
    if (letter || (*c >= '0' && *c <= '9')) {
      name += wordStart && *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 'a' + 'A') : *c;
      wordStart = false;
    } else if (*c == ' ') {
      wordStart = true;
    }
  }
  return name;
});

// Two failures of number 91 in a row bring up the process check from the error report;
// the main window is closed while one of its three boxes is up (the user signs out, say).
class CloseInBoxTest : public ::testing::TestWithParam<int> {};

TEST_P(CloseInBoxTest, ClosingWhileTheProcessCheckAsks) {
  const int closeInBox = GetParam();
  {
    Session s;
    s.desktop.files()[s.DesktopPath("kakeibo.xlsx")] = sim::ExcelModel::NewWorkbookFile(51);
    s.StartExcel();
    s.desktop.excel().StartInstance({.visible = false, .registerInRot = false, .withWindow = false});
    ASSERT_TRUE(s.Start());
    s.user().Click(s.form1().Text3);
    s.user().Type(s.form1().Text3, "kakeibo");
    s.desktop.excel().InjectFault("Open", 91, 2);
    s.user().Click(s.form1().Command5);
    ASSERT_EQ(s.values().Err91Count, 1);

    // Yes, Yes, OK, each after reading the box for a second; the close comes inside one.
    s.user().WillAnswerAfter(platform::win32::IDYES, 1000);
    s.user().WillAnswerAfter(platform::win32::IDYES, 1000);
    s.user().WillAnswerAfter(platform::win32::IDOK, 1000);
    const size_t boxesBefore = s.desktop.messageBoxes().size();
    s.desktop.After(500 + 1000 * static_cast<sim::Millis>(closeInBox), [&] {
      if (!s.desktop.ProgramEnded()) s.user().ClickClose(s.program->form1);
    });
    EXPECT_NO_THROW({
      s.user().Click(s.form1().Command5);
      s.desktop.RunFor(10000);
    });
    EXPECT_GT(s.desktop.messageBoxes().size(), boxesBefore + static_cast<size_t>(closeInBox))
        << "the box to close in never came";
    EXPECT_TRUE(s.desktop.ProgramEnded());
    EXPECT_FALSE(s.program->form1.IsLoaded());
    EXPECT_FALSE(s.program->form2.IsLoaded());
    EXPECT_FALSE(s.program->form3.IsLoaded());
    const std::optional<std::string> settings = s.Settings();
    ASSERT_TRUE(settings.has_value());
    EXPECT_TRUE(SettingsWellFormed(*settings)) << *settings;
  }
}

INSTANTIATE_TEST_SUITE_P(robust, CloseInBoxTest, ::testing::Values(0, 1, 2),
                         [](const auto& boxInfo) { return "InBox" + std::to_string(boxInfo.param + 1); });

}  // namespace
}  // namespace torvimo::robust

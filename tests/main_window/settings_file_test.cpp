// Torvimo.dat: the writer's bytes, its safe replacement, and a reader that takes any bytes.
#include <gtest/gtest.h>

#include <random>

#include "main_window/main_window.h"
#include "program_fixture.h"

namespace torvimo {
namespace {

class SettingsWriter : public ProgramFixture {
 protected:
  // Starts with the window at a known place.
  void StartAt(int32_t left, int32_t top) {
    SetSettingsFile(std::to_string(left) + "," + std::to_string(top) + ",3,1,1\r\n");
    Start();
  }
};

TEST_F(SettingsWriter, WritesOneLineOfFiveNumbers) {
  StartAt(120, 340);
  user().Click(form1().Check2);  // 数値
  EXPECT_TRUE(WriteSettingsFile(program()));
  EXPECT_EQ(SettingsFile(), "120,340,3,2,1\r\n");
  EXPECT_EQ(values().SavedPasteMode, 2);
  EXPECT_EQ(values().SavedTopMost, 1);
}

TEST_F(SettingsWriter, CountBoxTexts) {
  struct Case {
    const char* text;
    const char* field;  // nullptr: not a number, the old file stays
  };
  const Case cases[] = {
      {"12", "12"},       {"007", "7"},       {"3", "3"},         {"-3", "-3"},
      {" 5 ", "5"},       {"+4", "4"},        {"2.5", "2"},       {"3.5", "4"},
      {"2.51", "3"},      {"0", "0"},         {"2147483647", "2147483647"},
      {"", nullptr},      {"abc", nullptr},   {"1,000", nullptr}, {"2147483648", nullptr},
      {"1e3", nullptr},   {"-", nullptr},     {".", nullptr},     {"１２", nullptr},
      {"&H10", nullptr},
  };
  StartAt(10, 20);
  const std::string old = "old bytes, kept as they are\r\n";
  for (const Case& c : cases) {
    SetSettingsFile(old);
    // Bypass the box's own half-width conversion to reach the writer with any text.
    form1().Text1.OnChange = nullptr;
    form1().Text1.SetText(c.text);
    const bool written = WriteSettingsFile(program());
    EXPECT_EQ(written, c.field != nullptr) << "[" << c.text << "]";
    const std::string expected = c.field ? "10,20," + std::string(c.field) + ",1,1\r\n" : old;
    EXPECT_EQ(SettingsFile(), expected) << "[" << c.text << "]";
  }
}

TEST_F(SettingsWriter, NegativePlaceRoundTrips) {
  StartAt(-1200, -45);
  EXPECT_TRUE(WriteSettingsFile(program()));
  EXPECT_EQ(SettingsFile(), "-1200,-45,3,1,1\r\n");
}

TEST_F(SettingsWriter, ModeIsStoredOnlyWhileTheBoxIsTicked) {
  SetSettingsFile("10,20,3,9,0\r\n");
  Start();
  EXPECT_EQ(values().SavedPasteMode, 9);
  // Unticked with a caption: the stored code stays 9.
  form1().Check2.OnClick = nullptr;
  form1().Check2.SetValue(0);
  form1().Check2.SetCaption("画像");
  EXPECT_TRUE(WriteSettingsFile(program()));
  EXPECT_EQ(SettingsFile(), "10,20,3,9,0\r\n");
  form1().Check2.SetValue(1);
  EXPECT_TRUE(WriteSettingsFile(program()));
  EXPECT_EQ(SettingsFile(), "10,20,3,3,0\r\n");
}

TEST_F(SettingsWriter, ReplacesALongerEarlierFile) {
  SetSettingsFile("10,20,3,1,1,77,88,99\r\nsecond line\r\n");
  Start();
  EXPECT_TRUE(WriteSettingsFile(program()));
  EXPECT_EQ(SettingsFile(), "10,20,3,1,1\r\n");
}

TEST_F(SettingsWriter, ReadOnlyFolderLeavesTheOldFile) {
  StartAt(10, 20);
  form1().Text1.SetText("5");
  desktop.SetFolderReadOnly(desktop.ProgramFolder(), true);
  EXPECT_FALSE(WriteSettingsFile(program()));
  EXPECT_EQ(SettingsFile(), "10,20,3,1,1\r\n");
}

// Whatever fails or ends the program at whichever step of the replacement, the file
// is the old one or the new one.
TEST(SettingsReplacement, FailureOrKillAtEveryStepLeavesOldOrNew) {
  const std::string old = "10,20,3,1,1\r\n";
  const std::string fresh = "10,20,5,1,1\r\n";
  for (auto fault : {sim::Desktop::FileFault::Fail, sim::Desktop::FileFault::Kill}) {
    bool sawOld = false, sawNew = false;
    for (int step = 0; step < 12; ++step) {
      for (size_t partial : {size_t{0}, size_t{4}}) {
        sim::Desktop desktop;
        desktop.SetWindowsBuild(19045, 19045u);
        const std::string path = desktop.ProgramFolder() + "\\Torvimo.dat";
        desktop.files()[path] = old;
        Program* p = desktop.StartProgram();
        ASSERT_NE(p, nullptr);
        p->form1.Text1.SetText("5");
        desktop.InjectFileFault(step, fault, partial);
        try {
          WriteSettingsFile(*p);
        } catch (...) {
          // A kill unwinds the program; what is on the disk is what counts.
        }
        auto it = desktop.files().find(path);
        ASSERT_NE(it, desktop.files().end()) << "step " << step;
        EXPECT_TRUE(it->second == old || it->second == fresh)
            << "step " << step << " partial " << partial << ": [" << it->second << "]";
        sawOld |= it->second == old;
        sawNew |= it->second == fresh;
      }
    }
    EXPECT_TRUE(sawOld);
    EXPECT_TRUE(sawNew);  // the steps run out before the faults do
  }
}

// The reader meets any bytes; start-up then uses whatever it read.
TEST(SettingsReader, RandomBytesNeverBreakStartUp) {
  std::mt19937 random(20261227);
  const std::string alphabet = "0123456789,,,-+. \t\r\n\r\nxE&H\"";
  sim::Desktop desktop;
  desktop.SetWindowsBuild(19045, 19045u);
  const std::string path = desktop.ProgramFolder() + "\\Torvimo.dat";
  desktop.files()[path] = "";
  Program* p = desktop.StartProgram();
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 3000; ++i) {
    std::string bytes;
    const size_t length = random() % 40;
    for (size_t k = 0; k < length; ++k) {
      // Half the files from the characters a settings line holds, half any byte.
      bytes += i % 2 == 0 ? alphabet[random() % alphabet.size()] : static_cast<char>(random() % 256);
    }
    desktop.files()[path] = bytes;
    p->values.SavedPasteMode = 0;
    p->values.SavedTopMost = 0;
    const SettingsRead read = ReadSettingsFile(*p);
    EXPECT_LE(read.left.size(), bytes.size());
    EXPECT_LE(read.top.size(), bytes.size());
  }
  // A few hundred whole start-ups on such files.
  for (int i = 0; i < 300; ++i) {
    std::string bytes;
    const size_t length = random() % 40;
    for (size_t k = 0; k < length; ++k) bytes += alphabet[random() % alphabet.size()];
    sim::Desktop fresh;
    fresh.SetWindowsBuild(19045, 19045u);
    fresh.files()[fresh.ProgramFolder() + "\\Torvimo.dat"] = bytes;
    Program* started = fresh.StartProgram();
    ASSERT_NE(started, nullptr) << "[" << bytes << "]";
    EXPECT_EQ(started->values.SettingsFound, 1);
    EXPECT_FALSE(started->form1.Text1.Text().empty()) << "[" << bytes << "]";
  }
}

TEST(WholeNumbers, ReadLikeACountBox) {
  EXPECT_EQ(ReadWholeNumber("-2147483648"), INT32_MIN);
  EXPECT_EQ(ReadWholeNumber("2147483647.4"), INT32_MAX);
  EXPECT_EQ(ReadWholeNumber("2147483647.5"), std::nullopt);
  EXPECT_EQ(ReadWholeNumber("-0.5"), 0);
  EXPECT_EQ(ReadWholeNumber("-1.5"), -2);
  EXPECT_EQ(ReadWholeNumber("5."), 5);
  EXPECT_EQ(ReadWholeNumber(".5"), 0);
  EXPECT_EQ(ReadWholeNumber(".51"), 1);
  EXPECT_EQ(ReadWholeNumber("\t7\t"), 7);
  EXPECT_EQ(ReadWholeNumber("00000000000000000000012"), 12);
  EXPECT_EQ(ReadWholeNumber("1 2"), std::nullopt);
  EXPECT_EQ(ReadWholeNumber("- 1"), std::nullopt);
  EXPECT_EQ(ReadWholeNumber("1.2.3"), std::nullopt);
}

}  // namespace
}  // namespace torvimo

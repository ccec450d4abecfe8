// The Windows build check of start-up: GetVersionExA, then WMI's word.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "program_fixture.h"

namespace torvimo {
namespace {

class BuildCheckTest : public ProgramFixture {};

struct BuildCase {
  const char* what;
  uint32_t getVersionBuild;
  std::optional<uint32_t> wmiBuild;
  bool wmiAvailable;
  bool runs;
};
void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.what; }

class BuildCheck : public BuildCheckTest, public ::testing::WithParamInterface<BuildCase> {};

TEST_P(BuildCheck, RefusesBuildsBelow10240) {
  const BuildCase& c = GetParam();
  SetSettingsFile("100,200,3,2,0\r\n");
  desktop.SetWindowsBuild(c.getVersionBuild, c.wmiBuild);
  desktop.SetWmiAvailable(c.wmiAvailable);
  Program* p = desktop.StartProgram();
  EXPECT_EQ(p != nullptr, c.runs) << c.what;
  if (c.runs) {
    EXPECT_TRUE(desktop.messageBoxes().empty()) << c.what;
  } else {
    ASSERT_EQ(desktop.messageBoxes().size(), 1u) << c.what;
    EXPECT_EQ(desktop.messageBoxes()[0].text, "利用可能なWindowsは10/11です。");
    EXPECT_EQ(desktop.messageBoxes()[0].title, "確認");
    EXPECT_EQ(desktop.messageBoxes()[0].style, platform::win32::MB_OK);
  }
  EXPECT_EQ(SettingsFile(), "100,200,3,2,0\r\n") << c.what;
}

const BuildCase kBuildCases[] = {
    {"WMI says 10239", 9200, 10239u, true, false},
    {"WMI says 10240", 9200, 10240u, true, true},
    {"WMI says 22631", 9200, 22631u, true, true},
    {"WMI wins over GetVersionExA", 10240, 7601u, true, false},
    {"WMI fails: GetVersionExA's 9200 decides", 9200, std::nullopt, false, false},
    {"WMI fails: GetVersionExA's 19045 decides", 19045, std::nullopt, false, true},
};

INSTANTIATE_TEST_SUITE_P(Builds, BuildCheck, ::testing::ValuesIn(kBuildCases),
                         [](const ::testing::TestParamInfo<BuildCase>& param) {
                           return "Case" + std::to_string(param.index);
                         });

TEST_F(BuildCheckTest, WmiQueryFailureKeepsGetVersionExA) {
  desktop.SetWindowsBuild(9200, 22631u);
  desktop.SetWmiQueryFails(true);
  EXPECT_EQ(desktop.StartProgram(), nullptr);
  ASSERT_EQ(desktop.messageBoxes().size(), 1u);
  EXPECT_EQ(desktop.messageBoxes()[0].text, "利用可能なWindowsは10/11です。");
}

}  // namespace
}  // namespace torvimo

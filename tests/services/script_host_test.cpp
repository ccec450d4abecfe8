// The script host's special folders, the scripting runtime's file test, and the
// command lines that start a windowless Excel.
#include <string>

#include "services_fixture.h"

namespace torvimo::sim {
namespace {

using platform::Object;
using platform::Variant;
namespace err = platform::err;

TEST_F(ServicesTest, ShellGivesTheDesktopFolder) {
  const Object shell = host.CreateObject("WScript.Shell");
  EXPECT_EQ(shell.Get("SpecialFolders", {"Desktop"}), Variant(desktop.DesktopFolder()));
  EXPECT_EQ(shell.Get("SpecialFolders", {"desktop"}), Variant(desktop.DesktopFolder()));
  EXPECT_EQ(shell.GetObject("SpecialFolders").Get("Item", {"Desktop"}), Variant(desktop.DesktopFolder()));
  EXPECT_EQ(shell.Get("SpecialFolders", {"MyDocuments"}), Variant("C:\\Users\\user\\Documents"));
  EXPECT_EQ(shell.Get("SpecialFolders", {"NoSuchFolder"}), Variant(""));
}

TEST_F(ServicesTest, FileExistsOnlyForAnExistingFile) {
  const std::string book = desktop.DesktopFolder() + "\\book.xlsx";
  desktop.files()[book] = "bytes";
  const Object fso = host.CreateObject("Scripting.FileSystemObject");
  struct Case {
    std::string path;
    bool exists;
  };
  const Case cases[] = {
      {book, true},
      {desktop.DesktopFolder() + "\\BOOK.XLSX", true},
      {desktop.DesktopFolder() + "\\book.xls", false},
      {desktop.DesktopFolder() + "\\book", false},
      {desktop.DesktopFolder(), false},  // a folder is no file
      {desktop.DesktopFolder() + "\\", false},
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fso.Get("FileExists", {Variant(c.path)}), Variant(c.exists)) << c.path;
  EXPECT_EQ(fso.Get("FolderExists", {Variant(desktop.DesktopFolder())}), Variant(true));
  EXPECT_EQ(FailureOf([&] { fso.Get("FileExists"); }), 449);
}

TEST_F(ServicesTest, EmbeddedExcelCommandLinesNeedAnInstalledExcel) {
  platform::Win32& win32 = desktop.PlatformFor(pid).win32;
  desktop.excel().SetInstalled(false);
  for (const char* line : {kEmbeddedExcelCommand, kEmbeddedExcelFullCommand})
    EXPECT_EQ(FailureOf([&] { win32.StartProcessHidden(line); }), err::kFileNotFound) << line;
  desktop.excel().SetInstalled(true);
  services.SetCommandLineAccepted(kEmbeddedExcelCommand, false);
  EXPECT_EQ(FailureOf([&] { win32.StartProcessHidden(kEmbeddedExcelCommand); }), err::kFileNotFound);
  EXPECT_EQ(FailureOf([&] { win32.StartProcessHidden("notepad.exe"); }), err::kFileNotFound);
}

}  // namespace
}  // namespace torvimo::sim

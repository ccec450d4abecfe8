#include "paste/paste_internal.h"

#include "program.h"

namespace torvimo {

bool MainWindowGone(const Program& program) {
  return program.values.MainWindowClosed || !program.form1.IsLoaded();
}

std::string DesktopFolderOf(const platform::Object& shell) {
  return platform::ToText(shell.Get("SpecialFolders", {"Desktop"}));
}

std::string TakeDesktopFolder(Program& program) {
  return DesktopFolderOf(program.automation.CreateObject("WScript.Shell"));
}

std::string WorkbookFileName(const std::string& typed) {
  return typed.find('.') == std::string::npos ? typed + ".xlsx" : typed;
}

std::string WorkbookPath(const std::string& desktopFolder, const std::string& typed) {
  return desktopFolder + "\\" + WorkbookFileName(typed);
}

}  // namespace torvimo

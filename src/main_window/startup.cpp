// Start-up, the Load of the main window: one copy only, Windows 10 or later, the
// settings of the last close restored, the controls put in their starting state.
#include "failure_regimes.h"
#include "main_window/main_window.h"
#include "program.h"

namespace torvimo {

namespace {

constexpr int32_t kFirstWindows10Build = 10240;

int32_t WindowsBuildNumber(Program& program) {
  int32_t build = 0;
  SkipFailure([&] {
    platform::OsVersionInfo info;
    info.dwOSVersionInfoSize = sizeof(platform::OsVersionInfo);
    program.win32.GetVersionExA(info);
    build = static_cast<int32_t>(info.dwBuildNumber);
  });
  // Without a manifest GetVersionExA stops at 9200; WMI tells the truth when it answers.
  platform::Object wmi;
  std::vector<platform::Variant> systems;
  SkipFailure([&] { wmi = program.automation.GetMonikerObject("winmgmts:"); });
  SkipFailure([&] { systems = wmi.GetObject("InstancesOf", {"Win32_OperatingSystem"}).Items(); });
  for (const platform::Variant& system : systems)
    SkipFailure([&] { build = platform::ToLong(platform::AsObject(system).Get("BuildNumber")); });
  return build;
}

// Left and top as the file held them: empty (or blanks only) is 0, a text that is no
// number fails the move.
int32_t WindowCoordinate(const std::string& field) {
  if (field.find_first_not_of(" \t") == std::string::npos) return 0;
  if (std::optional<int32_t> n = ReadWholeNumber(field)) return *n;
  throw platform::AutomationError(platform::err::kTypeMismatch);
}

void RestoreSettings(Program& program) {
  Form1& f = program.form1;
  ProgramValues& v = program.values;
  v.SettingsFound = 1;
  SettingsRead read;
  SkipFailure([&] { read = ReadSettingsFile(program); });
  SkipFailure([&] {
    if (const PasteModeInfo* row = FindPasteModeByCode(v.SavedPasteMode)) {
      f.Check2.SetCaption(row->caption);
      v.ModeVariant = row->modeVariant;
    }
  });
  SkipFailure([&] {
    if (v.SavedTopMost == 1) f.Check4.SetValue(1);
    if (v.SavedTopMost == 0) f.Check4.SetValue(0);
  });
  SkipFailure([&] { ApplyTopMost(program); });
  SkipFailure([&] { f.Text1.SetText(read.count == 0 ? "1" : std::to_string(read.count)); });
  SkipFailure([&] {
    const int32_t left = WindowCoordinate(read.left);
    const int32_t top = WindowCoordinate(read.top);
    program.win32.MoveWindow(f.hWnd(), left, top, 268, 123, true);
  });
}

}  // namespace

void StartUp(Program& program) {
  Form1& f = program.form1;
  ProgramValues& v = program.values;

  if (program.win32.IsAnotherInstanceRunning()) program.ui.EndProgram();

  // From here on a failing step is skipped and the next one runs.
  if (WindowsBuildNumber(program) < kFirstWindows10Build) {
    SkipFailure([&] { f.Show(); });
    SkipFailure([&] {
      program.ui.MessageBox("利用可能なWindowsは10/11です。", platform::win32::MB_OK, "確認");
    });
    program.ui.EndProgram();
  }

  v.ModeVariant = 1;

  // Not being able to tell counts as found: the reading then finds nothing.
  bool exists = true;
  SkipFailure([&] { exists = program.files.FileExists(SettingsFilePath(program)); });
  if (exists) RestoreSettings(program);

  SkipFailure([&] { f.Show(); });
  SkipFailure([&] { ShowPastingOffLook(program); });
  SkipFailure([&] { f.Text3.SetFocus(); });
  SkipFailure([&] { f.Text2.SetLocked(true); });
  SkipFailure([&] { program.automation.SetServerBusyRaiseError(true); });
  SkipFailure([&] { program.automation.SetRequestPendingTimeout(1000); });

  if (v.SettingsFound == 0) {
    SkipFailure([&] { f.Check4.SetValue(1); });
    SkipFailure([&] { ApplyTopMost(program); });
  } else {
    SkipFailure([&] { ShowPasteModeDescription(program); });
  }
}

}  // namespace torvimo

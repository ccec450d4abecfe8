// Drives the real torvimo.exe from outside, as a user and other programs reach it: its
// windows' texts, posted clicks and key presses, the clipboard and its message boxes.
// Everything here runs in real time under Wine; every wait is a bounded poll.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// Polls `done` every `step_ms` until it holds or `timeout_ms` have passed.
template <class Done>
bool WaitUntil(Done done, DWORD timeout_ms, DWORD step_ms = 50) {
  const ULONGLONG end = GetTickCount64() + timeout_ms;
  for (;;) {
    if (done()) return true;
    if (GetTickCount64() >= end) return false;
    Sleep(step_ms);
  }
}

// A Linux path as Wine's Z: drive shows it.
std::wstring WindowsPath(const char* unix_path);
std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& text);

// WM_GETTEXT with a timeout: GetWindowTextW gives another process's control only the
// text it was created with.
std::wstring TextOf(HWND hwnd);
std::wstring ClassOf(HWND hwnd);
// Visible or hidden top-level windows of a process, of one class (all when null).
std::vector<HWND> TopLevelWindows(DWORD pid, const wchar_t* class_name);

// The user's Desktop folder, where Torvimo keeps its workbooks.
std::wstring DesktopFolder();
bool FileExists(const std::wstring& path);
std::string ReadFileBytes(const std::wstring& path);

// Copies as another program would: replaces the clipboard's content.
bool CopyText(const std::wstring& text);
// A solid picture of `width` x `height` pixels as a device-independent bitmap.
bool CopyPicture(int width, int height, COLORREF colour);

struct MessageBoxSeen {
  HWND hwnd = nullptr;
  std::wstring title;
  std::wstring text;
};

// One copy of torvimo.exe in a folder of its own, started and looked at from outside.
// The process is ended, and the folder removed, when the object goes.
class Torvimo {
 public:
  Torvimo();
  // The torvimo.exe already in `folder`, started from there and left running (the run
  // command's session).
  explicit Torvimo(std::wstring folder);
  ~Torvimo();
  Torvimo(const Torvimo&) = delete;
  Torvimo& operator=(const Torvimo&) = delete;

  // Writes Torvimo.dat before the start ("left,top,count,mode,topmost" and CR LF).
  void WriteSettings(const std::string& line);
  std::string Settings() const;
  // Starts the program and waits for its main window and controls; false when none showed.
  bool Start();
  DWORD pid() const { return process_.dwProcessId; }
  bool Running() const;
  // Closes the main window with its close box; the exit code, or nullopt when it did not end.
  std::optional<DWORD> Close(DWORD timeout_ms = 20000);

  // The main window's controls, found by their place and class.
  HWND main = nullptr;
  HWND count = nullptr;      // Text1
  HWND status = nullptr;     // Text2
  HWND name = nullptr;       // Text3
  HWND err91 = nullptr;      // Text4
  HWND excel_pid = nullptr;  // Text5
  HWND excel_hwnd = nullptr; // Text6
  HWND start = nullptr;      // Command5
  HWND cell_frame = nullptr; // Command1
  HWND auto_fit = nullptr;   // Command2
  HWND mode = nullptr;       // Check2

  // Types into a box, character by character, without touching it with the mouse (a
  // mouse press in the name or count box stops pasting); waits until the box shows it.
  bool Type(HWND box, const std::wstring& text);
  // A left click as the mouse gives it, posted: a press that pastes runs until stopped.
  void Click(HWND control);
  std::wstring Text(HWND control) const { return TextOf(control); }
  std::wstring StatusText() const { return TextOf(status); }
  bool WaitForStatus(const std::wstring& text, DWORD timeout_ms);
  bool WaitForStatusStart(const std::wstring& start, DWORD timeout_ms);
  // The colour of the status line's text, read from the screen: the commonest colour of its
  // glyphs that is not a grey (nullopt when no such colour is drawn).
  std::optional<COLORREF> StatusTextColour() const;

  // A message box of this process that shows now, or appears within `timeout_ms`.
  std::optional<MessageBoxSeen> WaitForMessageBox(DWORD timeout_ms);
  // Presses a button of a message box (IDYES, IDNO, IDOK) and waits for the box to go.
  bool Answer(const MessageBoxSeen& box, int button);

  const std::wstring& folder() const { return folder_; }

 private:
  std::wstring folder_;
  std::wstring exe_;
  bool owned_ = true;
  PROCESS_INFORMATION process_{};
};

}  // namespace e2e

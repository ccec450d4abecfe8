// Processes: one copy per program file, and starting a command line hidden.
#pragma once

#include <string>
#include <string_view>

namespace torvimo::platform::windows {

// This program's file, as Windows started it; empty when it cannot be had.
std::wstring ModulePath();

// The name of the one-copy mutex for a program file: keyed by the file's final path
// (links, short names, drive aliases and case resolved), so every spelling of one file
// gives one name.
std::wstring InstanceMutexName(const std::wstring& programPath);

// Takes the mutex of this program file, once per process, and holds it for the
// process' life. True when another copy holds it already, also when that copy's mutex
// cannot be opened here (access denied: an elevated copy, for one).
bool IsAnotherCopyRunning();

// A command line's program and the rest. A quoted program runs to its closing quote;
// an unquoted one to the first ".exe" that a blank or the end follows, so a path with
// blanks stays whole; without ".exe", to the first blank.
struct CommandLineParts {
  std::wstring program;
  std::wstring parameters;
};
CommandLineParts SplitCommandLine(std::wstring_view line);

// The full path for a program name without a folder: the App Paths registration (the
// user's, then the machine's), then the system folders and the absolute folders of
// PATH. Never the current folder nor this program's own. Empty when none is found.
std::wstring FindBareProgram(const std::wstring& name);

// Starts a command line with its window hidden through the shell, without error UI,
// and returns when the start is done; throws AutomationError 53 when it cannot.
void StartHidden(std::string_view commandLine);

}  // namespace torvimo::platform::windows

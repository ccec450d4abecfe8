// Helpers for the Windows layer's tests: running this test program again as a helper
// process, and named events to step with it.
#pragma once

#include "platform/windows/win32_api.h"

#include <string>

namespace torvimo::testing {

// The full path of this test program.
std::wstring TestProgramPath();
// A fresh name for this run (events, copies of the program).
std::wstring UniqueName(const std::wstring& prefix);

// Starts `program` with a filter that selects one helper test of this program, the
// helper's role and an event name in its environment. Returns the process handle
// (the caller closes it) or nullptr.
HANDLE StartHelper(const std::wstring& program, const std::wstring& role,
                   const std::wstring& eventName);
// The environment that StartHelper passes: the role and the event name.
std::wstring HelperRole();
std::wstring HelperEvent();
// The local automation server that the automation tests register this program as.
void RunTestServer();
// The helper role "late-server": an Excel that enters the running object table late.
void RunLateServer();

// The exit code of a process, waiting at most `timeoutMs` for it to end; -1 if it did not.
long WaitForExit(HANDLE process, DWORD timeoutMs);

}  // namespace torvimo::testing

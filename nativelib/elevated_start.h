// The shell call that starts a program elevated, in a unit of its own so that a test build of the
// library can link a stand-in that records the call instead of starting anything.
#pragma once

#include <windows.h>

namespace qdr {

// ShellExecuteW's result as an integer, 0 when the shell cannot be reached.
INT_PTR elevatedShellExecute(HWND owner, const wchar_t* verb, const wchar_t* file, const wchar_t* parameters,
                             const wchar_t* directory, int showCommand);

}  // namespace qdr

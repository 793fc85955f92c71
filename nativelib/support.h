// The natives' own helpers, with the ones they share with the launcher.
#pragma once

#include <windows.h>

#include "jni_text.h"
#include "win_support.h"

namespace qdr {

// SHChangeNotify and ShellExecuteW, bound at run time from shell32.dll; false until both are found.
bool loadShellEntryPoints();
void notifyShellChange(LONG eventId, UINT flags, const void* item1, const void* item2);
// ShellExecuteW's result as an integer, 0 when the shell cannot be reached.
INT_PTR shellExecute(HWND owner, const wchar_t* verb, const wchar_t* file, const wchar_t* parameters,
                     const wchar_t* directory, int showCommand);

}  // namespace qdr

/*
 * Ends the Windows session by handing the flags and reason straight to ExitWindowsEx.
 */
#include "exit_windows.h"

namespace qdr {

BOOL exitWindows(UINT flags, DWORD reason) { return ExitWindowsEx(flags, reason); }

}  // namespace qdr

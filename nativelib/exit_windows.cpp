#include "exit_windows.h"

BOOL exitWindows(UINT flags, DWORD reason) { return ExitWindowsEx(flags, reason); }

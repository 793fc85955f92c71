// The visible top-level windows of a process: counting them tells when the Java application shows
// its window, and a second instance brings the first one's to the front.
#pragma once

#include <windows.h>

namespace qdr {

// Brings the visible top-level windows of `processId` to the front, restoring minimised ones when
// `restore`; returns EnumWindows' result.
BOOL activateProcessWindows(DWORD processId, bool restore);
// The visible top-level windows of `processId`, never counting the own console window.
int countProcessWindows(DWORD processId);
// Determines the own console window once (none for launcher type 1 or without a console).
void findOwnConsoleWindow();

}  // namespace qdr

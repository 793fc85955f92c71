// A stand-in for the progress window whose controls record what the launcher sends them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace testing_support {

// A hidden parent with the children 1001 (bar), 1002 (status line, hidden), 1003 (text) and 2
// (button). They record, in order: "text ID TEXT", "show ID 0|1", "pos ID N" and "range ID LOW HIGH".
// The bar's window text is the number of positions it has been sent, for a test that follows a
// child from outside.
HWND recordingProgressWindow();
std::vector<std::string>& progressWindowEvents();

// The positions sent to the bar 1001, in order.
std::vector<int> progressBarPositions();

}  // namespace testing_support

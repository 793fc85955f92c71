// The Download / Locate / Cancel prompt (dialog 104) for a run that found no Java runtime.
#pragma once

#include <windows.h>

#include <string>

namespace qdr {

// Offers the download of configuration 150 (without asking when 157 is set) or the choice of a
// java.exe. True when the download was chosen: its archive, when it came, is downloadedJreArchive;
// a picked runtime is already loaded. Cancel ends the process with exit code 1. With configuration
// 155 the progress window is closed at the end.
bool offerJreDownload(HWND progressWindow);

// Shows the prompt modally over `owner` (or none) and returns the id of the button that ended it
// (Cancel ends the process).
INT_PTR showJrePrompt(HWND owner);

// Lets the user pick a java.exe, loads its runtime (showing why one is refused) and remembers it;
// true when a runtime was loaded.
bool locateJavaExe(HWND dialog);

// The text of the prompt: message 20005 (20006 without an address) for a 64-bit runtime, with the
// version bounds of configurations 126 and 127 in parentheses.
std::wstring jrePromptText(bool downloadOffered);

}  // namespace qdr

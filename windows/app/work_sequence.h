// The installer's main line of work after start-up: verify, extract, choose the Java runtime,
// unpack it, set the markers and launch.
#pragma once

#include <windows.h>

#include "base/tokenizer.h"

namespace qdr {

// A runtime archive (or, in restart mode, an unpacked "jre") is present and is to be used.
extern bool jreIncluded;

// The whole sequence; `window` is the progress window or null. Returns 0 after the application
// has ended, unless one of its steps ends the process.
DWORD WINAPI runWorkSequence(void* window);

// The work of a progress dialog, parameter: the dialog. The runtime download with configuration
// 155, else the whole sequence.
DWORD WINAPI runDialogWork(void* window);

// Starts the Java application with `argList`; when the launch fails, logs it and ends the process
// with message 1005. Returns after the application has ended.
void launchApplication(const ArgList& argList);

}  // namespace qdr

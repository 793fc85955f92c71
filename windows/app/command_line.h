// The command line: the switches that concern the launcher itself, the console.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "base/tokenizer.h"

namespace qdr {

// The log switch (position 1 only), the manual temporary directory, the payload, the launcher kind,
// the working directory and the log prompt.
void processArguments(HINSTANCE instance, ArgList& argList);

// Applies the switch table to every element of argList; ends the process when "-c" finds no console.
void applySwitches(const ArgList& argList);

// Attaches to the parent's console, or allocates one; true when the process has a console then.
bool attachConsole();

// What "-console" and "-c" call for a console: attachConsole, unless tests put a routine in its
// place that counts the calls or fails.
void setConsoleAttacher(std::function<bool()> attacher);

}  // namespace qdr

// The fatal-error messages and exits of the launcher. What they must do for units above them (close
// the splash screen, remove the work directory) those units register here.
#pragma once

#include <windows.h>

namespace qdr {

extern HWND messageOwner;  // owner of fatal message boxes; the progress window once it exists

// Registers what runs before a fatal message is shown; the splash screen registers its closing.
void beforeFatalMessage(void (*action)());
// Registers what exitLauncher runs first, outside restart mode; the work sequence registers the
// work directory's removal, which hands what the running JVM still holds to the deletion mode.
void atLauncherExit(void (*cleanup)());

// Shows `text` with the log path appended: a message box owned by messageOwner (caption: message
// or configuration 1000) when guiMessages, else one line on standard error. Returns afterwards.
void showFatalMessage(const wchar_t* text);

// Message `id` (with configuration fallback) whose first "{0}" is replaced by `argument`.
void showMessageWithArg(int id, const wchar_t* argument);
void showMessageWithArgA(int id, const char* argument);

// Runs the registered exit clean-up (unless in restart mode), then the process-end actions (the
// log's discard among them), and ends the process with `code`.
[[noreturn]] void exitLauncher(int code);

// Show a text or message and end with exit code 1.
[[noreturn]] void fatalText(const wchar_t* text);
[[noreturn]] void fatalMessage(int id);
[[noreturn]] void fatalMessageArg(int id, const wchar_t* argument);
[[noreturn]] void fatalMessageArgA(int id, const char* argument);

}  // namespace qdr

// The diagnostic log of a run.
//
// Every line is "[s:ms] " (time since the log started), "ERROR: " for error lines, then the text;
// the file is UTF-8 with a byte order mark and CR LF line ends, in the temporary directory. It is
// deleted at every end of the process unless kept by a switch, by VANTLE_LOG/QUILDER_LOG=yes, or
// because its path was shown to the user. Formats follow the Windows C runtime's wide conventions: "%s" is a
// UTF-16 string, "%S" an 8-bit one.
#pragma once

#include <windows.h>

#include <jni.h>

#include <cstdarg>
#include <string>

namespace qdr {

extern bool keepLog;       // set by the log switches; the log survives the exit
extern bool logPathShown;  // the log path was handed out for display

// `format` filled in with `args`, measured first: the result is never cut; empty when the C runtime
// refuses the format.
std::wstring formatText(const wchar_t* format, va_list args);

void logMessage(const wchar_t* format, ...);
void logError(const wchar_t* format, ...);

// Closes and deletes the log unless it was asked to be kept or its path was shown; nothing is
// logged afterwards. The log's first line arranges it for every end of the process.
void discardLogUnlessKept();

// The log path (nullptr when the log was never started); marks it shown, so the log is kept.
const wchar_t* logPathForDisplay();

// True when no Java exception is pending; otherwise logs it (with its toString), prints it when
// `describe`, clears it and returns false.
bool reportJavaException(JNIEnv* env, bool describe);

}  // namespace qdr

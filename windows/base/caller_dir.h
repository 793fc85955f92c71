// The directory the launcher was started in, taken before the configured working directory and
// the work directory replace it: the Java side always receives it (vantle.callerDir), and an
// application that keeps it (configuration 20123) starts in it, so that relative names on its
// command line mean what the user meant.
#pragma once

#include <string>

namespace qdr {

// Takes the current directory as the caller's; called once at start-up, before anything changes it.
void rememberCallerDirectory();

// The caller's directory in its long form; empty before rememberCallerDirectory.
const std::wstring& callerDirectoryW();
// The form that the ANSI APIs and the VM's 8-bit options carry: the long one where the code page of
// the file APIs can show it, else the short name; empty when neither can stand for it.
const std::string& callerDirectory();

// Whether the application starts in the caller's directory (configuration 20123).
bool keepsCallerDirectory();

// Makes the caller's directory the current one, for the VM about to be created; when that fails
// (the directory is gone), logs it and the current directory stays.
void enterCallerDirectory();

}  // namespace qdr

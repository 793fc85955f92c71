// The handshake with the Java side once the VM exists: its splash settings, the natives, the
// deletion helper's executable, the first-run hook, and the call of main with its arguments.
#pragma once

#include <jni.h>

#include <string>
#include <vector>

#include "base/tokenizer.h"

namespace qdr {

// The environment of the thread that created the VM; set by createJvm.
extern JNIEnv* mainEnv;

// Hands the splash texts and positions of the configuration to the Java side's AWT splash.
void passSplashSettings();

// The arguments of the Java side's main: five leading elements, the program, the configured
// arguments, then the command line's own arguments without locale and "-J" options.
std::vector<std::wstring> buildMainArguments(const ArgList& argList);

// The steps between creation and main.
void registerLauncherNatives();
bool callInitFromLauncher(bool registered);
// For a modular application: binds WinLauncher.callModuleMain, by which the Java side calls a main
// that its module does not export. Failures are logged; the Java side then reports the missing link.
void registerModuleMain();
// Binds WinLauncher.firstWindowAwaited0 and logError0, by which the Java side asks whether a failure
// comes before the application's first window and writes it into the diagnostic log. Failures are
// logged; the Java side then only reports on its streams.
void registerFailureReports();
void setWinDelExecutable();
bool checkFirstRun();
bool invokeMain(const ArgList& argList);

}  // namespace qdr

// Run-mode flags, settled on the main thread during start-up and read-only afterwards, and the two
// steps of the run that other threads and the exits ask about.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

namespace qdr {

extern bool restartMode;          // restarted in its own work directory: reuse it, never remove it
extern bool extractAndExitMode;   // extract the included files into a fixed directory and exit
extern bool quietMode;            // no windows; prompts end the run instead
extern bool splashSwitch;         // "-splash": a quiet run still takes the windowed run modes
extern bool integrityCheckEnabled;
extern bool manualJreSelection;
extern char launcherKind;         // first character of configuration 2001, 0 when absent
// The installer flavour (launcher kind "q"): it registers the natives and has the first-run hook.
inline bool installerKind() { return launcherKind == 'q'; }
extern std::string productName;   // "vantle" for launcher kind "v", else "quilder"
extern std::wstring productNameW;
extern HINSTANCE launcherInstance;
// A restart whose directory lacks its files runs like a first run (set by the work sequence).
extern bool restartFilesMissing;
// Name of the single-instance semaphore; empty while no guard holds one.
extern std::string semaphoreName;

// Set once the virtual machine exists; other threads poll it before attaching.
extern std::atomic<bool> jvmCreated;
// Set once the Java side's main has returned or thrown: the Java side has then arranged the clean-up
// of the work directory.
extern std::atomic<bool> applicationMainEnded;

}  // namespace qdr

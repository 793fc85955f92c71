/*
 * Defines the run-mode globals with their start-up defaults; only the integrity check starts
 * enabled.
 */
#include "base/run_mode.h"

namespace qdr {

bool restartMode = false;
bool extractAndExitMode = false;
bool quietMode = false;
bool splashSwitch = false;
bool integrityCheckEnabled = true;
bool manualJreSelection = false;
// 0 means configuration 2001 is absent, so installerKind() is false.
char launcherKind = 0;
std::string productName;
std::wstring productNameW;
HINSTANCE launcherInstance = nullptr;
bool restartFilesMissing = false;
std::string semaphoreName;
std::atomic<bool> jvmCreated{false};
std::atomic<bool> applicationMainEnded{false};

}  // namespace qdr

#include <windows.h>

#include "image/leftovers.h"
#include "image/leftovers_platform.h"

namespace qdrpack {

namespace {

// Taken by every change of the lists and by the handler, which Windows runs on a thread of its own.
std::recursive_mutex& removalLock() {
    static std::recursive_mutex lock;
    return lock;
}

// Cleans up and ends the process right away, with the code the default handler gives: returning
// would let the main thread go on writing until the process is ended.
BOOL WINAPI onConsoleControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: {
            removalLock().lock();
            removeRecordedLeftovers();
            TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
            return TRUE;
        }
        default:
            return FALSE;
    }
}

}  // namespace

namespace leftovers_platform {

// A process started with Ctrl-C ignored is not sent it, so that choice needs no check here.
void installHandlers() { SetConsoleCtrlHandler(onConsoleControl, TRUE); }

void restoreHandlers() { SetConsoleCtrlHandler(onConsoleControl, FALSE); }

}  // namespace leftovers_platform

LeftoverSignalsBlocked::LeftoverSignalsBlocked() : lock_(removalLock()) {}

LeftoverSignalsBlocked::~LeftoverSignalsBlocked() = default;

}  // namespace qdrpack

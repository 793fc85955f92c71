/*
 * Finds and acts on the visible top-level windows of a given process through EnumWindows
 * callbacks. Activation passes its target through a file-level variable, so concurrent activations
 * would share it. Counting passes a tally that belongs to each call instead. The own console
 * window is found once by briefly retitling the console, and is then left out of every count.
 */
#include "ui/process_windows.h"

#include <cstdio>

#include "base/config.h"
#include "base/log.h"
#include "base/winapi_twins.h"
#include "ids.h"

namespace qdr {

namespace {

// Read by activateWindow and written before each enumeration.
DWORD targetPid = 0;

BOOL CALLBACK activateWindow(HWND window, LPARAM restore) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // Returning TRUE continues the enumeration, so every matching window is acted on, not just the
    // first.
    if (!IsWindowVisible(window) || owner != targetPid) return TRUE;
    logMessage(L"found window %p", window);
    if (restore && IsIconic(window)) {
        logMessage(L"restore");
        ShowWindow(window, SW_RESTORE);
    }
    logMessage(L"foreground");
    SetForegroundWindow(window);
    logMessage(L"popup");
    // The last active popup is raised after its owner, so an open dialog ends up in front.
    SetForegroundWindow(GetLastActivePopup(window));
    logMessage(L"done");
    return TRUE;
}

// The watchdog and the Java side's question whether it still waits count at the same time, so each
// count has its own tally.
struct WindowTally {
    DWORD processId;
    HWND console;
    int count;
};

BOOL CALLBACK countWindow(HWND window, LPARAM parameter) {
    auto* tally = reinterpret_cast<WindowTally*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (IsWindowVisible(window) && owner == tally->processId && window != tally->console) ++tally->count;
    return TRUE;
}

HWND determineConsoleWindow() {
    char saved[kPathCapacity] = {};
    // No console window is looked for in launcher type 1, or when the console title cannot be
    // read.
    if (getConfigInt(ids::kLauncherTypeId) == 1 || GetConsoleTitleA(saved, kPathCapacity) == 0) return nullptr;
    char unique[64];
    // Tick count and process id give a title that FindWindowA can search for, one that no other
    // window is likely to carry.
    snprintf(unique, sizeof unique, "%d/%d", static_cast<int>(GetTickCount()), static_cast<int>(GetCurrentProcessId()));
    if (!SetConsoleTitleA(unique)) return nullptr;
    // Gives the title change time to reach the window before the search.
    Sleep(40);
    HWND console = FindWindowA(nullptr, unique);
    SetConsoleTitleA(saved);
    return console;
}

// Determined once, by whichever thread asks first.
HWND ownConsoleWindow() {
    // Static initialisation runs once, even when several threads call here at the same time.
    static const HWND console = determineConsoleWindow();
    return console;
}

}  // namespace

BOOL activateProcessWindows(DWORD processId, bool restore) {
    targetPid = processId;
    return EnumWindows(activateWindow, restore ? 1 : 0);
}

int countProcessWindows(DWORD processId) {
    WindowTally tally{processId, ownConsoleWindow(), 0};
    EnumWindows(countWindow, reinterpret_cast<LPARAM>(&tally));
    return tally.count;
}

void findOwnConsoleWindow() { ownConsoleWindow(); }

}  // namespace qdr

#include "ui/process_windows.h"

#include <cstdio>

#include "base/config.h"
#include "base/log.h"
#include "base/winapi_twins.h"
#include "ids.h"

namespace qdr {

namespace {

const HWND kConsoleUndetermined = reinterpret_cast<HWND>(1);

HWND consoleWindow = kConsoleUndetermined;
DWORD targetPid = 0;
int windowCount = 0;

BOOL CALLBACK activateWindow(HWND window, LPARAM restore) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (!IsWindowVisible(window) || owner != targetPid) return TRUE;
    logMessage(L"found window %p", window);
    if (restore && IsIconic(window)) {
        logMessage(L"restore");
        ShowWindow(window, SW_RESTORE);
    }
    logMessage(L"foreground");
    SetForegroundWindow(window);
    logMessage(L"popup");
    SetForegroundWindow(GetLastActivePopup(window));
    logMessage(L"done");
    return TRUE;
}

BOOL CALLBACK countWindow(HWND window, LPARAM) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (IsWindowVisible(window) && owner == targetPid && window != consoleWindow) ++windowCount;
    return TRUE;
}

}  // namespace

BOOL activateProcessWindows(DWORD processId, bool restore) {
    targetPid = processId;
    return EnumWindows(activateWindow, restore ? 1 : 0);
}

int countProcessWindows(DWORD processId) {
    windowCount = 0;
    targetPid = processId;
    findOwnConsoleWindow();
    EnumWindows(countWindow, 0);
    return windowCount;
}

void findOwnConsoleWindow() {
    if (consoleWindow != kConsoleUndetermined) return;
    consoleWindow = nullptr;
    char saved[kPathCapacity] = {};
    if (getConfigInt(ids::kLauncherTypeId) == 1 || GetConsoleTitleA(saved, kPathCapacity) == 0) return;
    char unique[64];
    snprintf(unique, sizeof unique, "%d/%d", static_cast<int>(GetTickCount()), static_cast<int>(GetCurrentProcessId()));
    if (!SetConsoleTitleA(unique)) return;
    Sleep(40);
    consoleWindow = FindWindowA(nullptr, unique);
    SetConsoleTitleA(saved);
}

}  // namespace qdr

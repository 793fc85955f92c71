/*
 * Binds SHChangeNotify and ShellExecuteW from shell32.dll on first use and forwards calls to them.
 * loadShellEntryPoints keeps both pointers in file-local statics, and each wrapper calls it first,
 * doing nothing or returning 0 when binding fails.
 */
#include "support.h"

namespace qdr {

namespace {
using ShChangeNotifyFunction = void(WINAPI*)(LONG, UINT, const void*, const void*);
using ShellExecuteFunction = HINSTANCE(WINAPI*)(HWND, const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                                                int);
ShChangeNotifyFunction shChangeNotify = nullptr;
ShellExecuteFunction shellExecuteW = nullptr;
}  // namespace

bool loadShellEntryPoints() {
    // Once both are bound, later calls return here without loading again.
    if (shChangeNotify && shellExecuteW) return true;
    preloadShellDependencies();
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    if (!shell) return false;
    shChangeNotify = procAddress<ShChangeNotifyFunction>(shell, "SHChangeNotify");
    shellExecuteW = procAddress<ShellExecuteFunction>(shell, "ShellExecuteW");
    // If only one is found, it stays stored, and the next call loads and looks up both again.
    return shChangeNotify && shellExecuteW;
}

void notifyShellChange(LONG eventId, UINT flags, const void* item1, const void* item2) {
    if (loadShellEntryPoints()) shChangeNotify(eventId, flags, item1, item2);
}

INT_PTR shellExecute(HWND owner, const wchar_t* verb, const wchar_t* file, const wchar_t* parameters,
                     const wchar_t* directory, int showCommand) {
    if (!loadShellEntryPoints()) return 0;
    // The handle is widened to an integer, so callers can compare it against the shell's error
    // range.
    return reinterpret_cast<INT_PTR>(shellExecuteW(owner, verb, file, parameters, directory, showCommand));
}

}  // namespace qdr

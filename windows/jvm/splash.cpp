/*
 * Shows the splash image stored in the executable's resources through the runtime's
 * splashscreen.dll, loaded from jvmHome. The three resolved entry points live in splash, and
 * splashShown records a successful load. Because of this, a later close call reaches the same
 * library, and a second show request does nothing. Registering a close before any fatal message
 * keeps a fatal dialog from appearing under the splash.
 */
#include "jvm/splash.h"

#include <windows.h>

#include <cstdio>

#include "base/config.h"
#include "base/fatal.h"
#include "base/log.h"
#include "base/winapi_twins.h"
#include "ids.h"
#include "setup/launcher_vars.h"
#include "win_support.h"

namespace qdr {

namespace {

constexpr int kSplashResource = 10000;

bool splashShown = false;
struct SplashEntryPoints {
    void(__cdecl* init)() = nullptr;
    int(__cdecl* loadMemory)(void*, int) = nullptr;
    void(__cdecl* close)() = nullptr;
} splash;

}  // namespace

void splashScreen(bool show) {
    if (getConfigInt(ids::kRuntimeSplashId) == 0) return;
    if (!show) {
        // Close is called only after a load got through, so an early failure never calls an
        // unresolved pointer.
        if (splashShown) splash.close();
        return;
    }
    if (splashShown) return;
    beforeFatalMessage([] { splashScreen(false); });
    char library[kPathCapacity];
    snprintf(library, sizeof library, "%s\\bin\\splashscreen.dll", jvmHome.c_str());
    logMessage(L"loading splashscreen dll from %S", library);
    HMODULE module = LoadLibraryA(library);
    if (!module) {
        logError(L"Could not load splashscreen.dll");
        return;
    }
    splash.close = procAddress<decltype(splash.close)>(module, "SplashClose");
    splash.init = procAddress<decltype(splash.init)>(module, "SplashInit");
    splash.loadMemory = procAddress<decltype(splash.loadMemory)>(module, "SplashLoadMemory");
    // All three entry points must resolve; otherwise init is never called and the splash stays
    // marked as not shown.
    if (!splash.close || !splash.init || !splash.loadMemory) {
        logError(L"Could not find functions in splashscreen.dll");
        return;
    }
    splash.init();
    HMODULE self = GetModuleHandleA(nullptr);
    // Resource type 10 is RT_RCDATA, so the image is stored as raw bytes.
    HRSRC resource = FindResourceA(self, MAKEINTRESOURCEA(kSplashResource), MAKEINTRESOURCEA(10));
    HGLOBAL loaded = resource ? LoadResource(self, resource) : nullptr;
    void* data = loaded ? LockResource(loaded) : nullptr;
    const int size = resource ? static_cast<int>(SizeofResource(self, resource)) : 0;
    if (!data) {
        logError(L"no splash image in the executable");
        return;
    }
    const int result = splash.loadMemory(data, size);
    logMessage(L"splash load memory returned %d (%p, %p, %d)", result, resource, data, size);
    // The splash counts as shown whatever loadMemory returned, so a later close still goes
    // through.
    splashShown = true;
}

}  // namespace qdr

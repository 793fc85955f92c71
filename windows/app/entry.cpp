/*
 * Runs the launcher's start-up from the Windows entry point. launcherMain narrows the DLL search,
 * checks the 8-bit command line for hidden modes, then tokenizes the wide command line, processes
 * and applies the switches, takes the single-instance guard and hands over to chooseRunMode. That
 * runs the work sequence without a window, behind a splash screen, or from the progress dialog;
 * afterwards the work directory is removed or handed over unless the application's main ended.
 */
#include "app/entry.h"

#include <cstring>
#include <string>

#include "../resources/resource.h"
#include "app/command_line.h"
#include "app/single_instance.h"
#include "app/work_sequence.h"
#include "base/config.h"
#include "base/log.h"
#include "base/run_mode.h"
#include "ids.h"
#include "jvm/java_vm.h"
#include "jvm/splash.h"
#include "setup/payload.h"
#include "ui/progress_window.h"
#include "win_support.h"
#include "workdir/deferred_deletion.h"
#include "workdir/work_dir_handover.h"

namespace qdr {

namespace {

// Compares only the prefix's length, so text may follow a hidden mode's marker.
bool startsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// The run mode of the start-up's last step: without a window, or inside the progress dialog.
void chooseRunMode(int showCommand) {
    // Quiet mode runs without any window unless "-splash" asks for one.
    if (quietMode && !splashSwitch) {
        logMessage(L"Quiet installer.");
        runWorkSequence(nullptr);
        return;
    }
    const bool splash = getConfigInt(ids::kSplashScreenId) != 0 && getConfigInt(ids::kRuntimeSplashId) == 0;
    if (splash) {
        logMessage(L"Showing splash screen.");
        splashScreen(showCommand != 0);
    }
    registerDialogClass();
    // With a splash screen, or when only the download window is configured, the progress dialog is
    // not shown.
    if (splash || getConfigInt(ids::kDownloadWindowOnlyId) != 0) {
        runWorkSequence(nullptr);
    } else if (showProgressDialog(runDialogWork) == -1) {
        logError(L"progress dialog failed %d", static_cast<int>(GetLastError()));
        // No desktop to show it on (a service, a task without an interactive session): the run goes
        // on as one whose window is gone.
        runWorkSequence(nullptr);
    }
}

}  // namespace

void restrictDllSearch() {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (!kernel) return;
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GetVersionExA(&version);
#pragma GCC diagnostic pop
    // Major 6, minor 0 is Vista, which keeps the default search order, as does a system without
    // SetDefaultDllDirectories.
    if (version.dwMajorVersion == 6 && version.dwMinorVersion == 0) return;
    using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
    auto setDefault = procAddress<SetDefaultDllDirectoriesFunction>(kernel, "SetDefaultDllDirectories");
    if (!setDefault) return;
    // From here on only System32 and directories added with AddDllDirectory are searched.
    setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS);
    logMessage(L"restrict DLL directories");
}

void loadCommonControls() {
    HMODULE controls = GetModuleHandleA("comctl32.dll");
    // Taken from System32 only when no comctl32 is loaded yet.
    if (!controls) controls = LoadLibraryExA("comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!controls) return;
    using InitFunction = void(WINAPI*)();
    if (auto init = procAddress<InitFunction>(controls, "InitCommonControls")) init();
}

void runRebootMode() {
    Sleep(5000);
    rebootSystem();
}

int launcherMain(HINSTANCE instance, const char* commandLine, int showCommand) {
    restrictDllSearch();
    preloadShellDependencies();
    // The reboot marker must match the whole command line; the other markers are prefixes.
    if (commandLine[0] != '\0' && strcmp(commandLine, "__qdr_reboot") == 0) {
        runRebootMode();
        return 0;
    }
    if (startsWith(commandLine, "__qdr_lang_restart")) {
        logMessage(L"language restart");
        restartMode = true;
        // A language restart also skips the working directory change and the single-instance
        // guard.
        quietMode = true;
    }
    if (startsWith(commandLine, "__qdr_extract_and_exit")) {
        logMessage(L"extract and exit mode");
        extractAndExitMode = true;
    }
    loadCommonControls();

    ArgList argList;
    tokenizeCommandLine(GetCommandLineW(), argList);
    // Deferred deletion needs the element after the marker and ends the launcher with that mode's
    // result.
    if (startsWith(commandLine, "__qdr_windel") && argList.size() >= 3) return runDeferredDeletion(argList[2]);
    processArguments(instance, argList);
    applySwitches(argList);
    if (!restartMode) singleInstanceGuard(false);
    launcherInstance = instance;
    logMessage(L"Init done");
    chooseRunMode(showCommand);
    // Cancelled, or ended before the application's main had ended: the Java side's clean-up has
    // not been arranged.
    if (!restartMode && !applicationMainEnded) removeWorkDirOrHandOver();
    return 0;
}

}  // namespace qdr

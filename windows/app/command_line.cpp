/*
 * Reads the launcher's own switches from the tokenized command line and gives the process a
 * console when asked. processArguments runs first: it turns GUI messages off early for "-c" or
 * "-q", strips the log switch and the "-temp" pair, loads the payload, picks the product name and
 * may change the working directory. applySwitches then walks the remaining list and sets the mode
 * flags. Both reach a console only through consoleAttacher, and consoleAttachedEarly carries an
 * early "-c" attachment over so it is not repeated.
 */
#include "app/command_line.h"

#include <algorithm>
#include <cstdio>
#include <io.h>

#include "base/caller_dir.h"
#include "base/config.h"
#include "base/fatal.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/quoting.h"
#include "base/run_mode.h"
#include "base/winapi_twins.h"
#include "holders.h"
#include "ids.h"
#include "setup/launcher_vars.h"
#include "setup/payload.h"
#include "textconv.h"
#include "win_support.h"
#include "workdir/work_dirs.h"

namespace qdr {

namespace {

// Starts as attachConsole; setConsoleAttacher swaps it for both entry functions.
std::function<bool()> consoleAttacher = attachConsole;
// True when "-c" already got a console in processArguments, so applySwitches does not attach
// again.
bool consoleAttachedEarly = false;

bool isLogSwitch(const std::wstring& argument) {
    return argument == L"-create-qdr-log" || argument == L"-create-vtl-log" || argument == L"/create-qdr-log" ||
           argument == L"/create-vtl-log";
}

// A GUI program's C streams are not connected to a console it attaches later; connect them unless
// the parent handed over working handles.
void connectStreamsToConsole() {
    // _get_osfhandle is negative when the stream has no usable handle; a stream the parent
    // redirected to a file or pipe is left alone.
    if (_get_osfhandle(_fileno(stdout)) < 0) freopen("CONOUT$", "w", stdout);
    if (_get_osfhandle(_fileno(stderr)) < 0) freopen("CONOUT$", "w", stderr);
}

// A relative name means a directory below the one the launcher was started in; it is made full at
// once, since the launcher changes its current directory before it makes the work directory there.
std::wstring fullDirectoryPath(const std::wstring& path) {
    // The first call gives the size with terminator, the second the length without: "logs" in
    // C:\run gives 12 and 11. On failure, or when the result no longer fits, the path is returned
    // as given.
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    const DWORD length = size ? GetFullPathNameW(path.c_str(), size, full.data(), nullptr) : 0;
    if (length == 0 || length >= size) return path;
    full.resize(length);
    return full;
}

// Tests the manual temporary directory; on success it is kept in both forms.
bool acceptManualTempDir() {
    // The wide form must pass first. When the ANSI conversion is lossy or fails the check, the
    // short name is converted and checked instead, and that decides.
    if (!checkTempDirW(manualTempDirW, false, true)) return false;
    bool lossy = false;
    manualTempDirA = toFileApiString(manualTempDirW, &lossy);
    if (!lossy && checkTempDir(manualTempDirA, false, true)) return true;
    wchar_t shortName[kPathCapacity] = {};
    GetShortPathNameW(manualTempDirW.c_str(), shortName, kPathCapacity);
    manualTempDirA = toFileApiString(shortName, &lossy);
    return !lossy && checkTempDir(manualTempDirA, false, true);
}

// Only the first "-temp" or "/temp" counts. Without a value, or with an empty one, just the switch
// is dropped; an accepted directory leaves switch and value in the list, a refused one removes
// both.
void takeManualTempDir(ArgList& argList) {
    std::size_t at = 0;
    while (at < argList.size() && argList[at] != L"-temp" && argList[at] != L"/temp") ++at;
    if (at == argList.size()) return;
    if (at + 1 == argList.size() || argList[at + 1].empty()) {
        argList.erase(argList.begin() + at);
        return;
    }
    manualTempDirW = fullDirectoryPath(argList[at + 1]);
    if (acceptManualTempDir()) {
        logMessage(L"Using manual temp dir %s (%S)", manualTempDirW.c_str(), manualTempDirA.c_str());
        return;
    }
    logMessage(L"Manual temp dir not usable %s (%S)", manualTempDirW.c_str(), manualTempDirA.c_str());
    manualTempDirW.clear();
    manualTempDirA.clear();
    argList.erase(argList.begin() + at, argList.begin() + at + 2);
}

void setWorkingDirectory() {
    wchar_t configured[kPathCapacity];
    // An empty configuration value keeps the start directory; otherwise launcher variables are
    // expanded before the path is made full.
    getConfigStringW(ids::kWorkingDirId, configured, kPathCapacity);
    if (configured[0] == L'\0') {
        logMessage(L"working directory unchanged");
        return;
    }
    expandLauncherVariablesW(configured, kPathCapacity, true);
    const std::wstring directory = getFullPathW(configured, true, true);
    SetCurrentDirectoryW(directory.c_str());
    logMessage(L"change working directory to %s", directory.c_str());
}

void offerLogInExplorer() {
    const wchar_t* path = logPathForDisplay();
    wchar_t text[kPathCapacity];
    // _snwprintf leaves no terminator when the text is cut at kPathCapacity.
    _snwprintf(text, kPathCapacity,
               L"The following log file will be created:\n\n%s\n\nDo you want to open an Explorer window?",
               path ? path : L"");
    text[kPathCapacity - 1] = L'\0';
    if (MessageBoxW(nullptr, text, productNameW.c_str(), MB_YESNO) != IDYES) return;
    wchar_t shortPath[MAX_PATH] = {};
    wchar_t windowsDir[MAX_PATH] = {};
    GetShortPathNameW(path ? path : L"", shortPath, MAX_PATH);
    GetWindowsDirectoryW(windowsDir, MAX_PATH);
    // /select opens the folder with the log file selected; the launcher does not wait for
    // Explorer.
    std::wstring command = quotedCommandLine(std::wstring(windowsDir) + L"\\explorer.exe",
                                             L" /select,\"" + std::wstring(shortPath) + L"\"");
    logMessage(L"calling %s", command.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    qdr::UniqueProcessInformation process;
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                        &startup, process.put()))
        logMessage(L"could not open explorer window %d", static_cast<int>(GetLastError()));
}

}  // namespace

void processArguments(HINSTANCE instance, ArgList& argList) {
    // A quiet run never waits for a click, also not for errors found before the switches are read.
    const bool consoleSwitch = std::find(argList.begin(), argList.end(), L"-c") != argList.end();
    const bool quietSwitch = consoleSwitch || std::find(argList.begin(), argList.end(), L"-q") != argList.end();
    if (quietSwitch) guiMessages = false;
    // Errors of the payload reader go to standard error, which must be the console by then.
    consoleAttachedEarly = consoleSwitch && consoleAttacher();
    workDir.clear();
    // The log switch counts only right after the program name, and is removed so later steps do
    // not see it.
    if (argList.size() >= 2 && isLogSwitch(argList[1])) {
        argList.erase(argList.begin() + 1);
        keepLog = true;
    }
    takeManualTempDir(argList);
    loadPayload(argList);
    launcherInstance = instance;

    char kind[2];
    // One character and its terminator: 'v' selects the vantle names, any other value quilder.
    getConfigString(ids::kLauncherKindId, kind, sizeof kind);
    launcherKind = kind[0];
    productName = launcherKind == 'v' ? "vantle" : "quilder";
    productNameW = widenBytes(productName);

    // Before the configured working directory: the caller's is where the user stood.
    rememberCallerDirectory();
    if (!restartMode) setWorkingDirectory();
    // Quiet runs only work out the log path, with no prompt.
    if (keepLog && quietSwitch)
        logPathForDisplay();
    else if (keepLog)
        offerLogInExplorer();
}

void applySwitches(const ArgList& argList) {
    // Reset on each call; a "-nocheck" anywhere in the list turns it off.
    integrityCheckEnabled = true;
    bool consoleAttached = consoleAttachedEarly;
    for (const std::wstring& argument : argList) {
        if (argument == L"-q") {
            quietMode = true;
            guiMessages = false;
        } else if (argument == L"-console") {
            // "-console" asks for a console each time it appears, even when one is attached.
            consoleAttached = consoleAttacher();
        } else if (argument == L"-splash") {
            splashSwitch = true;
        } else if (argument == L"-nocheck") {
            integrityCheckEnabled = false;
        } else if (argument == L"-c") {
            quietMode = true;
            guiMessages = false;
            // A failure here ends the process with code 1, with a message box even in quiet mode.
            if (!consoleAttached) {
                consoleAttached = consoleAttacher();
                if (!consoleAttached) {
                    MessageBoxW(nullptr, L"Error: Could not allocate console.", L"quilder", MB_OK);
                    exitLauncher(1);
                }
            }
        } else if (argument == L"-manual" || argument == L"/manual") {
            manualJreSelection = true;
        }
    }
}

void setConsoleAttacher(std::function<bool()> attacher) { consoleAttacher = std::move(attacher); }

bool attachConsole() {
    using AttachConsoleFunction = BOOL(WINAPI*)(DWORD);
    auto attach =
        procAddress<AttachConsoleFunction>(GetModuleHandleW(L"kernel32.dll"), "AttachConsole");
    bool attached = false;
    // ERROR_ACCESS_DENIED from AttachConsole means the process already has a console, which counts
    // as attached.
    if (attach && (attach(ATTACH_PARENT_PROCESS) || GetLastError() == ERROR_ACCESS_DENIED))
        attached = true;
    else
        attached = AllocConsole() != FALSE;
    if (attached) connectStreamsToConsole();
    return attached;
}

}  // namespace qdr

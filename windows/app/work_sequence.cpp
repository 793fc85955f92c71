#include "app/work_sequence.h"

#include <commctrl.h>
#include <direct.h>

#include <cstdio>
#include <cstdlib>

#include "../resources/resource.h"
#include "base/caller_dir.h"
#include "base/config.h"
#include "base/fatal.h"
#include "base/lists.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/run_mode.h"
#include "holders.h"
#include "ids.h"
#include "jre/jre_bundle.h"
#include "jre/jre_prompt.h"
#include "jre/jre_search.h"
#include "jre/jre_unpack.h"
#include "jre/runtime_cache.h"
#include "jvm/java_vm.h"
#include "setup/included_files.h"
#include "setup/install_markers.h"
#include "setup/launcher_vars.h"
#include "setup/payload.h"
#include "ui/progress_window.h"
#include "workdir/work_dir_handover.h"
#include "workdir/work_dirs.h"

namespace qdr {

bool jreIncluded = false;

namespace {

bool restartWithFiles() { return restartMode && !restartFilesMissing; }

void changeToWorkDir() {
    if (_chdir(workDir.c_str()) != 0)
        logError(L"Could not change working dir to %S (%d)", workDir.c_str(), static_cast<int>(GetLastError()));
}

std::string fullPathOf(const char* name) {
    char full[2000] = {};
    return _fullpath(full, name, sizeof full) ? full : name;
}

// Restart mode: the current directory is the work directory of the run that restarted this one,
// unless it lacks the files that run left.
void adoptRestartDirectory() {
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, current);
    workDir = current;
    if (!pathExists(workDir + "\\" + ids::kRuntimeJarName)) {
        logMessage(L"could not find %S", ids::kRuntimeJarName);
        restartFilesMissing = true;
    } else if (!pathExists(workDir + "\\" + ids::kParamsFileName)) {
        logMessage(L"could not find %S", ids::kParamsFileName);
        restartFilesMissing = true;
    }
    if (restartFilesMissing) workDir.clear();
}

// An existing directory of that name is used again, but never through a link: the files would go
// wherever the link leads.
void createExtractDirectory() {
    workDir = getExePath() + ".test";
    logMessage(L"Extracted dir: %S", workDir.c_str());
    if (CreateDirectoryA(workDir.c_str(), nullptr)) return;
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesA(workDir.c_str());
    if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        logMessage(L"Could not create dir %S: it is a link", workDir.c_str());
    else
        logMessage(L"Could not create dir %S (%d)", workDir.c_str(), static_cast<int>(error));
    // Not ours to remove at the exit.
    workDir.clear();
    fatalMessageArg(ids::kInternalErrorMessageId, ids::kExtractDirNotCreatedCode);
}

// Whether the bundled runtime is surely unpacked in this run, so that it can be read from the
// payload rather than written to the work directory and read back. Where it may stay unused (an
// installed runtime is preferred, the manual switch) or the extract-and-exit mode leaves the work
// directory to the user, "jre.tar.gz" is written as before.
bool bundledRuntimeStaysInPayload() {
    return !extractAndExitMode && !manualJreSelection && getConfigInt(ids::kPreferInstalledId) == 0;
}

void extractOrExit(HWND window) {
    // The cache holds the runtime unpacked already.
    const bool cached = !cachedRuntime().empty();
    const bool leftInPayload = !cached && bundledRuntimeStaysInPayload();
    const int result = extractIncludedFiles(cached || leftInPayload ? ids::kBundledJreArchiveName : nullptr,
                                            leftInPayload ? &bundledJreInPayload : nullptr);
    if (result == kExtractOk) return;
    if (!quietMode)
        MessageBoxW(
            window,
            getMessageText(result == kExtractWriteFailed ? ids::kDiskFullMessageId : ids::kCorruptedMessageId).c_str(),
            getMessageText(ids::kWizardTitleMessageId).c_str(), MB_ICONERROR | MB_OK);
    exitLauncher(1);
}

void detectIncludedJre() {
    std::string path = fullPathOf(ids::kBundledJreArchiveName);
    logMessage(L"Full JRE path: %S", path.c_str());
    jreIncluded = pathExists(path) || bundledJreLeftInPayload() || !cachedRuntime().empty();
    if (!jreIncluded && restartWithFiles()) {
        logMessage(L"Checking restart JRE: %S", path.c_str());
        path = fullPathOf(ids::kBundledJreDirName);
        logMessage(L"Checking extracted JRE: %S", path.c_str());
        jreIncluded = pathExists(path);
    }
    logMessage(jreIncluded ? L"JRE included" : L"No JRE included");
    if (manualJreSelection && jreIncluded) {
        logMessage(L"Included JRE not used because of manual switch");
        jreIncluded = false;
    }
}

void setMarkers(HWND window) { setInstallMarkers(true, window != nullptr, true); }
void clearMarkers() { setInstallMarkers(false, true, true); }

// A quiet run without permission to download ends here with 83.
[[noreturn]] void abortWithoutRuntime() {
    logError(L"No JRE found");
    fputs("No JRE found. Aborting.\n", stdout);
    fflush(stdout);
    clearMarkers();
    // exit keeps the log's clean-up but skips the fatal path's removal of the work directory.
    if (!restartMode) removeWorkDir();
    exit(83);
}

// No runtime was found or searched: download or locate one. Without a window the progress dialog
// is shown for it; false when the run must end here because that dialog was cancelled, or because
// the sequence it ran anew has already run the application.
bool findRuntimeElsewhere(HWND window) {
    if (quietMode && getConfigInt(ids::kDownloadWithoutAskingId) == 0) abortWithoutRuntime();
    if (quietMode) {
        fputs("No JRE found. Trying to download.\n", stdout);
        fflush(stdout);
    }
    if (window || quietMode) {
        if (offerJreDownload(window)) jreIncluded = true;
        return true;
    }
    const INT_PTR ended = showProgressDialog(runDialogWork);
    return ended != IDOK && ended != IDCANCEL && !jvmCreated;
}

// Step 11 of the sequence; false when the run ends without launching from here.
bool chooseJavaRuntime(HWND window) {
    if (jreIncluded) {
        if (getConfigInt(ids::kPreferInstalledId) == 0) return true;
        setMarkers(window);
        if (LoadDLL(false, nullptr, false))
            jreIncluded = false;
        else
            clearMarkers();
        return true;
    }
    setMarkers(window);
    if (!manualJreSelection && LoadDLL(false, nullptr, false)) return true;
    return findRuntimeElsewhere(window);
}

int progressBaseFor(bool included) {
    if (!included) return 100;
    return getConfigInt(ids::kUnpack200Id) != 0 ? 300 : 200;
}

void expandPackedIncludedFiles() {
    const std::vector<std::string> names = splitList(dupConfigString(ids::kIncludedFileNamesId));
    const std::size_t count = std::min<std::size_t>(names.size(), std::max(getConfigInt(ids::kIncludedFileCountId), 0));
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& name = names[i];
        if (name.size() < 5 || name.compare(name.size() - 5, 5, ".pack") != 0) continue;
        logMessage(L"unpacking %S", name.c_str());
        unpackPackFile(jvmHome, workDir + "\\" + name);
    }
}

[[noreturn]] void writeUnextractedPositionAndExit() {
    qdr::UniqueStdioFile file(fopen("unextracted.txt", "w"));
    if (!file) {
        logError(L"Could not write file with unextracted position");
        fatalMessageArg(ids::kInternalErrorMessageId, ids::kUnextractedNotWrittenCode);
    }
    fprintf(file.get(), "%lld", unextractedPosition);
    file.reset();
    ExitProcess(0);
}

}  // namespace

DWORD WINAPI runWorkSequence(void* parameter) {
    HWND window = static_cast<HWND>(parameter);
    atLauncherExit(removeWorkDirOrHandOver);
    logMessage(L"Starting work");
    if (window) {
        SendDlgItemMessageW(window, IDC_PROGRESS_BAR, PBM_SETPOS, 1, 0);
        SendDlgItemMessageW(window, IDC_PROGRESS_BAR, PBM_SETRANGE32, 0, 400);
    }
    if (!restartMode) verifyPayloadIntegrity(window);
    if (restartMode) adoptRestartDirectory();
    if (!manualJreSelection) lookUpCachedRuntime();
    if (!restartWithFiles()) {
        if (extractAndExitMode)
            createExtractDirectory();
        else
            createWorkDir();
        setupNativeLibraryPath();
        changeToWorkDir();
        extractOrExit(window);
    }
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, current);
    logMessage(L"Current working dir: %S", current);
    detectIncludedJre();
    if (!chooseJavaRuntime(window)) return 0;
    changeToWorkDir();
    if (restartWithFiles()) {
        // The first process may have unpacked a downloaded runtime there.
        if (jreIncluded) useIncludedJre(false);
    } else {
        progressBase = progressBaseFor(jreIncluded);
        if (jreIncluded) extractIncludedJre(window);
        expandPackedIncludedFiles();
    }
    if (extractAndExitMode) writeUnextractedPositionAndExit();
    if (window) startWindowThread(waitForJavaWindow, window, THREAD_PRIORITY_ABOVE_NORMAL);
    setMarkers(window);
    if (keepsCallerDirectory()) enterCallerDirectory();
    ArgList argList;
    tokenizeCommandLine(GetCommandLineW(), argList);
    launchApplication(argList);
    return 0;
}

DWORD WINAPI runDialogWork(void* window) {
    if (getConfigInt(ids::kDownloadWindowOnlyId) == 0) return runWorkSequence(window);
    if (offerJreDownload(static_cast<HWND>(window))) jreIncluded = true;
    return 0;
}

void launchApplication(const ArgList& argList) {
    if (launchJvm(argList, true)) return;
    logError(L"Could not start JVM");
    fatalMessage(ids::kJvmNotStartedMessageId);
}

}  // namespace qdr

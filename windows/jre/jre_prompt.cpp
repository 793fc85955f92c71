/*
 * Shows the prompt that lets a user without a Java runtime download one, pick a java.exe or
 * cancel. offerJreDownload sets the file-level `downloadOffered` before the dialog appears,
 * because initialisePrompt reads it to hide the Download button and choose the text. The dialog
 * procedure ends the dialog with the id of the pressed button, but Locate does so only after
 * locateJavaExe loaded a runtime, and Cancel records install markers and exits. The file dialog's
 * function is bound from Comdlg32.dll at run time, once.
 */
#include "jre/jre_prompt.h"

#include <commdlg.h>
#include <direct.h>

#include <cstdlib>
#include <string>

#include "../resources/resource.h"
#include "base/config.h"
#include "base/fatal.h"
#include "base/log.h"
#include "base/run_mode.h"
#include "base/winapi_twins.h"
#include "ids.h"
#include "jre/java_probe.h"
#include "jre/jre_bundle.h"
#include "jre/jre_download.h"
#include "jre/jre_search.h"
#include "setup/install_markers.h"
#include "setup/payload.h"
#include "ui/progress_window.h"
#include "win_support.h"
#include "workdir/work_dirs.h"

namespace qdr {

namespace {

// Set by offerJreDownload from whether a download address is configured; initialisePrompt reads
// it.
bool downloadOffered = false;

// `opened` records whether " (" was written: the first bound opens the parentheses, the later one
// joins with ", ", and jrePromptText closes them. An empty bound adds nothing.
void appendBound(std::wstring& text, bool& opened, int messageId, int configId) {
    const std::wstring bound = getConfigStringW(configId);
    if (bound.empty()) return;
    text += opened ? L", " : L" (";
    text += getMessage(messageId) + L" " + bound;
    opened = true;
}

void initialisePrompt(HWND dialog) {
    centerWindow(dialog);
    SetWindowTextW(dialog, getMessage(ids::kWizardTitleMessageId).c_str());
    SetDlgItemTextW(dialog, IDCANCEL, getMessage(ids::kCancelButtonMessageId).c_str());
    SetDlgItemTextW(dialog, IDC_LOCATE, getMessage(ids::kLocateButtonMessageId).c_str());
    SetDlgItemTextW(dialog, IDC_DOWNLOAD, getMessage(ids::kDownloadButtonMessageId).c_str());
    if (!downloadOffered) ShowWindow(GetDlgItem(dialog, IDC_DOWNLOAD), SW_HIDE);
    SetDlgItemTextW(dialog, IDC_MESSAGE, jrePromptText(downloadOffered).c_str());
}

INT_PTR CALLBACK promptDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        initialisePrompt(dialog);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    switch (LOWORD(wParam)) {
        // A cancelled file dialog or a refused runtime keeps the prompt open, so another choice
        // can be made.
        case IDC_LOCATE:
            if (locateJavaExe(dialog)) EndDialog(dialog, IDC_LOCATE);
            return TRUE;
        case IDCANCEL:
            setInstallMarkers(false, true, true);
            exitLauncher(1);
        // Any other command, Download included, ends the dialog, and showJrePrompt returns its id.
        default:
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
    }
}

using GetOpenFileNameFunction = BOOL(WINAPI*)(OPENFILENAMEA*);

// The static `bound` makes the library load happen once per process; a null result makes
// locateJavaExe return false.
GetOpenFileNameFunction openFileDialog() {
    static bool bound = false;
    static GetOpenFileNameFunction function = nullptr;
    if (!bound) {
        bound = true;
        if (HMODULE library = LoadLibraryA("Comdlg32.dll"))
            function = procAddress<GetOpenFileNameFunction>(library, "GetOpenFileNameA");
    }
    return function;
}

}  // namespace

INT_PTR showJrePrompt(HWND owner) {
    return DialogBoxParamA(launcherInstance, MAKEINTRESOURCEA(IDD_JRE_PROMPT), owner, promptDialogProc, 0);
}

std::wstring jrePromptText(bool offered) {
    std::wstring text =
        formattedMessage(offered ? ids::kJrePromptDownloadMessageId : ids::kJrePromptLocateMessageId, "64");
    bool opened = false;
    appendBound(text, opened, ids::kMinVersionLabelMessageId, ids::kMinVersionId);
    appendBound(text, opened, ids::kMaxVersionLabelMessageId, ids::kMaxVersionId);
    if (opened) text += L")";
    return text;
}

bool locateJavaExe(HWND dialog) {
    const GetOpenFileNameFunction open = openFileDialog();
    if (!open) return false;
    char file[kPathCapacity] = {};
    const std::wstring title = getMessage(ids::kChooseJavaExeMessageId);
    // The title is converted for the ANSI dialog, with room for four bytes per wide character plus
    // the terminator.
    std::string titleA(title.size() * 4 + 1, '\0');
    wcstombs(titleA.data(), title.c_str(), titleA.size());
    OPENFILENAMEA request{};
    request.lStructSize = sizeof request;
    request.hwndOwner = dialog;
    // The filter is a description and a pattern; the literal's implicit terminator supplies the
    // second zero that ends the list.
    request.lpstrFilter = "Java EXE\0java.exe\0";
    request.lpstrFile = file;
    request.nMaxFile = kPathCapacity;
    request.lpstrTitle = titleA.c_str();
    request.Flags = OFN_FILEMUSTEXIST;
    if (!open(&request)) return false;
    if (!LoadDLL(true, file, true)) return false;
    // The path is remembered only after its runtime loaded.
    rememberLocatedJvm(file);
    return true;
}

bool offerJreDownload(HWND progressWindow) {
    // The address is cut to kPathCapacity - 1 characters.
    const std::wstring address = getConfigStringW(ids::kDownloadUrlId).substr(0, kPathCapacity - 1);
    downloadOffered = !address.empty();
    logMessage(L"Download location: %s", address.c_str());
    // When the download-without-asking setting is nonzero, the prompt is never shown; otherwise
    // only the Download button chooses the download.
    const bool download =
        getConfigInt(ids::kDownloadWithoutAskingId) != 0 || showJrePrompt(progressWindow) == IDC_DOWNLOAD;
    if (download) {
        // downloadJre creates its archive under a relative name, so the current directory decides
        // where it lands.
        _chdir(workDir.c_str());
        logMessage(L"Downloading JRE");
        downloadedJreArchive = downloadJre(progressWindow, address);
        logMessage(L"Done");
    }
    // The work-done message is posted whether or not a download happened.
    if (progressWindow && getConfigInt(ids::kDownloadWindowOnlyId) != 0) PostMessageW(progressWindow, kWorkDone, 0, 0);
    return download;
}

}  // namespace qdr

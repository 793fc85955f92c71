/*
 * Runs the progress dialog and the threads that move its bar. showProgressDialog passes a work
 * routine as the dialog parameter, and WM_INITDIALOG stores it in the window and starts it on its
 * own thread. That thread posts kWorkDone when the routine returns, which ends the modal loop.
 * waitForJavaWindow and jreUnpackProgress are started separately with the same window and move the
 * bar by polling. They share progressBase, extractMillis, unpackDone and javaWindowWatched with
 * other threads.
 */
#include "ui/progress_window.h"

#include <commctrl.h>

#include "../resources/resource.h"
#include "base/config.h"
#include "base/fatal.h"
#include "base/log.h"
#include "base/run_mode.h"
#include "holders.h"
#include "ids.h"
#include "setup/install_markers.h"
#include "ui/process_windows.h"

namespace qdr {

// Starting point of waitForJavaWindow's bar; 100 unless the work sets another value.
int progressBase = 100;
std::atomic<long> extractMillis{0};
std::atomic<bool> unpackDone{false};

namespace {

constexpr int kTopPosition = 390;

std::atomic<bool> javaWindowWatched{false};

void setBar(HWND window, int position) { SendDlgItemMessageA(window, IDC_PROGRESS_BAR, PBM_SETPOS, position, 0); }

// The work thread of the dialog. When the Java application has ended normally the hidden dialog
// would keep the process alive, so the dialog is told to end.
DWORD WINAPI dialogWork(void* parameter) {
    HWND window = static_cast<HWND>(parameter);
    // Stored by initialiseProgressDialog before this thread is started, so the routine is already
    // there.
    const auto work = reinterpret_cast<LPTHREAD_START_ROUTINE>(GetWindowLongPtrW(window, DWLP_USER));
    work(window);
    PostMessageW(window, kWorkDone, 0, 0);
    return 0;
}

// A visible window of the process beside the progress window (the console window not counted), or
// the value 2 by which the application says that it is up without one.
bool javaWindowShown() { return countProcessWindows(GetCurrentProcessId()) >= 2 || readInstallMarker(true) == 2; }

void initialiseProgressDialog(HWND window, LPARAM work) {
    // Must come before startWindowThread, since dialogWork reads the routine back from DWLP_USER.
    SetWindowLongPtrW(window, DWLP_USER, work);
    centerWindow(window);
    messageOwner = window;
    SendDlgItemMessageA(window, IDC_PROGRESS_BAR, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    SetDlgItemTextW(window, IDC_MESSAGE, getMessage(ids::kPreparingMessageId).c_str());
    SetWindowTextW(window, getMessage(ids::kWizardTitleMessageId).c_str());
    SetDlgItemTextW(window, IDCANCEL, getMessage(ids::kCancelButtonMessageId).c_str());
    startWindowThread(dialogWork, window, THREAD_PRIORITY_NORMAL);
}

}  // namespace

void registerDialogClass() {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_DBLCLKS | CS_SAVEBITS | CS_BYTEALIGNWINDOW;
    windowClass.lpfnWndProc = DefDlgProcW;
    // A dialog class that uses DefDlgProc needs DLGWINDOWEXTRA bytes of window data.
    windowClass.cbWndExtra = DLGWINDOWEXTRA;
    windowClass.hInstance = launcherInstance;
    windowClass.hIcon = LoadIconA(launcherInstance, MAKEINTRESOURCEA(IDI_LAUNCHER));
    windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = QDR_DIALOG_CLASS;
    RegisterClassExA(&windowClass);
}

INT_PTR CALLBACK progressDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            initialiseProgressDialog(window, lParam);
            return TRUE;
        case WM_COMMAND:
            // Only Enter and Cancel end the dialog; the cancellation is recorded in the install
            // markers first, and the button id becomes the dialog's result.
            if (LOWORD(wParam) != IDOK && LOWORD(wParam) != IDCANCEL) return FALSE;
            logMessage(L"Canceled installer");
            setInstallMarkers(false, true, true);
            EndDialog(window, LOWORD(wParam));
            return TRUE;
        case kWorkDone:
            EndDialog(window, 0);
            return TRUE;
        default:
            return FALSE;
    }
}

void centerWindow(HWND window) {
    HWND parent = GetParent(window);
    RECT area{}, own{};
    GetWindowRect(parent ? parent : GetDesktopWindow(), &area);
    GetWindowRect(window, &own);
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    // A 1920-wide desktop and a 400-wide window give left = (1920 - 400) / 2 = 760.
    const int left = area.left + ((area.right - area.left) - width) / 2;
    const int top = area.top + ((area.bottom - area.top) - height) / 2;
    SetWindowPos(window, HWND_TOP, left, top, 0, 0, SWP_NOSIZE);
}

DWORD WINAPI waitForJavaWindow(void* parameter) {
    HWND window = static_cast<HWND>(parameter);
    int position = progressBase;
    int iteration = 0;
    // Raised before polling, so awaitingJavaWindow reports waiting from the start.
    javaWindowWatched = true;
    while (!javaWindowShown()) {
        ++iteration;
        if (iteration % 5 == 0) {
            // Every fifth 100 ms round the bar moves a quarter of the way from progressBase to
            // 400, capped at 390. With base 100 it goes 175, 250, 325, 390; with base 300 it goes
            // 325, 350, 375, 390.
            position += (400 - progressBase) / 4;
            if (position > kTopPosition) position = kTopPosition;
            setBar(window, position);
        }
        // The timeout is checked only at exactly that round, and fires only while the marker reads
        // 1 and the configuration has not switched the timeout off.
        if (iteration == kJavaWindowTimeoutIterations && readInstallMarker(true) == 1 &&
            getConfigInt(ids::kNoJavaWindowTimeoutId) == 0) {
            logMessage(L"timeout");
            fatalMessage(ids::kJavaWindowTimeoutMessageId);
        }
        Sleep(100);
    }
    javaWindowWatched = false;
    setInstallMarkers(false, true, false);
    logMessage(L"Java window visible");
    ShowWindow(window, SW_HIDE);
    return 0;
}

bool awaitingJavaWindow() { return javaWindowWatched && !javaWindowShown(); }

DWORD WINAPI jreUnpackProgress(void* parameter) {
    HWND window = static_cast<HWND>(parameter);
    for (int position = 200; !unpackDone && position < 300;) {
        // Ten steps of a tenth of extractMillis each, so the bar spans 200 to 300 in about the
        // time the extraction took; it stops early once unpackDone is set.
        Sleep(static_cast<DWORD>(extractMillis / 10));
        position += 10;
        setBar(window, position);
    }
    return 0;
}

void startWindowThread(LPTHREAD_START_ROUTINE procedure, HWND window, int priority) {
    // Created suspended so the priority is in place before the routine runs; the holder closes
    // only the handle, and the thread keeps running.
    const qdr::UniqueHandle thread(CreateThread(nullptr, 0, procedure, window, CREATE_SUSPENDED, nullptr));
    if (!thread) return;
    SetThreadPriority(thread.get(), priority);
    ResumeThread(thread.get());
}

INT_PTR showProgressDialog(LPTHREAD_START_ROUTINE work) {
    return DialogBoxParamA(launcherInstance, MAKEINTRESOURCEA(IDD_PROGRESS), nullptr, progressDialogProc,
                           reinterpret_cast<LPARAM>(work));
}

}  // namespace qdr

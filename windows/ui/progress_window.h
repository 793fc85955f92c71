// The progress window (dialog 103): its class, its dialog procedure, centring, and the two threads
// that move its bar on their own while the JVM starts and while a packed runtime is unpacked.
#pragma once

#include <windows.h>

#include <atomic>

namespace qdr {

// Rounds of 100 ms that the JVM start may take before the installer gives up (2400 shipped; the
// tests link a shorter limit).
extern const int kJavaWindowTimeoutIterations;

// What the window's bar shows, written by the work that it stands for: the position reached when
// the JVM start begins (100, 200 with an included runtime, 300 with a packed one), how long the
// runtime's extraction took, and whether a packed runtime has been expanded.
extern int progressBase;
extern std::atomic<long> extractMillis;
extern std::atomic<bool> unpackDone;

// Registers the window class "MyDialogClass" of dialog 103; the result is ignored.
void registerDialogClass();

// Dialog procedure of dialog 103. Its initialisation starts the work routine that came as the
// dialog's parameter on a new thread, with the dialog as parameter; Enter and Cancel end it. The
// work thread ends it with kWorkDone once the routine has returned.
INT_PTR CALLBACK progressDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Shows dialog 103 modally, without owner, with `work` as its work routine; DialogBoxParam's result.
INT_PTR showProgressDialog(LPTHREAD_START_ROUTINE work);

// Posted to the progress window when its work thread has returned: the dialog ends with 0.
constexpr UINT kWorkDone = WM_APP + 1;

// Moves `window` (not resizing it) so that it is centred over its parent, or over the desktop.
void centerWindow(HWND window);

// Thread procedure, parameter: the progress window. Moves the bar from progressBase towards 390
// while the JVM starts, hides the window once the Java application shows a window or writes 2
// into its installation marker, and ends the run with message 20014 when nothing shows in time.
DWORD WINAPI waitForJavaWindow(void* window);

// Whether waitForJavaWindow is still waiting and the application has, as of now, neither shown a
// window nor written 2 into its marker; false in runs without the progress window. Safe from any
// thread.
bool awaitingJavaWindow();

// Thread procedure, parameter: the progress window. Moves the bar from 200 towards 300 while a
// packed runtime is expanded, until unpackDone.
DWORD WINAPI jreUnpackProgress(void* window);

// Starts `procedure` with `window` on a new thread at `priority`; failures are not reported.
void startWindowThread(LPTHREAD_START_ROUTINE procedure, HWND window, int priority);

}  // namespace qdr

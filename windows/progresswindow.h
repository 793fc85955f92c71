// The progress window (dialog 103): its class, its dialog procedure, centring, and the two threads
// that move its bar on their own while the JVM starts and while a packed runtime is unpacked.
#pragma once

#include <windows.h>

// Rounds of 100 ms that the JVM start may take before the installer gives up (2400 shipped; the
// tests link a shorter limit).
extern const int kJavaWindowTimeoutIterations;

// Registers the window class "MyDialogClass" of dialog 103; the result is ignored.
void registerDialogClass();

// Dialog procedure of dialog 103. Its initialisation starts the work thread (the work sequence,
// or the runtime download with configuration 155) with the dialog as parameter; Enter and Cancel
// end it. The work thread ends it with kWorkDone once its work is done.
INT_PTR CALLBACK progressDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Posted to the progress window when its work thread has returned: the dialog ends with 0.
constexpr UINT kWorkDone = WM_APP + 1;

// Moves `window` (not resizing it) so that it is centred over its parent, or over the desktop.
void centerWindow(HWND window);

// Thread procedure, parameter: the progress window. Moves the bar from progressBase towards 390
// while the JVM starts, hides the window once the Java application shows a window or writes 2
// into its installation marker, and ends the run with message 20014 when nothing shows in time.
DWORD WINAPI waitForJavaWindow(void* window);

// Thread procedure, parameter: the progress window. Moves the bar from 200 towards 300 while a
// packed runtime is expanded, until unpackDone.
DWORD WINAPI jreUnpackProgress(void* window);

// Starts `procedure` with `window` on a new thread at `priority`; failures are not reported.
void startWindowThread(LPTHREAD_START_ROUTINE procedure, HWND window, int priority);

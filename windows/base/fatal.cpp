/*
 * Shows fatal errors as a message box or a line on standard error with the log path attached, and
 * ends the process through exitLauncher. Hooks registered from above run at fixed points: the
 * message action before any text is shown, the exit cleanup before the process-end actions, and
 * those before ExitProcess.
 */
#include "base/fatal.h"

#include <cstdio>
#include <string>

#include "base/config.h"
#include "base/log.h"
#include "base/process_end.h"
#include "base/run_mode.h"
#include "base/winapi_twins.h"
#include "format_messages.h"
#include "ids.h"
#include "textconv.h"

namespace qdr {

HWND messageOwner = nullptr;

namespace {

void (*messageAction)() = nullptr;
void (*exitCleanup)() = nullptr;

std::wstring replaceFirstPlaceholder(std::wstring text, const wchar_t* argument) {
    return argument ? payload::fillFirstPlaceholder(std::move(text), argument) : text;
}

}  // namespace

void beforeFatalMessage(void (*action)()) { messageAction = action; }

void atLauncherExit(void (*cleanup)()) { exitCleanup = cleanup; }

void showFatalMessage(const wchar_t* text) {
    if (messageAction) messageAction();
    std::wstring composed = text;
    // Asking for the path marks the log as shown, so the discard run at the end of the process
    // keeps it.
    if (const wchar_t* path = logPathForDisplay()) {
        wchar_t longPath[kPathCapacity] = {};
        const DWORD length = GetLongPathNameW(path, longPath, kPathCapacity);
        composed += L"\n\nLog: ";
        // Falls back to the path as given when the long form fails or does not fit the buffer.
        composed += length > 0 && length < kPathCapacity ? longPath : path;
    }
    if (guiMessages) {
        MessageBoxW(messageOwner, composed.c_str(), getMessageText(ids::kErrorCaptionMessageId).c_str(), MB_ICONERROR | MB_OK);
    } else {
        fputs((toFileApiString(composed) + "\n").c_str(), stderr);
        fflush(stderr);
    }
}

void showMessageWithArg(int id, const wchar_t* argument) {
    showFatalMessage(replaceFirstPlaceholder(getMessageText(id), argument).c_str());
}

void showMessageWithArgA(int id, const char* argument) {
    const std::wstring wide = widenBytes(argument ? argument : "").substr(0, kPathCapacity - 1);
    // A null argument still passes null, so the placeholder stays in the text.
    showMessageWithArg(id, argument ? wide.c_str() : nullptr);
}

void exitLauncher(int code) {
    // In restart mode the work directory is reused, so its cleanup is skipped.
    if (!restartMode && exitCleanup) exitCleanup();
    runProcessEndActions();
    ExitProcess(code);
}

void fatalText(const wchar_t* text) {
    showFatalMessage(text);
    exitLauncher(1);
}

void fatalMessage(int id) {
    showFatalMessage(getMessage(id).c_str());
    exitLauncher(1);
}

void fatalMessageArg(int id, const wchar_t* argument) {
    showMessageWithArg(id, argument);
    exitLauncher(1);
}

void fatalMessageArgA(int id, const char* argument) {
    showMessageWithArgA(id, argument);
    exitLauncher(1);
}

}  // namespace qdr

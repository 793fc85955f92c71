/*
 * Registers a window class whose procedure appends an event for each text, show, position and
 * range message before passing the message to DefWindowProcW, and builds the hidden progress
 * window from four children of that class. All these windows share one event list for the process,
 * which progressBarPositions filters for bar 1001.
 */
#include "progressstandin.h"

#include <commctrl.h>

#include "testsupport.h"

namespace testing_support {

namespace {

LRESULT CALLBACK recordingControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const std::string id = std::to_string(GetDlgCtrlID(window));
    std::vector<std::string>& events = progressWindowEvents();
    if (message == WM_SETTEXT) events.push_back("text " + id + " " + narrow(reinterpret_cast<const wchar_t*>(lParam)));
    if (message == WM_SHOWWINDOW) events.push_back("show " + id + " " + std::to_string(wParam));
    if (message == PBM_SETPOS) {
        events.push_back("pos " + id + " " + std::to_string(wParam));
        // Set past the recording: another process reads it without a message to this thread.
        const std::wstring sent = std::to_wstring(progressBarPositions().size());
        // The text goes straight to DefWindowProcW, so it is not itself recorded as a text event;
        // after the third position sent to 1001 it reads "3".
        DefWindowProcW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(sent.c_str()));
    }
    if (message == PBM_SETRANGE)
        events.push_back("range " + id + " " + std::to_string(LOWORD(lParam)) + " " + std::to_string(HIWORD(lParam)));
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

std::vector<std::string>& progressWindowEvents() {
    static std::vector<std::string> events;
    return events;
}

HWND recordingProgressWindow() {
    WNDCLASSW controlClass{};
    controlClass.lpfnWndProc = recordingControlProc;
    controlClass.hInstance = GetModuleHandleW(nullptr);
    controlClass.lpszClassName = L"QdrRecordingControl";
    // The result is ignored: on a later call the class is already registered, and the creations
    // below still find it.
    RegisterClassW(&controlClass);
    HWND parent = CreateWindowW(L"STATIC", L"progress", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    for (int id : {1001, 1002, 1003, 2})
        CreateWindowW(L"QdrRecordingControl", L"", WS_CHILD | (id == 1002 ? 0 : WS_VISIBLE), 0, 0, 1, 1, parent,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    return parent;
}

std::vector<int> progressBarPositions() {
    std::vector<int> positions;
    for (const std::string& event : progressWindowEvents())
        if (event.rfind("pos 1001 ", 0) == 0) positions.push_back(std::stoi(event.substr(9)));
    return positions;
}

}  // namespace testing_support

// The native of the Java class VistaTaskDialog: a task dialog with the caller's own buttons and an
// optional verification check box, kept above its owner while it is shown.
#include <windows.h>
// After windows.h: the task dialog declarations depend on it.
#include <commctrl.h>
#include <jni.h>

#include <string>
#include <vector>

#include "support.h"

namespace qdr {

#define QDR_TASK_DIALOG(name) Java_com_quilder_runtime_installer_platform_win32_VistaTaskDialog_##name

namespace {

constexpr int kFirstButtonId = 101;
constexpr jint kNoCustomButton = 1000;
// From this tick on the dialog is no longer activated: by then it has come up above its owner.
constexpr int kActivatingTicks = 5;

using TaskDialogIndirectFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// Only a process with the version 6 common controls loaded has it; kept once found.
TaskDialogIndirectFunction taskDialogIndirect() {
    static TaskDialogIndirectFunction function = nullptr;
    if (!function)
        function = procAddress<TaskDialogIndirectFunction>(GetModuleHandleW(L"Comctl32.dll"), "TaskDialogIndirect");
    return function;
}

struct OwnerTracking {
    HWND owner;
    int ticks;
};

HRESULT CALLBACK keepNearOwner(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR data) {
    if (notification == TDN_TIMER) {
        auto* tracking = reinterpret_cast<OwnerTracking*>(data);
        UINT flags = SWP_NOSIZE | SWP_NOMOVE;
        if (tracking->ticks >= kActivatingTicks) flags |= SWP_NOACTIVATE;
        SetWindowPos(dialog, tracking->owner, 0, 0, 0, 0, flags);
        ++tracking->ticks;
    }
    return S_OK;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL QDR_TASK_DIALOG(show0)(JNIEnv* env, jclass, jlong ownerHandle, jstring title,
                                              jstring instruction, jstring content, jint flags, jint icon, jint width,
                                              jstring verification, jobjectArray buttonLabels, jint defaultButton) {
    const TaskDialogIndirectFunction function = taskDialogIndirect();
    if (!function) return 0;
    // A handle that names no window would make the dialog fail: it is shown without an owner.
    HWND owner = reinterpret_cast<HWND>(static_cast<INT_PTR>(ownerHandle));
    if (owner && !IsWindow(owner)) owner = nullptr;
    const WideArgument titleText(env, title);
    const WideArgument instructionText(env, instruction);
    const WideArgument contentText(env, content);
    const WideArgument verificationText(env, verification);
    const std::vector<std::wstring> labels = wideStrings(env, buttonLabels);
    std::vector<TASKDIALOG_BUTTON> buttons;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        buttons.push_back({kFirstButtonId + static_cast<int>(i), labels[i].c_str()});
    }

    TASKDIALOGCONFIG config = {};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    config.dwFlags = static_cast<TASKDIALOG_FLAGS>(flags) | TDF_USE_HICON_MAIN | TDF_CALLBACK_TIMER;
    if (owner && !IsIconic(owner)) config.dwFlags |= TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = titleText.get();
    config.pszMainInstruction = instructionText.get();
    config.pszContent = contentText.get();
    config.hMainIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(static_cast<WORD>(icon)));
    config.cButtons = static_cast<UINT>(buttons.size());
    config.pButtons = buttons.empty() ? nullptr : buttons.data();
    config.nDefaultButton = kFirstButtonId + defaultButton;
    config.pszVerificationText = verificationText.get();
    config.cxWidth = static_cast<UINT>(width);
    OwnerTracking tracking = {owner, 0};
    if (owner) {
        config.pfCallback = keepNearOwner;
        config.lpCallbackData = reinterpret_cast<LONG_PTR>(&tracking);
    }

    int pressed = 0;
    BOOL verified = FALSE;
    function(&config, &pressed, nullptr, &verified);
    const jint result = pressed >= kFirstButtonId ? pressed - (kFirstButtonId - 1) : kNoCustomButton;
    return verified ? -result : result;
}

}  // extern "C"

}  // namespace qdr

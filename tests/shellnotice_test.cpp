// The shell notice the registry natives send after an association changed: a window registered
// for shell change notices, as Explorer's is, receives it.
#include <gtest/gtest.h>
#include <jni.h>
#include <windows.h>
#include <shlobj.h>

// Declared by its exported JNI name so the test can call the registry native directly, without a
// JVM; both arguments are passed as null.
extern "C" JNIEXPORT void JNICALL Java_com_quilder_runtime_installer_platform_win32_Registry_changeNotifyAssociations0(
    JNIEnv*, jclass);

namespace {

// The message the shell posts to the test window for each registered change; WM_APP + 1 keeps it
// clear of system message numbers.
constexpr UINT kNotice = WM_APP + 1;

struct Received {
    bool associationChanged = false;
};

// With SHCNRF_NewDelivery, wParam and lParam are a shared-memory handle and a process id that must
// be locked to read the event mask and unlocked afterwards; the result goes through the Received
// pointer stored in GWLP_USERDATA.
LRESULT CALLBACK noticeWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kNotice) {
        PIDLIST_ABSOLUTE* items = nullptr;
        LONG event = 0;
        if (HANDLE lock = SHChangeNotification_Lock(reinterpret_cast<HANDLE>(wParam), static_cast<DWORD>(lParam),
                                                    &items, &event)) {
            if (event & SHCNE_ASSOCCHANGED)
                reinterpret_cast<Received*>(GetWindowLongPtrW(window, GWLP_USERDATA))->associationChanged = true;
            SHChangeNotification_Unlock(lock);
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(ShellNotice, AssociationChangeReachesARegisteredWindow) {
    WNDCLASSW type{};
    type.lpfnWndProc = noticeWindow;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"QdrShellNoticeTest";
    RegisterClassW(&type);
    // A message-only window (HWND_MESSAGE parent) receives posted messages without being shown.
    HWND window = CreateWindowW(type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    Received received;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&received));
    // A null item with recursion set watches every location.
    SHChangeNotifyEntry everything{nullptr, TRUE};
    // Registers for association changes only, delivered as kNotice; ShellLevel lets notices raised
    // through SHChangeNotify reach the window.
    const ULONG registration = SHChangeNotifyRegister(window, SHCNRF_ShellLevel | SHCNRF_NewDelivery,
                                                      SHCNE_ASSOCCHANGED, kNotice, 1, &everything);
    ASSERT_NE(registration, 0u);

    Java_com_quilder_runtime_installer_platform_win32_Registry_changeNotifyAssociations0(nullptr, nullptr);
    // The notice arrives asynchronously, so messages are pumped for up to a minute, waking at
    // least every 100 ms, until the window procedure has seen the association event.
    for (const ULONGLONG start = GetTickCount64(); !received.associationChanged && GetTickCount64() - start < 60000;) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        for (MSG message; PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);) DispatchMessageW(&message);
    }
    EXPECT_TRUE(received.associationChanged);
    SHChangeNotifyDeregister(registration);
    DestroyWindow(window);
}

}  // namespace

// A child process for the tests of the process and window natives. It prints its process id on a
// line of its own once it is ready, then:
//   window TITLE    shows a top-level window with that title, ends with exit code 3 on WM_CLOSE and
//                   prints "setting <text>" for every WM_SETTINGCHANGE it receives;
//   stubborn TITLE  the same window, but WM_CLOSE is ignored;
//   sleep           has no window and sleeps until it is ended;
//   mark FILE       writes "marked" into FILE and ends with exit code 0.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

constexpr int kClosedExitCode = 3;
bool ignoreClose = false;

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            if (ignoreClose) return 0;
            break;
        case WM_DESTROY:
            PostQuitMessage(kClosedExitCode);
            return 0;
        case WM_SETTINGCHANGE:
            printf("setting %ls\n", lParam ? reinterpret_cast<const wchar_t*>(lParam) : L"");
            fflush(stdout);
            break;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void announce() {
    printf("%lu\n", GetCurrentProcessId());
    fflush(stdout);
}

int runWindow(const wchar_t* title) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"QdrProcessChild";
    if (!RegisterClassW(&windowClass)) return 1;
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, title, WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, nullptr,
                                  nullptr, windowClass.hInstance, nullptr);
    if (!window) return 1;
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    announce();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

int writeMark(const wchar_t* path) {
    FILE* file = _wfopen(path, L"w");
    if (!file) return 1;
    fputs("marked", file);
    fclose(file);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && (wcscmp(argv[1], L"window") == 0 || wcscmp(argv[1], L"stubborn") == 0)) {
        ignoreClose = wcscmp(argv[1], L"stubborn") == 0;
        return runWindow(argv[2]);
    }
    if (argc == 2 && wcscmp(argv[1], L"sleep") == 0) {
        announce();
        Sleep(INFINITE);
        return 0;
    }
    if (argc == 3 && wcscmp(argv[1], L"mark") == 0) return writeMark(argv[2]);
    return 2;
}

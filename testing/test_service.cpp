// A Windows service for the tests of the service control natives. The options in its binary path
// choose how it behaves:
//   --record FILE     appends one UTF-8 line per event to FILE: "start" followed by the start
//                     arguments (tab-separated), "stop" on a stop request, and "stopped" just before
//                     it reports SERVICE_STOPPED
//   --start-steps N   reports SERVICE_START_PENDING with checkpoints 1..N before SERVICE_RUNNING
//   --stop-steps N    reports SERVICE_STOP_PENDING with checkpoints 1..N before SERVICE_STOPPED
//                     (without it, SERVICE_STOPPED right away)
//   --stuck-stopping  reports SERVICE_STOP_PENDING with checkpoint 1 on a stop request, then nothing
//   --wait-hint MS    the wait hint of every pending report (1000 when absent)
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// Between two pending reports; shorter than the wait hints the tests use, so that a caller that
// watches the checkpoints sees steady progress, and long enough for a polling caller to see each.
constexpr DWORD kStepPauseMs = 300;

struct Options {
    std::wstring recordFile;
    DWORD startSteps = 0;
    DWORD stopSteps = 0;
    DWORD waitHint = 1000;
    bool stuckStopping = false;
};

Options options;
SERVICE_STATUS_HANDLE statusHandle = nullptr;
HANDLE stopRequested = nullptr;

std::string toUtf8(const std::wstring& text) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    return bytes;
}

// Opened and closed per line, so that the file is complete whenever the service is ended.
void record(const std::wstring& line) {
    if (options.recordFile.empty()) return;
    if (FILE* file = _wfopen(options.recordFile.c_str(), L"ab")) {
        fputs(toUtf8(line + L"\n").c_str(), file);
        fclose(file);
    }
}

void report(DWORD state, DWORD checkpoint, DWORD waitHint) {
    SERVICE_STATUS status = {};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    status.dwWin32ExitCode = NO_ERROR;
    status.dwCheckPoint = checkpoint;
    status.dwWaitHint = waitHint;
    SetServiceStatus(statusHandle, &status);
}

void reportStopped() {
    // Recorded first: once the process's only service reports SERVICE_STOPPED, the dispatcher
    // returns on the main thread and the process may end before this thread goes on.
    record(L"stopped");
    report(SERVICE_STOPPED, 0, 0);
}

DWORD WINAPI handleControl(DWORD control, DWORD, void*, void*) {
    if (control == SERVICE_CONTROL_INTERROGATE) return NO_ERROR;
    if (control != SERVICE_CONTROL_STOP) return ERROR_CALL_NOT_IMPLEMENTED;
    record(L"stop");
    // The first report comes before the handler returns, so that a caller querying right after
    // ControlService already sees the stop under way (or done); the further steps follow on the
    // service's own thread.
    if (!options.stuckStopping && options.stopSteps == 0) {
        reportStopped();
        return NO_ERROR;
    }
    report(SERVICE_STOP_PENDING, 1, options.waitHint);
    if (!options.stuckStopping) SetEvent(stopRequested);
    return NO_ERROR;
}

// Runs on the service's own thread; the steps of a stop happen here, off the control handler.
void WINAPI serviceMain(DWORD argc, wchar_t** argv) {
    statusHandle = RegisterServiceCtrlHandlerExW(argc > 0 ? argv[0] : L"", handleControl, nullptr);
    if (!statusHandle) return;
    std::wstring line = L"start";
    for (DWORD i = 1; i < argc; ++i) line += L"\t" + std::wstring(argv[i]);
    record(line);
    for (DWORD step = 1; step <= options.startSteps; ++step) {
        report(SERVICE_START_PENDING, step, options.waitHint);
        Sleep(kStepPauseMs);
    }
    report(SERVICE_RUNNING, 0, 0);
    WaitForSingleObject(stopRequested, INFINITE);
    for (DWORD step = 2; step <= options.stopSteps; ++step) {
        Sleep(kStepPauseMs);
        report(SERVICE_STOP_PENDING, step, options.waitHint);
    }
    Sleep(kStepPauseMs);
    reportStopped();
}

DWORD number(const wchar_t* text) { return static_cast<DWORD>(wcstoul(text, nullptr, 10)); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::wstring option = argv[i];
        const bool valueFollows = i + 1 < argc;
        if (option == L"--record" && valueFollows) {
            options.recordFile = argv[++i];
        } else if (option == L"--start-steps" && valueFollows) {
            options.startSteps = number(argv[++i]);
        } else if (option == L"--stop-steps" && valueFollows) {
            options.stopSteps = number(argv[++i]);
        } else if (option == L"--wait-hint" && valueFollows) {
            options.waitHint = number(argv[++i]);
        } else if (option == L"--stuck-stopping") {
            options.stuckStopping = true;
        } else {
            fwprintf(stderr, L"test_service: unknown option %ls\n", argv[i]);
            return ERROR_INVALID_PARAMETER;
        }
    }
    stopRequested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A process of its own serves one service, so the name in the table does not matter.
    SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(L""), serviceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : static_cast<int>(GetLastError());
}

// Starts a program inside a console of its own and prints what the program left in that console,
// so that a test can tell whether a child writes to the console it was started from. Prints
// "exit=CODE" and then the console's lines up to the cursor (trailing blanks cut), in UTF-8, on
// the standard output it was given. Usage: console_probe PROGRAM [ARGUMENTS...]; exit code 2 when
// no console could be made or the program not started.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr DWORD kWaitMilliseconds = 120000;
constexpr DWORD kPollMilliseconds = 5;

void write(HANDLE out, const std::wstring& text) {
    std::string bytes(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr);
    DWORD written = 0;
    WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size() - 1), &written, nullptr);
}

std::wstring consoleText() {
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &info)) return L"";
    std::wstring text;
    std::vector<wchar_t> row(info.dwSize.X);
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD read = 0;
        ReadConsoleOutputCharacterW(console, row.data(), info.dwSize.X, {0, y}, &read);
        std::wstring line(row.data(), read);
        line.erase(line.find_last_not_of(L' ') + 1);
        text += line + L"\n";
    }
    CloseHandle(console);
    return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    // The caller's output survives the change of console.
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    FreeConsole();
    if (!AllocConsole()) return 2;
    std::wstring command;
    for (int i = 1; i < argc; ++i) command += std::wstring(i > 1 ? L" " : L"") + L"\"" + argv[i] + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 2;
    DWORD code = 0xDEADBEEF;
    bool attached = false;
    for (DWORD waited = 0; waited < kWaitMilliseconds; waited += kPollMilliseconds) {
        DWORD ids[64];
        const DWORD count = GetConsoleProcessList(ids, 64);
        for (DWORD i = 0; i < count && i < 64; ++i) attached = attached || ids[i] == process.dwProcessId;
        if (WaitForSingleObject(process.hProcess, kPollMilliseconds) == WAIT_OBJECT_0) break;
    }
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    write(out, L"exit=" + std::to_wstring(code) + L"\nattached=" + (attached ? L"1" : L"0") + L"\n" + consoleText());
    return 0;
}

/*
 * Runs a program on Windows with CreateProcessW and no shell, and finds programs along PATH using
 * PATHEXT while skipping batch files. Standard input comes from NUL, and standard output and error
 * go into one overlapped named pipe. Only those two handles pass through an explicit inheritance
 * list. The child is created suspended, put into a job that kills everything in it when closed,
 * and then resumed. Our copy of the pipe's write end is closed after the start, so end of output
 * means every writer has gone. Output is read until the pipe closes or the deadline passes, and
 * the exit is then awaited with whatever time remains.
 */
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cwctype>

#include "holders.h"
#include "platform/native_files.h"
#include "platform/wide_text.h"
#include "signing/command_line_quoting.h"
#include "signing/program_run.h"

namespace qdrpack {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kReadPiece = 4096;

// The first call, with no buffer, returns the size including the terminating null. The second
// returns the length without it, which trims the string. An unset variable gives an empty string.
std::wstring environmentVariable(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

// Splits on ';' and drops empty parts. The loop runs while start <= size so that the part after
// the last ';' is taken too. Example: "a;;b" gives a and b.
std::vector<std::wstring> split(const std::wstring& list) {
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(L';', start), list.size());
        std::wstring part = list.substr(start, end - start);
        // PATH may quote a directory that holds a ';'; the quotes are no part of its name.
        std::erase(part, L'"');
        if (!part.empty()) parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

bool sameIgnoringCase(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towupper(x) == std::towupper(y);
           });
}

bool isBatchExtension(std::wstring_view extension) {
    return sameIgnoringCase(extension, L".bat") || sameIgnoringCase(extension, L".cmd");
}

// The names `name` may have on disk: itself when it has an extension, then with each one of PATHEXT.
std::vector<std::wstring> candidateNames(const std::string& name) {
    const std::wstring wide = native::wideFromUtf8(name);
    std::vector<std::wstring> names;
    const std::wstring given = fs::path(wide).extension().native();
    // A name given with .bat or .cmd is not tried as it is, and the batch extensions are also
    // dropped from PATHEXT. Example: "osslsigncode" with the default list yields osslsigncode.COM
    // and osslsigncode.EXE.
    if (!given.empty() && !isBatchExtension(given)) names.push_back(wide);
    std::wstring extensions = environmentVariable(L"PATHEXT");
    for (const std::wstring& extension : split(extensions.empty() ? L".COM;.EXE;.BAT;.CMD" : extensions))
        if (!isBatchExtension(extension)) names.push_back(wide + extension);
    return names;
}

// This process's environment block without the variables in `withheld`, whose names Windows
// compares without regard to case.
std::wstring environmentWithout(const std::vector<std::string>& withheld) {
    std::vector<std::wstring> hidden;
    for (const std::string& name : withheld) hidden.push_back(native::wideFromUtf8(name));
    const qdr::UniqueEnvironmentStrings block(GetEnvironmentStringsW());
    std::wstring kept;
    // The block is a run of null-terminated strings ended by an empty one. A null block yields an
    // empty result.
    for (const wchar_t* entry = block.get(); entry && *entry; entry += std::wcslen(entry) + 1) {
        const std::wstring_view text(entry);
        // Names such as "=C:" start with '='; the name ends at the next one.
        const std::wstring_view name = text.substr(0, text.find(L'=', 1));
        if (std::none_of(hidden.begin(), hidden.end(),
                         [&](const std::wstring& h) { return sameIgnoringCase(name, h); }))
            kept.append(text).push_back(L'\0');
    }
    // An empty block still needs two nulls to end it; a non-empty one gets its final terminator
    // here.
    if (kept.empty()) kept.push_back(L'\0');
    kept.push_back(L'\0');
    return kept;
}

// The two ends of a pipe for the program's output: ours, read with a time limit (overlapped),
// and the program's, which it inherits.
struct OutputPipe {
    qdr::UniqueFile ours;
    qdr::UniqueFile theirs;
};

OutputPipe outputPipe() {
    // The name combines the process id, a per-process counter and the tick count.
    // FILE_FLAG_FIRST_PIPE_INSTANCE makes creation fail rather than join an existing pipe of the
    // same name.
    static std::atomic<unsigned> created{0};
    const std::wstring name = L"\\\\.\\pipe\\qdrpack-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(created++) + L"-" + std::to_wstring(GetTickCount64());
    OutputPipe pipe;
    // The overlapped flag on our end is what lets readUntilClosed wait with a time limit. A single
    // instance admits only the one client opened below.
    pipe.ours.reset(CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kReadPiece, kReadPiece, 0, nullptr));
    if (!pipe.ours) return pipe;
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    // The client end is opened inheritable because the child takes it as its output and error. A
    // failure leaves `theirs` null, which runProgram checks.
    pipe.theirs.reset(
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return pipe;
}

// A job that ends every process in it when it is closed, so that nothing the program started
// outlives it; null when jobs are not available (the program is then ended on its own).
qdr::UniqueHandle killingJob() {
    // If the job cannot be given kill-on-close, it is dropped and null is returned.
    qdr::UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job && !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
        job.reset();
    return job;
}

// The handles the program may inherit, and no others (this process's own standard handles may be
// inheritable, and a program holding them would keep our caller's pipes open).
class InheritedHandles {
   public:
    // Two calls are needed: the first asks the list's size, and the second builds the list in
    // storage_. handles_ is kept as a member because the attribute refers to its array until the
    // list is deleted.
    explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        // On any failure list() is null, and runProgram then leaves out
        // EXTENDED_STARTUPINFO_PRESENT.
        if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
            list_ = nullptr;
            return;
        }
        if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            DeleteProcThreadAttributeList(list_);
            list_ = nullptr;
        }
    }
    ~InheritedHandles() {
        if (list_) DeleteProcThreadAttributeList(list_);
    }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;

    LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

   private:
    std::vector<HANDLE> handles_;
    std::vector<unsigned char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

DWORD millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // Time already past clamps to 0. The upper bound stays below INFINITE, so a long limit never
    // becomes an endless wait.
    return static_cast<DWORD>(std::clamp<long long>(left, 0, INFINITE - 1));
}

// Reads the program's output until every writer has closed the pipe or the deadline passes;
// false when the deadline passed.
bool readUntilClosed(HANDLE pipe, std::chrono::steady_clock::time_point deadline, std::string& output) {
    const qdr::UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    char buffer[kReadPiece];
    while (true) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = ready.get();
        DWORD got = 0;
        // A ReadFile that fails at once with anything other than pending, such as a broken pipe,
        // is taken as end of output.
        if (!ReadFile(pipe, buffer, sizeof buffer, nullptr, &overlapped) && GetLastError() != ERROR_IO_PENDING)
            return true;  // every writer closed its end
        // On a timeout or a failed wait, the pending read is cancelled and its completion awaited,
        // because the buffer and the OVERLAPPED live in this stack frame.
        if (WaitForSingleObject(ready.get(), millisecondsUntil(deadline)) != WAIT_OBJECT_0) {
            CancelIoEx(pipe, &overlapped);
            GetOverlappedResult(pipe, &overlapped, &got, TRUE);
            return false;
        }
        // A failed completion, as when the last writer closes the pipe, also ends reading.
        if (!GetOverlappedResult(pipe, &overlapped, &got, FALSE)) return true;
        output.append(buffer, got);
    }
}

}  // namespace

std::optional<fs::path> findOnPath(const std::string& name) {
    const std::vector<std::wstring> names = candidateNames(name);
    for (const std::wstring& directory : split(environmentVariable(L"PATH"))) {
        for (const std::wstring& candidate : names) {
            std::error_code error;
            const fs::path found = fs::path(directory) / candidate;
            // Only PATH's directories are searched, in order, and within each directory the names
            // are tried in candidateNames order.
            if (fs::is_regular_file(found, error)) return fs::absolute(found, error);
        }
    }
    return std::nullopt;
}

ProgramResult runProgram(const fs::path& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& withheld, std::chrono::seconds limit) {
    ProgramResult result;
    OutputPipe output = outputPipe();
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    const qdr::UniqueFile input(
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr));
    if (!output.ours || !output.theirs || !input) {
        result.output = "no pipe for its output: " + native::lastErrorReason();
        return result;
    }
    // input and output.theirs stay open until the process has been created, because the list
    // refers to these handles.
    const InheritedHandles inherited({input.get(), output.theirs.get()});
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = output.theirs.get();
    startup.StartupInfo.hStdError = output.theirs.get();
    startup.lpAttributeList = inherited.list();
    // The first argument of CreateProcessW names the exact file. The command line rebuilds argv[0]
    // and the quoted arguments for the child's own split.
    std::wstring commandLine = native::wideFromUtf8(windowsCommandLine(program.string(), args));
    std::wstring environment = environmentWithout(withheld);
    // CREATE_SUSPENDED keeps the child from running, or starting anything, before it is in the
    // job. CREATE_UNICODE_ENVIRONMENT matches the wide block built above.
    const DWORD flags = CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW |
                        (inherited.list() ? EXTENDED_STARTUPINFO_PRESENT : 0);
    qdr::UniqueProcessInformation process;
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, environment.data(), nullptr,
                        &startup.StartupInfo, process.put())) {
        result.output = native::lastErrorReason();
        return result;
    }
    qdr::UniqueHandle job = killingJob();
    // If assignment fails, the job is dropped, and on timeout only the process itself is
    // terminated.
    if (job && !AssignProcessToJobObject(job.get(), process.get().hProcess)) job.reset();
    ResumeThread(process.get().hThread);
    // Closing our copy of the write end lets the read see end of output once the child and
    // anything it started have closed theirs.
    output.theirs.reset();
    result.started = true;

    const auto deadline = std::chrono::steady_clock::now() + limit;
    const bool closed = readUntilClosed(output.ours.get(), deadline, result.output);
    // The wait for exit uses what remains of the same deadline, so one limit bounds both reading
    // and exiting.
    if (!closed || WaitForSingleObject(process.get().hProcess, millisecondsUntil(deadline)) != WAIT_OBJECT_0) {
        result.timedOut = true;
        if (job)
            TerminateJobObject(job.get(), 1);
        else
            TerminateProcess(process.get().hProcess, 1);
        // Waits for the termination to take effect before the handles are closed.
        WaitForSingleObject(process.get().hProcess, INFINITE);
        return result;
    }
    DWORD exitCode = 0;
    // The exit code is set only when GetExitCodeProcess succeeds; otherwise it stays -1.
    if (GetExitCodeProcess(process.get().hProcess, &exitCode)) result.exitCode = static_cast<int>(exitCode);
    return result;
}

}  // namespace qdrpack

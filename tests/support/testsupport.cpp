/*
 * Runs child processes for the tests and inspects what they leave behind. runChild builds a merged
 * environment block, hands the child two inheritable pipes, reads them on two threads until the
 * child has ended, and polls the process every 50 ms for its end, the caller's watch callback and
 * the deadline; runInstaller and runAnsweringMessageBox both go through it. Other helpers find
 * windows and message boxes of a process by enumeration, run Unix tools through Wine's Z: drive to
 * plant links or change owners, and search a temporary folder for logs, deletion lists and
 * processes still running from it.
 */
#include "testsupport.h"

#include <aclapi.h>
#include <sddl.h>
#include <tlhelp32.h>

#include <atomic>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "messages_en.h"

#ifndef QDR_SETUP_EXE
#error "QDR_SETUP_EXE must name the built launcher"
#endif

namespace testing_support {

namespace {

// The calling process's environment with `changes` applied, as a block for CreateProcessW.
std::wstring environmentBlock(const std::map<std::wstring, std::optional<std::wstring>>& changes) {
    std::map<std::wstring, std::wstring> merged;
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
        const std::wstring text = entry;
        // The search starts at index 1 because Windows keeps hidden entries such as "=C:=C:\dir",
        // whose names begin with "=".
        const std::size_t equals = text.find(L'=', 1);
        if (equals != std::wstring::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    FreeEnvironmentStringsW(block);
    for (const auto& [name, value] : changes) {
        // Names are matched case-insensitively, as Windows treats them, so a change to "Path"
        // replaces "PATH"; a nullopt value only removes the variable.
        for (auto it = merged.begin(); it != merged.end();)
            it = CompareStringOrdinal(it->first.c_str(), -1, name.c_str(), -1, TRUE) == CSTR_EQUAL ? merged.erase(it)
                                                                                                   : std::next(it);
        if (value) merged[name] = *value;
    }
    std::wstring out;
    // Each entry ends in a null and the block in one more; the map keeps the entries sorted by
    // name, ordinally and case-sensitively.
    for (const auto& [name, value] : merged) out += name + L"=" + value + L'\0';
    out += L'\0';
    return out;
}

struct Pipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
};

// Reads a child's pipe until the child has ended and nothing is left. Waiting for end-of-file
// alone could last forever: Wine's desktop process may inherit the write end from the child.
void drainUntilEnded(HANDLE from, std::string& into, const std::atomic<bool>& ended) {
    char chunk[4096];
    for (;;) {
        // Read before looking: once the child has ended, an empty pipe stays empty.
        const bool childEnded = ended;
        DWORD available = 0;
        // A failed peek, such as on a broken pipe, ends the reading.
        if (!PeekNamedPipe(from, nullptr, 0, nullptr, &available, nullptr)) return;
        if (available == 0) {
            if (childEnded) return;
            Sleep(10);
            continue;
        }
        DWORD got = 0;
        // Reading no more than is available keeps ReadFile from blocking on a pipe that another
        // process still holds open.
        if (!ReadFile(from, chunk, available < sizeof chunk ? available : sizeof chunk, &got, nullptr)) return;
        into.append(chunk, got);
    }
}

Pipe inheritablePipe() {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
    Pipe pipe;
    if (!CreatePipe(&pipe.read, &pipe.write, &attributes, 0)) throw std::runtime_error("CreatePipe failed");
    // Only the write end reaches the child; the read end stays with this process alone.
    SetHandleInformation(pipe.read, HANDLE_FLAG_INHERIT, 0);
    return pipe;
}

// Stops at end of file, on a failed read, or when a read returns nothing.
void drain(HANDLE from, std::string& into) {
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(from, chunk, sizeof chunk, &got, nullptr) && got > 0) into.append(chunk, got);
}

BOOL CALLBACK collectStaticText(HWND child, LPARAM param) {
    wchar_t className[64] = {};
    GetClassNameW(child, className, 64);
    if (CompareStringOrdinal(className, -1, L"Static", -1, TRUE) == CSTR_EQUAL) {
        wchar_t text[8192] = {};
        GetWindowTextW(child, text, 8192);
        auto* found = reinterpret_cast<std::wstring*>(param);
        // The longest Static text is kept, so a shorter or empty Static found later cannot replace
        // the message.
        if (wcslen(text) > found->size()) *found = text;
    }
    return TRUE;
}

struct WindowSearch {
    DWORD processId;
    const wchar_t* className;
    bool visibleOnly;
    HWND window;
};

BOOL CALLBACK findWindowOf(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    // The class name must match exactly and case-sensitively; the first match ends the enumeration
    // by returning FALSE.
    if (owner == search->processId && (!search->visibleOnly || IsWindowVisible(window)) &&
        wcscmp(className, search->className) == 0) {
        search->window = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

bool plantDirectoryLink(const std::wstring& link, const std::wstring& target) {
    const std::string unixLink = unixPathOf(link), unixTarget = unixPathOf(target);
    // Success means the link became visible at its Windows path before runUnixTool's wait gave up.
    return !unixLink.empty() && !unixTarget.empty() &&
           runUnixTool(L"Z:\\bin\\ln", {"-s", unixTarget, unixLink}, [&] { return pathPresent(link); });
}

bool plantLink(const std::wstring& link, const std::wstring& target) {
    // A link that leads nowhere is invisible to Wine's file calls, so a marker made after it tells
    // that it is there.
    const std::wstring marker = link + L".planted";
    const std::string unixLink = unixPathOf(link), unixTarget = unixPathOf(target), unixMarker = unixPathOf(marker);
    // The marker is deleted at the end, and a failed deletion makes the whole call false.
    return !unixLink.empty() && !unixTarget.empty() && !unixMarker.empty() &&
           runUnixTool(L"Z:\\bin\\sh", {"-c", "ln -s $0 $1 && touch $2", unixTarget, unixLink, unixMarker},
                       [&] { return pathPresent(marker); }) &&
           DeleteFileW(marker.c_str());
}

std::string readRestOf(HANDLE file) {
    std::string bytes;
    drain(file, bytes);
    return bytes;
}

std::wstring launcherStubPath() { return QDR_SETUP_EXE; }

std::wstring ownExecutablePath() {
    wchar_t path[MAX_PATH + 1] = {};
    // A path longer than the buffer comes back truncated.
    GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
    return path;
}

std::wstring writeInstaller(const std::wstring& target, const payload::Contents& contents, const std::wstring& stub) {
    writeFile(target, payload::buildInstaller(readFile(stub), contents));
    return target;
}

payload::Contents minimalContents(std::vector<std::pair<int, std::string>> config) {
    payload::Contents contents;
    contents.config = std::move(config);
    // Only the config comes from the caller; the messages are the English defaults for "Test
    // Application".
    contents.messages = payload::defaultMessages("Test Application");
    return contents;
}

ChildResult runChild(const std::wstring& program, const ChildOptions& options) {
    Pipe out = inheritablePipe();
    Pipe err = inheritablePipe();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    // Standard input is the test process's own; the TRUE for handle inheritance below is what lets
    // the pipes' write ends reach the child.
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out.write;
    startup.hStdError = err.write;
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!options.arguments.empty()) commandLine += L" " + options.arguments;
    std::wstring environment = environmentBlock(options.environment);
    PROCESS_INFORMATION process{};
    // Wine now and then refuses a start while its desktop process comes up; a second try succeeds.
    BOOL started = FALSE;
    DWORD startError = 0;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (attempt > 0) Sleep(250);
        started = CreateProcessW(
            program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, environment.data(),
            options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str(), &startup, &process);
        if (!started) startError = GetLastError();
    }
    // Closing this process's write ends right after the start leaves the child's inherited copies
    // as the only ones.
    CloseHandle(out.write);
    CloseHandle(err.write);
    ChildResult result;
    if (!started) {
        CloseHandle(out.read);
        CloseHandle(err.read);
        // Both read ends are closed before throwing, so a failed start leaves no pipe handles
        // open.
        throw std::runtime_error("cannot start " + narrow(program) + " (error " + std::to_string(startError) + ")");
    }
    std::atomic<bool> ended{false};
    std::thread outReader(drainUntilEnded, out.read, std::ref(result.out), std::cref(ended));
    std::thread errReader(drainUntilEnded, err.read, std::ref(result.err), std::cref(ended));
    const ULONGLONG deadline = GetTickCount64() + options.timeoutMs;
    // The watch callback is called once per 50 ms slice until it first returns true, then never
    // again.
    bool watching = static_cast<bool>(options.watch);
    for (;;) {
        if (WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0) break;
        if (watching) watching = !options.watch(process.dwProcessId);
        if (GetTickCount64() > deadline) {
            result.timedOut = true;
            // After the time limit the child is ended with exit code 0xDEAD, and timedOut is set.
            TerminateProcess(process.hProcess, 0xDEAD);
            WaitForSingleObject(process.hProcess, 5000);
            break;
        }
    }
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Only from here may the reader threads stop at an empty pipe; joining before this line would
    // wait forever, since they loop until ended is true.
    ended = true;
    outReader.join();
    errReader.join();
    CloseHandle(out.read);
    CloseHandle(err.read);
    return result;
}

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Matches do not overlap: "aaaa" holds "aa" twice.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

bool containsText(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::map<std::string, std::string> readReport(const std::wstring& path) {
    std::map<std::string, std::string> report;
    std::istringstream lines(readFile(path));
    // Each line splits at its first '=', so "a=b=c" gives key "a" and value "b=c"; lines without
    // '=' are skipped, and a later duplicate key wins.
    for (std::string line; std::getline(lines, line);)
        if (const std::size_t equals = line.find('='); equals != std::string::npos)
            report[line.substr(0, equals)] = line.substr(equals + 1);
    return report;
}

std::map<std::wstring, std::optional<std::wstring>> logInDirEnvironment(const std::wstring& dir) {
    // TMP and TEMP both point at dir, so files the child makes in its temporary folder land there.
    return {{L"TMP", dir}, {L"TEMP", dir}, {L"QUILDER_LOG", L"yes"}};
}

InstallerResult runInstaller(const TempDir& dir, const InstallerRun& run) {
    InstallerResult installer;
    installer.image = writeInstaller(dir.file(run.imageName), run.contents, run.stub);
    ChildOptions options;
    options.arguments = run.arguments;
    options.environment = logInDirEnvironment(dir.path());
    // run.environment is applied last, so it overrides the log variables.
    for (const auto& [name, value] : run.environment) options.environment[name] = value;
    options.timeoutMs = run.timeoutMs;
    options.watch = run.watch;
    options.workingDirectory = run.workingDirectory;
    installer.result = runChild(installer.image, options);
    const std::vector<std::wstring> logs = findLogs(dir.path());
    // Only the first log file the search returns is read.
    if (!logs.empty()) installer.log = readLog(logs.front());
    return installer;
}

namespace {

bool runsProgramFrom(const std::wstring& dir) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    const std::wstring prefix = dir + L"\\";
    bool found = false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry)) {
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        // Processes that cannot be opened are skipped.
        if (!process) continue;
        wchar_t image[MAX_PATH * 4] = {};
        DWORD length = MAX_PATH * 4;
        // The length check needs at least one character after the folder's backslash, and the
        // comparison is case-insensitive over the prefix only, so programs in subfolders count
        // too.
        found = QueryFullProcessImageNameW(process, 0, image, &length) && length > prefix.size() &&
                CompareStringOrdinal(image, static_cast<int>(prefix.size()), prefix.c_str(),
                                     static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return found;
}

bool deletionListsIn(const std::wstring& tempDir) {
    // Deletion lists count either directly in the temporary folder or inside a work folder
    // matching vtl*.tmp_dir*.
    if (!pathsMatching(tempDir, L"qdrdel*").empty()) return true;
    for (const std::wstring& workDir : pathsMatching(tempDir, L"vtl*.tmp_dir*"))
        if (!pathsMatching(workDir, L"qdrdel*").empty()) return true;
    return false;
}

}  // namespace

bool waitForDeletionModes(const std::wstring& tempDir, DWORD limitMs) {
    // True once no deletion list is left and no process runs from the folder; false if limitMs
    // passes first.
    return waitUntil([&] { return !deletionListsIn(tempDir) && !runsProgramFrom(tempDir); }, limitMs);
}

bool giveToAnotherAccount(const std::wstring& path) {
    const std::string unixPath = unixPathOf(path);
    const auto owner = [&] {
        PSID sid = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &sid, nullptr, nullptr,
                                  nullptr, &descriptor) != ERROR_SUCCESS)
            return std::wstring();
        wchar_t* text = nullptr;
        std::wstring result = ConvertSidToStringSidW(sid, &text) ? text : L"";
        LocalFree(text);
        LocalFree(descriptor);
        return result;
    };
    // An owner that cannot be read makes the call fail before chown runs.
    const std::wstring before = owner();
    // Wine's handle to a Unix process cannot be waited for, so the owner is polled; a failed chown
    // leaves it as it was, and the limit ends the wait.
    return !unixPath.empty() && !before.empty() &&
           runUnixTool(
               L"Z:\\bin\\chown", {"nobody", unixPath}, [&] { return owner() != before; }, 15000);
}

std::vector<std::wstring> pathsMatching(const std::wstring& dir, const std::wstring& pattern) {
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((dir + L"\\" + pattern).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return found;
    // Full paths are returned; a pattern such as "*" also yields the "." and ".." entries.
    do found.push_back(dir + L"\\" + entry.cFileName);
    while (FindNextFileW(search, &entry));
    FindClose(search);
    return found;
}

std::vector<std::wstring> findLogs(const std::wstring& dir) { return pathsMatching(dir, L"qdr_nlog_*.log"); }

std::string readLog(const std::wstring& path) {
    std::string text = readFile(path);
    // A UTF-8 byte order mark at the start is dropped.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    return text;
}

HWND findProcessWindow(DWORD processId, const wchar_t* className, bool visibleOnly) {
    WindowSearch search{processId, className, visibleOnly, nullptr};
    EnumWindows(findWindowOf, reinterpret_cast<LPARAM>(&search));
    return search.window;
}

std::optional<MessageBoxInfo> findMessageBox(DWORD processId) {
    // "#32770" is the dialog class that message boxes use; only a visible one counts.
    HWND window = findProcessWindow(processId, L"#32770", true);
    if (!window) return std::nullopt;
    return readMessageBox(window);
}

std::optional<MessageBoxInfo> findUnansweredMessageBox(DWORD processId, const std::vector<MessageBoxInfo>& answered) {
    auto box = findMessageBox(processId);
    // A box with no text yet is treated as absent, and a box whose handle is already in answered
    // is skipped.
    if (!box || box->text.empty()) return std::nullopt;
    for (const MessageBoxInfo& earlier : answered)
        if (earlier.window == box->window) return std::nullopt;
    return box;
}

MessageBoxInfo readMessageBox(HWND window) {
    MessageBoxInfo box;
    box.window = window;
    wchar_t caption[1024] = {};
    GetWindowTextW(window, caption, 1024);
    box.caption = caption;
    EnumChildWindows(window, collectStaticText, reinterpret_cast<LPARAM>(&box.text));
    return box;
}

void answerMessageBox(const MessageBoxInfo& box, int commandId) {
    // Posted, not sent, so this returns before the box has closed.
    PostMessageW(box.window, WM_COMMAND, MAKEWPARAM(commandId, BN_CLICKED), 0);
}

ChildResult runAnsweringMessageBox(const std::wstring& program, ChildOptions options, int commandId,
                                   std::optional<MessageBoxInfo>& seen) {
    seen.reset();
    // The callback answers only the first box with text and returns true, which stops runChild's
    // watching, so one box is answered per run; any watch already in options is replaced.
    options.watch = [&seen, commandId](DWORD processId) {
        auto box = findMessageBox(processId);
        if (!box || box->text.empty()) return false;
        seen = box;
        answerMessageBox(*box, commandId);
        return true;
    };
    return runChild(program, options);
}

}  // namespace testing_support

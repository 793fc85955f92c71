/*
 * Deletes the files and directories named in a UTF-16 list once the launcher that wrote the list
 * has ended, then decides about a system restart. The list holds a semaphore name, a mode line,
 * two messages each closed by an EOSMARKER line, the files, a blank line and the directories;
 * writeDeletionList writes it with the mode "delete" and empty messages. runDeferredDeletion
 * rereads the list on each of up to kPasses passes, and deletionPass keeps what it learns in a
 * DeletionState shared by all passes. Items still present on the last pass may be scheduled for
 * deletion at restart, which can lead to a question, a restart or a reboot marker.
 */
#include "deferreddeletion.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include <tlhelp32.h>

#include "log.h"
#include "paths.h"
#include "support.h"
#include "winapi_twins.h"
#include "workdirsecurity.h"

namespace {

// Passes are kDeletionPassDelayMs apart; only the last one schedules leftovers for the restart.
constexpr int kPasses = 60;
constexpr std::size_t kLineCapacity = 8191;
constexpr std::size_t kMessageCapacity = 8191;
constexpr const wchar_t* kRebootKey = L"SOFTWARE\\brenvask\\quilder\\";

// Reads the list's UTF-16LE lines. A line longer than the capacity keeps only its start and is marked
// overlong, so that no item is made of a cut path; a last odd byte is not a unit and ends the file.
class ListReader {
   public:
    explicit ListReader(FILE* file) : file_(file) {}

    bool next(std::wstring& line) {
        line.clear();
        overlong_ = false;
        bool any = false;
        wchar_t unit = 0;
        while (fread(&unit, sizeof unit, 1, file_) == 1) {
            any = true;
            if (unit == L'\n') break;
            // One unit more than the capacity, for a CR that ends a line of full length.
            if (line.size() <= kLineCapacity)
                line.push_back(unit);
            else
                overlong_ = true;
        }
        while (!line.empty() && (line.back() == L'\r' || line.back() == L'\n')) line.pop_back();
        // Example: 8191 characters then CR keep 8192 units, the CR is stripped and the line is
        // whole; 8192 characters then CR set the overlong mark in the loop and the line is cut
        // back to 8191.
        if (line.size() > kLineCapacity) {
            overlong_ = true;
            line.resize(kLineCapacity);
        }
        // True when any unit was read, so a last line without a newline is still returned and a
        // bare newline reads as an empty line.
        return any;
    }
    bool overlong() const { return overlong_; }

   private:
    FILE* file_;
    bool overlong_ = false;
};

// Carries what one pass learns into the next: the mode, the messages (stored on the first pass
// only) and the wait deadline. The deadline is fixed when the state is made, so the wait limit
// covers all passes together.
struct DeletionState {
    bool restartAllowed = false;
    bool forcedRestart = false;
    bool scheduledForReboot = false;
    // Until when the launcher that wrote the list may take to end, and whether it did not.
    ULONGLONG waitDeadline = GetTickCount64() + kDeletionWaitLimitMs;
    bool launcherStillRuns = false;
    std::wstring question;
    std::wstring warning;
};

// A path holding both substrings anywhere, case-sensitively, is scheduled at the restart even in a
// mode that allows no restart.
bool isWorkDirPath(const std::wstring& path) {
    return path.find(L"vtl") != std::wstring::npos && path.find(L".tmp_dir") != std::wstring::npos;
}

// Any failure of the search counts as gone, so such an item is not retried.
bool stillPresent(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
}

bool scheduleAtRestart(const std::wstring& path) {
    // A null target with MOVEFILE_DELAY_UNTIL_REBOOT asks Windows to delete the path at the next
    // restart.
    const bool scheduled = MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
    logMessage(scheduled ? L"scheduled for deletion at restart: %s" : L"could not schedule %s (error %d)", path.c_str(),
               static_cast<int>(GetLastError()));
    return scheduled;
}

ULONGLONG creationTime(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    // Zero on failure, which makes that process compare as older in waitForLauncherProcess.
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

DWORD parentProcessId() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    DWORD parent = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId()) {
            parent = entry.th32ParentProcessID;
            break;
        }
    }
    CloseHandle(snapshot);
    return parent;
}

// The launcher that named its semaphore holds its work directory (as its current directory, through
// the JVM's libraries) until its process has ended, and the semaphore can be gone before that.
// Wait for the process itself: the parent, when it runs this same program and is older than this
// process (so that a process id used anew is not taken for it).
bool waitForLauncherProcess(ULONGLONG deadline) {
    const DWORD parentId = parentProcessId();
    HANDLE parent = parentId ? OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parentId) : nullptr;
    // No parent, or one that cannot be opened, counts as ended.
    if (!parent) return true;
    bool ended = true;
    if (runsThisProgram(parent) && creationTime(parent) <= creationTime(GetCurrentProcess())) {
        logMessage(L"waiting for the launcher process %d to end", static_cast<int>(parentId));
        const ULONGLONG now = GetTickCount64();
        // Waits only for the time left before the shared deadline; once it has passed, a wait of
        // zero just checks whether the process has ended.
        ended = WaitForSingleObject(parent, static_cast<DWORD>(deadline > now ? deadline - now : 0)) == WAIT_OBJECT_0;
    }
    CloseHandle(parent);
    return ended;
}

// Message lines up to one that begins with "EOSMARKER"; kept only when `message` is given.
void readMessage(ListReader& reader, std::wstring* message) {
    std::wstring line;
    while (reader.next(line)) {
        if (line.compare(0, 9, L"EOSMARKER") == 0) return;
        // Each line and its newline are cut to the room left: with 8190 units stored, "ab" adds
        // only "a". Later passes read past the messages without storing them, so they are not
        // doubled.
        if (message && message->size() < kMessageCapacity)
            *message += (line + L"\n").substr(0, kMessageCapacity - message->size());
    }
}

// One pass over the list; true when nothing resisted.
bool deletionPass(FILE* file, int pass, DeletionState& state) {
    const bool firstPass = pass == 1, lastPass = pass == kPasses;
    ListReader reader(file);
    bool complete = true;
    int section = 0;
    std::wstring line;
    while (reader.next(line)) {
        // Each blank line advances the section: 2 holds files, and the blank after them starts
        // section 3, the directories.
        if (line.empty()) {
            ++section;
            continue;
        }
        if (section == 0) {
            // An overlong semaphore line skips both waits. The semaphore is checked on every pass,
            // the launcher process only on the first; if either has not ended by the deadline, the
            // pass stops at once.
            if (!reader.overlong() && (!waitForSemaphore(line, state.waitDeadline) ||
                                       (firstPass && !waitForLauncherProcess(state.waitDeadline)))) {
                state.launcherStillRuns = true;
                return false;
            }
            section = 1;
        } else if (section == 1) {
            // Any other mode, such as "delete", allows no restart.
            state.forcedRestart = line == L"force_reboot";
            state.restartAllowed = state.forcedRestart || line == L"reboot_deletion";
            readMessage(reader, firstPass ? &state.question : nullptr);
            readMessage(reader, firstPass ? &state.warning : nullptr);
            section = 2;
        } else if (reader.overlong()) {
            logMessage(L"skipped a line of more than %d characters", static_cast<int>(kLineCapacity));
        } else {
            const bool isFile = section == 2;
            // Deleted or already gone counts as success; anything else leaves the pass incomplete.
            if ((isFile ? DeleteFileW(line.c_str()) : RemoveDirectoryW(line.c_str())) || !stillPresent(line)) continue;
            complete = false;
            // Other items are scheduled only when the mode allows a restart, and only a scheduled
            // file sets scheduledForReboot, so leftover directories alone never lead to the
            // question or the marker.
            if (!lastPass) continue;
            // The launcher's own work directory goes at the restart in any mode, and alone never
            // leads to the question.
            if (isWorkDirPath(line))
                scheduleAtRestart(line);
            else if (state.restartAllowed && scheduleAtRestart(line) && isFile)
                state.scheduledForReboot = true;
        }
    }
    return complete;
}

std::wstring launcherDirectory() {
    wchar_t module[kPathCapacity] = {};
    GetModuleFileNameW(nullptr, module, kPathCapacity);
    wchar_t full[kPathCapacity] = {};
    wchar_t* filePart = nullptr;
    // filePart points at the file name, so cutting there leaves the directory with its trailing
    // backslash, which is then dropped except at a root: C:\app\x.exe gives C:\app, while C:\x.exe
    // gives C:\.
    if (!GetFullPathNameW(module, kPathCapacity, full, &filePart) || !filePart) return {};
    *filePart = L'\0';
    std::wstring directory = full;
    if (directory.size() > 3 && directory.back() == L'\\') directory.pop_back();
    return directory;
}

void showRestartWarning(const DeletionState& state) {
    // Only a warning longer than five characters is shown, so the empty messages writeDeletionList
    // writes show nothing.
    if (state.warning.size() > 5) MessageBoxW(nullptr, state.warning.c_str(), L"quilder", MB_ICONWARNING | MB_OK);
}

void restartOrWarn(const DeletionState& state) {
    if (!rebootSystem()) showRestartWarning(state);
}

void writeRebootCheckFile(HKEY hive, const std::wstring& marker) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(hive, kRebootKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    // The size counts the terminating null, as REG_SZ data requires.
    RegSetValueExW(key, L"RebootCheckFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(marker.c_str()),
                   static_cast<DWORD>((marker.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

}  // namespace

int runDeferredDeletion(const std::wstring& listPath) {
    logMessage(L"deferred deletion of %s", listPath.c_str());
    const std::wstring directory = launcherDirectory();
    // A directory that is a process's current directory cannot be removed, so this process moves
    // its own current directory to the launcher's directory first.
    if (!directory.empty()) SetCurrentDirectoryW(directory.c_str());
    DeletionState state;
    for (int pass = 1; pass <= kPasses; ++pass) {
        FILE* file = _wfopen(listPath.c_str(), L"rb");
        if (!file) {
            logMessage(L"cannot open the deletion list");
            break;
        }
        const bool complete = deletionPass(file, pass, state);
        fclose(file);
        if (state.launcherStillRuns) {
            // Not ours to judge: whatever holds the name may still use every item.
            logMessage(L"the launcher has not ended within the limit; nothing is deleted");
            return 0;
        }
        logMessage(L"pass %d %s", pass, complete ? L"complete" : L"incomplete");
        if (complete || pass == kPasses) break;
        Sleep(kDeletionPassDelayMs);
    }
    // The list is deleted after the passes, even when it could not be opened; only a launcher that
    // has not ended leaves it in place.
    DeleteFileW(listPath.c_str());
    // force_reboot restarts whether or not anything was left; if the restart fails, the warning is
    // shown instead.
    if (state.forcedRestart) {
        restartOrWarn(state);
        return 0;
    }
    if (!state.scheduledForReboot) return 0;
    // With no question longer than five characters, or on No, nothing restarts now and a marker is
    // scheduled instead.
    if (state.question.size() > 5 &&
        MessageBoxW(nullptr, state.question.c_str(), L"quilder", MB_ICONQUESTION | MB_YESNO) == IDYES) {
        restartOrWarn(state);
        return 0;
    }
    scheduleRebootMarker();
    return 0;
}

bool waitForSemaphore(const std::wstring& name, ULONGLONG deadline) {
    for (;;) {
        HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 1, name.c_str());
        // Read before anything else can overwrite the last error: ERROR_ALREADY_EXISTS means
        // another handle to the name is still open. Any other outcome, including a failed
        // creation, counts as released.
        const DWORD error = GetLastError();
        if (semaphore) CloseHandle(semaphore);
        if (error != ERROR_ALREADY_EXISTS) return true;
        if (GetTickCount64() >= deadline) return false;
        Sleep(200);
    }
}

void scheduleRebootMarker() {
    wchar_t tempPath[8192] = {};
    std::wstring directory;
    // Falls back to HOMEDRIVE plus HOMEPATH when there is no temporary path; otherwise the
    // temporary directory is created in case it is missing.
    if (GetTempPathW(8192, tempPath) == 0 || tempPath[0] == L'\0') {
        const wchar_t* drive = _wgetenv(L"HOMEDRIVE");
        const wchar_t* path = _wgetenv(L"HOMEPATH");
        directory = std::wstring(drive ? drive : L"") + (path ? path : L"");
    } else {
        directory = tempPath;
        CreateDirectoryW(directory.c_str(), nullptr);
    }
    wchar_t marker[kPathCapacity] = {};
    // With 0 as its number, GetTempFileNameW creates a new empty file with a unique name and the
    // "ide" prefix. If that fails, a name is only formed from the directory, "vtl" and a random
    // number, not created.
    if (!GetTempFileNameW(directory.c_str(), L"ide", 0, marker)) {
        _snwprintf(marker, kPathCapacity - 1, L"%svtl%d", directory.c_str(), unpredictableNumber());
    }
    // The registry values are written only after the marker is scheduled for deletion at restart,
    // in the machine hive and then the user hive; a hive whose key cannot be created is skipped.
    if (!scheduleAtRestart(marker)) return;
    writeRebootCheckFile(HKEY_LOCAL_MACHINE, marker);
    writeRebootCheckFile(HKEY_CURRENT_USER, marker);
}

bool rebootSystem() {
    if (!setTokenPrivilege(L"SeShutdownPrivilege", true)) return false;
    const bool started = requestSystemRestart();
    logMessage(started ? L"restart started" : L"restart failed (error %d)", static_cast<int>(GetLastError()));
    return started;
}

bool writeDeletionList(const std::wstring& path, const std::wstring& semaphore, const std::vector<std::wstring>& files,
                       const std::vector<std::wstring>& directories) {
    std::wstring text;
    const auto line = [&](const std::wstring& item) { text += item + L"\r\n"; };
    line(semaphore);
    line(L"delete");
    line(L"EOSMARKER");
    line(L"EOSMARKER");
    for (const std::wstring& file : files) line(file);
    // This blank line ends the files; an empty file item would write one too and turn the files
    // after it into directories.
    line(L"");
    for (const std::wstring& directory : directories) line(directory);
    // CREATE_NEW refuses an existing file, so a list is never overwritten; a share mode of 0 keeps
    // it from being opened elsewhere while it is written.
    HANDLE list = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (list == INVALID_HANDLE_VALUE) return false;
    const DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    DWORD written = 0;
    const bool complete = WriteFile(list, text.data(), size, &written, nullptr) && written == size;
    CloseHandle(list);
    // After a short write the file is removed, so the reader never sees a partial list.
    if (!complete) DeleteFileW(path.c_str());
    return complete;
}

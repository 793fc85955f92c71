#include "workdir/deferred_deletion.h"

#include <aclapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string_view>

#include "base/log.h"
#include "base/paths.h"
#include "base/temp_dir.h"
#include "base/winapi_twins.h"
#include "holders.h"
#include "ids.h"
#include "win_support.h"
#include "workdir/deletion_targets.h"
#include "workdir/work_dir_security.h"

namespace qdr {

namespace {

constexpr int kPasses = 60;
constexpr std::size_t kLineCapacity = 8191;
constexpr std::size_t kMessageCapacity = 8191;
// Far above the list of a whole runtime; a larger file is no list of ours.
constexpr LONGLONG kListSizeLimit = 64LL << 20;

// The list's UTF-16LE lines, from memory. A line longer than the capacity keeps only its start and is
// marked overlong, so that no item is made of a cut path; a last odd byte is not a unit and ends it.
class ListReader {
   public:
    explicit ListReader(const std::string& bytes)
        : units_(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t)) {}

    bool next(std::wstring& line) {
        if (position_ >= units_.size()) return false;
        std::size_t end = units_.find(L'\n', position_);
        if (end == std::wstring_view::npos) end = units_.size();
        std::wstring_view kept = units_.substr(position_, end - position_);
        position_ = end + 1;
        // One unit more than the capacity, for a CR that ends a line of full length.
        overlong_ = kept.size() > kLineCapacity + 1;
        kept = kept.substr(0, kLineCapacity + 1);
        while (!kept.empty() && kept.back() == L'\r') kept.remove_suffix(1);
        if (kept.size() > kLineCapacity) {
            overlong_ = true;
            kept = kept.substr(0, kLineCapacity);
        }
        line.assign(kept);
        return true;
    }
    bool overlong() const { return overlong_; }

   private:
    std::wstring_view units_;
    std::size_t position_ = 0;
    bool overlong_ = false;
};

// What a list asks for, read once.
struct ListedWork {
    std::wstring semaphore;  // empty: nothing to wait for
    std::wstring mode;
    std::wstring question;
    std::wstring warning;
    std::vector<std::wstring> files;
    std::vector<std::wstring> directories;
};

struct DeletionState {
    bool restartAllowed = false;
    bool forcedRestart = false;
    bool scheduledForReboot = false;
    std::wstring question;
    std::wstring warning;
};

bool isWorkDirPath(const std::wstring& path) {
    return path.find(L"vtl") != std::wstring::npos && path.find(L".tmp_dir") != std::wstring::npos;
}

bool scheduleAtRestart(const std::wstring& path) {
    const bool scheduled = MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
    logMessage(scheduled ? L"scheduled for deletion at restart: %s" : L"could not schedule %s (error %d)", path.c_str(),
               static_cast<int>(GetLastError()));
    return scheduled;
}

ULONGLONG creationTime(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

DWORD parentProcessId() {
    const qdr::UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
        if (entry.th32ProcessID == GetCurrentProcessId()) return entry.th32ParentProcessID;
    return 0;
}

// The launcher that named its semaphore holds its work directory (as its current directory, through
// the JVM's libraries) until its process has ended, and the semaphore can be gone before that.
// Wait for the process itself: the parent, when it runs this same program and is older than this
// process (so that a process id used anew is not taken for it).
bool waitForLauncherProcess(ULONGLONG deadline) {
    const DWORD parentId = parentProcessId();
    const qdr::UniqueHandle parent(
        parentId ? OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parentId) : nullptr);
    if (!parent || !runsThisProgram(parent.get()) || creationTime(parent.get()) > creationTime(GetCurrentProcess()))
        return true;
    logMessage(L"waiting for the launcher process %d to end", static_cast<int>(parentId));
    const ULONGLONG now = GetTickCount64();
    return WaitForSingleObject(parent.get(), static_cast<DWORD>(deadline > now ? deadline - now : 0)) ==
           WAIT_OBJECT_0;
}

// Message lines up to one that begins with "EOSMARKER".
std::wstring readMessage(ListReader& reader) {
    std::wstring message, line;
    while (reader.next(line)) {
        if (line.compare(0, 9, L"EOSMARKER") == 0) break;
        if (message.size() < kMessageCapacity) message += (line + L"\n").substr(0, kMessageCapacity - message.size());
    }
    return message;
}

// An item line, unless it is overlong or of a form the mode refuses (each with a log line).
void addItem(const ListReader& reader, const std::wstring& line, std::vector<std::wstring>& items) {
    if (reader.overlong()) {
        logMessage(L"skipped a line of more than %d characters", static_cast<int>(kLineCapacity));
    } else if (const wchar_t* refusal = refusedPathForm(line)) {
        logMessage(L"not deleted, %s: %s", refusal, line.c_str());
    } else {
        items.push_back(line);
    }
}

// The sections of a list: the semaphore, the mode with its two messages, the files, then after an
// empty line the directories. An empty line also ends the semaphore or the mode early.
ListedWork parseList(const std::string& bytes) {
    ListedWork work;
    ListReader reader(bytes);
    int section = 0;
    std::wstring line;
    while (reader.next(line)) {
        if (line.empty()) {
            ++section;
            continue;
        }
        if (section == 0) {
            // A cut name would be waited for in vain.
            if (!reader.overlong()) work.semaphore = line;
            section = 1;
        } else if (section == 1) {
            work.mode = line;
            work.question = readMessage(reader);
            work.warning = readMessage(reader);
            section = 2;
        } else {
            addItem(reader, line, section == 2 ? work.files : work.directories);
        }
    }
    return work;
}

// The list, held open without write or delete sharing from its reading to its deletion, so that
// nobody changes or replaces what the mode acts on.
class HeldList {
   public:
    explicit HeldList(const std::wstring& path)
        : handle_(CreateFileW(path.c_str(), GENERIC_READ | DELETE | READ_CONTROL, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr)) {}

    bool open() const { return static_cast<bool>(handle_); }
    // Whether one of the accounts a work directory admits owns the list: another account may have
    // written it to have this process delete what it names.
    bool trustedOwner() const {
        PSID owner = nullptr;
        qdr::UniqueLocal<void> descriptor;
        return GetSecurityInfo(handle_.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                               nullptr, descriptor.put()) == ERROR_SUCCESS &&
               isTrustedOwner(owner);
    }
    // The whole file; false when it is too large or cannot be read whole.
    bool read(std::string& bytes) const {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(handle_.get(), &size) || size.QuadPart > kListSizeLimit) return false;
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
        DWORD got = 0;
        return bytes.empty() || (ReadFile(handle_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) &&
                                 got == bytes.size());
    }
    // Deletes the list through this handle: the name may lead to another file by now.
    void remove() {
        FILE_DISPOSITION_INFO disposition{TRUE};
        if (!SetFileInformationByHandle(handle_.get(), FileDispositionInfo, &disposition, sizeof disposition))
            logMessage(L"could not delete the deletion list (error %d)", static_cast<int>(GetLastError()));
        handle_.reset();
    }

   private:
    qdr::UniqueFile handle_;
};

// Whether the launcher that wrote the list has ended within the limit.
bool launcherEnded(const ListedWork& work) {
    const ULONGLONG deadline = GetTickCount64() + kDeletionWaitLimitMs;
    return work.semaphore.empty() || (waitForSemaphore(work.semaphore, deadline) && waitForLauncherProcess(deadline));
}

// One pass over the items of one kind, dropping what is gone or refused; true when nothing resisted.
bool deleteItems(std::vector<std::wstring>& items, bool directories, bool lastPass, DeletionState& state,
                 LongNames& names) {
    bool complete = true;
    std::vector<std::wstring> resisting;
    for (const std::wstring& item : items) {
        if (deleteListedItem(item, directories, names) != DeletionOutcome::Resists) continue;
        complete = false;
        resisting.push_back(item);
        if (!lastPass) continue;
        // The launcher's own work directory goes at the restart in any mode, and alone never
        // leads to the question.
        if (isWorkDirPath(item))
            scheduleAtRestart(item);
        else if (state.restartAllowed && scheduleAtRestart(item) && !directories)
            state.scheduledForReboot = true;
    }
    items.swap(resisting);
    return complete;
}

std::wstring launcherDirectory() {
    wchar_t module[kPathCapacity] = {};
    GetModuleFileNameW(nullptr, module, kPathCapacity);
    wchar_t full[kPathCapacity] = {};
    wchar_t* filePart = nullptr;
    if (!GetFullPathNameW(module, kPathCapacity, full, &filePart) || !filePart) return {};
    *filePart = L'\0';
    std::wstring directory = full;
    if (directory.size() > 3 && directory.back() == L'\\') directory.pop_back();
    return directory;
}

void showRestartWarning(const DeletionState& state) {
    if (state.warning.size() > 5) MessageBoxW(nullptr, state.warning.c_str(), L"quilder", MB_ICONWARNING | MB_OK);
}

void restartOrWarn(const DeletionState& state) {
    if (!rebootSystem()) showRestartWarning(state);
}

void writeRebootCheckFile(HKEY hive, const std::wstring& marker) {
    qdr::UniqueKey key;
    if (RegCreateKeyExW(hive, ids::kRebootCheckKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr) !=
        ERROR_SUCCESS)
        return;
    RegSetValueExW(key.get(), L"RebootCheckFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(marker.c_str()),
                   static_cast<DWORD>((marker.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

int runDeferredDeletion(const std::wstring& listPath) {
    logMessage(L"deferred deletion of %s", listPath.c_str());
    const std::wstring directory = launcherDirectory();
    if (!directory.empty()) SetCurrentDirectoryW(directory.c_str());
    HeldList list(listPath);
    if (!list.open()) {
        logMessage(L"cannot open the deletion list");
        return 0;
    }
    if (!list.trustedOwner()) {
        logMessage(L"the deletion list belongs to another account; nothing is deleted");
        return 0;
    }
    std::string bytes;
    if (!list.read(bytes)) {
        logMessage(L"the deletion list cannot be read whole; nothing is deleted");
        return 0;
    }
    ListedWork work = parseList(bytes);
    logMessage(L"read the deletion list: %d files, %d directories", static_cast<int>(work.files.size()),
               static_cast<int>(work.directories.size()));
    if (!launcherEnded(work)) {
        // Not ours to judge: whatever holds the name may still use every item.
        logMessage(L"the launcher has not ended within the limit; nothing is deleted");
        return 0;
    }
    DeletionState state;
    state.forcedRestart = work.mode == L"force_reboot";
    state.restartAllowed = state.forcedRestart || work.mode == L"reboot_deletion";
    state.question = work.question;
    state.warning = work.warning;
    LongNames names;
    for (int pass = 1; pass <= kPasses; ++pass) {
        const bool lastPass = pass == kPasses;
        bool complete = deleteItems(work.files, false, lastPass, state, names);
        // The list may lie in one of the directories.
        if (list.open()) list.remove();
        complete = deleteItems(work.directories, true, lastPass, state, names) && complete;
        logMessage(L"pass %d %s", pass, complete ? L"complete" : L"incomplete");
        if (complete) break;
        if (!lastPass) Sleep(kDeletionPassDelayMs);
    }
    if (state.forcedRestart) {
        restartOrWarn(state);
        return 0;
    }
    if (!state.scheduledForReboot) return 0;
    if (state.question.size() > 5 &&
        MessageBoxW(nullptr, state.question.c_str(), L"quilder", MB_ICONQUESTION | MB_YESNO) == IDYES) {
        restartOrWarn(state);
        return 0;
    }
    scheduleRebootMarker();
    return 0;
}

bool waitForSemaphore(const std::wstring& name, ULONGLONG deadline) {
    const auto held = [&] {
        const qdr::UniqueHandle semaphore(CreateSemaphoreW(nullptr, 1, 1, name.c_str()));
        return GetLastError() == ERROR_ALREADY_EXISTS;
    };
    for (;;) {
        if (!held()) return true;
        if (GetTickCount64() >= deadline) return false;
        Sleep(200);
    }
}

void scheduleRebootMarker() {
    wchar_t tempPath[8192] = {};
    std::wstring directory;
    if (GetTempPathW(8192, tempPath) == 0 || tempPath[0] == L'\0') {
        const wchar_t* drive = _wgetenv(L"HOMEDRIVE");
        const wchar_t* path = _wgetenv(L"HOMEPATH");
        directory = std::wstring(drive ? drive : L"") + (path ? path : L"");
    } else {
        directory = tempPath;
        CreateDirectoryW(directory.c_str(), nullptr);
    }
    wchar_t marker[kPathCapacity] = {};
    if (!GetTempFileNameW(directory.c_str(), L"ide", 0, marker)) {
        _snwprintf(marker, kPathCapacity - 1, L"%svtl%d", directory.c_str(), unpredictableNumber());
    }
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
    line(L"");
    for (const std::wstring& directory : directories) line(directory);
    // The work directory's access rules, not those of the temporary directory it is written to:
    // another account that could change the list could have any file deleted.
    const WorkDirSecurity security;
    if (!security.descriptor()) return false;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security.descriptor(), FALSE};
    qdr::UniqueFile list(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!list) return false;
    const DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    DWORD written = 0;
    const bool complete = WriteFile(list.get(), text.data(), size, &written, nullptr) && written == size;
    list.reset();
    if (!complete) DeleteFileW(path.c_str());
    return complete;
}

}  // namespace qdr

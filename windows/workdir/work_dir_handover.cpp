#include "workdir/work_dir_handover.h"

#include <windows.h>

#include "base/log.h"
#include "base/quoting.h"
#include "base/run_mode.h"
#include "base/temp_dir.h"
#include "base/winapi_twins.h"
#include "holders.h"
#include "textconv.h"
#include "workdir/deferred_deletion.h"
#include "workdir/work_dir_security.h"
#include "workdir/work_dirs.h"

namespace qdr {

namespace {

constexpr int kListNameAttempts = 10;

bool isLink(DWORD attributes) { return attributes & FILE_ATTRIBUTE_REPARSE_POINT; }

void collect(const std::wstring& directory, TreeItems& items) {
    WIN32_FIND_DATAW entry;
    const qdr::UniqueFind search(FindFirstFileW((directory + L"\\*").c_str(), &entry));
    if (search) {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = directory + L"\\" + name;
            const bool isDirectory = entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
            if (isDirectory && !isLink(entry.dwFileAttributes))
                collect(path, items);
            else
                (isDirectory ? items.directories : items.files).push_back(path);
        } while (FindNextFileW(search.get(), &entry));
    }
    items.directories.push_back(directory);
}

std::wstring moduleFileName() {
    wchar_t module[kPathCapacity] = {};
    const DWORD length = GetModuleFileNameW(nullptr, module, kPathCapacity);
    return length > 0 && length < kPathCapacity ? module : L"";
}

// A list of a new name beside the work directory, in the temporary directory.
std::wstring writeList(const std::wstring& directory, const TreeItems& items) {
    for (int attempt = 0; attempt < kListNameAttempts; ++attempt) {
        const std::wstring path = directory + L"\\qdrdel" + std::to_wstring(unpredictableNumber()) + L".lst";
        if (writeDeletionList(path, widenBytes(semaphoreName), items.files, items.directories)) return path;
    }
    return {};
}

// The deletion mode runs in the launcher's directory, so that it holds nothing of the work
// directory as its current directory, and without a console, which would be a process of its own
// started in that current directory.
bool startDeletionMode(const std::wstring& list) {
    const std::wstring launcher = moduleFileName();
    const std::wstring directory = launcher.substr(0, launcher.find_last_of(L'\\') + 1);
    std::wstring command = quotedCommandLine(launcher, L" __qdr_windel \"" + list + L"\"");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    qdr::UniqueProcessInformation process;
    return !launcher.empty() && CreateProcessW(launcher.c_str(), command.data(), nullptr, nullptr, FALSE,
                                               DETACHED_PROCESS, nullptr, directory.c_str(), &startup, process.put());
}

}  // namespace

TreeItems listTree(const std::wstring& root) {
    TreeItems items;
    const DWORD attributes = GetFileAttributesW(root.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return items;
    if (isLink(attributes) || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        ((attributes & FILE_ATTRIBUTE_DIRECTORY) ? items.directories : items.files).push_back(root);
    else
        collect(root, items);
    return items;
}

void removeWorkDirOrHandOver() {
    if (workDir.empty()) return;
    const std::wstring directory = fromFileApiString(workDir);
    const std::wstring nameFile = fromFileApiString(workDirNameFilePath());
    removeWorkDir();
    // Before the JVM nothing of this process holds the files; once the application's main has
    // ended, the Java side has handed them to the deletion mode itself.
    if (!jvmCreated || applicationMainEnded) return;
    TreeItems left = listTree(directory);
    if (!nameFile.empty() && GetFileAttributesW(nameFile.c_str()) != INVALID_FILE_ATTRIBUTES)
        left.files.push_back(nameFile);
    if (left.files.empty() && left.directories.empty()) return;
    const std::wstring list = writeList(directory.substr(0, directory.find_last_of(L'\\')), left);
    if (list.empty() || !startDeletionMode(list)) {
        logError(L"could not hand the rest of the work directory to the deletion mode (%d)",
                 static_cast<int>(GetLastError()));
        if (!list.empty()) DeleteFileW(list.c_str());
        return;
    }
    logMessage(L"the deletion mode removes the rest of the work directory (%s)", list.c_str());
}

}  // namespace qdr

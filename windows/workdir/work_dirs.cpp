#include "workdir/work_dirs.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <type_traits>

#include "base/fatal.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/temp_dir.h"
#include "base/winapi_twins.h"
#include "holders.h"
#include "ids.h"
#include "textconv.h"
#include "workdir/work_dir_security.h"

namespace qdr {

std::string workDir;

namespace {

// The empty file that Windows created to reserve the name of the work directory; empty when none.
std::string workDirNameFile;

// `path`, unless it is empty and `fatal`: then the process ends with message 1015.
template <typename Text>
Text orEndWithoutTempDir(Text path, bool fatal) {
    if (path.empty() && fatal) fatalMessageArg(ids::kNoTempDirMessageId, nullptr);
    return path;
}

}  // namespace

std::string searchTempPath() { return orEndWithoutTempDir(findTempPath(), true); }
std::wstring searchTempPathW(bool fatal) { return orEndWithoutTempDir(findTempPathW(), fatal); }
std::string resolveTempPath() { return orEndWithoutTempDir(cachedTempPath(), true); }
std::wstring resolveTempPathW(bool fatal) { return orEndWithoutTempDir(cachedTempPathW(), fatal); }

namespace {

// createTempFile; `created` tells whether Windows made the file (not so for the random name).
std::string makeTempFile(bool& created) {
    std::string path = resolveTempPath();
    logMessage(L"tempPath is %S", path.c_str());
    char name[MAX_PATH + 1] = {};
    std::string tempFile;
    created = GetTempFileNameA(path.c_str(), "vtl", 0, name) != 0;
    if (created) {
        tempFile = name;
    } else {
        logMessage(L"GetTempFileName failed (last error %d)", static_cast<int>(GetLastError()));
        if (path.empty() || (path.back() != '\\' && path.back() != '/')) path += '\\';
        tempFile = path + "vtl" + std::to_string(unpredictableNumber());
    }
    logMessage(L"tempFile is %S", tempFile.c_str());
    return tempFile;
}

WorkDirSources& workDirSources() {
    static WorkDirSources current = systemWorkDirSources();
    return current;
}

}  // namespace

std::string createTempFile() {
    bool created = false;
    return makeTempFile(created);
}

WorkDirSources systemWorkDirSources() {
    return {
        [](bool& created) { return makeTempFile(created); },
        [] { return static_cast<int>(time(nullptr)); },
        [](const std::string& path, SECURITY_ATTRIBUTES* security) {
            return CreateDirectoryA(path.c_str(), security) != FALSE;
        },
    };
}

void setWorkDirSources(const WorkDirSources& replacement) { workDirSources() = replacement; }

void createWorkDir() {
    const WorkDirSecurity security;
    if (!security.descriptor()) logMessage(L"Could not build the work directory's access rules (%d)",
                                           static_cast<int>(GetLastError()));
    // A directory that already has the name is never taken: whoever made it may have filled it.
    for (int attempt = 0; security.descriptor() && attempt < 10; ++attempt) {
        const WorkDirSources& from = workDirSources();
        bool created = false;
        const std::string nameFile = from.nameFile(created);
        workDir = nameFile + "_dir" + std::to_string(from.seconds());
        logMessage(L"Temp dir3: %S", workDir.c_str());
        SECURITY_ATTRIBUTES attributes{sizeof attributes, security.descriptor(), FALSE};
        if (from.createDirectory(workDir, &attributes)) {
            workDirNameFile = created ? nameFile : std::string();
            return;
        }
        logMessage(L"Could not create dir (%d)", static_cast<int>(GetLastError()));
    }
    workDir.clear();
    fatalMessageArg(ids::kInternalErrorMessageId, ids::kWorkDirNotCreatedCode);
}

void removeWorkDir() {
    if (workDir.empty()) return;
    emptyDirectory(workDir, true);
    // The work sequence runs inside the work directory, and Windows keeps a process's current
    // directory from being removed.
    const std::string parent = workDir.substr(0, workDir.find_last_of('\\') + 1);
    if (!parent.empty()) SetCurrentDirectoryA(parent.c_str());
    RemoveDirectoryA(workDir.c_str());
    const std::string nameFile = workDirNameFilePath();
    if (!nameFile.empty()) DeleteFileA(nameFile.c_str());
}

std::string workDirNameFilePath() {
    // Only while workDir is still the directory named after that file.
    if (workDirNameFile.empty() || workDir.compare(0, workDirNameFile.size(), workDirNameFile) != 0) return {};
    return workDirNameFile;
}

namespace {

// A junction, symbolic link or mount point is removed itself, never entered: what it leads to lies
// outside the directory being emptied.
void removeLinkItself(const std::string& path, DWORD attributes) {
    logMessage(L"removing the link %S", path.c_str());
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveDirectoryA(path.c_str());
    else
        DeleteFileA(path.c_str());
}

bool isLink(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

void emptyDirectory(const std::string& dir, bool recurse) {
    if (dir.empty() || dir[0] == '.') return;
    if (isLink(GetFileAttributesA(dir.c_str()))) {
        logMessage(L"not emptying %S: it is a link", dir.c_str());
        return;
    }
    logMessage(L"emptying %S", dir.c_str());
    const std::string prefix = dir.back() == '\\' ? dir : dir + "\\";
    WIN32_FIND_DATAA entry;
    const qdr::UniqueFind search(FindFirstFileA((prefix + "*.*").c_str(), &entry));
    if (!search) return;
    do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        const std::string full = prefix + name;
        if (isLink(entry.dwFileAttributes)) {
            removeLinkItself(full, entry.dwFileAttributes);
        } else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            logMessage(L"attempting to remove %S (%d)", full.c_str(), recurse ? 1 : 0);
            if (recurse) emptyDirectory(full, true);
            RemoveDirectoryA(full.c_str());
        } else {
            logMessage(L"attempting to delete %S", full.c_str());
            DeleteFileA(full.c_str());
        }
    } while (FindNextFileA(search.get(), &entry));
}

}  // namespace qdr

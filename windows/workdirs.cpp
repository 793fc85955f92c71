/*
 * Finds a usable temporary directory, makes the run's work directory in it and empties it again at
 * the end. runSearch walks a fixed list of candidates through checkCandidate and takes the first
 * one that can be written to; resolveTempPath and resolveTempPathW put a manual directory first
 * and cache the search result, keeping the ANSI and wide forms apart. createWorkDir names the
 * directory after a temporary file plus a seconds count and creates it with the work directory's
 * access rules. removeWorkDir empties it through emptyDirectory, moves the current directory out
 * of it and removes it together with its name file.
 */
#include "workdirs.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <type_traits>

#include "holders.h"
#include "ids.h"
#include "log.h"
#include "paths.h"
#include "textconv.h"
#include "winapi_twins.h"
#include "workdirsecurity.h"

std::string workDir;
std::wstring manualTempDirW;
std::string manualTempDirA;
// Set by runSearch once the first pass finds nothing, before the second pass is tried, so it stays
// true even when that pass also fails; only setTempPathSources resets it.
bool tempPathDegraded = false;

namespace {

// An empty cache means "not searched yet", so an empty search result is never kept and the next
// resolve searches again.
std::string tempPathCacheA;
std::wstring tempPathCacheW;
// The empty file that Windows created to reserve the name of the work directory; empty when none.
std::string workDirNameFile;

template <typename Ch>
std::basic_string<Ch> fromWide(const std::wstring& text);
template <>
std::string fromWide<char>(const std::wstring& text) {
    return toFileApiString(text);
}
template <>
std::wstring fromWide<wchar_t>(const std::wstring& text) {
    return text;
}

template <typename Ch>
std::basic_string<Ch> ascii(const char* text) {
    return std::basic_string<Ch>(text, text + strlen(text));
}

// True when the long form of a name could not be represented in the ANSI file API, where a
// candidate would be unusable for the char-based callers.
template <typename Ch>
bool nameIsLossy(const std::basic_string<Ch>& longName);
template <>
bool nameIsLossy<char>(const std::string& longName) {
    // '?' cannot appear in a Windows file name, so finding one means an unmappable character was
    // replaced.
    return longName.find('?') != std::string::npos;
}
template <>
bool nameIsLossy<wchar_t>(const std::wstring& longName) {
    bool lossy = false;
    // The wide name counts as lossy when its conversion reports a loss or yields a '?'.
    return toFileApiString(longName, &lossy).find('?') != std::string::npos || lossy;
}

template <typename Ch>
bool probeWritable(const std::basic_string<Ch>& dir) {
    // The random number and the process id make a name no other run should already use; for
    // example pid 4242 and number 17 under "C:\Temp" give "C:\Temp\vtltw424217".
    const int number = unpredictableNumber();
    const std::basic_string<Ch> probe = dir + ascii<Ch>("\\vtltw") + ascii<Ch>(std::to_string(GetCurrentProcessId()).c_str()) +
                                        ascii<Ch>(std::to_string(number).c_str());
    // Clears a leftover probe first; RemoveDirectory only removes an empty directory, so anything
    // else of that name stays and the create below fails.
    WinApi<Ch>::removeDirectory(probe.c_str());
    if (!WinApi<Ch>::createDirectory(probe.c_str())) return false;
    bool usable;
    if constexpr (std::is_same_v<Ch, char>)
        usable = pathExists(probe);
    else
        usable = pathExistsW(probe);
    WinApi<Ch>::removeDirectory(probe.c_str());
    return usable;
}

template <typename Ch>
bool checkCandidate(const std::basic_string<Ch>& candidate, bool create, bool rejectLossyName) {
    if (candidate.empty()) return false;
    if (create) WinApi<Ch>::createDirectory(candidate.c_str());
    if (rejectLossyName) {
        Ch longName[kPathCapacity] = {};
        // When the call fails, longName stays empty, which is not lossy, so the candidate goes on
        // to the write probe.
        WinApi<Ch>::longPathName(candidate.c_str(), longName, kPathCapacity);
        if (nameIsLossy(std::basic_string<Ch>(longName))) return false;
    }
    // A directory counts as usable only if a subdirectory can be created inside it and then seen
    // to exist.
    return probeWritable(candidate);
}

// Created from the system sources on first use; setTempPathSources replaces it in place.
TempPathSources& sources() {
    static TempPathSources current = systemTempPathSources();
    return current;
}

template <typename Ch>
std::basic_string<Ch> runSearch() {
    const TempPathSources& from = sources();
    const std::basic_string<Ch> temp = fromWide<Ch>(from.tempPath());
    const std::wstring profile = from.environment(L"USERPROFILE");
    const std::wstring homeDrive = from.environment(L"HOMEDRIVE");
    const std::wstring homePath = from.environment(L"HOMEPATH");
    const std::basic_string<Ch> profileTemp =
        profile.empty() ? std::basic_string<Ch>() : fromWide<Ch>(profile + L"\\AppData\\Local\\Temp");
    const std::basic_string<Ch> home =
        homeDrive.empty() || homePath.empty() ? std::basic_string<Ch>() : fromWide<Ch>(homeDrive + homePath);
    const std::wstring windows = from.windowsDirectory();
    const std::basic_string<Ch> windowsDir = fromWide<Ch>(windows);
    const std::basic_string<Ch> windowsTemp =
        windows.empty() ? std::basic_string<Ch>() : fromWide<Ch>(windows + L"\\temp");

    struct Step {
        std::basic_string<Ch> candidate;
        bool create;
        bool rejectLossyName;
    };
    // Tried in order and the first usable one wins. The three user-specific locations must have a
    // name the ANSI API can represent. "c:\tmp" appears twice: first only if it already exists,
    // and last, as a final resort, with creation.
    const Step firstPass[] = {
        {temp, true, true},
        {profileTemp, false, true},
        {home, false, true},
        {windowsTemp, false, false},
        {ascii<Ch>("c:\\temp"), false, false},
        {ascii<Ch>("c:\\tmp"), false, false},
        {windowsDir, false, false},
        {ascii<Ch>("c:\\tmp"), true, false},
    };
    for (const Step& step : firstPass)
        if (checkCandidate(step.candidate, step.create, step.rejectLossyName)) return step.candidate;

    tempPathDegraded = true;
    // Retries the same user-specific candidates without the lossy-name check, so a directory whose
    // name is not representable is still accepted rather than none.
    const Step degradedPass[] = {{temp, true, false}, {profileTemp, false, false}, {home, false, false}};
    for (const Step& step : degradedPass)
        if (checkCandidate(step.candidate, step.create, step.rejectLossyName)) return step.candidate;
    return {};
}

std::wstring environmentValue(const wchar_t* name) {
    wchar_t value[kPathCapacity] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, kPathCapacity);
    // A length of 0 means unset or empty, and a length at or above the capacity means the value
    // did not fit; both give an empty string, which runSearch treats as "no candidate".
    return length > 0 && length < kPathCapacity ? value : L"";
}

std::wstring fromCall(DWORD length, const wchar_t* buffer) {
    // Same rule as environmentValue: a failed call, or a result too long for the buffer, becomes
    // empty.
    return length > 0 && length < kPathCapacity ? std::wstring(buffer) : std::wstring();
}

void endWithoutTempDir() { fatalMessageArg(ids::kNoTempDirMessageId, nullptr); }

}  // namespace

TempPathSources systemTempPathSources() {
    return {
        [] {
            wchar_t buffer[kPathCapacity] = {};
            return fromCall(GetTempPathW(kPathCapacity, buffer), buffer);
        },
        [](const wchar_t* name) { return environmentValue(name); },
        [] {
            wchar_t buffer[kPathCapacity] = {};
            return fromCall(GetWindowsDirectoryW(buffer, kPathCapacity), buffer);
        },
    };
}

void setTempPathSources(const TempPathSources& replacement) {
    // Dropping the caches and the degraded flag makes the next resolve search again with the new
    // sources instead of reusing the old result.
    sources() = replacement;
    tempPathCacheA.clear();
    tempPathCacheW.clear();
    tempPathDegraded = false;
}

bool probeWritableDir(const std::string& dir) { return probeWritable(dir); }
bool probeWritableDirW(const std::wstring& dir) { return probeWritable(dir); }

bool checkTempDir(const std::string& candidate, bool create, bool rejectLossyName) {
    return checkCandidate(candidate, create, rejectLossyName);
}
bool checkTempDirW(const std::wstring& candidate, bool create, bool rejectLossyName) {
    return checkCandidate(candidate, create, rejectLossyName);
}

std::string searchTempPath() {
    std::string found = runSearch<char>();
    if (found.empty()) endWithoutTempDir();
    return found;
}

std::wstring searchTempPathW(bool fatal) {
    std::wstring found = runSearch<wchar_t>();
    if (found.empty() && fatal) endWithoutTempDir();
    return found;
}

std::string resolveTempPath() {
    // A manual directory is returned as it is, without the write probe and without filling the
    // cache.
    if (!manualTempDirA.empty()) return manualTempDirA;
    if (tempPathCacheA.empty()) tempPathCacheA = searchTempPath();
    return tempPathCacheA;
}

std::wstring resolveTempPathW(bool fatal) {
    if (!manualTempDirW.empty()) return manualTempDirW;
    // With fatal false an empty result is returned and, since the cache stays empty, the next call
    // searches again.
    if (tempPathCacheW.empty()) tempPathCacheW = searchTempPathW(fatal);
    return tempPathCacheW;
}

namespace {

// createTempFile; `created` tells whether Windows made the file (not so for the random name).
std::string makeTempFile(bool& created) {
    std::string path = resolveTempPath();
    logMessage(L"tempPath is %S", path.c_str());
    char name[MAX_PATH + 1] = {};
    std::string tempFile;
    // With unique number 0, GetTempFileNameA itself creates the empty file, which reserves the
    // name.
    created = GetTempFileNameA(path.c_str(), "vtl", 0, name) != 0;
    if (created) {
        tempFile = name;
    } else {
        logMessage(L"GetTempFileName failed (last error %d)", static_cast<int>(GetLastError()));
        // The fallback name is only a path string; no file is created, so `created` stays false
        // and removeWorkDir will not delete it.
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
        // For example, a name file "C:\Temp\vtl1A2.tmp" and a seconds value of 12345 give
        // "C:\Temp\vtl1A2.tmp_dir12345".
        workDir = nameFile + "_dir" + std::to_string(from.seconds());
        logMessage(L"Temp dir3: %S", workDir.c_str());
        SECURITY_ATTRIBUTES attributes{sizeof attributes, security.descriptor(), FALSE};
        if (from.createDirectory(workDir, &attributes)) {
            // Only a file Windows really made is remembered for deletion; the random fallback name
            // is not.
            workDirNameFile = created ? nameFile : std::string();
            return;
        }
        logMessage(L"Could not create dir (%d)", static_cast<int>(GetLastError()));
    }
    // Clears the last failed name so that nothing later treats it as this run's directory.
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
    // The INVALID_FILE_ATTRIBUTES check matters because that value has every bit set, so a missing
    // path would otherwise count as a link.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

void emptyDirectory(const std::string& dir, bool recurse) {
    // A path starting with "." (a relative one such as "." or "..\x") is never emptied.
    if (dir.empty() || dir[0] == '.') return;
    if (isLink(GetFileAttributesA(dir.c_str()))) {
        logMessage(L"not emptying %S: it is a link", dir.c_str());
        return;
    }
    logMessage(L"emptying %S", dir.c_str());
    // A trailing backslash is added only when missing, so "C:\dir\" does not become "C:\dir\\".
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
            if (recurse) emptyDirectory(full, false);
            RemoveDirectoryA(full.c_str());
        } else {
            logMessage(L"attempting to delete %S", full.c_str());
            // Failures are not checked; a file held open by another process simply stays, and so
            // does its parent directory.
            DeleteFileA(full.c_str());
        }
    } while (FindNextFileA(search.get(), &entry));
}

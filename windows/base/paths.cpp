/*
 * Works out the launcher's own path once, in a long UTF-16 form and an ANSI form the ANSI file
 * APIs can open, and caches both along with the directories derived from them. It also makes
 * relative paths absolute against those directories. A ready flag guards each cache, and
 * getExePath goes through getExePathW, so the ANSI form is never read before it is computed.
 * runsThisProgram compares process image paths without using the caches.
 */
#include "base/paths.h"

#include <cwchar>

#include "base/log.h"
#include "base/path_forms.h"
#include "base/winapi_twins.h"
#include "holders.h"
#include "textconv.h"

namespace qdr {

namespace {

std::string exePathA;
std::wstring exePathW;
bool exePathReady = false;

ExeDirs exeDirs;
bool exeDirReady = false;

bool endsWithExe(const std::string& path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    lowerAsciiLetters(tail);
    return tail == ".exe";
}

// The ANSI form of a wide path, or nothing when it cannot stand for it.
bool usableAnsiPath(const std::wstring& wide, std::string& ansi) {
    bool lossy = false;
    ansi = toFileApiString(wide, &lossy);
    return !lossy && endsWithExe(ansi);
}

void computeExePaths() {
    wchar_t moduleName[kPathCapacity] = {};
    wchar_t longName[kPathCapacity] = {};
    GetModuleFileNameW(nullptr, moduleName, kPathCapacity);
    const DWORD length = GetLongPathNameW(moduleName, longName, kPathCapacity);
    // Read at once, before logMessage can overwrite it, so that the log line shows the error of
    // GetLongPathNameW.
    const DWORD error = GetLastError();
    logMessage(L"init file name %s %s %d %d", moduleName, longName, length, error);
    // A zero length means GetLongPathNameW failed, so the module name is used as reported.
    exePathW = length == 0 ? moduleName : longName;

    if (!usableAnsiPath(exePathW, exePathA)) {
        wchar_t shortName[kPathCapacity] = {};
        GetShortPathNameW(exePathW.c_str(), shortName, kPathCapacity);
        // The third choice is the short name of the ANSI module name, taken without a further
        // check.
        if (!usableAnsiPath(shortName, exePathA)) {
            char ansiModule[kPathCapacity] = {};
            char ansiShort[kPathCapacity] = {};
            GetModuleFileNameA(nullptr, ansiModule, kPathCapacity);
            GetShortPathNameA(ansiModule, ansiShort, kPathCapacity);
            exePathA = ansiShort;
        }
    }
    collapseBackslashesW(exePathW);
    collapseBackslashes(exePathA);
    exePathReady = true;
}

template <typename Ch>
std::basic_string<Ch> directoryOf(const std::basic_string<Ch>& file) {
    Ch full[kPathCapacity] = {};
    Ch* filePart = nullptr;
    WinApi<Ch>::fullPathName(file.c_str(), kPathCapacity, full, &filePart);
    // GetFullPathName points filePart at the last component, and cutting there leaves the
    // directory with its backslash: "C:\app\run.exe" gives "C:\app\". A path ending in a backslash
    // has no file part and stays whole.
    if (filePart) *filePart = 0;
    return full;
}

// These overloads let the template pick the ANSI or wide check by string type.
bool isRelativePathIn(const std::string& path) { return isRelativePath(path); }
bool isRelativePathIn(const std::wstring& path) { return isRelativePathW(path); }

template <typename Ch>
std::basic_string<Ch> absoluteAgainst(const std::basic_string<Ch>& path, const std::basic_string<Ch>& base) {
    // This is plain concatenation, so base must end with a backslash, as directoryOf's results do:
    // "cfg\a.ini" against "C:\app\" gives "C:\app\cfg\a.ini".
    std::basic_string<Ch> out = isRelativePathIn(path) ? base + path : path;
    return out;
}

template <typename Ch>
std::basic_string<Ch> fullPathName(const std::basic_string<Ch>& path) {
    Ch full[kPathCapacity] = {};
    const DWORD length = WinApi<Ch>::fullPathName(path.c_str(), kPathCapacity, full, nullptr);
    // On failure, or when the result is too long for the buffer, the path comes back unchanged.
    return length > 0 && length < kPathCapacity ? std::basic_string<Ch>(full) : path;
}

}  // namespace

const std::wstring& getExePathW() {
    if (!exePathReady) computeExePaths();
    return exePathW;
}

const std::string& getExePath() {
    getExePathW();
    return exePathA;
}

const ExeDirs& initExeDir() {
    if (!exeDirReady) {
        exeDirs.exeDirA = directoryOf(getExePath());
        exeDirs.exeDirFromAnsiW = widenBytes(exeDirs.exeDirA);
        exeDirs.exeDirW = directoryOf(getExePathW());
        exeDirReady = true;
    }
    return exeDirs;
}

std::string makeAbsolutePath(const std::string& path, const char* baseFile) {
    std::string out = absoluteAgainst(path, baseFile ? directoryOf(std::string(baseFile)) : initExeDir().exeDirA);
    collapseBackslashes(out);
    return out;
}

std::wstring makeAbsolutePathW(const std::wstring& path, const wchar_t* baseFile, bool useAnsiDir) {
    const ExeDirs& dirs = initExeDir();
    const std::wstring base =
        baseFile ? directoryOf(std::wstring(baseFile)) : (useAnsiDir ? dirs.exeDirFromAnsiW : dirs.exeDirW);
    std::wstring out = absoluteAgainst(path, base);
    collapseBackslashesW(out);
    return out;
}

std::string getFullPath(const std::string& path, bool keepCase) {
    std::string full = fullPathName(makeAbsolutePath(path));
    // Lower-casing goes through UTF-16 and leaves the ANSI text unchanged when converting back
    // would lose characters.
    if (!keepCase) throughWide(full, [](std::wstring& wide) { lowerAsciiLetters(wide); });
    collapseBackslashes(full);
    return full;
}

std::wstring getFullPathW(const std::wstring& path, bool keepCase, bool useAnsiDir) {
    std::wstring full = fullPathName(makeAbsolutePathW(path, nullptr, useAnsiDir));
    if (!keepCase) lowerAsciiLetters(full);
    collapseBackslashesW(full);
    return full;
}

namespace {

std::wstring imagePath(HANDLE process) {
    wchar_t path[kPathCapacity] = {};
    DWORD length = kPathCapacity;
    // An empty string stands for a failed query.
    return QueryFullProcessImageNameW(process, 0, path, &length) ? path : L"";
}

}  // namespace

bool runsThisProgram(HANDLE process) {
    const std::wstring own = imagePath(GetCurrentProcess());
    // The process's own image must be known; a process whose image cannot be read compares as ""
    // and so never matches.
    return !own.empty() && _wcsicmp(imagePath(process).c_str(), own.c_str()) == 0;
}

}  // namespace qdr

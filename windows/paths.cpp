/*
 * Finds the launcher's own path in wide and ANSI form once, caches it with its directories, and
 * makes other paths absolute against those directories or against a given file's directory.
 * Relative paths are joined onto a directory ending in a backslash, and runs of backslashes are
 * then collapsed. ANSI paths are rewritten through their wide form only when converting back loses
 * nothing. Existence checks use a find lookup, and drive roots count as existing. The first getter
 * or path maker called computes the cached paths, and later calls reuse them.
 */
#include "paths.h"

#include <cwchar>

#include "holders.h"
#include "log.h"
#include "textconv.h"
#include "winapi_twins.h"

namespace {

// Both forms are set together by computeExePaths; exePathReady tells the getters they are filled.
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

// The wide path is the long form of the module name, or the module name itself when
// GetLongPathNameW returns 0. The ANSI path tries that wide path, then its short form, then the
// short form of the ANSI module name. Each of the first two is taken only if it converts without
// loss and still ends in ".exe".
void computeExePaths() {
    wchar_t moduleName[kPathCapacity] = {};
    wchar_t longName[kPathCapacity] = {};
    GetModuleFileNameW(nullptr, moduleName, kPathCapacity);
    const DWORD length = GetLongPathNameW(moduleName, longName, kPathCapacity);
    const DWORD error = GetLastError();
    logMessage(L"init file name %s %s %d %d", moduleName, longName, length, error);
    exePathW = length == 0 ? moduleName : longName;

    if (!usableAnsiPath(exePathW, exePathA)) {
        wchar_t shortName[kPathCapacity] = {};
        GetShortPathNameW(exePathW.c_str(), shortName, kPathCapacity);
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
    // Cutting at the file part leaves the directory with its trailing backslash, which
    // absoluteAgainst relies on: "C:\app\setup.exe" gives "C:\app\".
    if (filePart) *filePart = 0;
    return full;
}

// Only paths starting "X:\" or "\\", after one optional leading quote, count as absolute. So
// "\dir", "C:dir" and anything under three characters are treated as relative.
template <typename Ch>
bool isRelative(const std::basic_string<Ch>& path) {
    if (path.size() < 3) return true;
    const Ch* p = path.c_str();
    if (p[0] == '"') {
        if (path.size() < 4) return true;
        ++p;
    }
    if (p[1] == ':' && p[2] == '\\') return false;
    return !(p[0] == '\\' && p[1] == '\\');
}

template <typename Ch>
void collapse(std::basic_string<Ch>& path) {
    if (path.size() < 3) return;
    // Starting at index 2 keeps the leading "\\" of a UNC path; after that, each run of
    // backslashes keeps only its first. For example, "C:\a\\\b" becomes "C:\a\b".
    std::size_t out = 2;
    for (std::size_t in = 2; in < path.size(); ++in) {
        if (path[in] == '\\' && path[out - 1] == '\\') continue;
        path[out++] = path[in];
    }
    path.resize(out);
}

template <typename Ch>
bool exists(const std::basic_string<Ch>& path, FILETIME* lastWrite) {
    typename WinApi<Ch>::FindData found;
    if (!qdr::UniqueFind(WinApi<Ch>::findFirstFile(path.c_str(), &found))) return false;
    if (lastWrite) *lastWrite = found.ftLastWriteTime;
    return true;
}

// The first character is not checked, so any "?:\", "?:\." or "?:\.\." counts as a root, and
// pathExists accepts these without a lookup.
template <typename Ch>
bool isDriveRoot(const std::basic_string<Ch>& path) {
    if (path.size() < 2) return false;
    const std::basic_string<Ch> rest = path.substr(1);
    static const Ch root[] = {':', '\\', 0}, rootDot[] = {':', '\\', '.', 0},
                    rootDotDot[] = {':', '\\', '.', '\\', '.', 0};
    return rest == root || rest == rootDot || rest == rootDotDot;
}

template <typename Ch>
std::basic_string<Ch> absoluteAgainst(const std::basic_string<Ch>& path, const std::basic_string<Ch>& base) {
    // The base must end with a backslash, as directoryOf's results do: "lib\a.jar" on "C:\app\"
    // gives "C:\app\lib\a.jar".
    std::basic_string<Ch> out = isRelative(path) ? base + path : path;
    return out;
}

template <typename Ch>
std::basic_string<Ch> fullPathName(const std::basic_string<Ch>& path) {
    Ch full[kPathCapacity] = {};
    const DWORD length = WinApi<Ch>::fullPathName(path.c_str(), kPathCapacity, full, nullptr);
    // A returned length of 0, or one at least the capacity (the size the call would need), falls
    // back to the input unchanged.
    return length > 0 && length < kPathCapacity ? std::basic_string<Ch>(full) : path;
}

// Applies a wide rewrite to an ANSI path, keeping the input when converting back loses characters.
template <typename Rewrite>
void throughWide(std::string& path, Rewrite rewrite) {
    std::wstring wide = fromFileApiString(path);
    rewrite(wide);
    bool lossy = false;
    std::string back = toFileApiString(wide, &lossy);
    if (!lossy) path = back;
}

}  // namespace

const std::wstring& getExePathW() {
    if (!exePathReady) computeExePaths();
    return exePathW;
}

// Called for its side effect, which fills exePathA as well.
const std::string& getExePath() {
    getExePathW();
    return exePathA;
}

// Three directories are derived once: the ANSI one, its byte-widened wide form for callers passing
// useAnsiDir, and the directory of the wide path.
const ExeDirs& initExeDir() {
    if (!exeDirReady) {
        exeDirs.exeDirA = directoryOf(getExePath());
        exeDirs.exeDirFromAnsiW = widenBytes(exeDirs.exeDirA);
        exeDirs.exeDirW = directoryOf(getExePathW());
        exeDirReady = true;
    }
    return exeDirs;
}

bool isRelativePath(const std::string& path) { return isRelative(path); }
bool isRelativePathW(const std::wstring& path) { return isRelative(path); }

void collapseBackslashes(std::string& path) {
    throughWide(path, [](std::wstring& wide) { collapse(wide); });
}
void collapseBackslashesW(std::wstring& path) { collapse(path); }

std::string makeAbsolutePath(const std::string& path, const char* baseFile) {
    // Without a base file, the ANSI launcher directory is the base.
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
    // The path is first made absolute against the launcher directory, so the result does not
    // depend on the current directory. Unless keepCase is set, ASCII letters are then lowered
    // through the wide form.
    std::string full = fullPathName(makeAbsolutePath(path));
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

bool fileExists(const std::string& path, FILETIME* lastWrite) { return exists(path, lastWrite); }
bool fileExistsW(const std::wstring& path, FILETIME* lastWrite) { return exists(path, lastWrite); }

bool pathExists(const std::string& path) { return isDriveRoot(path) || exists(path, nullptr); }
bool pathExistsW(const std::wstring& path) { return isDriveRoot(path) || exists(path, nullptr); }

namespace {

std::wstring imagePath(HANDLE process) {
    wchar_t path[kPathCapacity] = {};
    DWORD length = kPathCapacity;
    return QueryFullProcessImageNameW(process, 0, path, &length) ? path : L"";
}

}  // namespace

bool runsThisProgram(HANDLE process) {
    const std::wstring own = imagePath(GetCurrentProcess());
    // If the query fails for the other process, its path is "", which never matches; if it fails
    // for this process, the answer is false.
    return !own.empty() && _wcsicmp(imagePath(process).c_str(), own.c_str()) == 0;
}

/*
 * Finds a temporary directory by trying a fixed chain of candidates, each of which must pass a
 * write probe, and caches the result separately for char and wchar_t. The candidates'
 * machine-dependent parts come from a replaceable TempPathSources held in a function-local static.
 * setTempPathSources swaps that object and clears both caches and the degraded flag, so the next
 * cached lookup searches again. Each routine is written once as a template, with WinApi picking
 * the ANSI or wide call. A non-empty manual directory is returned before the cache is consulted.
 */
#include "base/temp_dir.h"

#include <windows.h>
#include <ntsecapi.h>

#include <cstring>
#include <type_traits>

#include "base/path_forms.h"
#include "base/winapi_twins.h"
#include "textconv.h"

namespace qdr {

std::wstring manualTempDirW;
std::string manualTempDirA;
bool tempPathDegraded = false;

namespace {

// Filled only by a non-empty search result; an empty result is not stored, so a failed search runs
// again on the next cachedTempPath call.
std::string tempPathCacheA;
std::wstring tempPathCacheW;

// Converts a wide candidate to the character type being searched: the char form goes through
// toFileApiString, and the wide form is the text itself.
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

// An ANSI long name holding '?' counts as lossy; a wide one is converted and judged by a '?' in
// the result or by the conversion's own lossy flag.
template <typename Ch>
bool nameIsLossy(const std::basic_string<Ch>& longName);
template <>
bool nameIsLossy<char>(const std::string& longName) {
    return longName.find('?') != std::string::npos;
}
template <>
bool nameIsLossy<wchar_t>(const std::wstring& longName) {
    bool lossy = false;
    return toFileApiString(longName, &lossy).find('?') != std::string::npos || lossy;
}

template <typename Ch>
bool probeWritable(const std::basic_string<Ch>& dir) {
    const int number = unpredictableNumber();
    // The probe name joins a fixed prefix, this process id and a random number, so concurrent
    // processes and other accounts do not meet the same name.
    const std::basic_string<Ch> probe = dir + ascii<Ch>("\\vtltw") + ascii<Ch>(std::to_string(GetCurrentProcessId()).c_str()) +
                                        ascii<Ch>(std::to_string(number).c_str());
    // Clears an empty leftover of the same name, so the create below tests this run; a failure
    // here is ignored.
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
        // If the long-name call fails, the buffer stays zeroed, the name is empty and not lossy,
        // and the decision falls to the write probe.
        Ch longName[kPathCapacity] = {};
        WinApi<Ch>::longPathName(candidate.c_str(), longName, kPathCapacity);
        if (nameIsLossy(std::basic_string<Ch>(longName))) return false;
    }
    return probeWritable(candidate);
}

TempPathSources& sources() {
    // Built from the real Windows calls on the first call only; later calls return the same
    // object, which setTempPathSources overwrites.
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
    // First pass, in order: the system temporary path (created if missing), the profile's
    // AppData\Local\Temp, HOMEDRIVE plus HOMEPATH, the Windows temp folder, c:\temp, c:\tmp, the
    // Windows directory, and c:\tmp again, this time created. Only the first three are refused for
    // lossy long names; an empty candidate, such as one built from an unset variable, fails at
    // once.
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

    // Set before the second pass retries the first three candidates without the lossy-name check;
    // it stays set even when that pass fails too.
    tempPathDegraded = true;
    const Step degradedPass[] = {{temp, true, false}, {profileTemp, false, false}, {home, false, false}};
    for (const Step& step : degradedPass)
        if (checkCandidate(step.candidate, step.create, step.rejectLossyName)) return step.candidate;
    return {};
}

std::wstring environmentValue(const wchar_t* name) {
    wchar_t value[kPathCapacity] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, kPathCapacity);
    // GetEnvironmentVariableW returns the needed size when the buffer is too small, so a value of
    // kPathCapacity units or more yields empty, as an unset variable does.
    return length > 0 && length < kPathCapacity ? value : L"";
}

std::wstring fromCall(DWORD length, const wchar_t* buffer) {
    // Zero means the call failed and kPathCapacity or more means the buffer was too small; both
    // give an empty string.
    return length > 0 && length < kPathCapacity ? std::wstring(buffer) : std::wstring();
}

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

std::string findTempPath() { return runSearch<char>(); }
std::wstring findTempPathW() { return runSearch<wchar_t>(); }

std::string cachedTempPath() {
    if (!manualTempDirA.empty()) return manualTempDirA;
    if (tempPathCacheA.empty()) tempPathCacheA = findTempPath();
    return tempPathCacheA;
}

std::wstring cachedTempPathW() {
    if (!manualTempDirW.empty()) return manualTempDirW;
    if (tempPathCacheW.empty()) tempPathCacheW = findTempPathW();
    return tempPathCacheW;
}

int unpredictableNumber() {
    unsigned number = 0;
    if (!RtlGenRandom(&number, sizeof number)) {
        // Not expected to fail; the counter still differs between calls and processes.
        LARGE_INTEGER counter{};
        QueryPerformanceCounter(&counter);
        number = static_cast<unsigned>(counter.QuadPart) ^ (GetCurrentProcessId() << 16);
    }
    return static_cast<int>(number & 0x7FFFFFFF);
}

}  // namespace qdr

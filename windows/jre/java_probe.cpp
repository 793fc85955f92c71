/*
 * Decides whether a java.exe is usable, learns its version, and loads its jvm.dll. checkJavaExe
 * takes the version from the first source that has one: the home given to knowVersionOfHome, then
 * the per-user registry cache, which is checked against the file's last-write time, then a run of
 * the executable with "-version" whose first line of standard error is parsed. A version found by
 * running is written back to the cache. The file-level knownHome and knownVersion hold one home at
 * a time. loadJvmLibrary tries the executable's own bin directory, then the embedded runtime's
 * bin, adding each to PATH and the DLL search directories while it tries and restoring both when
 * nothing loads.
 */
#include "jre/java_probe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/config.h"
#include "base/dll_path.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/quoting.h"
#include "base/winapi_twins.h"
#include "holders.h"
#include "ids.h"
#include "jre/java_runtime.h"
#include "setup/payload.h"
#include "workdir/work_dirs.h"

namespace qdr {

namespace {

// Cached when the probe exits non-zero; checkJavaExe treats a cached "1.0.0" as a cache miss, so
// such an executable is probed again on the next check.
constexpr const char* kProbeFailure = "1.0.0";
// The exit code GetExitCodeProcess reports for a process that has not ended yet, which here means
// the probe outlived kProbeTimeoutMs.
constexpr DWORD kStillActive = 259;
constexpr std::size_t kFirstLineCapacity = 100;

// Compares only the last strlen(tail) characters; a tail longer than the text gives false instead
// of an out-of-range compare.
bool endsWith(const std::string& text, const char* tail) {
    const std::size_t length = strlen(tail);
    return text.size() >= length && text.compare(text.size() - length, length, tail) == 0;
}

// A backslash would split the path into nested registry subkeys, so the whole path becomes one key
// name.
std::string forwardSlashes(std::string path) {
    for (char& ch : path)
        if (ch == '\\') ch = '/';
    return path;
}

// The home whose version is known (lower case, ending with a backslash), and that version.
std::string knownHome;
std::string knownVersion;

// A plain, case-sensitive prefix test. Both sides come from getFullPath(…, false), and the
// trailing backslash on knownHome keeps "c:\jre" from matching "c:\jre2\bin\java.exe". An empty
// knownHome means no home is known.
bool knownVersionOf(const std::string& javaExe, std::string& version) {
    if (knownHome.empty() || javaExe.compare(0, knownHome.size(), knownHome) != 0) return false;
    version = knownVersion;
    return true;
}

// Only these exact cached strings are refused, so readCachedVersion reports no entry and a fresh
// probe runs.
bool distrustedCachedVersion(const std::string& version) {
    return version == "1.7." || version == "1.6." || version == "1.5.";
}

// The value of `name` when it has exactly `type`; a wrong type counts as absent.
bool queryValue(HKEY key, const char* name, DWORD type, void* data, DWORD& size) {
    // `size` goes in as the buffer's capacity and comes back as the number of bytes stored.
    DWORD actualType = 0;
    return RegQueryValueExA(key, name, nullptr, &actualType, static_cast<BYTE*>(data), &size) == ERROR_SUCCESS &&
           actualType == type;
}

// Sets PATH in the process and in the C runtime's copy, with the designed log lines; none removes
// it, so that a PATH that was never set is not left behind empty. A value longer than a variable
// holds is refused as Windows refuses it; Wine would store a mangled PATH instead.
void setPath(const std::optional<std::string>& value) {
    // An absent value is logged and put into the C runtime as an empty text.
    const char* text = value ? value->c_str() : "";
    if (value && value->size() > kMaxVariableLength) {
        logMessage(L"Setting PATH %S failed with error %d", text, static_cast<int>(ERROR_FILENAME_EXCED_RANGE));
        return;
    }
    // A null value deletes PATH from the process environment instead of storing an empty one.
    if (SetEnvironmentVariableA("PATH", value ? text : nullptr))
        logMessage(L"Setting PATH %S", text);
    else
        logMessage(L"Setting PATH %S failed with error %d", text, static_cast<int>(GetLastError()));
    const std::string assignment = std::string("PATH=") + text;
    _putenv(assignment.c_str());
}

// Tries bin\<variant>\jvm.dll of the executable's bin directory.
HMODULE tryBinDirectory(const std::string& javaExe) {
    // The file name's length plus one for the backslash before it: "c:\jre\bin\java.exe" (19
    // characters) minus 9 leaves "c:\jre\bin". A path shorter than the name yields an empty
    // directory.
    const std::size_t nameLength =
        strlen(endsWith(javaExe, javaruntime::kJavawExe) ? javaruntime::kJavawExe : javaruntime::kJavaExe) + 1;
    const std::string bin = javaExe.substr(0, javaExe.size() >= nameLength ? javaExe.size() - nameLength : 0);
    // The cookie is given back only on failure; after a successful load the directory stays added.
    const std::uintptr_t cookie = addDllSearchDirectory(bin.c_str());

    // Read whole: what is set back when nothing loads must be the PATH the user had.
    const std::optional<std::string> previousPath = readPathVariable();
    // PATH is part of the DLL search order, so bin is appended while the candidates load.
    setPath(previousPath.value_or("") + ";" + bin);

    // A configured variant goes first; an empty string means none is configured.
    char configured[200];
    getConfigString(ids::kJvmSubdirectoryId, configured, sizeof configured);
    std::vector<std::string> variants;
    if (configured[0]) variants.push_back(configured);
    for (const char* variant : javaruntime::kJvmVariants) variants.push_back(variant);
    for (const std::string& variant : variants) {
        const std::string candidate = bin + "\\" + variant + "\\" + javaruntime::kJvmDll;
        const bool exists = pathExists(candidate);
        logMessage(L"Trying %S (exists %d)", candidate.c_str(), exists ? 1 : 0);
        // The first DLL that loads wins; PATH and the added directory are then left in place for
        // it.
        if (HMODULE library = LoadLibraryA(candidate.c_str())) return library;
        // A candidate that does not exist is expected, so only the failure of an existing file
        // logs an error code.
        if (exists) logMessage(L"Failed with error code %d", static_cast<int>(GetLastError()));
    }
    removeDllSearchDirectory(cookie);
    setPath(previousPath);
    return nullptr;
}

// The first line of the output as a text-mode fgets gives it: CR LF read as "\n", at most
// kFirstLineCapacity - 1 characters, terminated.
void readFirstLine(HANDLE output, char (&line)[kFirstLineCapacity]) {
    // Four times the line capacity is read, so dropped CR bytes still leave enough input to fill
    // the line.
    char bytes[4 * kFirstLineCapacity];
    DWORD read = 0;
    // The child wrote through an inherited duplicate of this handle, which shares its file
    // position, so the position is at the end and must be rewound.
    SetFilePointer(output, 0, nullptr, FILE_BEGIN);
    // A failed read counts as empty output; the empty line then matches no version prefix.
    if (!ReadFile(output, bytes, sizeof bytes, &read, nullptr)) read = 0;
    std::size_t length = 0;
    for (DWORD at = 0; at < read && length + 1 < kFirstLineCapacity; ++at) {
        // A CR is dropped only when an LF follows it; a lone CR is kept.
        if (bytes[at] == '\r' && at + 1 < read && bytes[at + 1] == '\n') continue;
        line[length++] = bytes[at];
        // The line break stays in the line, as with fgets; probeJavaVersion counts on it when it
        // strips two characters.
        if (bytes[at] == '\n') break;
    }
    line[length] = '\0';
}

}  // namespace

// javaExe is first set to the embedded jre\bin\java.exe. When a development kit is required, the
// result is only whether lib\tools.jar exists, and javaExe keeps that embedded path. Otherwise
// bin\java.exe is used when the embedded one is missing, without checking it; checkJavaExe does
// that.
bool javaExeForHome(std::string& javaExe, const std::string& home) {
    javaExe = home + javaruntime::kEmbeddedJavaExe;
    if (getConfigInt(ids::kRequireJdkId) != 0) return pathExists(home + javaruntime::kToolsJar);
    if (!pathExists(javaExe)) javaExe = home + javaruntime::kBinJavaExe;
    return true;
}

void knowVersionOfHome(const std::string& home, const std::string& version) {
    // The trailing backslash makes knownVersionOf match whole directory names only.
    knownHome = getFullPath(home, false) + "\\";
    knownVersion = version;
}

std::string cacheKeyFor(const std::string& javaExe) { return ids::kJvmCacheKey + forwardSlashes(javaExe); }
std::string locatedKeyFor(const std::string& javaExe) { return ids::kLocatedJvmsKey + forwardSlashes(javaExe); }

bool checkJavaExe(std::string& javaExe, std::string& version, const VersionParts& minimum,
                  const VersionParts& maximum, bool allowPreRelease, bool useCache) {
    logMessage(L"checkJavaExe (%S, [out], %d, %d, %d)", javaExe.c_str(), static_cast<int>(minimum.size()),
               static_cast<int>(maximum.size()), allowPreRelease ? 1 : 0);
    // Normalised first, so the cache key and the known-home prefix both see the same form of the
    // path.
    javaExe = getFullPath(javaExe, false);
    FILETIME lastWrite{};
    if (!fileExists(javaExe, &lastWrite)) {
        logMessage(L"file doesn't exist");
        return false;
    }
    logMessage(L"file exists");
    version.clear();
    bool accepted = false;
    // A known home skips both the cache and the probe, and its version is never written to the
    // cache.
    if (knownVersionOf(javaExe, version)) {
        logMessage(L"Java version: %S", version.c_str());
        logMessage(L"got version from the installer %S", version.c_str());
        accepted = acceptJavaVersion(version, minimum, maximum, allowPreRelease);
    } else if (useCache && readCachedVersion(javaExe, lastWrite, version) && version != kProbeFailure) {
        logMessage(L"got version from registry %S", version.c_str());
        accepted = acceptJavaVersion(version, minimum, maximum, allowPreRelease);
    } else if (probeJavaVersion(javaExe, lastWrite, version)) {
        logMessage(L"got version from execution %S", version.c_str());
        writeCachedVersion(javaExe, lastWrite, version);
        accepted = acceptJavaVersion(version, minimum, maximum, allowPreRelease);
    } else {
        logMessage(L"couldn't get version");
    }
    // Launcher type 1 drops ".exe" and appends "w.exe": "c:\jre\bin\java.exe" becomes
    // "c:\jre\bin\javaw.exe". The check passes only if that file exists.
    if (accepted && getConfigInt(ids::kLauncherTypeId) == 1) {
        javaExe = javaExe.substr(0, javaExe.size() - 4) + "w.exe";
        accepted = fileExists(javaExe);
    }
    logMessage(L"checkJavaExe returning %d", accepted ? 1 : 0);
    return accepted;
}

bool readCachedVersion(const std::string& javaExe, const FILETIME& lastWrite, std::string& version) {
    qdr::UniqueKey owned;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, cacheKeyFor(javaExe).c_str(), 0, KEY_READ, owned.put()) != ERROR_SUCCESS)
        return false;
    HKEY key = owned.get();
    FILETIME cached{};
    DWORD size = sizeof cached;
    // The entry counts only when the stored time is byte-for-byte the file's current last-write
    // time, so any rewrite of java.exe makes it stale.
    bool usable = queryValue(key, "LastWriteTime", REG_BINARY, &cached, size) && size == sizeof cached &&
                  memcmp(&cached, &lastWrite, sizeof cached) == 0;
    if (usable) {
        // One byte more than the size passed in, so a value that fills the whole buffer can still
        // be terminated.
        char text[kPathCapacity + 1] = {};
        DWORD textSize = kPathCapacity;
        usable = queryValue(key, "Version", REG_SZ, text, textSize);
        // The terminator goes at the returned size, clamped to the capacity.
        text[textSize < kPathCapacity ? textSize : kPathCapacity] = '\0';
        usable = usable && !distrustedCachedVersion(text);
        if (usable) version = text;
    }
    return usable;
}

void writeCachedVersion(const std::string& javaExe, const FILETIME& lastWrite, const std::string& version) {
    qdr::UniqueKey key;
    // Creates the key or opens an existing one; if that fails nothing is cached, and the results
    // of the value writes are not checked.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, cacheKeyFor(javaExe).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        key.put(), nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key.get(), "LastWriteTime", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&lastWrite),
                   sizeof lastWrite);
    // Stored without its terminating zero; readers add it.
    RegSetValueExA(key.get(), "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.data()),
                   static_cast<DWORD>(version.size()));
}

bool probeJavaVersion(const std::string& javaExe, const FILETIME& lastWrite, std::string& version) {
    // The short name is run when Windows gives one; otherwise the full path is run as it is.
    char shortPath[kPathCapacity] = {};
    std::string program = javaExe;
    if (GetShortPathNameA(javaExe.c_str(), shortPath, kPathCapacity) == 0)
        logMessage(L"Could not get short path name for %S", javaExe.c_str());
    else
        program = shortPath;
    const std::string command = quotedCommandLine(program, std::string(javaruntime::kVersionArgument));

    // createTempFile supplies a name only in this use; the file is opened again with CREATE_ALWAYS
    // and marked for deletion on close.
    const std::string outputFile = createTempFile();
    // Deleted with its last handle: a process that inherited the child's standard error along with
    // it (a console of its own under Wine) may close it only after the child has gone.
    qdr::UniqueFile output(CreateFileA(outputFile.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    // Duplicated, INVALID_HANDLE_VALUE would be this process itself, handed to the child with full access.
    if (!output) {
        logMessage(L"Could not create the version output file %S (error %d)", outputFile.c_str(),
                   static_cast<int>(GetLastError()));
        // The handle never opened, so delete-on-close cannot remove the file and it is deleted by
        // name.
        DeleteFileA(outputFile.c_str());
        return false;
    }
    qdr::UniqueHandle errorOutput;
    // The duplicate is made inheritable for the child; the original handle stays private to this
    // process.
    DuplicateHandle(GetCurrentProcess(), output.get(), GetCurrentProcess(), errorOutput.put(), 0, TRUE,
                    DUPLICATE_SAME_ACCESS);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // Only standard error is redirected, and the child's window is hidden.
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    startup.hStdError = errorOutput.get();
    qdr::UniqueProcessInformation child;
    std::vector<char> commandLine(command.begin(), command.end());
    commandLine.push_back('\0');
    // Inheriting handles is what passes errorOutput to the child as its standard error.
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS, nullptr,
                        nullptr, &startup, child.put())) {
        logMessage(L"Could not create process %S > %S (error %d)", command.c_str(), outputFile.c_str(),
                   static_cast<int>(GetLastError()));
        return false;
    }
    const PROCESS_INFORMATION& process = child.get();
    // The wait's result is not checked; the exit code read next tells a finished child from one
    // still running.
    WaitForSingleObject(process.hProcess, kProbeTimeoutMs);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    logMessage(L"Exit Code %d", static_cast<int>(exitCode));
    // A child that timed out is ended and nothing is cached, so a later check probes it again.
    if (exitCode == kStillActive) {
        logMessage(L"Terminating process");
        TerminateProcess(process.hProcess, 1);
    } else if (exitCode != 0) {
        writeCachedVersion(javaExe, lastWrite, kProbeFailure);
    }
    // The process handles and this process's copy of the inheritable handle are closed first.
    // `output` stays open until the line is read, and closing it deletes the file once no other
    // handle remains.
    child.reset();
    errorOutput.reset();
    char line[kFirstLineCapacity] = {};
    if (exitCode == 0) readFirstLine(output.get(), line);
    output.reset();
    if (exitCode != 0) return false;
    // For `java version "1.8.0_80"` followed by LF, the rest is `1.8.0_80"` plus LF, 10
    // characters; dropping 2 leaves "1.8.0_80". A first line with no known prefix gives false and
    // caches nothing.
    for (const char* prefix : javaruntime::kVersionPrefixes) {
        const std::size_t prefixLength = strlen(prefix);
        if (strncmp(line, prefix, prefixLength) != 0) continue;
        const std::size_t restLength = strlen(line) - prefixLength;
        // The rest ends with the closing quote and the line break; shorter is no version.
        if (restLength < 2) return false;
        version.assign(line + prefixLength, restLength - 2);
        logMessage(L"Java version: %S", version.c_str());
        return true;
    }
    return false;
}

// Creates an empty key whose name is the path. HKCU is used only when the HKLM key cannot be
// created.
void rememberLocatedJvm(const std::string& javaExe) {
    const std::string name = locatedKeyFor(javaExe);
    qdr::UniqueKey key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                        nullptr) != ERROR_SUCCESS)
        RegCreateKeyExA(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr);
}

// Without the +1, `directory` keeps its trailing backslash: "c:\jdk\bin\java.exe" becomes
// "c:\jdk\bin\..\jre\bin\java.exe", and tryBinDirectory then searches "c:\jdk\bin\..\jre\bin".
HMODULE loadJvmLibrary(const std::string& javaExe) {
    logMessage(L"Trying to load JVM-DLL from %S", javaExe.c_str());
    if (HMODULE library = tryBinDirectory(javaExe)) return library;
    const std::size_t nameLength =
        strlen(endsWith(javaExe, javaruntime::kJavawExe) ? javaruntime::kJavawExe : javaruntime::kJavaExe);
    const std::string directory = javaExe.substr(0, javaExe.size() >= nameLength ? javaExe.size() - nameLength : 0);
    return tryBinDirectory(directory + javaruntime::kEmbeddedFromBin);
}

bool checkJavaHome(std::string& javaExe, std::string& version, const std::string& home, const VersionParts& minimum,
               const VersionParts& maximum, bool allowPreRelease) {
    return javaExeForHome(javaExe, home) &&
           checkJavaExe(javaExe, version, minimum, maximum, allowPreRelease, true);
}

}  // namespace qdr

/*
 * Finds a Java runtime and loads its jvm.dll, either from a location the caller names or by a
 * fixed search around the configured sequence. searchJvm tries candidates in order: a preferred
 * location file, an installer location file, each entry of the sequence, the application
 * directory's installer location file, the relative directory entries again without version
 * checks, previous installations under HKCU then HKLM, and two environment variables. It returns
 * at the first candidate whose library loads. Every probe writes into one JvmSearchResult, so
 * after a failed load the result still names the last accepted candidate. LoadDLL turns the
 * outcome into a bound JNI_CreateJavaVM, or into an error message chosen by where the runtime came
 * from.
 */
#include "jre/jre_search.h"

#include <cstdio>
#include <vector>

#include "base/config.h"
#include "base/fatal.h"
#include "base/lists.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/winapi_twins.h"
#include "holders.h"
#include "ids.h"
#include "jre/java_probe.h"
#include "jre/java_runtime.h"
#include "jre/jre_unpack.h"
#include "jre/jvm_library.h"
#include "jre/registry_probes.h"
#include "jre/vendor_search.h"
#include "setup/launcher_vars.h"
#include "setup/payload.h"
#include "workdir/work_dirs.h"

namespace qdr {

namespace {

// The first line of a location file without its line break; false for a missing or empty file.
bool readFirstLine(const std::string& path, std::string& line) {
    const qdr::UniqueStdioFile file(fopen(path.c_str(), "rb"));
    if (!file) return false;
    char buffer[kPathCapacity];
    // fgets stops after the first line break or after kPathCapacity - 1 bytes, so a longer first
    // line is cut there.
    const bool read = fgets(buffer, sizeof buffer, file.get()) != nullptr;
    if (!read) return false;
    line = buffer;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return true;
}

// The configured application directory as a full path; pref_jre.cfg and the later inst_jre.cfg are
// looked up under it.
std::string applicationDirectory() {
    char configured[kPathCapacity];
    getConfigString(ids::kApplicationDirectoryId, configured, kPathCapacity);
    return getFullPath(configured, true);
}

// The version bounds of configuration 126 and 127, logged as read.
void readBounds(VersionParts& minimum, VersionParts& maximum) {
    char minimumText[kPathCapacity], maximumText[kPathCapacity];
    getConfigString(ids::kMinVersionId, minimumText, kPathCapacity);
    getConfigString(ids::kMaxVersionId, maximumText, kPathCapacity);
    logMessage(L"MinVersion: %S, MaxVersion: %S", minimumText, maximumText);
    minimum = parseVersion(minimumText);
    maximum = parseVersion(maximumText);
}

bool looksAbsolute(const std::string& argument) {
    // A drive form such as "C:\jre" or a UNC form starting with two backslashes counts as
    // absolute; anything else, including "\jre", is treated as relative by the second pass.
    return argument.size() >= 2 && (argument[1] == ':' || argument.compare(0, 2, "\\\\") == 0);
}

}  // namespace

// Packed jars under the directory are expanded first, then java.exe is looked for and
// version-checked. With `force` the result is true even for an unusable runtime, so the caller
// decides by its own test: the second pass uses pathExists and LoadDLL tries loading.
bool probeLocation(std::string& javaExe, std::string& version, const std::string& directory,
                   const VersionParts& minimum, const VersionParts& maximum, bool force) {
    const std::string home = getFullPath(directory, false);
    unpackJarDirs(home);
    const bool usable = javaExeForHome(javaExe, home) && checkJavaExe(javaExe, version, minimum, maximum, true, true);
    return usable || force;
}

bool probeEnvironmentVariable(std::string& javaExe, std::string& version, const std::string& name,
                              const VersionParts& minimum, const VersionParts& maximum) {
    char value[kPathCapacity] = {};
    const DWORD length = GetEnvironmentVariableA(name.c_str(), value, kPathCapacity);
    // Zero means unset or empty; a result at or above the capacity is the size the value would
    // need, so a too-long value is rejected rather than cut.
    if (length == 0 || length >= kPathCapacity) return false;
    std::string home = value;
    // Forward slashes become backslashes, so "C:/jdk" is probed as "C:\jdk".
    for (char& ch : home)
        if (ch == '/') ch = '\\';
    return checkJavaHome(javaExe, version, home, minimum, maximum, false);
}

bool probeSearchPath(std::string& javaExe, std::string& version, const VersionParts& minimum,
                     const VersionParts& maximum) {
    // The directories of PATH only: without a path of its own SearchPath would first look beside the
    // installer and in the current directory, where another download may have put a java.exe.
    const DWORD pathSize = GetEnvironmentVariableA("PATH", nullptr, 0);
    if (pathSize == 0) return false;
    std::vector<char> path(pathSize, '\0');
    // A result at or above pathSize means PATH grew between the two calls, and the search gives
    // up.
    if (GetEnvironmentVariableA("PATH", path.data(), pathSize) >= pathSize) return false;
    char found[kPathCapacity] = {};
    const DWORD length = SearchPathA(path.data(), javaruntime::kJavaExe, nullptr, kPathCapacity, found, nullptr);
    // SearchPathA returns the needed size when the buffer is too small, so a match longer than
    // kPathCapacity is skipped.
    if (length == 0 || length >= kPathCapacity) return false;
    javaExe = found;
    return checkJavaExe(javaExe, version, minimum, maximum, false, true);
}

HMODULE searchJvm(JvmSearchResult& result) {
    logMessage(L"Searching for a JVM");
    // LoadDLL reads type none after the search as "no candidate passed its probe", however many
    // loads failed.
    result.type = RuntimeSource::none;
    const std::string sequence = dupConfigString(ids::kSearchId);
    VersionParts minimum, maximum;
    readBounds(minimum, maximum);

    // Records an accepted candidate and loads its library.
    auto take = [&result](RuntimeSource type, const std::string* location) -> HMODULE {
        result.type = type;
        if (location) result.location = *location;
        // A failed load returns nullptr but leaves type and location set, so the search goes on
        // while the result keeps naming this candidate for LoadDLL's message.
        return loadJvmLibrary(result.javaExe);
    };
    std::string line;
    // Accepts the directory named in a one-line file only when probeLocation finds a runtime
    // within the bounds; `has` and `using_` are the log formats for the two steps.
    auto tryLocationFile = [&](const std::string& file, const wchar_t* has, const wchar_t* using_) -> HMODULE {
        if (!readFirstLine(file, line)) return nullptr;
        logMessage(has, line.c_str());
        if (!probeLocation(result.javaExe, result.version, line, minimum, maximum, false)) return nullptr;
        logMessage(using_);
        return take(RuntimeSource::directory, &line);
    };

    const std::string appDir = applicationDirectory();
    // The preferred location in the application directory comes first, then the installer location
    // in the work directory, both before the configured sequence.
    if (HMODULE library = tryLocationFile(appDir + "\\.quilder\\pref_jre.cfg", L"Has preferred location %S",
                                          L"Using preferred location"))
        return library;
    if (HMODULE library =
            tryLocationFile(workDir + "\\inst_jre.cfg", L"Has installer location %S", L"Using installer location"))
        return library;

    // Each entry is a type letter followed by its argument; for example, "EJAVA_HOME" probes the
    // variable JAVA_HOME.
    const std::vector<std::string> entries = splitList(sequence);
    for (const std::string& entry : entries) {
        const char letter = entry[0];
        // Launcher variables are expanded only in this pass; the relative pass below uses the raw
        // argument.
        const std::string argument = expandLauncherVariablesA(entry.substr(1));
        logMessage(L"Testing location %S (type %c)", argument.c_str(), letter);
        bool found = false;
        RuntimeSource type = RuntimeSource::none;
        const std::string* location = &argument;
        std::string vendorHome;
        switch (letter) {
            // A, B and R probe alike here and differ only in the relative pass.
            case 'A':
            case 'B':
            case 'R':
                found = probeLocation(result.javaExe, result.version, argument, minimum, maximum, false);
                type = RuntimeSource::directory;
                break;
            case 'E':
                found = probeEnvironmentVariable(result.javaExe, result.version, argument, minimum, maximum);
                type = RuntimeSource::variable;
                break;
            case 'S':
                found = probeSearchPath(result.javaExe, result.version, minimum, maximum);
                type = RuntimeSource::searchPath;
                break;
            case 'Y':
                found = probeRegistry(result.javaExe, result.version, minimum, maximum);
                type = RuntimeSource::registry;
                // A registry hit has no single location, so result.location keeps whatever it
                // held.
                location = nullptr;
                break;
            case 'V':
                // A directory result, so that a runtime whose library fails is named in the message.
                found = probeVendorRuntimes(result.javaExe, result.version, vendorHome, minimum, maximum);
                type = RuntimeSource::directory;
                location = &vendorHome;
                break;
            // An unknown letter leaves found false, and the entry is skipped.
            default:
                break;
        }
        if (!found) continue;
        // A candidate whose library fails to load does not end the loop; the next entry is tried.
        if (HMODULE library = take(type, location)) return library;
    }

    // The application directory's installer file is consulted only after the whole sequence,
    // unlike the work directory's one.
    if (HMODULE library = tryLocationFile(appDir + "\\.quilder\\inst_jre.cfg", L"Has installer location %S",
                                          L"Using installer location"))
        return library;

    // Second pass over directory entries with force: version bounds are ignored, and an existing
    // java.exe is enough.
    for (const std::string& entry : entries) {
        const char letter = entry[0];
        const std::string argument = entry.substr(1);
        if (letter != 'A' && letter != 'B' && letter != 'R') continue;
        // B entries are retried whatever their form; A and R entries only when relative, e.g.
        // "jre" but not "C:\jre".
        if (letter != 'B' && looksAbsolute(argument)) continue;
        logMessage(L"Testing relative location %S", argument.c_str());
        probeLocation(result.javaExe, result.version, argument, minimum, maximum, true);
        if (!pathExists(result.javaExe)) continue;
        logMessage(L"%S exists", result.javaExe.c_str());
        if (HMODULE library = take(RuntimeSource::directory, &argument)) return library;
    }

    // Previous installations under HKCU are tried before those under HKLM.
    if (probePreviousInstallations(result.javaExe, result.version, HKEY_CURRENT_USER, minimum, maximum)) {
        logMessage(L"found JRE from previous installation (user) %S", result.javaExe.c_str());
        if (HMODULE library = take(RuntimeSource::registry, nullptr)) return library;
    }
    if (probePreviousInstallations(result.javaExe, result.version, HKEY_LOCAL_MACHINE, minimum, maximum)) {
        logMessage(L"found JRE from previous installation (machine) %S", result.javaExe.c_str());
        if (HMODULE library = take(RuntimeSource::registry, nullptr)) return library;
    }
    logMessage(L"Search sequence finished");
    // The variable's name becomes the location, so a broken runtime found there is reported by
    // that name.
    for (const std::string variable : {"VANTLE_JAVA_HOME", "QUILDER_JAVA_HOME"}) {
        if (!probeEnvironmentVariable(result.javaExe, result.version, variable, minimum, maximum)) continue;
        if (HMODULE library = take(RuntimeSource::variable, &variable)) return library;
    }
    // This is also reached when candidates were accepted but none loaded; result.type then tells
    // LoadDLL which message fits.
    return nullptr;
}

// A given location skips the search entirely: a java.exe must pass the version check, while a
// directory is loaded even when probeLocation finds it unusable.
bool LoadDLL(bool showErrors, const char* location, bool isJavaExe) {
    logMessage(L"LoadDLL (%d, %S, %d)", showErrors ? 1 : 0, location, isJavaExe ? 1 : 0);
    JvmSearchResult result;
    HMODULE library = nullptr;
    if (location) {
        logMessage(L"Got JRE location %S (java exe: %d)", location, isJavaExe ? 1 : 0);
        VersionParts minimum, maximum;
        readBounds(minimum, maximum);
        if (isJavaExe) {
            result.javaExe = location;
            if (!checkJavaExe(result.javaExe, result.version, minimum, maximum, true, false)) {
                logError(L"Provided JVM unusable");
                if (showErrors) showMessageWithArg(ids::kNoJvmFoundMessageId, L"64");
                return false;
            }
        } else {
            // The probe's verdict is ignored and loading decides; a failure is reported as a
            // damaged runtime at this location.
            probeLocation(result.javaExe, result.version, location, minimum, maximum, true);
        }
        library = loadJvmLibrary(result.javaExe);
        result.type = RuntimeSource::directory;
        result.location = location;
    } else {
        library = searchJvm(result);
        // An accepted candidate whose load failed has a type other than none and falls through to
        // the messages below.
        if (result.type == RuntimeSource::none) {
            logError(L"No JVM found");
            if (showErrors) showMessageWithArg(ids::kNoJvmFoundMessageId, L"64");
            return false;
        }
    }
    // Recorded before the load outcome is checked, so a runtime that then fails is recorded too.
    recordSelectedJvm(result.javaExe.c_str(), result.version.c_str());
    if (!library) logError(L"Could not get DLL-Handle.");
    // Called even for a null library, where it returns false, so both errors can be logged.
    const bool bound = bindCreateJavaVm(library);
    if (!bound) logError(L"Could not load functions");
    if (library && bound) {
        logMessage(L"Loading of JVM-DLL successful");
        return true;
    }
    if (showErrors) {
        // Directory and variable sources name their location in the message; a registry source
        // gets the generic message.
        switch (result.type) {
            case RuntimeSource::searchPath: showMessageWithArg(ids::kNoJvmFoundMessageId, L"64"); break;
            case RuntimeSource::directory: showMessageWithArgA(ids::kJvmDamagedMessageId, result.location.c_str()); break;
            case RuntimeSource::variable: showMessageWithArgA(ids::kVariableJvmBrokenMessageId, result.location.c_str()); break;
            default: showMessageWithArg(ids::kJvmNotStartedMessageId, nullptr); break;
        }
    }
    return false;
}

}  // namespace qdr

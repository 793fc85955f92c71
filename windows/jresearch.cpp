/*
 * Finds a Java runtime whose version lies within the configured bounds and loads its VM library.
 * searchJvm tries sources in a fixed order: a preferred location file under the application
 * directory, an installer location file in the work directory, the configured search sequence, the
 * application directory's installer location file, relative directory entries without a version
 * check, previous-installation registry values, and finally two environment variables. Each probe
 * fills the shared result's javaExe and version, and the take lambda records the kind and location
 * before loading the library. A failed load moves the search on. LoadDLL either checks a location
 * it is given or runs the search, then binds the VM and picks an error message by the recorded
 * kind.
 */
#include "jresearch.h"

#include <cstdio>
#include <vector>

#include "holders.h"
#include "ids.h"
#include "JavaVMLauncher.h"
#include "javaprobe.h"
#include "javaruntime.h"
#include "jreunpack.h"
#include "launchervars.h"
#include "lists.h"
#include "log.h"
#include "paths.h"
#include "payload.h"
#include "vendorsearch.h"
#include "winapi_twins.h"
#include "workdirs.h"

namespace {

// A key name under the located-JVM key counts as bundled only when it contains this text; with
// onlyBundled, probeLocatedRoot skips every other name.
constexpr const char* kLocatedFilter = "qdr_jres";

// The first line of a location file without its line break; false for a missing or empty file.
bool readFirstLine(const std::string& path, std::string& line) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return false;
    char buffer[kPathCapacity];
    // fgets stops after the first line break or at kPathCapacity - 1 bytes, so a longer line comes
    // back cut short and the rest of the file is never read.
    const bool read = fgets(buffer, sizeof buffer, file) != nullptr;
    fclose(file);
    if (!read) return false;
    // The trailing loop strips both '\n' and '\r', so a location file written with CRLF line ends
    // yields the bare path.
    line = buffer;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return true;
}

// A string value of exactly a string type, at most `capacity` bytes. The result is the registry
// call's (ERROR_FILE_NOT_FOUND when absent, ERROR_MORE_DATA when too long), or
// ERROR_UNSUPPORTED_TYPE for a value that is not a string.
LONG queryStringValue(HKEY key, const char* name, std::size_t capacity, std::string& value) {
    // One byte more than the registry may fill, so a terminator can always be placed even when the
    // value uses all `capacity` bytes.
    std::vector<char> buffer(capacity + 1, '\0');
    DWORD size = static_cast<DWORD>(capacity);
    DWORD type = 0;
    const LONG result = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
    if (result != ERROR_SUCCESS) return result;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_UNSUPPORTED_TYPE;
    // The registry need not store a terminating null, so one is placed at the returned size,
    // clamped to `capacity`; with capacity 100 and size 100 it lands at buffer[100], the extra
    // byte.
    buffer[size < capacity ? size : capacity] = '\0';
    value = buffer.data();
    return ERROR_SUCCESS;
}

// queryStringValue as a yes or no: anything but a string value counts as absent.
bool readStringValue(HKEY key, const char* name, std::size_t capacity, std::string& value) {
    return queryStringValue(key, name, capacity, value) == ERROR_SUCCESS;
}

// The configured application directory made a full path; the base for the .quilder location files.
std::string applicationDirectory() {
    char configured[kPathCapacity];
    getConfigString(ids::kApplicationDirectoryId, configured, kPathCapacity);
    return getFullPath(configured, true);
}

// False when the home has no java executable or its version falls outside the bounds;
// `allowPreRelease` is passed through to the version check.
bool checkHome(std::string& javaExe, std::string& version, const std::string& home, const VersionParts& minimum,
               const VersionParts& maximum, bool allowPreRelease) {
    return javaExeForHome(javaExe, home) &&
           checkJavaExe(javaExe, version, minimum, maximum, allowPreRelease, true);
}

// Reads JavaHome from one version subkey and checks that home with pre-releases refused. The key
// is released before the check so it is not held while java.exe is examined.
bool tryJavaHomeOfSubkey(HKEY parent, const std::string& subkey, std::string& javaExe, std::string& version,
                         const VersionParts& minimum, const VersionParts& maximum) {
    qdr::UniqueKey key;
    if (RegOpenKeyExA(parent, subkey.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return false;
    std::string home;
    const bool found = readStringValue(key.get(), "JavaHome", kPathCapacity, home);
    key.reset();
    return found && checkHome(javaExe, version, home, minimum, maximum, false);
}

// The CurrentVersion value, read as at most 100 bytes, when it lies within the bounds; empty for a
// null key, a missing or non-string value, or an out-of-range version.
std::string currentVersionInRange(HKEY key, const VersionParts& minimum, const VersionParts& maximum) {
    std::string current;
    if (!key || !readStringValue(key, "CurrentVersion", 100, current)) return {};
    return versionInRange(current, minimum, maximum) ? current : std::string();
}

// Collects every subkey name whose version is in range, sorts them ascending, and walks them from
// the end so the newest usable JavaHome wins. Enumeration stops at the first index the registry
// call refuses.
bool probeAllVersions(HKEY key, std::string& javaExe, std::string& version, const VersionParts& minimum,
                      const VersionParts& maximum) {
    if (!key) return false;
    std::vector<std::string> names;
    char name[256];
    for (DWORD index = 0;; ++index) {
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        if (versionInRange(name, minimum, maximum)) names.push_back(name);
    }
    sortKeyNamesAscending(names);
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        if (tryJavaHomeOfSubkey(key, *it, javaExe, version, minimum, maximum)) return true;
    return false;
}

// Searches the machine's JDK key and, unless a JDK is required, its JRE key. The in-range
// CurrentVersion that is strictly greater is tried first, and ties go to the JRE key. If that
// fails, every version of the JRE key and then of the JDK key is tried. A key that fails to open
// stays null, which currentVersionInRange and probeAllVersions treat as nothing found.
bool probeJavaSoft(std::string& javaExe, std::string& version, const VersionParts& minimum,
                   const VersionParts& maximum) {
    const bool kitRequired = getConfigInt(ids::kRequireJdkId) != 0;
    qdr::UniqueKey kitKey, runtimeKey;
    RegOpenKeyExA(HKEY_LOCAL_MACHINE, javaruntime::kJavaSoftJdkKey, 0, KEY_READ, kitKey.put());
    if (!kitRequired) RegOpenKeyExA(HKEY_LOCAL_MACHINE, javaruntime::kJavaSoftJreKey, 0, KEY_READ, runtimeKey.put());
    HKEY kit = kitKey.get(), runtime = runtimeKey.get();
    const std::string kitCurrent = currentVersionInRange(kit, minimum, maximum);
    const std::string runtimeCurrent = kitRequired ? std::string() : currentVersionInRange(runtime, minimum, maximum);
    const bool chooseKit = versionGreater(kitCurrent, runtimeCurrent);
    const std::string& current = chooseKit ? kitCurrent : runtimeCurrent;
    bool found = !current.empty() &&
                 tryJavaHomeOfSubkey(chooseKit ? kit : runtime, current, javaExe, version, minimum, maximum);
    if (!found && !kitRequired) found = probeAllVersions(runtime, javaExe, version, minimum, maximum);
    if (!found) found = probeAllVersions(kit, javaExe, version, minimum, maximum);
    return found;
}

// One probe's outcome, so that two sources can be compared by pickNewer.
struct Candidate {
    bool found = false;
    std::string javaExe;
    std::string version;
};

// `challenger` wins only when it is strictly newer than `holder`; either wins alone.
bool pickNewer(const Candidate& challenger, const Candidate& holder, std::string& javaExe, std::string& version) {
    const bool challengerWins =
        challenger.found && (!holder.found || versionGreater(challenger.version, holder.version));
    const Candidate& winner = challengerWins ? challenger : holder;
    if (!winner.found) return false;
    javaExe = winner.javaExe;
    version = winner.version;
    return true;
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

// Each subkey name under the located-JVM key is itself a java.exe path, stored with '/' in place
// of '\' because registry key names cannot contain a backslash. Every name that passes the version
// check, with pre-releases allowed, is compared, and the newest one is kept.
bool probeLocatedRoot(HKEY root, bool onlyBundled, std::string& javaExe, std::string& version,
                      const VersionParts& minimum, const VersionParts& maximum) {
    qdr::UniqueKey key;
    if (RegOpenKeyExA(root, ids::kLocatedJvmsKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return false;
    bool found = false;
    char name[kPathCapacity];
    for (DWORD index = 0;; ++index) {
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        std::string path = name;
        for (char& ch : path)
            if (ch == '/') ch = '\\';
        if (onlyBundled && path.find(kLocatedFilter) == std::string::npos) continue;
        std::string candidateVersion;
        if (checkJavaExe(path, candidateVersion, minimum, maximum, true, true) &&
            (!found || versionGreater(candidateVersion, version))) {
            javaExe = path;
            version = candidateVersion;
            found = true;
        }
    }
    return found;
}

// Compares the user's entries with the machine's entries. The user's result is the challenger, so
// it wins only when strictly newer, and equal versions go to the machine.
bool probeLocated(std::string& javaExe, std::string& version, const VersionParts& minimum,
                  const VersionParts& maximum, bool onlyBundled) {
    Candidate user, machine;
    user.found = probeLocatedRoot(HKEY_CURRENT_USER, onlyBundled, user.javaExe, user.version, minimum, maximum);
    machine.found =
        probeLocatedRoot(HKEY_LOCAL_MACHINE, onlyBundled, machine.javaExe, machine.version, minimum, maximum);
    return pickNewer(user, machine, javaExe, version);
}

// Absolute means a drive form such as "C:\jre" or a UNC form starting with two backslashes. "jre"
// and "..\jre" count as relative, and so does a path beginning with a single backslash.
bool looksAbsolute(const std::string& argument) {
    return argument.size() >= 2 && (argument[1] == ':' || argument.compare(0, 2, "\\\\") == 0);
}

}  // namespace

// With `force`, the result is true even when no usable java.exe was found. In that case javaExe
// holds whatever javaExeForHome left, and version may be unset; the relative pass and LoadDLL rely
// on this.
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
    // A length of 0 means the variable is unset or empty. A length of kPathCapacity or more is the
    // size the value would need, so the value did not fit.
    if (length == 0 || length >= kPathCapacity) return false;
    std::string home = value;
    for (char& ch : home)
        if (ch == '/') ch = '\\';
    return checkHome(javaExe, version, home, minimum, maximum, false);
}

bool probeSearchPath(std::string& javaExe, std::string& version, const VersionParts& minimum,
                     const VersionParts& maximum) {
    // The directories of PATH only: without a path of its own SearchPath would first look beside the
    // installer and in the current directory, where another download may have put a java.exe.
    const DWORD pathSize = GetEnvironmentVariableA("PATH", nullptr, 0);
    // Called with no buffer, the API returns the size PATH needs including its terminator; 0 means
    // PATH is unset.
    if (pathSize == 0) return false;
    std::vector<char> path(pathSize, '\0');
    // A second result at or above pathSize means PATH grew between the two calls, so the buffer
    // holds nothing usable.
    if (GetEnvironmentVariableA("PATH", path.data(), pathSize) >= pathSize) return false;
    char found[kPathCapacity] = {};
    const DWORD length = SearchPathA(path.data(), javaruntime::kJavaExe, nullptr, kPathCapacity, found, nullptr);
    // As with the environment call, a length of kPathCapacity or more is the size the full path
    // would need, so the result was cut.
    if (length == 0 || length >= kPathCapacity) return false;
    javaExe = found;
    return checkJavaExe(javaExe, version, minimum, maximum, false, true);
}

// With the only-bundled setting, the JavaSoft keys are skipped entirely. Otherwise the JavaSoft
// result must be strictly newer to beat the located entries, so equal versions go to the located
// one.
bool probeRegistry(std::string& javaExe, std::string& version, const VersionParts& minimum,
                   const VersionParts& maximum) {
    const bool onlyBundled = getConfigInt(ids::kRegistryLocatedOnlyId) != 0;
    Candidate sun, located;
    sun.found = !onlyBundled && probeJavaSoft(sun.javaExe, sun.version, minimum, maximum);
    if (sun.found) logMessage(L"found sun %S %S", sun.javaExe.c_str(), sun.version.c_str());
    located.found = probeLocated(located.javaExe, located.version, minimum, maximum, onlyBundled);
    if (located.found) logMessage(L"found located %S %S", located.javaExe.c_str(), located.version.c_str());
    return pickNewer(sun, located, javaExe, version);
}

// The value named by the configuration lists installation directories, and each one is tried
// through its "jre" subfolder. Both the process's default registry view and the 64-bit view are
// searched, in that order. The first runtime within bounds ends the search, with pre-releases
// refused.
bool probePreviousInstallations(std::string& javaExe, std::string& version, HKEY root, const VersionParts& minimum,
                                const VersionParts& maximum) {
    char valueName[kPathCapacity];
    getConfigString(ids::kPreviousInstallationsValueId, valueName, kPathCapacity);
    if (!valueName[0]) return false;
    for (REGSAM view : {static_cast<REGSAM>(0), static_cast<REGSAM>(KEY_WOW64_64KEY)}) {
        logMessage(L"checking app id %S (%d, %p)", valueName, static_cast<int>(view), root);
        qdr::UniqueKey key;
        const LONG opened = RegOpenKeyExA(root, ids::kInstallationsKey, 0, KEY_READ | view, key.put());
        if (opened != ERROR_SUCCESS) {
            logMessage(L"could not open installation node %d", static_cast<int>(opened));
            continue;
        }
        std::string installations;
        // Registry calls leave the last error alone: the number logged is the query's own result,
        // ERROR_SUCCESS for a value that is there but empty.
        const LONG queried = queryStringValue(key.get(), valueName, kPathCapacity, installations);
        key.reset();
        if (queried != ERROR_SUCCESS || installations.empty()) {
            logMessage(L"could not query value node %d", static_cast<int>(queried));
            continue;
        }
        logMessage(L"found installations: %S", installations.c_str());
        for (const std::string& directory : splitList(installations)) {
            const std::string home = directory + "\\jre";
            if (!javaExeForHome(javaExe, home)) {
                logMessage(L"did not find java in %S", home.c_str());
                continue;
            }
            if (checkJavaExe(javaExe, version, minimum, maximum, false, true)) return true;
            logMessage(L"java version did not match in %S", home.c_str());
        }
    }
    return false;
}

// On a null return, result.type still holds the kind of the last candidate passed to take. A
// search that found runtimes but loaded none therefore reports that kind rather than kJvmNotFound,
// and LoadDLL picks its message from it.
HMODULE searchJvm(JvmSearchResult& result) {
    logMessage(L"Searching for a JVM");
    result.type = kJvmNotFound;
    const std::string sequence = dupConfigString(ids::kSearchId);
    VersionParts minimum, maximum;
    readBounds(minimum, maximum);

    // Records an accepted candidate and loads its library.
    auto take = [&result](int type, const std::string* location) -> HMODULE {
        result.type = type;
        if (location) result.location = *location;
        return loadJvmLibrary(result.javaExe);
    };
    std::string line;
    // The file's line is kept in `line`, declared outside the lambda, because take receives a
    // pointer to it; take copies it into result.location before the next file reuses it.
    auto tryLocationFile = [&](const std::string& file, const wchar_t* has, const wchar_t* using_) -> HMODULE {
        if (!readFirstLine(file, line)) return nullptr;
        logMessage(has, line.c_str());
        if (!probeLocation(result.javaExe, result.version, line, minimum, maximum, false)) return nullptr;
        logMessage(using_);
        return take(kJvmAtDirectory, &line);
    };

    // The preferred location file is tried first, then the installer location file in the work
    // directory, and only after the whole sequence the application directory's own installer
    // location file.
    const std::string appDir = applicationDirectory();
    if (HMODULE library = tryLocationFile(appDir + "\\.quilder\\pref_jre.cfg", L"Has preferred location %S",
                                          L"Using preferred location"))
        return library;
    if (HMODULE library =
            tryLocationFile(workDir + "\\inst_jre.cfg", L"Has installer location %S", L"Using installer location"))
        return library;

    // Each entry is a type letter followed by its argument. A, B and R name directories, E an
    // environment variable, S the PATH search, Y the registry and V vendor runtimes; any other
    // letter is skipped.
    const std::vector<std::string> entries = splitList(sequence);
    for (const std::string& entry : entries) {
        const char letter = entry[0];
        // Only this pass expands launcher variables; the relative pass below uses the argument
        // exactly as written.
        const std::string argument = expandLauncherVariablesA(entry.substr(1));
        logMessage(L"Testing location %S (type %c)", argument.c_str(), letter);
        bool found = false;
        int type = kJvmNotFound;
        const std::string* location = &argument;
        std::string vendorHome;
        switch (letter) {
            case 'A':
            case 'B':
            case 'R':
                found = probeLocation(result.javaExe, result.version, argument, minimum, maximum, false);
                type = kJvmAtDirectory;
                break;
            case 'E':
                found = probeEnvironmentVariable(result.javaExe, result.version, argument, minimum, maximum);
                type = kJvmFromVariable;
                break;
            case 'S':
                found = probeSearchPath(result.javaExe, result.version, minimum, maximum);
                type = kJvmOnSearchPath;
                break;
            case 'Y':
                found = probeRegistry(result.javaExe, result.version, minimum, maximum);
                type = kJvmFromRegistry;
                // No location for registry results, so result.location keeps whatever it held
                // before.
                location = nullptr;
                break;
            case 'V':
                // A directory result, so that a runtime whose library fails is named in the message.
                found = probeVendorRuntimes(result.javaExe, result.version, vendorHome, minimum, maximum);
                type = kJvmAtDirectory;
                location = &vendorHome;
                break;
            default:
                break;
        }
        if (!found) continue;
        if (HMODULE library = take(type, location)) return library;
    }

    if (HMODULE library = tryLocationFile(appDir + "\\.quilder\\inst_jre.cfg", L"Has installer location %S",
                                          L"Using installer location"))
        return library;

    // Second chance for directory entries: every B entry and the relative A and R entries are
    // accepted without a version check whenever their java.exe exists.
    for (const std::string& entry : entries) {
        const char letter = entry[0];
        const std::string argument = entry.substr(1);
        if (letter != 'A' && letter != 'B' && letter != 'R') continue;
        if (letter != 'B' && looksAbsolute(argument)) continue;
        logMessage(L"Testing relative location %S", argument.c_str());
        probeLocation(result.javaExe, result.version, argument, minimum, maximum, true);
        if (!pathExists(result.javaExe)) continue;
        logMessage(L"%S exists", result.javaExe.c_str());
        if (HMODULE library = take(kJvmAtDirectory, &argument)) return library;
    }

    // The user's previous installations are tried before the machine's, and both are recorded as
    // registry results without a location.
    if (probePreviousInstallations(result.javaExe, result.version, HKEY_CURRENT_USER, minimum, maximum)) {
        logMessage(L"found JRE from previous installation (user) %S", result.javaExe.c_str());
        if (HMODULE library = take(kJvmFromRegistry, nullptr)) return library;
    }
    if (probePreviousInstallations(result.javaExe, result.version, HKEY_LOCAL_MACHINE, minimum, maximum)) {
        logMessage(L"found JRE from previous installation (machine) %S", result.javaExe.c_str());
        if (HMODULE library = take(kJvmFromRegistry, nullptr)) return library;
    }
    logMessage(L"Search sequence finished");
    // Last resort after the sequence: these two variables, in this order; the variable name
    // becomes the location shown if its runtime later fails.
    for (const std::string variable : {"VANTLE_JAVA_HOME", "QUILDER_JAVA_HOME"}) {
        if (!probeEnvironmentVariable(result.javaExe, result.version, variable, minimum, maximum)) continue;
        if (HMODULE library = take(kJvmFromVariable, &variable)) return library;
    }
    return nullptr;
}

// A given `location` is either a java.exe, which must pass the version check, or a directory,
// which is accepted without one. Without a location, the search decides. The selection is recorded
// even when its library then fails to load.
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
            // Forced: a directory whose java.exe fails the version check is still loaded.
            probeLocation(result.javaExe, result.version, location, minimum, maximum, true);
        }
        library = loadJvmLibrary(result.javaExe);
        result.type = kJvmAtDirectory;
        result.location = location;
    } else {
        library = searchJvm(result);
        if (result.type == kJvmNotFound) {
            logError(L"No JVM found");
            if (showErrors) showMessageWithArg(ids::kNoJvmFoundMessageId, L"64");
            return false;
        }
    }
    recordSelectedJvm(result.javaExe.c_str(), result.version.c_str());
    if (!library) logError(L"Could not get DLL-Handle.");
    const bool bound = bindCreateJavaVm(library);
    if (!bound) logError(L"Could not load functions");
    if (library && bound) {
        logMessage(L"Loading of JVM-DLL successful");
        return true;
    }
    if (showErrors) {
        // Messages by kind: the PATH search gets the no-JVM message, a directory names its
        // location as damaged, and a variable result names the variable. Registry results and
        // anything else get the not-started message.
        switch (result.type) {
            case kJvmOnSearchPath: showMessageWithArg(ids::kNoJvmFoundMessageId, L"64"); break;
            case kJvmAtDirectory: showMessageWithArgA(ids::kJvmDamagedMessageId, result.location.c_str()); break;
            case kJvmFromVariable: showMessageWithArgA(ids::kVariableJvmBrokenMessageId, result.location.c_str()); break;
            default: showMessageWithArg(ids::kJvmNotStartedMessageId, nullptr); break;
        }
    }
    return false;
}

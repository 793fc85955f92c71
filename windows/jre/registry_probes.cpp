/*
 * Looks for a Java runtime in three registry sources and compares what they find by version.
 * probeRegistry combines the JavaSoft keys (a kit key and, unless a kit is required, a runtime
 * key) with the runtimes listed under the located-JVMs key in HKCU and HKLM, and keeps the newer
 * through pickNewer. A configuration switch limits it to located runtimes whose path contains a
 * fixed marker. probePreviousInstallations reads a list of installation directories from a
 * configured value, in both registry views, and accepts the first jre subfolder whose java.exe
 * passes the version check.
 */
#include "jre/registry_probes.h"

#include <vector>

#include "base/config.h"
#include "base/lists.h"
#include "base/log.h"
#include "base/winapi_twins.h"
#include "holders.h"
#include "ids.h"
#include "jre/java_probe.h"
#include "jre/java_runtime.h"

namespace qdr {

namespace {

// A string value of exactly a string type, at most `capacity` bytes. The result is the registry
// call's (ERROR_FILE_NOT_FOUND when absent, ERROR_MORE_DATA when too long), or
// ERROR_UNSUPPORTED_TYPE for a value that is not a string.
LONG queryStringValue(HKEY key, const char* name, std::size_t capacity, std::string& value) {
    // One byte more than RegQueryValueExA is told, so a value that fills the capacity without its
    // own terminator still ends in one.
    std::vector<char> buffer(capacity + 1, '\0');
    DWORD size = static_cast<DWORD>(capacity);
    DWORD type = 0;
    const LONG result = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
    if (result != ERROR_SUCCESS) return result;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_UNSUPPORTED_TYPE;
    // size is the byte count the call wrote, including the terminator when the stored value has
    // one.
    buffer[size < capacity ? size : capacity] = '\0';
    value = buffer.data();
    return ERROR_SUCCESS;
}

// queryStringValue as a yes or no: anything but a string value counts as absent.
bool readStringValue(HKEY key, const char* name, std::size_t capacity, std::string& value) {
    return queryStringValue(key, name, capacity, value) == ERROR_SUCCESS;
}

constexpr const char* kLocatedFilter = "qdr_jres";

// The key is closed before checkJavaHome runs; a missing JavaHome, or one that is not a string,
// counts as no runtime.
bool tryJavaHomeOfSubkey(HKEY parent, const std::string& subkey, std::string& javaExe, std::string& version,
                         const VersionParts& minimum, const VersionParts& maximum) {
    qdr::UniqueKey key;
    if (RegOpenKeyExA(parent, subkey.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return false;
    std::string home;
    const bool found = readStringValue(key.get(), "JavaHome", kPathCapacity, home);
    key.reset();
    return found && checkJavaHome(javaExe, version, home, minimum, maximum, false);
}

std::string currentVersionInRange(HKEY key, const VersionParts& minimum, const VersionParts& maximum) {
    std::string current;
    // A key that could not be opened arrives as null and yields an empty string, as does a
    // CurrentVersion outside the bounds.
    if (!key || !readStringValue(key, "CurrentVersion", 100, current)) return {};
    return versionInRange(current, minimum, maximum) ? current : std::string();
}

bool probeAllVersions(HKEY key, std::string& javaExe, std::string& version, const VersionParts& minimum,
                      const VersionParts& maximum) {
    if (!key) return false;
    std::vector<std::string> names;
    char name[256];
    for (DWORD index = 0;; ++index) {
        // Reset each round because RegEnumKeyExA writes back the name's length; any error,
        // including the end of the subkeys, stops the scan.
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        if (versionInRange(name, minimum, maximum)) names.push_back(name);
    }
    // Sorted ascending and walked backwards, so the newest in-range subkey with a usable JavaHome
    // wins.
    sortKeyNamesAscending(names);
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        if (tryJavaHomeOfSubkey(key, *it, javaExe, version, minimum, maximum)) return true;
    return false;
}

bool probeJavaSoft(std::string& javaExe, std::string& version, const VersionParts& minimum,
                   const VersionParts& maximum) {
    const bool kitRequired = getConfigInt(ids::kRequireJdkId) != 0;
    qdr::UniqueKey kitKey, runtimeKey;
    // The open results go unchecked: a key that fails to open stays null, which both helpers treat
    // as absent.
    RegOpenKeyExA(HKEY_LOCAL_MACHINE, javaruntime::kJavaSoftJdkKey, 0, KEY_READ, kitKey.put());
    if (!kitRequired) RegOpenKeyExA(HKEY_LOCAL_MACHINE, javaruntime::kJavaSoftJreKey, 0, KEY_READ, runtimeKey.put());
    HKEY kit = kitKey.get(), runtime = runtimeKey.get();
    const std::string kitCurrent = currentVersionInRange(kit, minimum, maximum);
    const std::string runtimeCurrent = kitRequired ? std::string() : currentVersionInRange(runtime, minimum, maximum);
    // A tie goes to the runtime key, since the kit wins only when strictly greater.
    const bool chooseKit = versionGreater(kitCurrent, runtimeCurrent);
    const std::string& current = chooseKit ? kitCurrent : runtimeCurrent;
    bool found = !current.empty() &&
                 tryJavaHomeOfSubkey(chooseKit ? kit : runtime, current, javaExe, version, minimum, maximum);
    // When the current versions fail, every in-range runtime version is tried before any kit
    // version.
    if (!found && !kitRequired) found = probeAllVersions(runtime, javaExe, version, minimum, maximum);
    if (!found) found = probeAllVersions(kit, javaExe, version, minimum, maximum);
    return found;
}

struct Candidate {
    bool found = false;
    std::string javaExe;
    std::string version;
};

// `challenger` wins only when it is strictly newer than `holder`; either wins alone.
bool pickNewer(const Candidate& challenger, const Candidate& holder, std::string& javaExe, std::string& version) {
    const bool challengerWins =
        challenger.found && (!holder.found || versionGreater(challenger.version, holder.version));
    // On equal versions the holder stays; two 17.0.2 candidates return the holder's executable.
    const Candidate& winner = challengerWins ? challenger : holder;
    if (!winner.found) return false;
    javaExe = winner.javaExe;
    version = winner.version;
    return true;
}

bool probeLocatedRoot(HKEY root, bool onlyBundled, std::string& javaExe, std::string& version,
                      const VersionParts& minimum, const VersionParts& maximum) {
    qdr::UniqueKey key;
    // Each subkey name is the path of a java.exe, possibly written with forward slashes.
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
        // Every subkey is checked, and the newest usable one is kept rather than the first.
        if (checkJavaExe(path, candidateVersion, minimum, maximum, true, true) &&
            (!found || versionGreater(candidateVersion, version))) {
            javaExe = path;
            version = candidateVersion;
            found = true;
        }
    }
    return found;
}

bool probeLocated(std::string& javaExe, std::string& version, const VersionParts& minimum,
                  const VersionParts& maximum, bool onlyBundled) {
    Candidate user, machine;
    user.found = probeLocatedRoot(HKEY_CURRENT_USER, onlyBundled, user.javaExe, user.version, minimum, maximum);
    machine.found =
        probeLocatedRoot(HKEY_LOCAL_MACHINE, onlyBundled, machine.javaExe, machine.version, minimum, maximum);
    // HKLM is the holder, so it wins a version tie with HKCU.
    return pickNewer(user, machine, javaExe, version);
}

}  // namespace

bool probeRegistry(std::string& javaExe, std::string& version, const VersionParts& minimum,
                   const VersionParts& maximum) {
    const bool onlyBundled = getConfigInt(ids::kRegistryLocatedOnlyId) != 0;
    Candidate sun, located;
    // With onlyBundled the JavaSoft keys are never opened.
    sun.found = !onlyBundled && probeJavaSoft(sun.javaExe, sun.version, minimum, maximum);
    if (sun.found) logMessage(L"found sun %S %S", sun.javaExe.c_str(), sun.version.c_str());
    located.found = probeLocated(located.javaExe, located.version, minimum, maximum, onlyBundled);
    if (located.found) logMessage(L"found located %S %S", located.javaExe.c_str(), located.version.c_str());
    // The located result wins a version tie with the JavaSoft one.
    return pickNewer(sun, located, javaExe, version);
}

bool probePreviousInstallations(std::string& javaExe, std::string& version, HKEY root, const VersionParts& minimum,
                                const VersionParts& maximum) {
    char valueName[kPathCapacity];
    getConfigString(ids::kPreviousInstallationsValueId, valueName, kPathCapacity);
    // An empty configured value name turns this probe off.
    if (!valueName[0]) return false;
    // View 0 is the process's default registry view, and KEY_WOW64_64KEY then reads the 64-bit
    // view, so a 32-bit process also sees installations recorded there.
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
            // Each listed directory holds its runtime in a jre subfolder, e.g. "D:\App" gives
            // "D:\App\jre".
            const std::string home = directory + "\\jre";
            if (!javaExeForHome(javaExe, home)) {
                logMessage(L"did not find java in %S", home.c_str());
                continue;
            }
            // The first directory whose java.exe passes ends both loops.
            if (checkJavaExe(javaExe, version, minimum, maximum, false, true)) return true;
            logMessage(L"java version did not match in %S", home.c_str());
        }
    }
    return false;
}

}  // namespace qdr

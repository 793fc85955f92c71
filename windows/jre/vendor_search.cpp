#include "jre/vendor_search.h"

#include <windows.h>

#include <vector>

#include "base/config.h"
#include "base/log.h"
#include "base/winapi_twins.h"
#include "holders.h"
#include "ids.h"
#include "jre/java_probe.h"
#include "setup/payload.h"

namespace qdr {

namespace {

// How an installer records its runtimes: one subkey per runtime below `base` (named by the version,
// or by a product name), and the home in the value `value` of that subkey followed by `below`.
struct VendorKey {
    const char* base;
    const char* below;
    const char* value;
    bool runtimeOnly;  // no development kit there: skipped when configuration 131 asks for one
};

constexpr VendorKey kVendorKeys[] = {
    {"SOFTWARE\\JavaSoft\\JDK", "", "JavaHome", false},
    {"SOFTWARE\\JavaSoft\\JRE", "", "JavaHome", true},
    {"SOFTWARE\\Eclipse Adoptium\\JDK", "\\hotspot\\MSI", "Path", false},
    {"SOFTWARE\\Eclipse Adoptium\\JRE", "\\hotspot\\MSI", "Path", true},
    {"SOFTWARE\\Eclipse Foundation\\JDK", "\\hotspot\\MSI", "Path", false},
    {"SOFTWARE\\Eclipse Foundation\\JRE", "\\hotspot\\MSI", "Path", true},
    {"SOFTWARE\\AdoptOpenJDK\\JDK", "\\hotspot\\MSI", "Path", false},
    {"SOFTWARE\\AdoptOpenJDK\\JRE", "\\hotspot\\MSI", "Path", true},
    {"SOFTWARE\\Microsoft\\JDK", "\\hotspot\\MSI", "Path", false},
    {"SOFTWARE\\Azul Systems\\Zulu", "", "InstallationPath", false},
    {"SOFTWARE\\Amazon\\Amazon Corretto", "\\MSI", "Path", false},
};

// Folders of the 64-bit Program Files that hold one runtime per subdirectory.
constexpr const char* kVendorFolders[] = {"Java", "Eclipse Adoptium", "Microsoft",
                                          "Zulu", "Amazon Corretto",  "BellSoft"};

struct Best {
    bool found = false;
    std::string javaExe;
    std::string version;
    std::string home;
};

// A 32-bit runtime's java.exe runs and reports its version, but its jvm.dll cannot be loaded here;
// taking it would hide an older 64-bit runtime of the same search.
bool is64BitImage(const std::string& path) {
    DWORD type = 0;
    return GetBinaryTypeA(path.c_str(), &type) && type == SCS_64BIT_BINARY;
}

// Keeps `home` when its runtime is usable and strictly newer than the best so far.
void consider(const std::string& home, Best& best, const VersionParts& minimum, const VersionParts& maximum) {
    std::string javaExe, version;
    if (!javaExeForHome(javaExe, home) || !checkJavaExe(javaExe, version, minimum, maximum, false, true)) return;
    if (!is64BitImage(javaExe)) {
        logMessage(L"passed over 32-bit %S", javaExe.c_str());
        return;
    }
    if (best.found && !versionGreater(version, best.version)) return;
    best = {true, javaExe, version, home};
}

// The home named by `value` of `subkey`; installers often end it with a backslash.
bool readHome(HKEY base, const std::string& subkey, const char* value, REGSAM view, std::string& home) {
    qdr::UniqueKey key;
    if (RegOpenKeyExA(base, subkey.c_str(), 0, KEY_QUERY_VALUE | view, key.put()) != ERROR_SUCCESS) return false;
    std::vector<char> buffer(kPathCapacity, '\0');
    DWORD size = kPathCapacity;
    const LONG read = RegGetValueA(key.get(), nullptr, value, RRF_RT_REG_SZ, nullptr, buffer.data(), &size);
    if (read != ERROR_SUCCESS) return false;
    home = buffer.data();
    while (!home.empty() && home.back() == '\\') home.pop_back();
    return !home.empty();
}

void considerKey(HKEY root, REGSAM view, const VendorKey& layout, Best& best, const VersionParts& minimum,
                 const VersionParts& maximum) {
    qdr::UniqueKey base;
    if (RegOpenKeyExA(root, layout.base, 0, KEY_ENUMERATE_SUB_KEYS | view, base.put()) != ERROR_SUCCESS) return;
    char name[256];
    for (DWORD index = 0;; ++index) {
        DWORD length = sizeof name;
        if (RegEnumKeyExA(base.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        std::string home;
        if (readHome(base.get(), std::string(name) + layout.below, layout.value, view, home))
            consider(home, best, minimum, maximum);
    }
}

// The 64-bit Program Files: ProgramW6432 names it in every process of a 64-bit Windows, ProgramFiles
// in a 64-bit process (where the other may be missing).
std::string programFiles() {
    for (const char* variable : {"ProgramW6432", "ProgramFiles"}) {
        char value[kPathCapacity];
        const DWORD length = GetEnvironmentVariableA(variable, value, kPathCapacity);
        if (length > 0 && length < kPathCapacity) return value;
    }
    return {};
}

void considerFolder(const std::string& folder, Best& best, const VersionParts& minimum, const VersionParts& maximum) {
    WIN32_FIND_DATAA entry;
    qdr::UniqueFind search(FindFirstFileA((folder + "\\*").c_str(), &entry));
    if (!search) return;
    std::vector<std::string> homes;
    do {
        const std::string name = entry.cFileName;
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != "." && name != "..")
            homes.push_back(folder + "\\" + name);
    } while (FindNextFileA(search.get(), &entry));
    search.reset();
    for (const std::string& home : homes) consider(home, best, minimum, maximum);
}

}  // namespace

bool probeVendorRuntimes(std::string& javaExe, std::string& version, std::string& home, const VersionParts& minimum,
                         const VersionParts& maximum) {
    const bool kitRequired = getConfigInt(ids::kRequireJdkId) != 0;
    Best best;
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        for (REGSAM view : {static_cast<REGSAM>(KEY_WOW64_64KEY), static_cast<REGSAM>(KEY_WOW64_32KEY)})
            for (const VendorKey& layout : kVendorKeys)
                if (!kitRequired || !layout.runtimeOnly) considerKey(root, view, layout, best, minimum, maximum);
    if (best.found) {
        logMessage(L"found vendor %S %S", best.javaExe.c_str(), best.version.c_str());
    } else {
        const std::string root = programFiles();
        if (!root.empty())
            for (const char* folder : kVendorFolders) considerFolder(root + "\\" + folder, best, minimum, maximum);
        if (!best.found) return false;
        logMessage(L"found vendor folder %S %S", best.javaExe.c_str(), best.version.c_str());
    }
    javaExe = best.javaExe;
    version = best.version;
    home = best.home;
    return true;
}

}  // namespace qdr

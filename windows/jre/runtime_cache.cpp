#include "jre/runtime_cache.h"

#include <aclapi.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/config.h"
#include "base/log.h"
#include "base/path_forms.h"
#include "base/run_mode.h"
#include "base/temp_dir.h"
#include "holders.h"
#include "ids.h"
#include "jre/jre_bundle.h"
#include "jre/runtime_digest.h"
#include "jre/sha256.h"
#include "textconv.h"
#include "workdir/work_dir_handover.h"
#include "workdir/work_dir_security.h"

namespace qdr {

namespace {

constexpr const char* kCacheFolders[] = {"quilder", "runtimes"};
constexpr const char* kPartialMark = ".partial-";
constexpr const char* kTrashMark = "-trash-";

std::string runtimeDir;
// The cache's folders and the files of the entry in use, held until the process ends.
std::vector<qdr::UniqueFile> held;

std::string expectedDigest() { return dupConfigString(ids::kCachedRuntimeDigestId); }

bool isDigest(const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// This application's entries start with a digest of its name; the runtime's digest follows.
std::string applicationPrefix() {
    const std::string name = dupConfigString(ids::kApplicationNameId);
    Sha256 digest;
    digest.update(name.data(), name.size());
    return digest.hexDigest().substr(0, 16) + "-";
}

std::string entryName() { return applicationPrefix() + expectedDigest().substr(0, 32); }

// A junction, symbolic link or mount point, as its name shows it (Wine shows its links so only).
bool isLinkByName(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// `path` as a folder of the cache: not a link, and owned by an account that the work directory
// admits, since what another account made there may lead anywhere or hold anything. Opened so
// that it can be neither renamed nor removed while the handle lives.
qdr::UniqueFile openCacheFolder(const std::string& path) {
    qdr::UniqueFile folder(CreateFileA(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!folder || !GetFileInformationByHandle(folder.get(), &information)) {
        logError(L"JRE cache: could not open %S (%d)", path.c_str(), static_cast<int>(GetLastError()));
        return {};
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || isLinkByName(path) ||
        !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        logError(L"JRE cache: %S is a link or no folder", path.c_str());
        return {};
    }
    PSID owner = nullptr;
    qdr::UniqueLocal<void> descriptor;
    if (GetSecurityInfo(folder.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        descriptor.put()) != ERROR_SUCCESS ||
        !isTrustedOwner(owner)) {
        logError(L"JRE cache: %S belongs to another account", path.c_str());
        return {};
    }
    return folder;
}

// %LOCALAPPDATA%\quilder\runtimes, its folders made with the work directory's access rules unless
// they exist. Without the integrity label of an elevated run: the runs that are not elevated add
// their entries there too. Found once per process and held; empty when it cannot be used.
const std::string& cacheRoot() {
    static const std::string root = [] {
        wchar_t localAppData[MAX_PATH] = {};
        const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", localAppData, MAX_PATH);
        std::string path = length > 0 && length < MAX_PATH && !isRelativePathW(localAppData) ? ansiFormOf(localAppData)
                                                                                             : std::string();
        if (path.empty()) {
            logError(L"JRE cache: no usable LOCALAPPDATA");
            return std::string();
        }
        const WorkDirSecurity security(false);
        SECURITY_ATTRIBUTES attributes{sizeof attributes, security.descriptor(), FALSE};
        for (const char* folder : kCacheFolders) {
            path += std::string("\\") + folder;
            if (security.descriptor()) CreateDirectoryA(path.c_str(), &attributes);
            qdr::UniqueFile opened = openCacheFolder(path);
            if (!opened) return std::string();
            held.push_back(std::move(opened));
        }
        return path;
    }();
    return root;
}

bool processRuns(DWORD processId) {
    const qdr::UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, processId));
    return process && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

// A name for a folder beside the entries that nobody can predict, such as "<entry>.partial-<pid>-<n>".
std::string freshName(const std::string& stem, const char* mark) {
    return stem + mark + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(unpredictableNumber());
}

void deleteTree(const std::string& path) {
    const TreeItems items = listTree(fromFileApiString(path));
    for (const std::wstring& file : items.files) DeleteFileW(file.c_str());
    for (const std::wstring& directory : items.directories) RemoveDirectoryW(directory.c_str());
}

// Renamed out of the way first: on Windows that fails while a running instance holds the entry,
// which then stays whole; a removal that stops half-way leaves only a name nobody looks up. A link
// is removed itself and never renamed: Wine would move what it leads to.
void removeEntry(const std::string& path) {
    if (isLinkByName(path)) {
        logMessage(L"removing the link %S", path.c_str());
        if (!RemoveDirectoryA(path.c_str())) DeleteFileA(path.c_str());
        return;
    }
    const std::string name = path.substr(path.find_last_of('\\') + 1);
    std::string trash = path;
    if (name.find(kTrashMark) == std::string::npos) {
        trash = freshName(cacheRoot() + "\\" + applicationPrefix().substr(0, 16), kTrashMark);
        if (!MoveFileExA(path.c_str(), trash.c_str(), 0)) {
            logMessage(L"Could not remove cached JRE %S (%d)", path.c_str(), static_cast<int>(GetLastError()));
            return;
        }
    }
    logMessage(L"removing cached JRE %S", path.c_str());
    deleteTree(trash);
}

// What other versions of this application left: their entries, the rest of removals that stopped,
// and unpackings whose process has ended.
void removeOtherEntries() {
    const std::string own = entryName();
    WIN32_FIND_DATAA found;
    const qdr::UniqueFind search(FindFirstFileA((cacheRoot() + "\\" + applicationPrefix() + "*").c_str(), &found));
    if (!search) return;
    std::vector<std::string> others;
    do {
        const std::string name = found.cFileName;
        const std::size_t partial = name.find(kPartialMark);
        if (name == own || (partial != std::string::npos &&
                            processRuns(std::strtoul(name.c_str() + partial + strlen(kPartialMark), nullptr, 10))))
            continue;
        others.push_back(cacheRoot() + "\\" + name);
    } while (FindNextFileA(search.get(), &found));
    for (const std::string& other : others) removeEntry(other);
}

// Takes the entry when it holds the installer's runtime, holding its files from the check on.
bool adoptEntry(const std::string& entry) {
    qdr::UniqueFile folder = openCacheFolder(entry);
    if (!folder) return false;
    std::vector<qdr::UniqueFile> files;
    const std::string digest = unpackedRuntimeDigest(entry, &files);
    if (digest != expectedDigest()) {
        logMessage(L"Cached JRE %S has the digest %S, the installer's is %S", entry.c_str(), digest.c_str(),
                   expectedDigest().c_str());
        return false;
    }
    held.push_back(std::move(folder));
    std::move(files.begin(), files.end(), std::back_inserter(held));
    runtimeDir = entry;
    removeOtherEntries();
    return true;
}

}  // namespace

bool runtimeCacheApplies() {
    return getConfigInt(ids::kCacheRuntimeId) != 0 && !extractAndExitMode && getConfigInt(ids::kUnpack200Id) == 0 &&
           isDigest(expectedDigest());
}

const std::string& cachedRuntime() { return runtimeDir; }

void lookUpCachedRuntime() {
    if (getConfigInt(ids::kCacheRuntimeId) != 0 && !extractAndExitMode && !runtimeCacheApplies())
        logError(L"JRE not cached: %S", getConfigInt(ids::kUnpack200Id) != 0 ? "its jars are packed" : "no digest");
    if (!runtimeCacheApplies() || cacheRoot().empty()) return;
    const std::string entry = cacheRoot() + "\\" + entryName();
    if (!pathExists(entry)) {
        logMessage(L"No cached JRE %S", entry.c_str());
        return;
    }
    if (adoptEntry(entry)) {
        logMessage(L"Using cached JRE %S", entry.c_str());
        return;
    }
    logMessage(L"Cached JRE %S is damaged, unpacking it again", entry.c_str());
    removeEntry(entry);
}

CacheUnpacking unpackIntoCache(const JreArchiveSource& archive, HWND progressWindow) {
    if (cacheRoot().empty()) return CacheUnpacking::NotCached;
    const std::string entry = cacheRoot() + "\\" + entryName();
    const std::string partial = freshName(entry, kPartialMark);
    const WorkDirSecurity security;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security.descriptor(), FALSE};
    if (!security.descriptor() || !CreateDirectoryA(partial.c_str(), &attributes)) {
        logError(L"Could not create %S (%d)", partial.c_str(), static_cast<int>(GetLastError()));
        return CacheUnpacking::NotCached;
    }
    logMessage(L"extracting JRE into %S", partial.c_str());
    if (!untarGz(archive, partial, progressWindow, getConfigInt(ids::kJreTarSizeId))) {
        deleteTree(partial);
        return CacheUnpacking::ArchiveDamaged;
    }
    // Renaming fails when another instance has put its entry there first; that one is used then.
    const bool renamed = !isLinkByName(entry) && MoveFileExA(partial.c_str(), entry.c_str(), 0) != FALSE;
    if (!renamed) deleteTree(partial);
    if (!adoptEntry(entry)) {
        if (pathExists(entry)) removeEntry(entry);
        return CacheUnpacking::NotCached;
    }
    logMessage(renamed ? L"JRE cached in %S" : L"JRE cached by another instance in %S", entry.c_str());
    return CacheUnpacking::Cached;
}

}  // namespace qdr

// The native of the Java class FileVersion and the comparison it shares with FolderInfo.
#include "fileversion.h"

#include <jni.h>
#include <windows.h>

#include <cwchar>
#include <vector>

#include "support.h"

namespace qdr {

// Builds the exported JNI name of FileVersion's native compare0.
#define QDR_FILE_VERSION(name) Java_com_quilder_runtime_installer_platform_win32_FileVersion_##name

namespace {

// Limit in UTF-16 units for the path copy; a path of this length or longer is refused.
constexpr std::size_t kPathUnits = 32768;

using GetFileVersionInfoSizeFunction = DWORD(WINAPI*)(const wchar_t*, DWORD*);
using GetFileVersionInfoFunction = BOOL(WINAPI*)(const wchar_t*, DWORD, DWORD, void*);
using VerQueryValueFunction = BOOL(WINAPI*)(const void*, const wchar_t*, void**, UINT*);

struct VersionFunctions {
    GetFileVersionInfoSizeFunction size = nullptr;
    GetFileVersionInfoFunction read = nullptr;
    VerQueryValueFunction query = nullptr;
    // True only when all three version.dll exports were found.
    bool complete() const { return size && read && query; }
};

// Loaded from the system directory only, and only once: a failed first load stays failed.
const VersionFunctions& versionFunctions() {
    // A function-local static is initialized once, even when several threads call; the library is
    // never freed.
    static const VersionFunctions functions = [] {
        VersionFunctions found;
        HMODULE library = LoadLibraryExW(L"version.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        found.size = procAddress<GetFileVersionInfoSizeFunction>(library, "GetFileVersionInfoSizeW");
        found.read = procAddress<GetFileVersionInfoFunction>(library, "GetFileVersionInfoW");
        found.query = procAddress<VerQueryValueFunction>(library, "VerQueryValueW");
        return found;
    }();
    return functions;
}

// Copies the fixed file information of `path` into `info`; false when version.dll is incomplete,
// the path is null or too long, or the file has no readable version resource.
bool readFixedFileInfo(const wchar_t* path, VS_FIXEDFILEINFO& info) {
    const VersionFunctions& functions = versionFunctions();
    if (!functions.complete() || !path) return false;
    // The path is copied into a buffer of fixed size: a longer one cannot name a file anyway.
    const std::size_t length = wcsnlen(path, kPathUnits);
    if (length >= kPathUnits) return false;
    std::vector<wchar_t> copy(path, path + length + 1);
    DWORD ignored = 0;
    const DWORD size = functions.size(copy.data(), &ignored);
    if (size == 0) return false;
    // The block is twice the reported size, while only `size` bytes are offered to the read.
    std::vector<unsigned char> block(static_cast<std::size_t>(size) * 2);
    void* fixed = nullptr;
    UINT fixedLength = 0;
    // The root block "\\" is the fixed file information; a value shorter than VS_FIXEDFILEINFO
    // counts as unreadable.
    if (!functions.read(copy.data(), 0, size, block.data()) ||
        !functions.query(block.data(), L"\\", &fixed, &fixedLength) || !fixed || fixedLength < sizeof info) {
        return false;
    }
    memcpy(&info, fixed, sizeof info);
    return true;
}

}  // namespace

FileVersionComparison compareFileVersions(const wchar_t* first, const wchar_t* second) {
    VS_FIXEDFILEINFO firstInfo;
    VS_FIXEDFILEINFO secondInfo;
    // The second file is not read when the first one already fails.
    if (!readFixedFileInfo(first, firstInfo) || !readFixedFileInfo(second, secondInfo)) return kVersionUnreadable;
    if (firstInfo.dwFileVersionMS == secondInfo.dwFileVersionMS &&
        firstInfo.dwFileVersionLS == secondInfo.dwFileVersionLS) {
        return kVersionsEqual;
    }
    const bool higher = firstInfo.dwFileVersionMS > secondInfo.dwFileVersionMS ||
                        (firstInfo.dwFileVersionMS == secondInfo.dwFileVersionMS &&
                         firstInfo.dwFileVersionLS > secondInfo.dwFileVersionLS);
    return higher ? kFirstVersionHigher : kFirstVersionLower;
}

extern "C" {

// Returns the comparison's number, 0 to 3, where kFirstVersionHigher means the first path's file
// is newer.
JNIEXPORT jint JNICALL QDR_FILE_VERSION(compare0)(JNIEnv* env, jclass, jstring first, jstring second) {
    const WideArgument firstPath(env, first);
    const WideArgument secondPath(env, second);
    return compareFileVersions(firstPath.get(), secondPath.get());
}

}  // extern "C"

}  // namespace qdr

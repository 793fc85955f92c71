// The natives of the Java class FolderInfo: special folders, the Windows directories, drive types
// and the short and universal forms of paths. Results are null (or the argument itself for the
// path forms) when Windows cannot answer; nothing is printed.
#include <jni.h>
#include <shlobj.h>
#include <windows.h>
#include <winnetwk.h>

#include <cwchar>
#include <string>
#include <vector>

#include "fileversion.h"
#include "holders.h"
#include "support.h"

namespace qdr {

// Builds the exported JNI names of FolderInfo's natives.
#define QDR_FOLDER_INFO(name) Java_com_quilder_runtime_installer_platform_win32_FolderInfo_##name

namespace {

constexpr DWORD kPathUnits = 32768;
// The most bytes a registry value may fill in getPathFromRegistry0.
constexpr DWORD kRegistryValueBytes = 32767;
// Byte size offered to WNetGetUniversalNameW for its record and the name text the record points
// to.
constexpr DWORD kUniversalNameBytes = 65534;
constexpr const wchar_t* kCurrentVersionKey = L"Software\\Microsoft\\Windows\\CurrentVersion";
// FOLDERID_Downloads {374DE290-123F-4565-9164-39C4925E467B}
constexpr GUID kDownloadsFolder = {0x374de290, 0x123f, 0x4565, {0x91, 0x64, 0x39, 0xc4, 0x92, 0x5e, 0x46, 0x7b}};

using ShGetFolderPathFunction = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, wchar_t*);
using ShGetKnownFolderPathFunction = HRESULT(WINAPI*)(const GUID&, DWORD, HANDLE, wchar_t**);
using WNetGetUniversalNameFunction = DWORD(WINAPI*)(const wchar_t*, DWORD, void*, DWORD*);
using GetSystemWindowsDirectoryFunction = UINT(WINAPI*)(wchar_t*, UINT);

// Maps a Java folder code, 1 to 11 in table order, to a CSIDL; code 3 with allUsers gives
// CSIDL_COMMON_PROGRAMS, and codes 5, 6 and 11 give the same folder either way.
int specialFolderId(jint code, bool allUsers) {
    struct Ids {
        int perUser;
        int allUsers;
    };
    static constexpr Ids kIds[] = {
        {CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY},
        {CSIDL_STARTMENU, CSIDL_COMMON_STARTMENU},
        {CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS},
        {CSIDL_STARTUP, CSIDL_COMMON_STARTUP},
        {CSIDL_SENDTO, CSIDL_SENDTO},
        {CSIDL_FONTS, CSIDL_FONTS},
        {CSIDL_APPDATA, CSIDL_COMMON_APPDATA},
        {CSIDL_PERSONAL, CSIDL_COMMON_DOCUMENTS},
        {CSIDL_TEMPLATES, CSIDL_COMMON_TEMPLATES},
        {CSIDL_FAVORITES, CSIDL_COMMON_FAVORITES},
        {CSIDL_LOCAL_APPDATA, CSIDL_LOCAL_APPDATA},
    };
    // Code 0, a negative code, or 12 and above all give the desktop, for per-user and all users
    // alike.
    if (code < 1 || code > static_cast<jint>(sizeof kIds / sizeof kIds[0])) return CSIDL_DESKTOP;
    const Ids& ids = kIds[code - 1];
    return allUsers ? ids.allUsers : ids.perUser;
}

// A file of the system directory by its full path: the shell folder libraries are chosen and
// loaded from there only, so that no copy planted beside the installer or in the current
// directory is ever loaded.
std::wstring systemFile(const wchar_t* name) {
    wchar_t directory[MAX_PATH];
    const UINT length = GetSystemDirectoryW(directory, MAX_PATH);
    // Returns the bare name when the system directory cannot be read or does not fit in MAX_PATH
    // units.
    if (length == 0 || length >= MAX_PATH) return name;
    return std::wstring(directory) + L"\\" + name;
}

// Decided once per process, from the newer of the two shell folder libraries.
ShGetFolderPathFunction shGetFolderPath() {
    static const ShGetFolderPathFunction function = [] {
        // Loads shell32 first; its handle is not kept.
        LoadLibraryW(L"shell32.dll");
        const std::wstring privateCopy = systemFile(L"_shfoldr.dll");
        const std::wstring sharedCopy = systemFile(L"shfolder.dll");
        const FileVersionComparison comparison = compareFileVersions(privateCopy.c_str(), sharedCopy.c_str());
        HMODULE library = nullptr;
        // _shfoldr.dll is taken when it is newer or when the two cannot be compared; an equal or
        // older version goes to shfolder.dll.
        if (comparison == kFirstVersionHigher || comparison == kVersionUnreadable) {
            library = LoadLibraryW(privateCopy.c_str());
        }
        // If the chosen library fails to load, shfolder.dll is tried; when neither exports
        // SHGetFolderPathW, the null result stays for the rest of the process.
        if (!library) library = LoadLibraryW(sharedCopy.c_str());
        return procAddress<ShGetFolderPathFunction>(library, "SHGetFolderPathW");
    }();
    return function;
}

// An entry point kept once found; looked up again on each call while it is missing.
template <typename Function>
Function cachedEntryPoint(Function& slot, const char* library, const char* name) {
    // Each caller keeps its own static slot; the library is loaded again on every miss.
    if (!slot) slot = procAddress<Function>(LoadLibraryA(library), name);
    return slot;
}

// The text that a size-limited call wrote, or null when it failed or did not fit.
jstring bufferResult(JNIEnv* env, const std::vector<wchar_t>& buffer, DWORD length) {
    // Zero means the call failed, and a length as large as the buffer means the call asked for
    // more room: with 32767 units offered, a buffer that is too small reports at least 32768.
    if (length == 0 || length >= buffer.size()) return nullptr;
    return wideToJstring(env, buffer.data());
}

}  // namespace

extern "C" {

JNIEXPORT jstring JNICALL QDR_FOLDER_INFO(getSpecialFolder0)(JNIEnv* env, jclass, jint code, jboolean allUsers) {
    const ShGetFolderPathFunction function = shGetFolderPath();
    if (!function) return nullptr;
    std::vector<wchar_t> path(kPathUnits, L'\0');
    // CSIDL_FLAG_CREATE makes the shell create the folder when it does not exist yet.
    const int folder = specialFolderId(code, allUsers == JNI_TRUE) | CSIDL_FLAG_CREATE;
    if (FAILED(function(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, path.data()))) return nullptr;
    // Ends the text inside the buffer, whatever the call wrote.
    path.back() = L'\0';
    return wideToJstring(env, path.data());
}

// Reads a value, named by Java, under HKLM\Software\Microsoft\Windows\CurrentVersion; null when
// the key or the value cannot be read.
JNIEXPORT jstring JNICALL QDR_FOLDER_INFO(getPathFromRegistry0)(JNIEnv* env, jclass, jstring valueName) {
    qdr::UniqueKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCurrentVersionKey, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) {
        return nullptr;
    }
    const WideArgument name(env, valueName);
    // One unit more than the value may fill, so that the text always ends.
    std::vector<wchar_t> data(kRegistryValueBytes / sizeof(wchar_t) + 2, L'\0');
    // The size is in bytes; the value's type is not checked, so its bytes are read as text up to
    // the first zero unit.
    DWORD size = kRegistryValueBytes;
    const LSTATUS status =
        RegQueryValueExW(key.get(), name.get(), nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &size);
    if (status != ERROR_SUCCESS) return nullptr;
    return wideToJstring(env, data.data());
}

JNIEXPORT jstring JNICALL QDR_FOLDER_INFO(getWindowsDirectory0)(JNIEnv* env, jclass) {
    std::vector<wchar_t> path(kPathUnits, L'\0');
    DWORD length = 0;
    {
        const qdr::UniqueModule kernel(LoadLibraryA("Kernel32.DLL"));
        const auto systemWindowsDirectory =
            procAddress<GetSystemWindowsDirectoryFunction>(kernel.get(), "GetSystemWindowsDirectoryW");
        if (systemWindowsDirectory) length = systemWindowsDirectory(path.data(), kPathUnits - 1);
    }
    // Falls back to GetWindowsDirectoryW when the system-wide call is missing, fails, or reports a
    // length that does not fit.
    if (length == 0 || length >= kPathUnits - 1) length = GetWindowsDirectoryW(path.data(), kPathUnits - 1);
    return bufferResult(env, path, length);
}

JNIEXPORT jstring JNICALL QDR_FOLDER_INFO(getSystemDirectory0)(JNIEnv* env, jclass) {
    std::vector<wchar_t> path(kPathUnits, L'\0');
    return bufferResult(env, path, GetSystemDirectoryW(path.data(), kPathUnits - 1));
}

JNIEXPORT jint JNICALL QDR_FOLDER_INFO(getDriveType0)(JNIEnv* env, jclass, jstring root) {
    const WideArgument rootPath(env, root);
    // Returns the Windows DRIVE_ number unchanged.
    return static_cast<jint>(GetDriveTypeW(rootPath.get()));
}

JNIEXPORT jstring JNICALL QDR_FOLDER_INFO(getShortPathName0)(JNIEnv* env, jclass, jstring path) {
    const WideArgument longPath(env, path);
    // A null path comes back as it is, and so does the argument when no short form can be had.
    if (longPath.null()) return path;
    std::vector<wchar_t> shortPath(kPathUnits, L'\0');
    const jstring result =
        bufferResult(env, shortPath, GetShortPathNameW(longPath.get(), shortPath.data(), kPathUnits - 1));
    return result ? result : path;
}

JNIEXPORT jstring JNICALL QDR_FOLDER_INFO(getDownloadsDirectory0)(JNIEnv* env, jclass) {
    static ShGetKnownFolderPathFunction knownFolderPath = nullptr;
    const auto function = cachedEntryPoint(knownFolderPath, "shell32.dll", "SHGetKnownFolderPath");
    if (!function) return nullptr;
    qdr::UniqueCoTaskMem<wchar_t> path;
    // Flags 0 ask for the folder's current path without creating it; the result is null when
    // shell32 has no SHGetKnownFolderPath or the call fails.
    const HRESULT result = function(kDownloadsFolder, 0, nullptr, path.put());
    return SUCCEEDED(result) && path ? wideToJstring(env, path.get()) : nullptr;
}

JNIEXPORT jstring JNICALL QDR_FOLDER_INFO(getUniversalPathName0)(JNIEnv* env, jclass, jstring path) {
    static WNetGetUniversalNameFunction universalName = nullptr;
    const auto function = cachedEntryPoint(universalName, "mpr.dll", "WNetGetUniversalNameW");
    const WideArgument localPath(env, path);
    // Without mpr.dll's entry point, or for a null path, the argument comes back unchanged.
    if (!function || localPath.null()) return path;
    // One zero unit beyond the bytes offered keeps the record's text ended.
    std::vector<unsigned char> buffer(kUniversalNameBytes + sizeof(wchar_t), 0);
    DWORD size = kUniversalNameBytes;
    const DWORD status = function(localPath.get(), UNIVERSAL_NAME_INFO_LEVEL, buffer.data(), &size);
    // A failure is returned as a semicolon followed by the decimal error code, for example ";2250"
    // for code 2250.
    if (status != NO_ERROR) return wideToJstring(env, (L";" + std::to_wstring(status)).c_str());
    const auto* info = reinterpret_cast<const UNIVERSAL_NAME_INFOW*>(buffer.data());
    // The name points into the buffer, which is still alive here; a null name returns the
    // argument.
    return info->lpUniversalName ? wideToJstring(env, info->lpUniversalName) : path;
}

}  // extern "C"

}  // namespace qdr

#include "workdir/deletion_targets.h"

#include <vector>

#include "base/log.h"
#include "device_names.h"
#include "holders.h"

namespace qdr {

namespace {

bool isDriveLetter(wchar_t ch) { return (ch >= L'A' && ch <= L'Z') || (ch >= L'a' && ch <= L'z'); }

bool isDotSegment(const std::wstring& segment) { return segment == L"." || segment == L".."; }

// The segments after "X:\", or false when one is empty or holds "/" or ":".
bool plainSegments(const std::wstring& path, std::vector<std::wstring>& segments) {
    if (path.size() < 4 || !isDriveLetter(path[0]) || path[1] != L':' || path[2] != L'\\') return false;
    for (std::size_t start = 3; start <= path.size();) {
        std::size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos) end = path.size();
        const std::wstring segment = path.substr(start, end - start);
        if (segment.empty() || segment.find_first_of(L"/:") != std::wstring::npos) return false;
        segments.push_back(segment);
        start = end + 1;
    }
    return true;
}

bool samePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

std::wstring longPathName(const std::wstring& path) {
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetLongPathNameW(path.c_str(), full.data(), static_cast<DWORD>(full.size()));
        if (length == 0) return path;
        if (length < full.size()) return full.substr(0, length);
        full.resize(length);
    }
}

// The item itself, also when it is a link: Windows then opens the link, and removing it takes only
// the link away. (Wine follows a Unix link all the same; the final path shows it.)
HANDLE openItem(const std::wstring& path, DWORD access, bool directory) {
    return CreateFileW(path.c_str(), access | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | (directory ? FILE_FLAG_BACKUP_SEMANTICS : 0), nullptr);
}

// Whether the handle is the item at `path`, with a log line when it is not.
bool reachedDirectly(HANDLE item, const std::wstring& path, LongNames& names) {
    const std::wstring finalPath = finalPathOf(item);
    if (!finalPath.empty() && names.same(path, finalPath)) return true;
    logMessage(L"not deleted, its path leads to %s: %s", finalPath.empty() ? L"an unknown place" : finalPath.c_str(),
               path.c_str());
    return false;
}

bool stillPresent(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    return static_cast<bool>(qdr::UniqueFind(FindFirstFileW(path.c_str(), &found)));
}

bool isDirectory(HANDLE item) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    return GetFileInformationByHandleEx(item, FileAttributeTagInfo, &info, sizeof info) &&
           (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// An item that cannot be opened for deletion (held without delete sharing, or not ours to delete):
// its place is still checked, since what resists goes to the restart by name.
DeletionOutcome unopenedItem(const std::wstring& path, bool directory, LongNames& names) {
    if (!stillPresent(path)) return DeletionOutcome::Gone;
    const qdr::UniqueFile item(openItem(path, 0, directory));
    if (!item) return DeletionOutcome::Resists;
    return reachedDirectly(item.get(), path, names) ? DeletionOutcome::Resists : DeletionOutcome::Refused;
}

}  // namespace

std::wstring finalPathOf(HANDLE item) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(item, path.data(), static_cast<DWORD>(path.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(length);
    }
    return path.compare(0, 4, L"\\\\?\\") == 0 ? path.substr(4) : path;
}

const wchar_t* refusedPathForm(const std::wstring& path) {
    if (path.find(L'\0') != std::wstring::npos) return L"a NUL character";
    std::vector<std::wstring> segments;
    if (!plainSegments(path, segments)) return L"not a plain drive path (X:\\...)";
    for (const std::wstring& segment : segments) {
        if (isDotSegment(segment)) return L"a \".\" or \"..\" segment";
        if (isReservedDeviceNameW(segment)) return L"a device name";
    }
    return nullptr;
}

bool LongNames::same(const std::wstring& path, const std::wstring& finalPath) {
    if (samePath(path, finalPath)) return true;
    const std::size_t slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos) return false;
    const std::wstring directory = path.substr(0, slash + 1);
    if (directory != directory_) {
        directory_ = directory;
        longDirectory_ = longPathName(directory);
        if (longDirectory_.empty() || longDirectory_.back() != L'\\') longDirectory_ += L'\\';
    }
    return samePath(longDirectory_ + path.substr(slash + 1), finalPath) || samePath(longPathName(path), finalPath);
}

DeletionOutcome deleteListedItem(const std::wstring& path, bool directory, LongNames& names) {
    const qdr::UniqueFile item(openItem(path, DELETE, directory));
    if (!item) return unopenedItem(path, directory, names);
    if (!reachedDirectly(item.get(), path, names)) return DeletionOutcome::Refused;
    // As RemoveDirectory and DeleteFile, a directory entry takes no file, a file entry no directory.
    FILE_DISPOSITION_INFO disposition{TRUE};
    const bool deleted = isDirectory(item.get()) == directory &&
                         SetFileInformationByHandle(item.get(), FileDispositionInfo, &disposition, sizeof disposition);
    return deleted ? DeletionOutcome::Gone : DeletionOutcome::Resists;
}

}  // namespace qdr

/*
 * Computes the tree digest declared in runtime_digest.h. collectLines walks the folder depth
 * first. It opens and holds each folder and file, makes one text line for each, and hashes file
 * contents through digestOfContents. unpackedRuntimeDigest then sorts the lines by path and hashes
 * them in that order.
 */
#include "jre/runtime_digest.h"

#include <algorithm>
#include <iterator>

#include "base/log.h"
#include "jre/sha256.h"
#include "textconv.h"

namespace qdr {

namespace {

// Files are read 1 MiB (1 << 20 bytes) at a time, so memory use stays fixed whatever the file
// size.
constexpr DWORD kReadBlock = 1 << 20;

// One entry of the tree: path is the sort key, and text is the exact bytes hashed for it, newline
// included.
struct Line {
    std::string path;
    std::string text;
};

// Two calls: the first, with no buffer, returns the byte count needed, and the second fills a
// string of that size.
std::string utf8Of(const std::wstring& text) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

// The digest of what `file` holds, and its size; false when it cannot be read.
bool digestOfContents(HANDLE file, std::string& digest, unsigned long long& size) {
    std::vector<char> block(kReadBlock);
    Sha256 contents;
    size = 0;
    DWORD got = 0;
    // A ReadFile that succeeds with 0 bytes marks the end of the file; the loop stops after that
    // last, empty update.
    do {
        if (!ReadFile(file, block.data(), kReadBlock, &got, nullptr)) return false;
        contents.update(block.data(), got);
        size += got;
    } while (got > 0);
    digest = contents.hexDigest();
    return !digest.empty();
}

// What another process may do beside these handles: read; never write, rename or delete.
qdr::UniqueFile openHeld(const std::wstring& path, bool directory) {
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than its target;
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW return a handle to a folder.
    return qdr::UniqueFile(CreateFileW(
        path.c_str(), directory ? FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES : GENERIC_READ,
        directory ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | (directory ? FILE_FLAG_BACKUP_SEMANTICS : FILE_FLAG_SEQUENTIAL_SCAN), nullptr));
}

// Adds the lines of the entries of `directory`, whose path in the tree is `relative`.
bool collectLines(const std::wstring& directory, const std::string& relative, std::vector<Line>& lines,
                  std::vector<qdr::UniqueFile>& handles) {
    WIN32_FIND_DATAW found;
    const qdr::UniqueFind search(FindFirstFileW((directory + L"\\*").c_str(), &found));
    if (!search) return false;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring full = directory + L"\\" + name;
        // Any link fails the whole walk, so a digest is only made of what lies physically below
        // the root.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            logError(L"a link in the JRE: %s", full.c_str());
            return false;
        }
        // At the root `relative` is empty, so a top-level folder is "bin", not "/bin", and a file
        // in it is "bin/java.exe".
        const std::string path = (relative.empty() ? "" : relative + "/") + utf8Of(name);
        const bool isDirectory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        qdr::UniqueFile handle = openHeld(full, isDirectory);
        if (!handle) {
            logError(L"Could not open %s (%d)", full.c_str(), static_cast<int>(GetLastError()));
            return false;
        }
        if (isDirectory) {
            lines.push_back({path, "D " + path + "\n"});
            handles.push_back(std::move(handle));
            if (!collectLines(full, path, lines, handles)) return false;
            continue;
        }
        std::string digest;
        unsigned long long size = 0;
        if (!digestOfContents(handle.get(), digest, size)) {
            logError(L"Could not read %s (%d)", full.c_str(), static_cast<int>(GetLastError()));
            return false;
        }
        lines.push_back({path, "F " + path + " " + std::to_string(size) + " " + digest + "\n"});
        handles.push_back(std::move(handle));
    } while (FindNextFileW(search.get(), &found));
    return true;
}

}  // namespace

std::string unpackedRuntimeDigest(const std::string& root, std::vector<qdr::UniqueFile>* held) {
    std::vector<Line> lines;
    std::vector<qdr::UniqueFile> handles;
    if (!collectLines(fromFileApiString(root), "", lines, handles)) return {};
    // FindFirstFileW gives no guaranteed order, so lines are sorted by their UTF-8 bytes; a parent
    // always sorts before its children, since "bin" is a prefix of "bin/java.exe".
    std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.path < b.path; });
    Sha256 tree;
    for (const Line& line : lines) tree.update(line.text.data(), line.text.size());
    // Handles reach the caller only after a complete walk; the early return above lets them close
    // with the local vector.
    if (held) std::move(handles.begin(), handles.end(), std::back_inserter(*held));
    return tree.hexDigest();
}

}  // namespace qdr

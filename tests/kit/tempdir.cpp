/*
 * Creates a uniquely named directory under the system temporary directory for each TempDir and
 * deletes it with its contents on destruction. Names combine the process id with a counter shared
 * by every instance in the process. On Windows the deletion walks the tree itself, so directory
 * links are removed without being entered; elsewhere std::filesystem::remove_all does the work.
 */
#include "kit/tempdir.h"

#include <atomic>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "kit/wine.h"
#else
#include <unistd.h>
#endif

namespace qdrkit {

namespace fs = std::filesystem;

namespace {

// Atomic, so TempDirs made on different threads never draw the same number.
std::atomic<unsigned> created{0};

#ifdef _WIN32
fs::path systemTempDir() {
    wchar_t buffer[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, buffer);
    std::wstring path = buffer;
    // GetTempPathW ends its result with a backslash; dropping it keeps an appended separator from
    // doubling.
    if (!path.empty() && path.back() == L'\\') path.pop_back();
    return path;
}
unsigned long processId() { return GetCurrentProcessId(); }
#else
fs::path systemTempDir() { return fs::temp_directory_path(); }
unsigned long processId() { return static_cast<unsigned long>(getpid()); }
#endif

}  // namespace

TempDir::TempDir() {
    const fs::path base = systemTempDir();
    // A name left by an earlier process of the same id is passed over.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        path_ = base / ("qdrtest_" + std::to_string(processId()) + "_" + std::to_string(created++));
        std::error_code error;
        if (fs::create_directory(path_, error)) return;
        // create_directory returns false with no error when the name exists, which moves on to the
        // next number; a real error stops at once.
        if (error) break;
    }
    throw std::runtime_error("cannot create a test directory in " + base.string());
}

TempDir::~TempDir() { removeTree(path_); }

#ifdef _WIN32

void removeTree(const fs::path& root) {
    const std::wstring path = root.native();
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring full = path + L"\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                // What a link leads to belongs to someone else.
                removeDirectoryLink(full);
            } else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                removeTree(full);
            } else {
                // Read-only files would refuse deletion, so the attribute is cleared first.
                SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(full.c_str());
            }
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    // The folder itself goes last, once emptied; a failure here is ignored, and what cannot be
    // removed stays.
    RemoveDirectoryW(path.c_str());
}

#else

void removeTree(const fs::path& path) {
    std::error_code ignored;  // what cannot be removed stays; a test must not fail on its way out
    fs::remove_all(path, ignored);
}

#endif

}  // namespace qdrkit

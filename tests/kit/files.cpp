/*
 * Reads and writes whole files as raw bytes and tests whether a path exists. One implementation
 * uses the Win32 file calls and the other uses standard streams and lstat. Both writers create
 * missing parent folders first, and both sides report failures as std::runtime_error naming the
 * path.
 */
#include "kit/files.h"

#include <stdexcept>

#ifdef _WIN32
#include <windows.h>

#include "kit/text.h"
#else
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#endif

namespace qdrkit {

namespace fs = std::filesystem;

namespace {

void makeParentDirectories(const fs::path& path) {
    const fs::path parent = path.parent_path();
    std::error_code ignored;  // the write that follows reports what is missing
    if (!parent.empty() && !pathPresent(parent)) fs::create_directories(parent, ignored);
}

}  // namespace

#ifdef _WIN32

std::string readFile(const fs::path& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + narrow(path.native()));
    std::string bytes;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

void writeFile(const fs::path& path, const std::string& bytes) {
    makeParentDirectories(path);
    // CREATE_ALWAYS truncates an existing file, and share mode 0 keeps other openers out while it
    // is written.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + narrow(path.native()));
    DWORD written = 0;
    const bool ok =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
    CloseHandle(file);
    if (!ok) throw std::runtime_error("cannot write " + narrow(path.native()));
}

bool pathPresent(const fs::path& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

#else

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

void writeFile(const fs::path& path, const std::string& bytes) {
    makeParentDirectories(path);
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream state after writing also reflects a failed open, so one check covers both.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

bool pathPresent(const fs::path& path) {
    struct stat info;
    // lstat does not follow a final link, so a link whose target is gone still counts as present.
    return lstat(path.c_str(), &info) == 0;
}

#endif

}  // namespace qdrkit

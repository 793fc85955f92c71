/*
 * Implements the native file interface with POSIX calls. Handles are file descriptors kept in
 * std::intptr_t, with -1 meaning none. Failures are reported through errno, which lastErrorReason
 * and lastErrorWasNameTaken read, so they must be called right after the failing call.
 * ReadableFile takes the size at open and readAll expects exactly that many bytes. NewFile writes
 * at explicit offsets with pwrite, so its writes do not depend on the descriptor's position.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "file_io.h"
#include "platform/native_files.h"

namespace qdrpack::native {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& path, const std::string& reason) { throw FileError(path.string(), reason); }

int descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

std::string lastErrorReason() { return reasonText(errno); }

bool lastErrorWasNameTaken() { return errno == EEXIST; }

// O_NONBLOCK keeps a named pipe from blocking the open; it is refused just after.
ReadableFile::ReadableFile(const fs::path& path)
    : path_(path), handle_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    if (handle_ < 0) fail(path_, reasonText(errno));
    struct stat status {};
    if (::fstat(descriptor(handle_), &status) != 0) fail(path_, reasonText(errno));
    // Tested before S_ISREG so that a directory gets its own message rather than "not a regular
    // file".
    if (S_ISDIR(status.st_mode)) fail(path_, "is a directory, not a file");
    if (!S_ISREG(status.st_mode)) fail(path_, "not a regular file");
    // readAll reads exactly this many bytes; bytes added after this fstat are not read.
    size_ = static_cast<std::uint64_t>(status.st_size);
}

ReadableFile::~ReadableFile() {
    if (handle_ >= 0) ::close(descriptor(handle_));
}

std::string ReadableFile::readAll() const {
    std::string bytes(static_cast<std::size_t>(size_), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(descriptor(handle_), bytes.data() + done, bytes.size() - done);
        // A read interrupted by a signal is retried rather than reported.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail(path_, reasonText(errno));
        // End of file before size_ bytes means the file was truncated after it was opened.
        if (got == 0) fail(path_, "became shorter while it was read");
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

NewFile::NewFile(NewFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
    if (this != &other) {
        // Closes the file this holder had before it takes over the other's descriptor.
        close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

NewFile::~NewFile() { close(); }

bool NewFile::create(const fs::path& path, Access access) {
    close();
    // The umask still reduces this mode; 0600 leaves read and write for the owner only.
    const mode_t mode = access == Access::ownerOnly ? 0600 : 0666;
    // O_EXCL makes the call fail with EEXIST when the name exists, which lastErrorWasNameTaken
    // detects.
    handle_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    return handle_ >= 0;
}

bool NewFile::writeAt(std::uint64_t at, std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t wrote =
            ::pwrite(descriptor(handle_), bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
        if (wrote < 0 && errno == EINTR) continue;
        // A write of zero bytes would repeat forever, so it counts as a failure like an error
        // does.
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

bool NewFile::close() {
    if (handle_ < 0) return true;
    // The descriptor is cleared before it is closed, so a second close, such as the destructor's,
    // returns true.
    return ::close(descriptor(std::exchange(handle_, -1))) == 0;
}

bool createDirectory(const fs::path& path) { return ::mkdir(path.c_str(), 0777) == 0; }

std::optional<fs::path> createPrivateDirectory(const fs::path& parent, const std::string& prefix) {
    std::string pattern = (parent.empty() ? fs::path(".") : parent) / (prefix + "XXXXXX");
    // mkdtemp replaces the six X's in place and creates the directory with mode 0700.
    if (!::mkdtemp(pattern.data())) return std::nullopt;
    return fs::path(pattern);
}

bool replaceFile(const fs::path& from, const fs::path& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

void allowStarting(const fs::path& path) {
    struct stat status {};
    // Adds execute for owner, group and others to the current mode; a failing stat or chmod is
    // ignored.
    if (::stat(path.c_str(), &status) == 0) ::chmod(path.c_str(), status.st_mode | S_IXUSR | S_IXGRP | S_IXOTH);
}

void copyPermissions(const fs::path& from, const fs::path& to) {
    struct stat status {};
    // 07777 keeps the permission bits, including setuid, setgid and sticky, and drops the file
    // type bits.
    if (::stat(from.c_str(), &status) == 0) ::chmod(to.c_str(), status.st_mode & 07777);
}

void removeFileNow(const char* path) { ::unlink(path); }

void removeDirectoryNow(const char* path) { ::rmdir(path); }

}  // namespace qdrpack::native

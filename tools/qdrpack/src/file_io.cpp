#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace qdrpack {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& path, const std::string& reason) { throw FileError(path.string(), reason); }

// An open descriptor of a regular file, closed at the end of its scope.
class ReadableFile {
   public:
    // O_NONBLOCK keeps a named pipe from blocking the open; it is refused just after.
    explicit ReadableFile(const fs::path& path)
        : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
        if (fd_ < 0) fail(path_, reasonText(errno));
        struct stat status {};
        if (::fstat(fd_, &status) != 0) fail(path_, reasonText(errno));
        if (S_ISDIR(status.st_mode)) fail(path_, "is a directory, not a file");
        if (!S_ISREG(status.st_mode)) fail(path_, "not a regular file");
        size_ = static_cast<std::uint64_t>(status.st_size);
    }
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;
    ~ReadableFile() { ::close(fd_); }

    std::uint64_t size() const { return size_; }

    std::string readAll() const {
        std::string bytes(static_cast<std::size_t>(size_), '\0');
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd_, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) fail(path_, reasonText(errno));
            if (got == 0) fail(path_, "became shorter while it was read");
            done += static_cast<std::size_t>(got);
        }
        return bytes;
    }

   private:
    fs::path path_;
    int fd_;
    std::uint64_t size_ = 0;
};

}  // namespace

std::string reasonText(int error) {
    std::string reason = std::strerror(error);
    if (!reason.empty()) reason.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(reason.front())));
    return reason;
}

std::string readFileBytes(const fs::path& path) { return ReadableFile(path).readAll(); }

payload::FileOnDisk listFile(const fs::path& path) { return {path, ReadableFile(path).size()}; }

}  // namespace qdrpack

#include "image/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "file_io.h"

namespace qdrpack {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& path, const std::string& reason) { throw FileError(path.string(), reason); }

}  // namespace

bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code error;
    if (fs::exists(a, error) && fs::exists(b, error)) return fs::equivalent(a, b, error);
    return fs::absolute(a, error).lexically_normal() == fs::absolute(b, error).lexically_normal();
}

InstallerOutput::InstallerOutput(fs::path target) : target_(std::move(target)) {
    std::error_code error;
    if (fs::is_directory(target_, error)) fail(target_, "is a directory; name the installer file with -o");
    try {
        createMissingDirectories();
        createTemporary();
    } catch (...) {
        removeLeftovers();
        throw;
    }
}

InstallerOutput::~InstallerOutput() { removeLeftovers(); }

void InstallerOutput::createMissingDirectories() {
    std::vector<fs::path> missing;
    std::error_code error;
    for (fs::path directory = target_.parent_path(); !directory.empty() && !fs::exists(directory, error);
         directory = directory.parent_path()) {
        missing.push_back(directory);
        if (directory == directory.parent_path()) break;
    }
    for (auto directory = missing.rbegin(); directory != missing.rend(); ++directory) {
        if (::mkdir(directory->c_str(), 0777) != 0)
            fail(target_, "cannot create its directory " + directory->string() + ": " + reasonText(errno));
        leftovers_.addDirectory(*directory);
        createdDirectories_.push_back(*directory);
    }
}

// A fresh name beside the target; O_EXCL refuses a name that exists.
void InstallerOutput::createTemporary() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path created = target_;
        created += ".tmp" + std::to_string(random() % 1000000);
        const LeftoverSignalsBlocked blocked;
        fd_ = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            temporary_ = created;
            leftovers_.addFile(created);
            return;
        }
        if (errno != EEXIST) fail(target_, "cannot be written: " + reasonText(errno));
    }
    fail(target_, "no free temporary name beside it");
}

void InstallerOutput::append(std::string_view bytes) {
    writeAt(size_, bytes);
    size_ += bytes.size();
}

void InstallerOutput::overwrite(std::uint64_t at, std::string_view bytes) { writeAt(at, bytes); }

void InstallerOutput::writeAt(std::uint64_t at, std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) fail(target_, "cannot be written: " + reasonText(errno));
        done += static_cast<std::size_t>(wrote);
    }
}

void InstallerOutput::commit(const Finisher& finish) {
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) fail(target_, "cannot be written: " + reasonText(errno));
    const fs::path result = finish ? finish(temporary_) : temporary_;
    struct stat status {};
    // An installer is a program: let it be started directly where the file system allows it.
    if (::stat(result.c_str(), &status) == 0) ::chmod(result.c_str(), status.st_mode | S_IXUSR | S_IXGRP | S_IXOTH);
    const LeftoverSignalsBlocked blocked;
    if (::rename(result.c_str(), target_.c_str()) != 0) fail(target_, "cannot be replaced: " + reasonText(errno));
    leftovers_.forget(result);
    for (const fs::path& directory : createdDirectories_) leftovers_.forget(directory);
    leftovers_.removeAll();
}

void InstallerOutput::removeLeftovers() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    leftovers_.removeAll();
}

}  // namespace qdrpack

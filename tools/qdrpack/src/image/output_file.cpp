#include "image/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "file_io.h"

namespace qdrpack {

namespace fs = std::filesystem;

namespace {

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// What an interrupted build must remove: the temporary file and the directories created for it,
// outermost first. Changed only while the cleanup signals are blocked, so the handler never sees
// them half written.
std::string leftoverFile;
std::vector<std::string> leftoverDirectories;
struct sigaction previousActions[std::size(kCleanupSignals)];

// Blocks the cleanup signals for its scope.
class SignalsBlocked {
   public:
    SignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        for (int signal : kCleanupSignals) sigaddset(&set, signal);
        sigprocmask(SIG_BLOCK, &set, &previous_);
    }
    ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

   private:
    sigset_t previous_;
};

// Uses only unlink and rmdir, which are safe in a signal handler.
void removeLeftoverFiles() {
    if (!leftoverFile.empty()) ::unlink(leftoverFile.c_str());
    for (auto directory = leftoverDirectories.rbegin(); directory != leftoverDirectories.rend(); ++directory)
        ::rmdir(directory->c_str());
}

// Cleans up, then dies of the signal as it would have without the handler.
extern "C" void onCleanupSignal(int signal) {
    removeLeftoverFiles();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

void installHandlers() {
    for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i) {
        struct sigaction action {};
        action.sa_handler = onCleanupSignal;
        sigemptyset(&action.sa_mask);
        for (int signal : kCleanupSignals) sigaddset(&action.sa_mask, signal);
        sigaction(kCleanupSignals[i], nullptr, &previousActions[i]);
        // A signal the caller ignores (nohup) stays ignored.
        if (previousActions[i].sa_handler != SIG_IGN) sigaction(kCleanupSignals[i], &action, nullptr);
    }
}

void restoreHandlers() {
    for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i)
        sigaction(kCleanupSignals[i], &previousActions[i], nullptr);
}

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
    const SignalsBlocked blocked;
    installHandlers();
    try {
        createMissingDirectories();
        createTemporary();
    } catch (...) {
        removeLeftovers();
        throw;
    }
}

InstallerOutput::~InstallerOutput() {
    const SignalsBlocked blocked;
    removeLeftovers();
}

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
        leftoverDirectories.push_back(directory->string());
    }
}

// A fresh name beside the target; O_EXCL refuses a name that exists.
void InstallerOutput::createTemporary() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path created = target_;
        created += ".tmp" + std::to_string(random() % 1000000);
        fd_ = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            leftoverFile = created.string();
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

void InstallerOutput::commit() {
    struct stat status {};
    // An installer is a program: let it be started directly where the file system allows it.
    if (::fstat(fd_, &status) == 0) ::fchmod(fd_, status.st_mode | S_IXUSR | S_IXGRP | S_IXOTH);
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) fail(target_, "cannot be written: " + reasonText(errno));
    const SignalsBlocked blocked;
    if (::rename(leftoverFile.c_str(), target_.c_str()) != 0) fail(target_, "cannot be replaced: " + reasonText(errno));
    leftoverFile.clear();
    leftoverDirectories.clear();
}

void InstallerOutput::removeLeftovers() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    removeLeftoverFiles();
    leftoverFile.clear();
    leftoverDirectories.clear();
    restoreHandlers();
}

}  // namespace qdrpack

#include "image/leftovers.h"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qdrpack {

namespace {

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Changed only while the cleanup signals are blocked, so the handler never sees them half written.
std::vector<std::string> leftoverFiles;
std::vector<std::string> leftoverDirectories;
struct sigaction previousActions[std::size(kCleanupSignals)];

// Uses only unlink and rmdir, which are safe in a signal handler.
void removeLeftoverFiles() {
    for (const std::string& file : leftoverFiles) ::unlink(file.c_str());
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

}  // namespace

LeftoverSignalsBlocked::LeftoverSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kCleanupSignals) sigaddset(&set, signal);
    sigprocmask(SIG_BLOCK, &set, &previous_);
}

LeftoverSignalsBlocked::~LeftoverSignalsBlocked() {
    sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

Leftovers::Leftovers() {
    const LeftoverSignalsBlocked blocked;
    installHandlers();
}

Leftovers::~Leftovers() {
    const LeftoverSignalsBlocked blocked;
    removeLeftoverFiles();
    leftoverFiles.clear();
    leftoverDirectories.clear();
    restoreHandlers();
}

void Leftovers::addFile(const std::filesystem::path& path) {
    std::string text = path.string();
    const LeftoverSignalsBlocked blocked;
    leftoverFiles.push_back(std::move(text));
}

void Leftovers::addDirectory(const std::filesystem::path& path) {
    std::string text = path.string();
    const LeftoverSignalsBlocked blocked;
    leftoverDirectories.push_back(std::move(text));
}

void Leftovers::forget(const std::filesystem::path& path) {
    const std::string text = path.string();
    const LeftoverSignalsBlocked blocked;
    std::erase(leftoverFiles, text);
    std::erase(leftoverDirectories, text);
}

void Leftovers::removeAll() {
    const LeftoverSignalsBlocked blocked;
    removeLeftoverFiles();
    leftoverFiles.clear();
    leftoverDirectories.clear();
}

}  // namespace qdrpack

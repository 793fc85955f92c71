// Files and directories that a failed or interrupted run must not leave behind.
#pragma once

#include <filesystem>

#ifdef _WIN32
#include <mutex>
#else
#include <signal.h>
#endif

namespace qdrpack {

// While one exists, an interruption removes what it holds before the process ends of it: SIGINT,
// SIGTERM and SIGHUP, or on Windows Ctrl-C, Ctrl-Break, the console being closed, logoff and
// shutdown. Destroying it removes the same. Files go first, then directories, the last added
// first. One at a time.
class Leftovers {
   public:
    Leftovers();
    Leftovers(const Leftovers&) = delete;
    Leftovers& operator=(const Leftovers&) = delete;
    ~Leftovers();

    void addFile(const std::filesystem::path& path);
    void addDirectory(const std::filesystem::path& path);
    // `path` is no leftover any more (it became the result, or it is gone).
    void forget(const std::filesystem::path& path);
    // Removes what it holds now.
    void removeAll();
};

// Holds off the removal on interruption for its scope, so that it never sees a change half done
// (a rename together with the forget that follows it). Scopes may nest.
class LeftoverSignalsBlocked {
   public:
    LeftoverSignalsBlocked();
    ~LeftoverSignalsBlocked();
    LeftoverSignalsBlocked(const LeftoverSignalsBlocked&) = delete;
    LeftoverSignalsBlocked& operator=(const LeftoverSignalsBlocked&) = delete;

   private:
#ifdef _WIN32
    // The console control handler runs on a thread of its own and takes the same lock.
    std::unique_lock<std::recursive_mutex> lock_;
#else
    sigset_t previous_;
#endif
};

}  // namespace qdrpack

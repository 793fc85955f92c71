// Files and directories that a failed or interrupted run must not leave behind.
#pragma once

#include <signal.h>

#include <filesystem>

namespace qdrpack {

// While one exists, SIGINT, SIGTERM and SIGHUP remove what it holds before the process dies of
// them; destroying it removes the same. Files go first, then directories, the last added first.
// One at a time.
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

// Blocks the signals that remove leftovers for its scope, so that a handler never sees a change
// half done (a rename together with the forget that follows it).
class LeftoverSignalsBlocked {
   public:
    LeftoverSignalsBlocked();
    ~LeftoverSignalsBlocked();
    LeftoverSignalsBlocked(const LeftoverSignalsBlocked&) = delete;
    LeftoverSignalsBlocked& operator=(const LeftoverSignalsBlocked&) = delete;

   private:
    sigset_t previous_;
};

}  // namespace qdrpack

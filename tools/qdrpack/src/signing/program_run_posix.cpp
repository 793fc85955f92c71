/*
 * Runs a program on POSIX through posix_spawn, with no shell. Standard input comes from /dev/null,
 * and standard output and error both go into one pipe. That pipe is read until every writer has
 * closed it or a deadline passes, and the child is killed at the deadline and then reaped. The
 * environment is copied from environ without the withheld names. Arguments and environment become
 * null-terminated pointer arrays into strings that live through the spawn call. findOnPath walks
 * PATH in order and returns the first match.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "file_io.h"
#include "signing/program_run.h"

extern char** environ;

namespace qdrpack {

namespace fs = std::filesystem;

namespace {

// Owns both ends of a close-on-exec pipe. A failed pipe2 leaves both ends at -1, which valid()
// reports and closeEnd skips.
class Pipe {
   public:
    Pipe() {
        if (::pipe2(ends_, O_CLOEXEC) != 0) ends_[0] = ends_[1] = -1;
    }
    ~Pipe() {
        closeEnd(0);
        closeEnd(1);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    bool valid() const { return ends_[0] >= 0; }
    int readEnd() const { return ends_[0]; }
    int writeEnd() const { return ends_[1]; }
    void closeEnd(int which) {
        if (ends_[which] >= 0) ::close(ends_[which]);
        ends_[which] = -1;
    }

   private:
    int ends_[2];
};

// Only the text before the first '=' is compared, and an entry without '=' is compared whole.
std::vector<std::string> environmentWithout(const std::vector<std::string>& withheld) {
    std::vector<std::string> kept;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        bool hidden = false;
        for (const std::string& variable : withheld) hidden = hidden || name == variable;
        if (!hidden) kept.emplace_back(text);
    }
    return kept;
}

// The pointers point into `texts`, so that vector must outlive their use and must not grow. The
// trailing null ends the array, as posix_spawn requires.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

std::optional<fs::path> findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    // Without PATH, a fixed default list is searched. An empty entry, as from a ':' at either end,
    // stands for the current directory.
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string_view directory = rest.substr(0, colon);
        const fs::path candidate = fs::path(directory.empty() ? "." : std::string(directory)) / name;
        // The candidate must be executable and a regular file, so a directory of that name is
        // passed over.
        if (::access(candidate.c_str(), X_OK) == 0) {
            std::error_code error;
            if (fs::is_regular_file(candidate, error)) return fs::absolute(candidate, error);
        }
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

ProgramResult runProgram(const fs::path& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& withheld, std::chrono::seconds limit) {
    ProgramResult result;
    Pipe output;
    if (!output.valid()) {
        result.output = "no pipe for its output: " + reasonText(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The write end is duplicated onto descriptors 1 and 2 in the child. Because the original is
    // close-on-exec, it does not stay open there as a third copy.
    posix_spawn_file_actions_adddup2(&actions, output.writeEnd(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output.writeEnd(), STDERR_FILENO);
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> environment = environmentWithout(withheld);
    std::vector<char*> argvPointers = pointersTo(argv);
    std::vector<char*> environmentPointers = pointersTo(environment);
    pid_t child = -1;
    const int spawned =
        posix_spawn(&child, program.c_str(), &actions, nullptr, argvPointers.data(), environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // Our copy of the write end must close here, or this process would still count as a writer and
    // the read loop would never see end of file.
    output.closeEnd(1);
    if (spawned != 0) {
        result.output = reasonText(spawned);
        return result;
    }
    result.started = true;

    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            ::kill(child, SIGKILL);
            break;
        }
        pollfd waiting{output.readEnd(), POLLIN, 0};
        // Each poll waits at most one second, so the deadline is checked again even when output
        // stalls.
        const int ready = ::poll(&waiting, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        // A poll error other than an interrupt ends reading, but the child is still waited for
        // below.
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        const ssize_t got = ::read(output.readEnd(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // every writer closed its end
        result.output.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    // The wait is retried across signals and reaps the child even after a kill. The exit code is
    // kept only for a normal exit within the limit; otherwise it stays -1.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

}  // namespace qdrpack

// Runs a helper program (the signer) without a shell and collects what it says. One interface;
// program_run_posix.cpp and program_run_windows.cpp implement it.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qdrpack {

struct ProgramResult {
    bool started = false;   // false: it could not be started (see output)
    bool timedOut = false;  // it ran past the limit and was killed
    int exitCode = -1;      // -1 unless it exited normally
    std::string output;     // standard output and standard error, interleaved
};

// The program `name` as the search path PATH finds it; nullopt when it is not there. On Windows
// PATH is separated by ';' and a name without extension is tried with each one of PATHEXT, but
// batch files are passed over: cmd.exe would read their arguments as commands.
std::optional<std::filesystem::path> findOnPath(const std::string& name);

// Runs `program` with `args`, standard input from the null device, the environment of this
// process without the variables named in `withheld`. Kills it (on Windows with every process it
// started) and waits for it after `limit`.
ProgramResult runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& withheld, std::chrono::seconds limit);

}  // namespace qdrpack

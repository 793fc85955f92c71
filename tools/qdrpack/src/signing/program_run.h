// Runs a helper program (the signer) without a shell and collects what it says.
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

// The program `name` as the search path PATH finds it; nullopt when it is not there.
std::optional<std::filesystem::path> findOnPath(const std::string& name);

// Runs `program` with `args`, standard input from /dev/null, the environment of this process
// without the variables named in `withheld`. Kills it (and waits for it) after `limit`.
ProgramResult runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& withheld, std::chrono::seconds limit);

}  // namespace qdrpack

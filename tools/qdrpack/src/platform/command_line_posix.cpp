/*
 * POSIX side of the command-line interface: the arguments are argv unchanged, and the executable's
 * path is the /proc/self/exe link, or argv0 made absolute when that link cannot be read.
 */
#include "platform/command_line.h"

namespace qdrpack {

std::vector<std::string> commandLineArguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

std::filesystem::path selfPath(const char* argv0) {
    std::error_code error;
    const std::filesystem::path linked = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::absolute(argv0, error) : linked;
}

}  // namespace qdrpack

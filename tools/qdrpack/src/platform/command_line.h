// What main() gets from the system, in the form the rest of qdrpack works with. One interface;
// command_line_posix.cpp and command_line_windows.cpp implement it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qdrpack {

// The arguments after the program's name, in UTF-8. On Windows they come from the wide command
// line (argv holds them in the ANSI code page, which cannot name every file).
std::vector<std::string> commandLineArguments(int argc, char** argv);

// The path of this executable, for the parts that come with it; `argv0` made absolute when the
// system does not tell.
std::filesystem::path selfPath(const char* argv0);

}  // namespace qdrpack

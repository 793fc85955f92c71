// A Windows command line from separate arguments. Windows hands a program one string, which the
// program's C runtime splits again (CommandLineToArgvW's rules); the quoting must survive that
// split unchanged. Portable, so that its cases are tested on every build machine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qdrpack {

// `arg` as one argument: unchanged when it has no blank, tab, newline or quote and is not empty;
// otherwise in quotes, with each quote escaped and the backslashes before a quote (or before the
// closing one) doubled.
std::string quotedArgument(std::string_view arg);

// The full path of the program in quotes (a path holds no quote, and its blanks must not split
// it), then each argument quoted as quotedArgument does, separated by blanks.
std::string windowsCommandLine(std::string_view program, const std::vector<std::string>& args);

}  // namespace qdrpack

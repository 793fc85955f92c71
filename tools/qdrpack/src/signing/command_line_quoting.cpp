/*
 * Builds a Windows command line from separate arguments. Each argument is quoted only when the C
 * runtime's split would otherwise change it, and backslashes and quotes are escaped so that the
 * split restores them.
 */
#include "signing/command_line_quoting.h"

namespace qdrpack {

std::string quotedArgument(std::string_view arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only before a quote.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    // Trailing backslashes are doubled so that they do not escape the closing quote.
    quoted.append(2 * backslashes, '\\').push_back('"');
    return quoted;
}

std::string windowsCommandLine(std::string_view program, const std::vector<std::string>& args) {
    std::string line = "\"";
    line.append(program).push_back('"');
    for (const std::string& arg : args) line.append(" ").append(quotedArgument(arg));
    return line;
}

}  // namespace qdrpack

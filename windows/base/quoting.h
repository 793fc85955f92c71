// Command lines that name a program by its path.
#pragma once

#include <string>

namespace qdr {

// `program` in double quotes, followed by `arguments` as they are. Windows then starts exactly that
// program, also when its path has blanks and the volume keeps no short names: unquoted,
// "C:\My Tools\java.exe -version" would first try "C:\My.exe".
template <typename Char>
std::basic_string<Char> quotedCommandLine(const std::basic_string<Char>& program,
                                          const std::basic_string<Char>& arguments) {
    const Char quote = static_cast<Char>('"');
    return quote + program + quote + arguments;
}

}  // namespace qdr

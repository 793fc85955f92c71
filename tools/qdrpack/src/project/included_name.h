// The rules for the name an included file gets in the launcher's work directory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qdrpack {

// Why `name` cannot be the name of an included file, or an empty string when it can. A name is
// relative, printable ASCII (the launcher passes it to the ANSI file functions), uses "\" as the
// separator between any number of segments (the launcher creates the directories between them),
// and has no empty, "." or ".." segment and none of the characters Windows or the name list
// reserve.
std::string includedNameProblem(std::string_view name);

// The launcher creates an included file and the directories above it through the ANSI functions,
// without the "\\?\" form: a file's whole path must stay below MAX_PATH (260) characters, a
// directory's below MAX_PATH - 12, the room Windows keeps for an 8.3 name.
inline constexpr std::size_t kMaxIncludedFilePath = 259;
inline constexpr std::size_t kMaxIncludedDirectoryPath = 247;
// The work directory is the temporary file "vtlXXXX.tmp" of the temporary directory followed by
// "_dir" and ten digits of the time: at the shortest, in "C:\", 25 characters ("C:\vtl1.tmp_dir"
// and the digits); in a user's usual "C:\Users\NAME\AppData\Local\Temp" with a name of 20
// characters, 74.
inline constexpr std::size_t kShortestWorkDir = 25;
inline constexpr std::size_t kUsualWorkDir = 74;

// Why `name` would not fit below a work directory of `workDirLength` characters: the file's path
// or the path of one of the directories above it would pass the limits above. Empty when it fits.
std::string includedPathLengthProblem(std::string_view name, std::size_t workDirLength);

}  // namespace qdrpack

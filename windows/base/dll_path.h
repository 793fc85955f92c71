// The process's DLL search directories and its PATH variable, whatever their length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace qdr {

// Adds `directory` (ANSI) to the DLL search directories; returns the cookie, or 0 when this
// Windows lacks AddDllDirectory or the call fails.
std::uintptr_t addDllSearchDirectory(const char* directory);
// Removes a directory added by addDllSearchDirectory; nothing for 0.
void removeDllSearchDirectory(std::uintptr_t cookie);

// The longest value an environment variable holds (32767 characters with its terminator);
// Windows refuses a longer one.
constexpr std::size_t kMaxVariableLength = 32766;
// The whole value of PATH, however long; none when PATH is not set.
std::optional<std::string> readPathVariable();

}  // namespace qdr

// Whole files as bytes, the same on the build machine and on Windows.
#pragma once

#include <filesystem>
#include <string>

namespace qdrkit {

// The file's bytes; throws std::runtime_error when it cannot be read. On Windows it is opened so
// that a writer or a deleter that holds it open (a running launcher's log) does not stand in the way.
std::string readFile(const std::filesystem::path& path);
// Replaces the file with `bytes`, making missing parent directories; throws std::runtime_error.
void writeFile(const std::filesystem::path& path, const std::string& bytes);
// Whether the file, directory or link exists.
bool pathPresent(const std::filesystem::path& path);

}  // namespace qdrkit

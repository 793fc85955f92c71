// Reading the files a project names, and the reasons when that fails.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "writer.h"

namespace qdrpack {

// what() is "PATH: reason", or a whole sentence when the caller names the file itself.
class FileError : public std::runtime_error {
   public:
    FileError(const std::string& path, const std::string& reason)
        : std::runtime_error(path + ": " + reason), reason_(reason) {}
    explicit FileError(const std::string& message) : std::runtime_error(message), reason_(message) {}
    const std::string& reason() const { return reason_; }

   private:
    std::string reason_;
};

// The system's reason for `error` (an errno value), starting in lower case to follow a colon.
std::string reasonText(int error);

// The bytes of a regular file. Throws FileError "PATH: reason".
std::string readFileBytes(const std::filesystem::path& path);

// A regular file that can be read, listed with its size so that its bytes can be streamed into the
// installer later. Throws FileError "PATH: reason".
payload::FileOnDisk listFile(const std::filesystem::path& path);

}  // namespace qdrpack

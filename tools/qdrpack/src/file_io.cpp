/*
 * Turns errno values into lower-case reasons and reads or lists files through
 * native::ReadableFile.
 */
#include "file_io.h"

#include <cctype>
#include <cstring>

#include "platform/native_files.h"

namespace qdrpack {

namespace fs = std::filesystem;

std::string reasonText(int error) {
    std::string reason = std::strerror(error);
    // The first letter is lowered so the text can follow a colon: "No such file" becomes "no such
    // file".
    if (!reason.empty()) reason.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(reason.front())));
    return reason;
}

std::string readFileBytes(const fs::path& path) { return native::ReadableFile(path).readAll(); }

payload::FileOnDisk listFile(const fs::path& path) { return {path, native::ReadableFile(path).size()}; }

}  // namespace qdrpack

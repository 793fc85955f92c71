// Paths from the UTF-8 text that qdrpack works in: a std::string would be read in the system's
// narrow code page on Windows, so it goes through char8_t.
#pragma once

#include <filesystem>
#include <string>

namespace qdrpack {

inline std::filesystem::path pathFromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace qdrpack

// A temporary directory that a test or a benchmark owns, on the build machine and on Windows.
#pragma once

#include <filesystem>

namespace qdrkit {

// A fresh directory below the system's temporary directory, removed with everything in it.
class TempDir {
   public:
    using Text = std::filesystem::path::string_type;  // std::wstring on Windows, std::string elsewhere

    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // The path in the platform's own text, ready for its calls and for appending to.
    const Text& path() const { return path_.native(); }
    // The entry `name` inside, in the same text.
    Text file(const Text& name) const {
        return path_.native() + Text(1, std::filesystem::path::preferred_separator) + name;
    }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

   private:
    std::filesystem::path path_;
};

// Deletes `path` and everything in it; links inside are removed, never entered.
void removeTree(const std::filesystem::path& path);

}  // namespace qdrkit

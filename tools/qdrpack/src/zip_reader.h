// Reads what the builder needs from a jar: its entry names and the main class of its manifest.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qdrpack {

class ZipError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

// The entries of a zip archive held in memory, from its central directory. Every offset and length
// is checked against the archive; a damaged archive throws ZipError with the reason.
class ZipArchive {
   public:
    explicit ZipArchive(std::string_view bytes);

    std::vector<std::string> names() const;
    bool contains(std::string_view name) const;
    // The uncompressed bytes of an entry (stored or deflated), none when there is no such entry.
    std::optional<std::string> read(std::string_view name) const;

   private:
    struct Entry {
        std::string name;
        std::uint16_t method = 0;
        std::uint64_t compressedSize = 0;
        std::uint64_t size = 0;
        std::uint64_t localHeader = 0;
    };

    std::string_view bytes_;
    std::vector<Entry> entries_;
};

// The value of "Main-Class" in a manifest, continuation lines joined; none when absent or empty.
std::optional<std::string> manifestMainClass(std::string_view manifest);

}  // namespace qdrpack

// Reads what the builder needs from a zip archive: the entry names and the main class of a jar's
// manifest, and the entries of a zipped Java runtime, streamed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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
    struct Entry {
        std::string name;
        std::uint16_t flags = 0;
        std::uint16_t method = 0;
        std::uint32_t crc = 0;
        std::uint64_t compressedSize = 0;
        std::uint64_t size = 0;
        std::uint64_t localHeader = 0;
        bool symbolicLink = false;  // recorded by a Unix zipper
    };

    explicit ZipArchive(std::string_view bytes);

    std::vector<std::string> names() const;
    const std::vector<Entry>& entries() const { return entries_; }
    bool contains(std::string_view name) const;
    // The uncompressed bytes of an entry (stored or deflated), none when there is no such entry.
    std::optional<std::string> read(std::string_view name) const;
    // Hands the uncompressed bytes of `entry` to `sink` piece by piece, then checks that they have
    // the recorded size and CRC-32; throws ZipError otherwise (after the pieces already handed).
    void copy(const Entry& entry, const std::function<void(std::string_view)>& sink) const;

   private:
    friend class ZipEntryReader;
    // The stored bytes of `entry`, checked to lie in the archive and to be able to hold its
    // recorded size; throws ZipError otherwise.
    std::string_view storedData(const Entry& entry) const;

    std::string_view bytes_;
    std::vector<Entry> entries_;
};

// The uncompressed bytes of one entry, pulled piece by piece, for readers that need only the start
// of an entry and stop there. Its size is checked when it is read to its end; its CRC-32, which
// covers the whole entry, is not (`ZipArchive::copy` checks it).
class ZipEntryReader {
   public:
    // Throws ZipError when the entry's data does not lie in the archive, is encrypted, or uses a
    // method other than stored and deflated.
    ZipEntryReader(const ZipArchive& zip, const ZipArchive::Entry& entry);
    ~ZipEntryReader();
    ZipEntryReader(const ZipEntryReader&) = delete;
    ZipEntryReader& operator=(const ZipEntryReader&) = delete;

    // The next piece of at most `most` bytes, valid until the next call; empty at the end. Throws
    // ZipError for damaged data.
    std::string_view next(std::size_t most = 8 * 1024);

   private:
    const ZipArchive::Entry& entry_;
    std::string_view stored_;
    struct Inflater;
    std::unique_ptr<Inflater> inflater_;  // none for a stored entry
    std::string out_;
    std::uint64_t written_ = 0;
    bool ended_ = false;
};

// The value of "Main-Class" in a manifest, continuation lines joined; none when absent or empty.
std::optional<std::string> manifestMainClass(std::string_view manifest);

}  // namespace qdrpack

// The uncompressed bytes of the bundled runtime's archive, inflated on a thread of their own ahead
// of the one that writes the files, from the archive file or straight from the payload.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace qdr {

// Where the compressed archive lies: `length` bytes of `file` from `offset` (-1: up to the end of
// the file), XORed with the payload's key when `scrambled`. The file is not owned.
struct JreArchiveSource {
    HANDLE file = INVALID_HANDLE_VALUE;
    long long offset = 0;
    long long length = -1;
    bool scrambled = false;
};

// An archive file from its first byte to its end.
JreArchiveSource wholeFileSource(HANDLE file);
// An included file's bytes in the payload file, unscrambled as they are read; nothing outside
// the range is ever read, so a payload cut short ends the archive early.
JreArchiveSource includedFileSource(HANDLE payloadFile, long long offset, long long length);

// The bytes a gzip stream (one member or several in a row) inflates to, or the bytes themselves
// when the source does not start as gzip, as zlib's gzread takes them; what follows the last
// member is ignored. A second thread inflates into a fixed set of blocks, so the memory held is
// bounded whatever the archive says. Not copyable; the thread ends with the object.
class InflatedArchive {
   public:
    explicit InflatedArchive(const JreArchiveSource& source);
    ~InflatedArchive();
    InflatedArchive(const InflatedArchive&) = delete;
    InflatedArchive& operator=(const InflatedArchive&) = delete;

    // The next bytes, at most `most` of them and never empty while bytes remain; empty at the
    // end of the bytes, or when the source cannot be read or inflated (then `failed`). The view
    // lasts until the next call.
    std::string_view next(std::size_t most);
    // Copies the next `count` bytes; how many there were.
    std::size_t read(void* into, std::size_t count);
    // Whether the bytes ended because the source was damaged, cut short or unreadable.
    bool failed();
    // How many bytes were handed out.
    long long position() const { return position_; }

    // What the inflating thread shares with the reader.
    struct State;

   private:
    std::unique_ptr<State> state_;
    long long position_ = 0;
};

}  // namespace qdr

// Reads the tar stream of a gzip-compressed tar file entry by entry, without holding it, as tar
// tools understand it (ustar with its prefix field, pax and GNU long names), and notes where the
// launcher's own small reader would see something else.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qdrpack {

struct TarMember {
    std::string name;  // as tar tools read it
    char type = '0';   // '0' a regular file (of any of its flags), '5' a directory, else the header's flag
    std::uint64_t size = 0;
    // The launcher's reader (a "ustar" magic in every header, the name field or a "L" long name,
    // the flags '0' and '5') reads the same name and type.
    bool launcherReadsAlike = true;
};

class TarGzReader {
   public:
    // Throws FileError naming `path` when it cannot be opened.
    explicit TarGzReader(const std::filesystem::path& path);
    ~TarGzReader();
    TarGzReader(const TarGzReader&) = delete;
    TarGzReader& operator=(const TarGzReader&) = delete;

    // The next member, none at the end of the archive (a zero block, or the end of the stream
    // between two members). The data of the member before is skipped unless it was copied.
    // Throws FileError with the reason when the gzip or the tar data is damaged; damaged gzip
    // data is reported as such even when it shows first as a damaged tar header.
    std::optional<TarMember> next();
    // Hands the data of the member that `next` gave to `sink`, piece by piece.
    void copyData(const std::function<void(std::string_view)>& sink);
    // The next piece, of at most `most` bytes, of the data of the member that `next` gave; empty
    // at its end. Valid until the next call. What is not read is skipped by `next`.
    std::string_view nextData(std::size_t most = 64 * 1024);
    // Reads the stream to its end, as the launcher's gzread does (every gzip member), and gives
    // the number of bytes it inflated to in all.
    std::uint64_t drain();

   private:
    std::size_t readSome(char* to, std::size_t size);  // fewer only at the end of the stream
    void readExactly(char* to, std::size_t size, const char* what);
    void skip(std::uint64_t size, const char* what);
    std::string readMetaData(std::uint64_t size);
    [[noreturn]] void failTar(const std::string& reason);

    gzFile file_ = nullptr;
    std::uint64_t offset_ = 0;  // in the tar stream
    std::uint64_t dataLeft_ = 0;
    std::uint64_t paddingLeft_ = 0;
    std::string piece_;  // of nextData
};

}  // namespace qdrpack

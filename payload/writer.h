// Builds installer images: a stub executable cut at the end of its last section, followed by the
// container the launcher reads. Portable C++ so that qdrpack (Linux) and the Windows tests share it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crc32.h"
#include "format_error.h"

namespace payload {

struct Message {
    int id = 0;
    std::u16string text;  // UTF-16 text, stored little-endian without terminator
};

struct LanguageBlock {
    std::string key;  // locale name or prefix, e.g. "de" or "pt_BR"
    std::vector<Message> entries;
};

// Bytes that stay in a file until the container is written, so that a large payload never sits in
// memory. `size` is the file's size when it was listed; the writer fails when it has changed.
struct FileOnDisk {
    std::filesystem::path path;
    std::uint64_t size = 0;
};

struct IncludedFile {
    IncludedFile() = default;
    IncludedFile(std::string name, std::string data) : name(std::move(name)), data(std::move(data)) {}
    IncludedFile(std::string name, FileOnDisk file) : name(std::move(name)), file(std::move(file)) {}

    std::uint64_t size() const { return file ? file->size : data.size(); }

    std::string name;                // relative name in the work directory, "\" as separator
    std::string data;                // plain bytes; the writer scrambles them
    std::optional<FileOnDisk> file;  // when set, the bytes are read from there and `data` is unused
};

struct Contents {
    bool checkFlag = true;
    std::vector<std::pair<int, std::string>> config;  // written in this order, duplicates kept
    std::vector<Message> messages;
    std::vector<LanguageBlock> languages;
    std::vector<IncludedFile> files;
    // When set, records 2002 (count) and 2003 (names, each followed by ";") are appended to the
    // configuration for `files`; tests that need inconsistent records clear it and write their own.
    bool describeFiles = true;
    std::string applicationData;
    std::optional<FileOnDisk> applicationDataFile;  // when set, used instead of applicationData
};

// A file on disk that cannot be read while the container is written, or whose size has changed
// since it was listed; what() is "PATH: reason".
class SourceError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

// Where the container goes as it is produced.
class ByteSink {
   public:
    virtual ~ByteSink() = default;
    virtual void append(std::string_view bytes) = 0;
    // Rewrites bytes appended earlier; `at` counts from the first byte appended.
    virtual void overwrite(std::uint64_t at, std::string_view bytes) = 0;
    virtual std::uint64_t size() const = 0;
};

// Appends the container to `sink`: a header whose CRC-32 covers everything after it, then all
// records. Files on disk are read and written in pieces, so memory stays bounded whatever their
// size; the header is written last, once the checksum is known. Throws FormatError when a length
// does not fit its field and SourceError when a file on disk cannot be read as listed.
void writeContainer(ByteSink& sink, const Contents& contents);

// The container bytes, in memory.
std::string serializeContainer(const Contents& contents);

// The stub image without whatever followed its last section; the certificate directory and the
// COFF symbol table pointer are cleared because what they point at is gone. Throws FormatError.
std::string stubImage(const std::string& exeBytes);

// stubImage(exe) + serializeContainer(contents).
std::string buildInstaller(const std::string& exeBytes, const Contents& contents);

// UTF-8 to UTF-16; throws FormatError on malformed input.
std::u16string utf16FromUtf8(const std::string& text);

}  // namespace payload

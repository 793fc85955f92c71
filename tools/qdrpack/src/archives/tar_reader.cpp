/*
 * Reads a gzip-compressed tar through zlib's gz interface one 512-byte header at a time. next()
 * first skips whatever data and padding of the previous member remain. It then reads headers,
 * folds GNU 'L' long names and pax 'x' records into the following real header, and sets dataLeft_
 * and paddingLeft_ for that member. copyData and nextData consume dataLeft_ and leave the padding
 * to next(). readSome keeps offset_ as the number of tar bytes inflated so far, which gives header
 * positions for errors. failTar drains the rest of the stream before throwing, so gzip damage
 * surfaces with its own message.
 */
#include "archives/tar_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "file_io.h"

namespace qdrpack {

namespace {

// Tar headers are one block each, and member data is padded to a whole number of blocks.
constexpr std::size_t kBlock = 512;
constexpr std::size_t kChunk = 64 * 1024;
constexpr unsigned kGzipBuffer = 128 * 1024;
// Long names and pax records of one entry; the launcher reads names of at most 5998 bytes anyway.
constexpr std::uint64_t kMaxMetaData = 1 << 20;

// For size 1000, 1000 % 512 is 488, so 24 bytes of padding follow. For size 1024, the outer % 512
// turns 512 into 0.
std::size_t paddingAfter(std::uint64_t size) { return (kBlock - size % kBlock) % kBlock; }

// A text field, up to its first zero byte.
std::string text(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

// With no zero byte, find gives npos and the whole string is kept.
std::string untilZero(const std::string& data) { return data.substr(0, data.find('\0')); }

// An octal field (blanks before the digits, a blank or zero byte after them), or a base-256 one
// (the high bit of its first byte set), as tar tools write sizes that octal cannot hold.
std::optional<std::uint64_t> number(const char* field, std::size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(field);
    std::uint64_t value = 0;
    // In base-256, the first byte's low seven bits lead and every later byte shifts in 8 more
    // bits. The guard stops before a shift would lose high bits.
    if (bytes[0] & 0x80) {
        value = bytes[0] & 0x7F;
        for (std::size_t i = 1; i < size; ++i) {
            if (value > (UINT64_MAX >> 8)) return std::nullopt;
            value = value << 8 | bytes[i];
        }
        return value;
    }
    std::size_t at = 0;
    while (at < size && bytes[at] == ' ') ++at;
    // Digits end at the first blank or zero byte. A field with no digits reads as 0, and "  17 "
    // reads as 15.
    for (; at < size && bytes[at] != ' ' && bytes[at] != '\0'; ++at) {
        // Checking value against UINT64_MAX >> 3 before the multiply keeps value * 8 from
        // wrapping.
        if (bytes[at] < '0' || bytes[at] > '7' || value > (UINT64_MAX >> 3)) return std::nullopt;
        value = value * 8 + (bytes[at] - '0');
    }
    return value;
}

// Tar tools have summed the header's bytes as unsigned and as signed characters.
bool checksumHolds(const char* block) {
    const std::optional<std::uint64_t> stored = number(block + 148, 8);
    std::uint64_t unsignedSum = 0;
    std::int64_t signedSum = 0;
    for (std::size_t i = 0; i < kBlock; ++i) {
        // The checksum field itself is counted as eight blanks, because it was blank when the
        // writer summed the block.
        const bool inField = i >= 148 && i < 156;
        unsignedSum += inField ? ' ' : static_cast<unsigned char>(block[i]);
        signedSum += inField ? ' ' : static_cast<signed char>(block[i]);
    }
    // The stored value matches if it equals either sum. High bytes make the two sums differ.
    return stored && (*stored == unsignedSum || static_cast<std::int64_t>(*stored) == signedSum);
}

struct PaxValues {
    std::optional<std::string> path;
    std::optional<std::uint64_t> size;
};

// Records "LENGTH key=value\n"; the length counts the whole record.
std::optional<PaxValues> parsePax(const std::string& data) {
    PaxValues values;
    // A zero byte where a record would begin ends the records, as when padding follows them.
    for (std::size_t at = 0; at < data.size() && data[at] != '\0';) {
        const std::size_t blank = data.find(' ', at);
        if (blank == std::string::npos) return std::nullopt;
        std::uint64_t length = 0;
        for (std::size_t i = at; i < blank; ++i) {
            // Stopping at kMaxMetaData before the next multiply keeps the length far from
            // overflow.
            if (data[i] < '0' || data[i] > '9' || length > kMaxMetaData) return std::nullopt;
            length = length * 10 + static_cast<std::uint64_t>(data[i] - '0');
        }
        // The length must cover more than its own digits, stay inside the data, and end on the
        // newline. "16 path=foo/bar\n" is 16 bytes long and passes.
        if (length <= blank - at || length > data.size() - at || data[at + length - 1] != '\n') return std::nullopt;
        const std::string record = data.substr(blank + 1, at + length - 1 - (blank + 1));
        const std::size_t equals = record.find('=');
        if (equals == std::string::npos) return std::nullopt;
        const std::string key = record.substr(0, equals), value = record.substr(equals + 1);
        // A key given twice keeps its last value.
        if (key == "path") values.path = value;
        if (key == "size") {
            // Eighteen decimal digits always fit in 64 bits, and empty values are refused first,
            // so std::stoull cannot throw here.
            if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string::npos)
                return std::nullopt;
            values.size = std::stoull(value);
        }
        at += length;
    }
    return values;
}

// Hard links, symbolic links, character and block devices, and FIFOs have no data, whatever size
// their header gives. Every other type, directories included, does.
bool carriesData(char type) { return type != '1' && type != '2' && type != '3' && type != '4' && type != '6'; }

// zlib opens a wide (Windows) path only through a function of its own.
gzFile openGzip(const std::filesystem::path& path) {
#ifdef _WIN32
    return gzopen_w(path.c_str(), "rb");
#else
    return gzopen(path.c_str(), "rb");
#endif
}

}  // namespace

TarGzReader::TarGzReader(const std::filesystem::path& path) : file_(openGzip(path)) {
    if (!file_) throw FileError(path.string() + ": cannot be opened");
    gzbuffer(file_, kGzipBuffer);
}

TarGzReader::~TarGzReader() { gzclose(file_); }

std::size_t TarGzReader::readSome(char* to, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        // gzread takes an unsigned count and returns an int, so each call asks for at most INT_MAX
        // bytes.
        const unsigned want = static_cast<unsigned>(std::min<std::size_t>(size - got, INT_MAX));
        const int read = gzread(file_, to + got, want);
        int error = Z_OK;
        // zlib's error state is checked after every read, so damage or truncation that zlib
        // reports throws instead of passing as the end of the stream.
        gzerror(file_, &error);
        if (read < 0 || (error != Z_OK && error != Z_STREAM_END))
            throw FileError("the gzip data is damaged or cut short");
        if (read == 0) break;
        got += static_cast<std::size_t>(read);
    }
    // offset_ counts every inflated byte, including skipped ones, so it always points just past
    // the last block read.
    offset_ += got;
    return got;
}

void TarGzReader::readExactly(char* to, std::size_t size, const char* what) {
    if (readSome(to, size) < size) failTar(std::string("the tar data ends inside ") + what);
}

void TarGzReader::skip(std::uint64_t size, const char* what) {
    // Discards in pieces of at most kChunk, so a large member never needs a buffer of its own
    // size.
    std::vector<char> sink(kChunk);
    for (std::uint64_t left = size; left > 0;) {
        const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
        readExactly(sink.data(), part, what);
        left -= part;
    }
}

std::string TarGzReader::readMetaData(std::uint64_t size) {
    // The header block was just read, so offset_ - kBlock is that header's position.
    if (size > kMaxMetaData)
        failTar("the long name or pax header at byte " + std::to_string(offset_ - kBlock) + " is over 1 MiB");
    std::string data(size, '\0');
    readExactly(data.data(), data.size(), "a long name or pax header");
    // The padding is skipped too, so the stream stops at the next header.
    skip(paddingAfter(size), "a long name or pax header");
    return data;
}

void TarGzReader::failTar(const std::string& reason) {
    drain();  // a damaged gzip stream is the real cause and throws on its own
    throw FileError(reason);
}

std::optional<TarMember> TarGzReader::next() {
    // After copyData, dataLeft_ is already 0 and only the padding is skipped. Otherwise, the
    // unread data goes as well.
    skip(dataLeft_ + paddingLeft_, "an entry's data");
    dataLeft_ = paddingLeft_ = 0;
    std::optional<std::string> longName;
    PaxValues pax;
    // This flag spans the whole chain of L, x, g and K headers before a member, so any of them can
    // mark that member as read differently.
    bool alike = true;
    for (;;) {
        char block[kBlock];
        const std::size_t got = readSome(block, kBlock);
        // Zero bytes at a block boundary is a clean end between members.
        if (got == 0) return std::nullopt;
        if (got < kBlock) failTar("the tar data ends inside a header");
        // One zero block ends the archive. A second one is not looked for.
        if (std::all_of(block, block + kBlock, [](char byte) { return byte == '\0'; })) return std::nullopt;
        const std::uint64_t at = offset_ - kBlock;
        if (!checksumHolds(block))
            failTar(at == 0 ? "it holds no tar archive"
                            : "the tar header at byte " + std::to_string(at) + " is damaged");
        const std::string_view magic(block + 257, 6);
        // starts_with accepts both the POSIX magic "ustar\0" and the GNU form that follows "ustar"
        // with blanks.
        if (!magic.starts_with("ustar")) alike = false;
        const std::optional<std::uint64_t> size = number(block + 124, 12);
        if (!size) failTar("the tar header at byte " + std::to_string(at) + " has no readable size");
        if (block[124] & 0x80) alike = false;
        const char type = block[156];
        if (type == 'L') {
            longName = untilZero(readMetaData(*size));
            continue;
        }
        // 'x' applies to the next member. 'g' and 'K' records are read and dropped, and every one
        // of these types marks the member as not read alike.
        if (type == 'x' || type == 'g' || type == 'K') {
            const std::string data = readMetaData(*size);
            alike = false;
            if (type != 'x') continue;
            const std::optional<PaxValues> values = parsePax(data);
            if (!values) failTar("the pax header at byte " + std::to_string(at) + " is damaged");
            // A later 'x' header replaces the values of an earlier one completely.
            pax = *values;
            continue;
        }
        TarMember member;
        member.name = longName ? *longName : text(block, 100);
        // In the POSIX form the prefix field holds the leading folders of a long name.
        if (!longName && magic == std::string_view("ustar\0", 6) && block[345] != '\0') {
            member.name = text(block + 345, 155) + "/" + member.name;
            alike = false;
        }
        // A pax path overrides both the long name and the header's name and prefix.
        if (pax.path) member.name = *pax.path;
        // A pax size overrides the header's size field.
        member.size = pax.size.value_or(*size);
        // Old regular files ('\0') and contiguous files ('7') are both reported as '0'.
        member.type = type == '\0' || type == '7' ? '0' : type;
        // The raw type byte is tested here, so '\0' and '7' members are not read alike, even
        // though their type is given as '0'.
        member.launcherReadsAlike = alike && (type == '0' || type == '5');
        // For size 1000, dataLeft_ becomes 1000 and paddingLeft_ 24. A link gets 0 and 0, even
        // with a nonzero size.
        dataLeft_ = carriesData(type) ? member.size : 0;
        paddingLeft_ = paddingAfter(dataLeft_);
        // A size that wraps the stream's offset would hide the next headers inside this member's data.
        if (dataLeft_ > UINT64_MAX - offset_ - paddingLeft_)
            failTar("the tar header at byte " + std::to_string(at) + " gives the size " + std::to_string(dataLeft_) +
                    ", more than the archive can hold");
        return member;
    }
}

void TarGzReader::copyData(const std::function<void(std::string_view)>& sink) {
    std::vector<char> chunk(kChunk);
    while (dataLeft_ > 0) {
        const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(dataLeft_, kChunk));
        readExactly(chunk.data(), part, "an entry's data");
        dataLeft_ -= part;
        // The sink sees each piece as it arrives, so a stream that ends early throws after the
        // earlier pieces were already handed on.
        sink({chunk.data(), part});
    }
}

// The view points into piece_, which the next call resizes. Once dataLeft_ is 0, the result is
// empty.
std::string_view TarGzReader::nextData(std::size_t most) {
    const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(dataLeft_, most));
    piece_.resize(part);
    readExactly(piece_.data(), part, "an entry's data");
    dataLeft_ -= part;
    return piece_;
}

// Returns offset_, so the count includes every byte consumed before the drain as well as after it.
std::uint64_t TarGzReader::drain() {
    std::vector<char> sink(kChunk);
    while (readSome(sink.data(), sink.size()) > 0) {
    }
    dataLeft_ = paddingLeft_ = 0;
    return offset_;
}

}  // namespace qdrpack

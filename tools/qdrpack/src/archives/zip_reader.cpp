/*
 * Reads a zip archive from bytes held whole in memory. The constructor finds the end record by
 * scanning back over a possible comment, then walks the central directory into Entry values.
 * storedData finds an entry's data behind its own local header, refusing encrypted entries and
 * recorded sizes the data cannot hold. copy streams that data through a check that bounds output
 * by the recorded size and verifies the CRC-32. read collects copy's output, and ZipEntryReader
 * gives the same data one pull at a time. manifestMainClass pulls Main-Class from a manifest's
 * main section.
 */
#include "archives/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>

#include "bytes.h"
#include <memory>

namespace qdrpack {

namespace {

constexpr std::uint32_t kEndOfDirectory = 0x06054B50;
constexpr std::uint32_t kDirectoryEntry = 0x02014B50;
constexpr std::uint32_t kLocalHeader = 0x04034B50;
// Fixed parts of the end record, a directory entry and a local header. The name, extra field and
// comment follow them.
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kDirectoryEntrySize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
// Jars are read whole into memory; an entry that claims more than this is taken for damage.
constexpr std::uint64_t kMaxEntrySize = std::uint64_t{1} << 31;

// at is compared first, so bytes.size() - at cannot underflow. With 100 bytes, at 90 and size 20,
// 20 > 10 throws.
void need(std::string_view bytes, std::uint64_t at, std::uint64_t size, const char* what) {
    if (at > bytes.size() || size > bytes.size() - at) throw ZipError(std::string(what) + " lies outside the file");
}

constexpr std::uint16_t kEncrypted = 1;
// The Unix host code sits in the high byte of "version made by", and the external attributes then
// carry the mode in their upper 16 bits.
constexpr std::uint64_t kUnixHost = 3;
constexpr std::uint64_t kFileTypeMask = 0170000;
constexpr std::uint64_t kSymbolicLinkType = 0120000;
constexpr std::size_t kChunk = 64 * 1024;

// One length/distance pair of at least two bits gives at most 258 bytes, so deflate never
// expands its input more than 1032 times.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

// A recorded size that the entry's data cannot hold is damage; it must not be allocated. Other
// methods are refused when the entry is read.
void checkRecordedSize(const ZipArchive::Entry& entry) {
    // Other methods pass unchecked here and are refused later by copy and ZipEntryReader.
    if (entry.method != kStored && entry.method != kDeflated) return;
    // compressedSize comes from a 4-byte field, so the product stays below 2^43. For example, 1000
    // deflated bytes may record at most 1,032,000.
    const std::uint64_t most = entry.compressedSize * (entry.method == kDeflated ? kMaxDeflateRatio : 1);
    if (entry.size > most)
        throw ZipError("the zip entry " + entry.name + " records " + std::to_string(entry.size) +
                       " bytes, more than its " + std::to_string(entry.compressedSize) + " bytes of data can hold");
}

// zlib's next_in takes a mutable pointer; inflate only reads through it.
Bytef* inputPointer(std::string_view bytes) { return reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data())); }

// Inflates raw deflate data piece by piece; `take` receives the output and may throw.
void inflateRaw(std::string_view data, const std::string& name, const std::function<void(std::string_view)>& take) {
    z_stream stream{};
    // Negative window bits select raw deflate with no zlib header, as zip entries store it.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) throw ZipError("the inflater could not start");
    // inflateEnd runs even when take throws partway.
    const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&stream, inflateEnd);
    std::vector<char> out(kChunk);
    int result = Z_OK;
    while (result == Z_OK) {
        // Input is refilled only once zlib has used it all, in slices of at most UINT_MAX bytes.
        if (stream.avail_in == 0) {
            const std::string_view slice = data.substr(0, UINT_MAX);  // zlib counts its input in unsigned ints
            stream.next_in = inputPointer(slice);
            stream.avail_in = static_cast<uInt>(slice.size());
            data.remove_prefix(slice.size());
        }
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        result = inflate(&stream, Z_NO_FLUSH);
        // take runs after every inflate call, even one that produced nothing, so the size and CRC
        // checks see every byte.
        take({out.data(), out.size() - stream.avail_out});
    }
    // Input that runs out before the end of the deflate stream leaves a result other than
    // Z_STREAM_END and counts as damage.
    if (result != Z_STREAM_END) throw ZipError("the zip entry " + name + " is damaged");
}

}  // namespace

ZipArchive::ZipArchive(std::string_view bytes) : bytes_(bytes) {
    if (bytes.size() < kEndRecordSize) throw ZipError("it is too short for a zip archive");
    // The end record is followed by a comment of at most 65535 bytes.
    std::size_t end = bytes.size() - kEndRecordSize;
    // For a file of 100 bytes, the scan starts at 78 and may go down to 0. Larger files are
    // searched back at most 65535 bytes.
    const std::size_t lowest = end > 0xFFFF ? end - 0xFFFF : 0;
    // end never exceeds size - 22, so each 4-byte read stays inside the bytes.
    while (payload::getLe(bytes, end, 4) != kEndOfDirectory) {
        if (end == lowest) throw ZipError("it has no zip directory");
        --end;
    }
    const std::uint64_t count = payload::getLe(bytes, end + 10, 2);
    const std::uint64_t directorySize = payload::getLe(bytes, end + 12, 4);
    std::uint64_t at = payload::getLe(bytes, end + 16, 4);
    // These all-ones values mean the real numbers sit in zip64 records.
    if (at == 0xFFFFFFFF || count == 0xFFFF) throw ZipError("it is a zip64 archive, which is not read here");
    // This checks only the declared directory span. Each entry below is bounds-checked against the
    // whole file on its own.
    need(bytes, at, directorySize, "the zip directory");
    for (std::uint64_t i = 0; i < count; ++i) {
        need(bytes, at, kDirectoryEntrySize, "a zip directory entry");
        if (payload::getLe(bytes, at, 4) != kDirectoryEntry) throw ZipError("a zip directory entry is damaged");
        Entry entry;
        entry.flags = static_cast<std::uint16_t>(payload::getLe(bytes, at + 8, 2));
        entry.method = static_cast<std::uint16_t>(payload::getLe(bytes, at + 10, 2));
        entry.crc = static_cast<std::uint32_t>(payload::getLe(bytes, at + 16, 4));
        // Offset 5 is the host byte of "version made by", and offset 38 holds the external
        // attributes.
        entry.symbolicLink = payload::getLe(bytes, at + 5, 1) == kUnixHost &&
                             (payload::getLe(bytes, at + 38, 4) >> 16 & kFileTypeMask) == kSymbolicLinkType;
        entry.compressedSize = payload::getLe(bytes, at + 20, 4);
        entry.size = payload::getLe(bytes, at + 24, 4);
        const std::uint64_t nameLength = payload::getLe(bytes, at + 28, 2);
        const std::uint64_t extraLength = payload::getLe(bytes, at + 30, 2);
        const std::uint64_t commentLength = payload::getLe(bytes, at + 32, 2);
        entry.localHeader = payload::getLe(bytes, at + 42, 4);
        // The name, extra field and comment must all lie inside the file before the name is copied
        // and `at` moves past them.
        need(bytes, at + kDirectoryEntrySize, nameLength + extraLength + commentLength, "a zip entry name");
        entry.name = std::string(bytes.substr(at + kDirectoryEntrySize, nameLength));
        entries_.push_back(std::move(entry));
        at += kDirectoryEntrySize + nameLength + extraLength + commentLength;
    }
}

std::vector<std::string> ZipArchive::names() const {
    std::vector<std::string> names;
    // Names come in directory order, duplicates included.
    for (const Entry& entry : entries_) names.push_back(entry.name);
    return names;
}

bool ZipArchive::contains(std::string_view name) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.name == name; });
}

std::optional<std::string> ZipArchive::read(std::string_view name) const {
    // With duplicate names, the first directory entry is read.
    const auto entry =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry& known) { return known.name == name; });
    if (entry == entries_.end()) return std::nullopt;
    if (entry->size > kMaxEntrySize) throw ZipError("the zip entry " + entry->name + " is too large");
    // storedData runs its checks first, so the reserve never takes a size the entry's data cannot
    // hold.
    storedData(*entry);  // checked before the recorded size is reserved
    std::string out;
    out.reserve(entry->size);
    copy(*entry, [&](std::string_view piece) { out += piece; });
    return out;
}

std::string_view ZipArchive::storedData(const Entry& entry) const {
    need(bytes_, entry.localHeader, kLocalHeaderSize, "a zip entry");
    if (payload::getLe(bytes_, entry.localHeader, 4) != kLocalHeader)
        throw ZipError("the zip entry " + entry.name + " is damaged");
    // The offset is computed from the local header's own name and extra lengths, at 26 and 28,
    // which may differ from the directory's. A header at 0 with a 9-byte name and no extra gives
    // data at 39.
    const std::uint64_t data = entry.localHeader + kLocalHeaderSize + payload::getLe(bytes_, entry.localHeader + 26, 2) +
                               payload::getLe(bytes_, entry.localHeader + 28, 2);
    need(bytes_, data, entry.compressedSize, "the data of a zip entry");
    if (entry.flags & kEncrypted) throw ZipError("the zip entry " + entry.name + " is encrypted");
    checkRecordedSize(entry);
    return bytes_.substr(data, entry.compressedSize);
}

void ZipArchive::copy(const Entry& entry, const std::function<void(std::string_view)>& sink) const {
    const std::string_view stored = storedData(entry);
    std::uint64_t written = 0;
    uLong crc = crc32_z(0, nullptr, 0);
    // The recorded size bounds the output, so a damaged entry cannot inflate without end.
    auto take = [&](std::string_view piece) {
        written += piece.size();
        // The overrun throws at the first piece past the recorded size, which stops inflation at
        // once.
        if (written > entry.size)
            throw ZipError("the zip entry " + entry.name + " does not inflate to its recorded size");
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(piece.data()), piece.size());
        sink(piece);
    };
    if (entry.method == kStored) {
        // A stored entry holds its bytes as they are, so both sizes must agree.
        if (entry.size != entry.compressedSize) throw ZipError("the zip entry " + entry.name + " is damaged");
        for (std::size_t at = 0; at < stored.size(); at += kChunk) take(stored.substr(at, kChunk));
    } else if (entry.method == kDeflated) {
        inflateRaw(stored, entry.name, take);
    } else {
        throw ZipError("the zip entry " + entry.name + " uses compression method " + std::to_string(entry.method));
    }
    // Output shorter than recorded is caught only here, after the data ends.
    if (written != entry.size) throw ZipError("the zip entry " + entry.name + " does not inflate to its recorded size");
    if (crc != entry.crc) throw ZipError("the zip entry " + entry.name + " is damaged (its CRC-32 does not match)");
}

// Ties inflateEnd to the reader's lifetime.
struct ZipEntryReader::Inflater {
    z_stream stream{};
    Inflater() {
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) throw ZipError("the inflater could not start");
    }
    ~Inflater() { inflateEnd(&stream); }
};

ZipEntryReader::ZipEntryReader(const ZipArchive& zip, const ZipArchive::Entry& entry)
    : entry_(entry), stored_(zip.storedData(entry)) {
    if (entry.method == kDeflated) {
        inflater_ = std::make_unique<Inflater>();
        // zlib counts its input in unsigned ints; a larger entry is read only as far as that goes.
        const std::string_view input = stored_.substr(0, UINT_MAX);
        inflater_->stream.next_in = inputPointer(input);
        inflater_->stream.avail_in = static_cast<uInt>(input.size());
    } else if (entry.method != kStored) {
        throw ZipError("the zip entry " + entry.name + " uses compression method " + std::to_string(entry.method));
    } else if (entry.size != entry.compressedSize) {
        throw ZipError("the zip entry " + entry.name + " is damaged");
    }
}

ZipEntryReader::~ZipEntryReader() = default;

std::string_view ZipEntryReader::next(std::size_t most) {
    // Once ended, every call returns an empty view, which tells the caller the entry is done.
    if (ended_ || most == 0) return {};
    std::string_view piece;
    if (!inflater_) {
        piece = stored_.substr(written_, most);
    } else {
        out_.resize(most);
        z_stream& stream = inflater_->stream;
        stream.next_out = reinterpret_cast<Bytef*>(out_.data());
        // Output is clamped to UINT_MAX, because avail_out is an unsigned int.
        stream.avail_out = static_cast<uInt>(std::min<std::size_t>(most, UINT_MAX));
        const int result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END) throw ZipError("the zip entry " + entry_.name + " is damaged");
        piece = std::string_view(out_.data(), most - stream.avail_out);
        if (result == Z_STREAM_END)
            ended_ = true;
        else if (piece.empty())
            throw ZipError("the zip entry " + entry_.name + " is damaged");
    }
    written_ += piece.size();
    if (written_ > entry_.size)
        throw ZipError("the zip entry " + entry_.name + " does not inflate to its recorded size");
    // A stored entry ends when its recorded size is reached. An empty one ends on the first call,
    // returning an empty piece.
    if (!inflater_ && written_ == entry_.size) ended_ = true;
    if (ended_ && written_ != entry_.size)
        throw ZipError("the zip entry " + entry_.name + " does not inflate to its recorded size");
    return piece;
}

std::optional<std::string> manifestMainClass(std::string_view manifest) {
    // Lines end with CR LF, LF or CR; a line that starts with a blank continues the one before.
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < manifest.size()) {
        // CR LF counts as one line end; a lone CR or LF is also one.
        std::size_t end = manifest.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = manifest.size();
        const std::string_view line = manifest.substr(at, end - at);
        // A continuation line loses its first blank and is appended to the previous line. A
        // leading blank on the very first line starts a line of its own.
        if (!line.empty() && line.front() == ' ' && !lines.empty())
            lines.back() += line.substr(1);
        else
            lines.emplace_back(line);
        // At the last line, end equals the size and `at` moves past it, which ends the loop.
        at = end + (manifest.substr(end).starts_with("\r\n") ? 2 : 1);
    }
    for (const std::string& line : lines) {
        if (line.empty()) break;  // the main section ends at the first empty line
        constexpr std::string_view kKey = "Main-Class:";
        // The key is compared without regard to case, so "main-class:" also matches.
        if (line.size() < kKey.size() || !std::equal(kKey.begin(), kKey.end(), line.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            continue;
        std::string value = line.substr(kKey.size());
        // Blanks are trimmed from both sides. "Main-Class: app.Main " gives "app.Main", and an
        // all-blank value gives no class.
        value.erase(0, value.find_first_not_of(' '));
        value.erase(value.find_last_not_of(' ') + 1);
        if (value.empty()) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

}  // namespace qdrpack

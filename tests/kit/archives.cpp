/*
 * Builds tar streams, gzip members and zip archives in memory, writing every header field directly
 * so that tests can choose unusual layouts. Each tar header comes from one block builder, which
 * fills fixed offsets and then computes the checksum. tarOf puts the long-name carrier of the
 * chosen form ahead of each entry's own header. Compression goes through one zlib helper, whose
 * window bits choose raw deflate for zip entries or gzip framing.
 */
#include "kit/archives.h"

#include <zlib.h>

#include <cstdio>

#include "bytes.h"

namespace qdrkit {

namespace {

// `data` deflated in one go; `windowBits` chooses the framing (negative: raw, as zip entries are;
// 15 + 16: a gzip member).
std::string deflated(const std::string& data, int windowBits) {
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound is an upper limit for the whole output, so the single Z_FINISH call below has
    // room to finish in one step.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

constexpr std::size_t kTarBlock = 512;

std::string padded(std::string bytes) {
    // Rounds up to whole 512-byte blocks with NUL filler: 0 stays 0, 1 and 512 give 512, and 513
    // gives 1024.
    bytes.resize((bytes.size() + kTarBlock - 1) / kTarBlock * kTarBlock, '\0');
    return bytes;
}

std::string tarHeader(const std::string& name, char type, std::size_t size, const std::string& sizeField, TarForm form,
                      const std::string& prefix) {
    std::string block(kTarBlock, '\0');
    // Replacing exactly text.size() bytes keeps the block at 512 bytes for every field written
    // here.
    auto put = [&](std::size_t at, const std::string& text) { block.replace(at, text.size(), text); };
    char number[16];
    put(0, name.substr(0, 100));
    put(100, "0000644");
    put(108, "0000000");
    put(116, "0000000");
    // Eleven octal digits; a 1000-byte entry, for example, gets "00000001750". A given sizeField
    // replaces this value, cut to the field's 12 bytes.
    std::snprintf(number, sizeof number, "%011zo", size);
    put(124, sizeField.empty() ? std::string(number) : sizeField.substr(0, 12));
    put(136, "00000000000");
    block[156] = type;
    if (form == TarForm::Gnu) put(257, std::string("ustar  \0", 8));
    if (form == TarForm::PosixPrefix || form == TarForm::Pax)
        put(257, std::string("ustar\0"
                             "00",
                             8));
    put(345, prefix);
    // The checksum is summed with its own field set to eight spaces, then written as six octal
    // digits, a NUL and a space.
    put(148, "        ");
    unsigned sum = 0;
    for (const char byte : block) sum += static_cast<unsigned char>(byte);
    std::snprintf(number, sizeof number, "%06o", sum);
    put(148, std::string(number, 6) + std::string("\0 ", 2));
    return block;
}

}  // namespace

std::string tarOf(const std::vector<TarEntry>& entries, TarForm form, bool closingBlocks) {
    std::string tar;
    for (const TarEntry& entry : entries) {
        // An unset type follows a trailing slash: "dir/" gives '5' and "a.txt" gives '0'.
        const char type = entry.type.value_or(entry.name.ends_with('/') ? '5' : '0');
        std::string name = entry.name, prefix;
        if (name.size() > 100) {
            if (form == TarForm::Gnu) {
                // The LongLink entry's data is the name plus a NUL, so its size field counts one
                // byte more than the name.
                tar += tarHeader("././@LongLink", 'L', name.size() + 1, "", form, "") + padded(name + '\0');
            } else if (form == TarForm::PosixPrefix) {
                // Searching from the second-last byte skips a folder's trailing slash, so the
                // split falls on the last separator before the final part.
                const std::size_t split = name.rfind('/', name.size() - 2);
                prefix = name.substr(0, split);
                name = name.substr(split + 1);
            } else if (form == TarForm::Pax) {
                const std::string record = " path=" + name + "\n";
                // A pax record's length counts its own digits, and two digits are tried first. A
                // 101-byte name gives a 108-byte record; "110" would make 111 bytes in all, so the
                // length becomes "111", which matches.
                std::string length = std::to_string(record.size() + 2);
                if (length.size() + record.size() != std::stoul(length)) length = std::to_string(record.size() + 3);
                const std::string pax = length + record;
                tar += tarHeader("PaxHeaders/x", 'x', pax.size(), "", form, "") + padded(pax);
            }
        }
        tar += tarHeader(name, type, entry.data.size(), entry.sizeField, form, prefix) + padded(entry.data);
    }
    return closingBlocks ? tar + std::string(2 * kTarBlock, '\0') : tar;
}

std::string gzipOf(const std::string& bytes) { return deflated(bytes, 15 + 16); }

std::string zipOf(const std::vector<std::pair<std::string, std::string>>& entries, bool deflate) {
    std::string zip, directory;
    const auto put = payload::putLe;
    for (const auto& [name, data] : entries) {
        // The offset of this local header, which the central directory entry points back to.
        const std::uint64_t offset = zip.size();
        // The CRC covers the uncompressed bytes, whatever the method.
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
        const std::string stored = deflate ? deflated(data, -MAX_WBITS) : data;
        const int method = deflate ? 8 : 0;
        put(zip, 0x04034B50, 4);
        put(zip, 20, 2);  // version needed
        put(zip, 0, 2);   // flags
        put(zip, method, 2);
        put(zip, 0, 4);  // time and date
        put(zip, crc, 4);
        // The compressed size, then the uncompressed size, both in 32-bit fields.
        put(zip, stored.size(), 4);
        put(zip, data.size(), 4);
        put(zip, name.size(), 2);
        put(zip, 0, 2);
        zip += name + stored;
        put(directory, 0x02014B50, 4);
        put(directory, 20, 2);
        put(directory, 20, 2);
        put(directory, 0, 2);
        put(directory, method, 2);
        put(directory, 0, 4);
        put(directory, crc, 4);
        put(directory, stored.size(), 4);
        put(directory, data.size(), 4);
        put(directory, name.size(), 2);
        put(directory, 0, 2);  // extra
        put(directory, 0, 2);  // comment
        put(directory, 0, 2);  // disk
        put(directory, 0, 2);  // internal attributes
        put(directory, 0, 4);  // external attributes
        put(directory, offset, 4);
        directory += name;
    }
    const std::uint64_t directoryOffset = zip.size();
    zip += directory;
    put(zip, 0x06054B50, 4);
    // Both disk numbers, two 2-byte zeros written as one 4-byte zero.
    put(zip, 0, 4);
    put(zip, entries.size(), 2);
    put(zip, entries.size(), 2);
    put(zip, directory.size(), 4);
    put(zip, directoryOffset, 4);
    put(zip, 0, 2);
    return zip;
}

}  // namespace qdrkit

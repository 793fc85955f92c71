/*
 * Computes the digest of the tree that unpacking a gzip-compressed tar archive would leave,
 * working straight from the archive. unpackedRuntimeDigest reads ustar headers through GzipSource.
 * It hashes each regular file's data with fileDigest and skips all other data and padding. It
 * hands the entries to Tree, which merges names case-insensitively and hashes one sorted line per
 * node.
 */
#include "archives/runtime_digest.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "archives/sha256.h"
#include "file_io.h"

namespace qdrpack {

namespace {

constexpr std::size_t kBlock = 512;

// The inflated bytes of every gzip member in turn, as zlib's gzread gives them; what follows the
// last member and is no gzip member is not read.
class GzipSource {
   public:
    explicit GzipSource(std::string_view gzip) {
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
        stream_.avail_in = static_cast<uInt>(gzip.size());
        // Adding 16 to the window bits makes zlib expect and check a gzip wrapper instead of a
        // zlib one.
        if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) throw FileError("the inflater could not start");
    }
    ~GzipSource() { inflateEnd(&stream_); }
    GzipSource(const GzipSource&) = delete;
    GzipSource& operator=(const GzipSource&) = delete;

    // Fills `to` with `size` bytes; fewer only at the end of the stream.
    std::size_t read(char* to, std::size_t size) {
        stream_.next_out = reinterpret_cast<Bytef*>(to);
        stream_.avail_out = static_cast<uInt>(size);
        // One inflate call may fill less than asked, hence the loop. At a member's end the
        // inflater is reset only when the next input bytes open another gzip member. Otherwise the
        // stream ends, and later reads give 0.
        while (stream_.avail_out > 0 && !ended_) {
            const int result = inflate(&stream_, Z_NO_FLUSH);
            if (result == Z_STREAM_END) {
                const bool another = stream_.avail_in >= 2 && stream_.next_in[0] == 0x1F && stream_.next_in[1] == 0x8B;
                if (!another || inflateReset(&stream_) != Z_OK) ended_ = true;
            } else if (result != Z_OK || stream_.avail_in == 0) {
                // Any other error, or input used up before a member ends, means the data is
                // damaged or truncated.
                throw FileError("its gzip data is damaged or cut short");
            }
        }
        return size - stream_.avail_out;
    }

    // Stops quietly when the stream ends first; the next header read then comes up short and ends
    // the walk.
    void skip(std::uint64_t count) {
        char discard[8 * kBlock];
        while (count > 0) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof discard, count));
            if (read(discard, want) != want) return;
            count -= want;
        }
    }

   private:
    z_stream stream_{};
    bool ended_ = false;
};

// The octal size field as the launcher reads it.
std::uint64_t tarSize(const char* field) {
    // Leading spaces and zeros are skipped, then octal digits are read until a space, a NUL or the
    // twelfth character: "00000001750 " gives 1*512 + 7*64 + 5*8 = 1000.
    std::size_t at = 0;
    while (at < 12 && (field[at] == ' ' || field[at] == '0')) ++at;
    std::uint64_t size = 0;
    for (; at < 12 && field[at] != ' ' && field[at] != '\0'; ++at)
        size = size * 8 + static_cast<unsigned>(field[at] - '0');
    return size;
}

std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string hexOf(const std::string& bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : bytes) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
    }
    return hex;
}

struct Node {
    std::string path;
    bool directory = false;
    std::uint64_t size = 0;
    std::string sha256;
};

// The tree that unpacking leaves, keyed by the path in lower case.
class Tree {
   public:
    // Walks the name's segments, splitting on "/" and "\" alike and skipping empty and "." ones.
    // The key grows in lower case, while the path takes the spelling of the longest known prefix:
    // after "jdk/Bin/" is added, "JDK/bin/java.exe" is stored as "jdk/Bin/java.exe".
    void add(const std::string& name, bool directory, std::uint64_t size, std::string sha256) {
        std::string key, path;
        std::size_t at = 0;
        while (at <= name.size()) {
            const std::size_t end = std::min(name.find_first_of("/\\", at), name.size());
            const std::string segment = name.substr(at, end - at);
            at = end + 1;
            if (segment.empty() || segment == ".") continue;
            if (!key.empty()) {
                key += '/';
                path += '/';
            }
            key += lowered(segment);
            const auto known = nodes_.find(key);
            if (known != nodes_.end())
                path = known->second.path;
            else
                path += segment;
        }
        if (key.empty()) return;
        // try_emplace keeps the first entry's node, spelling and kind; a later file of the same
        // name only replaces its size and digest. Folders implied by a file's path but never
        // listed get no node and no line.
        Node& node = nodes_.try_emplace(key, Node{path, directory, 0, {}}).first->second;
        if (directory) return;
        node.size = size;
        node.sha256 = std::move(sha256);
    }

    std::string digest() const {
        std::vector<const Node*> sorted;
        for (const auto& [key, node] : nodes_) sorted.push_back(&node);
        // Sorts by the spelled path, byte by byte, not by the lower-case key.
        std::sort(sorted.begin(), sorted.end(), [](const Node* a, const Node* b) { return a->path < b->path; });
        Sha256 lines;
        for (const Node* node : sorted)
            lines.update(node->directory
                             ? "D " + node->path + "\n"
                             : "F " + node->path + " " + std::to_string(node->size) + " " + node->sha256 + "\n");
        return hexOf(lines.digest());
    }

   private:
    std::map<std::string, Node> nodes_;
};

// Hashes in 64 KiB chunks; a stream that ends early gives the digest of the bytes that did come.
std::string fileDigest(GzipSource& source, std::uint64_t size) {
    Sha256 contents;
    std::vector<char> chunk(64 * 1024);
    while (size > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size));
        const std::size_t got = source.read(chunk.data(), want);
        contents.update(std::string_view(chunk.data(), got));
        if (got < want) break;
        size -= got;
    }
    return hexOf(contents.digest());
}

}  // namespace

std::string unpackedRuntimeDigest(std::string_view gzip) {
    GzipSource source(gzip);
    Tree tree;
    char header[kBlock];
    // A header counts only when a whole block arrives and carries the ustar magic at offset 257.
    // The zero blocks that close an archive fail this and end the loop.
    auto readHeader = [&] {
        return source.read(header, kBlock) == kBlock && std::memcmp(header + 257, "ustar", 5) == 0;
    };
    while (readHeader()) {
        std::uint64_t size = tarSize(header + 124);
        char type = header[156];
        std::string name;
        // A long-name entry's data holds the next entry's name up to the first NUL. Its padding is
        // skipped, and the following header supplies the size and type while the long name is
        // kept.
        if (type == 'L') {
            std::string longName(static_cast<std::size_t>(size), '\0');
            longName.resize(source.read(longName.data(), longName.size()));
            name = longName.substr(0, longName.find('\0'));
            source.skip((kBlock - size % kBlock) % kBlock);
            if (!readHeader()) break;
            size = tarSize(header + 124);
            type = header[156];
        } else {
            name.assign(header, strnlen(header, 100));
        }
        // Rounds the data up to whole blocks: 1000 bytes give (512 - 488) % 512 = 24 bytes of
        // padding, and 1024 bytes give 0.
        const std::uint64_t padding = (kBlock - size % kBlock) % kBlock;
        if (type == '0') {
            tree.add(name, false, size, fileDigest(source, size));
            source.skip(padding);
            continue;
        }
        // Folders are recorded; every other type, links among them, leaves no line, and its data
        // is skipped.
        if (type == '5') tree.add(name, true, 0, {});
        source.skip(size + padding);
    }
    return tree.digest();
}

}  // namespace qdrpack

/*
 * Turns a directory tree into a gzip-compressed tar stream. TreeLister walks the tree from its
 * canonical root, resolving symbolic links that stay inside it and refusing a directory that leads
 * back to one of its own ancestors, then sorts the entries by name. packDirectory hands each entry
 * to TarGzWriter, which writes the header blocks from entryHeaders, then the file bytes copied in
 * 64 KiB chunks and zero padding to the 512-byte block, and finally two zero blocks. Modes, owner
 * ids and times are fixed, so the bytes depend only on names, kinds and contents.
 */
#include "archives/directory_tar.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string_view>
#include <vector>

#include "file_io.h"

namespace qdrpack {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBlock = 512;
constexpr std::size_t kNameField = 100;
// 8^11 equals 2^33, so every size below this fits the 11-digit size field; entryHeaders refuses
// the rest.
constexpr std::uint64_t kSizeLimit = std::uint64_t{1} << 33;  // 11 octal digits
constexpr std::size_t kCopyChunk = 64 * 1024;
constexpr std::string_view kLongLinkName = "././@LongLink";

[[noreturn]] void fail(const std::string& what, const std::string& reason) { throw FileError(what, reason); }

void putField(std::string& block, std::size_t at, std::string_view text) { block.replace(at, text.size(), text); }

// `digits` octal digits and a zero byte.
std::string octal(std::uint64_t value, int digits) {
    char text[24];
    // Zero-padded to `digits`: octal(10, 11) gives "00000000012" and a zero byte, 12 bytes filling
    // the size field from 124 to 135.
    std::snprintf(text, sizeof text, "%0*llo", digits, static_cast<unsigned long long>(value));
    return std::string(text) + '\0';
}

// The outer modulo keeps exact multiples at zero: a size of 1000 needs 24 bytes (512 - 488), a
// size of 1024 needs none.
std::size_t paddingAfter(std::uint64_t size) { return (kBlock - size % kBlock) % kBlock; }

std::string headerBlock(std::string_view name, char type, std::uint64_t size) {
    std::string block(kBlock, '\0');
    // Only the first 100 bytes go here; a longer name travels whole in the preceding LongLink
    // entry. A name of exactly 100 bytes fills the field with no zero byte.
    putField(block, 0, name.substr(0, kNameField));
    putField(block, 100, type == '5' ? "0000755" : "0000644");
    putField(block, 108, "0000000");
    putField(block, 116, "0000000");
    putField(block, 124, octal(size, 11));
    // The modification time, always zero.
    putField(block, 136, octal(0, 11));
    block[156] = type;
    putField(block, 257, "ustar");  // the zero byte after it is there already
    putField(block, 263, "00");
    // The checksum is taken with its own field as blanks.
    putField(block, 148, "        ");
    unsigned sum = 0;
    for (const char byte : block) sum += static_cast<unsigned char>(byte);
    // Six octal digits always suffice, since the largest sum, 512 × 255 = 130560, is below 8^6;
    // with the zero byte and the space the field gets its 8 bytes.
    putField(block, 148, octal(sum, 6) + ' ');
    return block;
}

// A shortened name for messages: a name near the limit would fill the screen.
std::string shownName(const std::string& name) {
    return name.size() <= kNameField ? name : name.substr(0, kNameField) + "...";
}

bool isInside(const fs::path& path, const fs::path& root) {
    const fs::path relative = path.lexically_relative(root);
    // A path equal to the root gives ".", so it counts as inside; a link to the root is then
    // refused by add, because the root is the first of open_.
    return !relative.empty() && *relative.begin() != "..";
}

// Collects the entries below a root, following the symbolic links that stay inside it.
class TreeLister {
   public:
    explicit TreeLister(const fs::path& root) {
        std::error_code error;
        // Canonical, so that it compares equal to the canonical link targets checked in isInside
        // and kept in open_.
        root_ = fs::canonical(root, error);
        if (error) fail(root.string(), error.message());
    }

    std::vector<TreeEntry> list() {
        open_ = {root_};
        addChildren(root_, "");
        // Directory iteration order is unspecified; the byte-wise sort makes the order, and so the
        // output, depend only on the names.
        std::sort(entries_.begin(), entries_.end(),
                  [](const TreeEntry& a, const TreeEntry& b) { return a.name < b.name; });
        return std::move(entries_);
    }

   private:
    void addChildren(const fs::path& dir, const std::string& prefix) {
        std::error_code error;
        for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
            add(it->path(), prefix + it->path().filename().string());
        if (error) fail(dir.string(), error.message());
    }

    void add(const fs::path& path, const std::string& name) {
        const fs::path source = resolved(path);
        std::error_code error;
        const fs::file_status status = fs::status(source, error);
        if (error) fail(path.string(), error.message());
        if (fs::is_directory(status)) {
            // Only the directories on the current path are checked: a directory reached twice
            // through two links in separate branches is listed twice rather than refused.
            if (std::find(open_.begin(), open_.end(), source) != open_.end())
                fail(path.string(), "leads back to a directory that contains it");
            entries_.push_back({name + "/", source, true, 0});
            open_.push_back(source);
            addChildren(source, name + "/");
            open_.pop_back();
        } else if (fs::is_regular_file(status)) {
            // The size is taken now; copyFileData later reads exactly this many bytes.
            const std::uintmax_t size = fs::file_size(source, error);
            if (error) fail(path.string(), error.message());
            entries_.push_back({name, source, false, size});
        } else {
            fail(path.string(), "is neither a regular file nor a directory");
        }
    }

    // What `path` stands for: itself, or the target of a symbolic link inside the root.
    fs::path resolved(const fs::path& path) const {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(path, error))) return path;
        const fs::path target = fs::canonical(path, error);
        if (error) fail(path.string(), "is a symbolic link that leads nowhere");
        if (!isInside(target, root_))
            fail(path.string(), "is a symbolic link to " + target.string() + ", outside " + root_.string());
        return target;
    }

    fs::path root_;
    std::vector<fs::path> open_;  // the directories being listed, outermost first
    std::vector<TreeEntry> entries_;
};

// Reads only the size recorded when listing, so bytes added since are left out, while a file that
// shrank makes `read` fail.
void copyFileData(const TreeEntry& entry, const std::function<void(std::string_view)>& sink) {
    std::ifstream in(entry.source, std::ios::binary);
    if (!in) fail(entry.source.string(), "cannot be read");
    std::vector<char> chunk(kCopyChunk);
    for (std::uint64_t left = entry.size; left > 0;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, left));
        if (!in.read(chunk.data(), static_cast<std::streamsize>(want)))
            fail(entry.source.string(), "cannot be read to its end (did it change while being packed?)");
        sink({chunk.data(), want});
        left -= want;
    }
}

}  // namespace

std::string entryHeaders(const TreeEntry& entry) {
    if (entry.name.size() > kMaxTarNameLength)
        fail(shownName(entry.name), "the path of " + std::to_string(entry.name.size()) +
                                        " bytes is longer than the launcher reads (" +
                                        std::to_string(kMaxTarNameLength) + ")");
    if (entry.size >= kSizeLimit)
        fail(shownName(entry.name), "a file of " + std::to_string(entry.size) + " bytes is too large for a tar header");
    const char type = entry.directory ? '5' : '0';
    // A name up to 100 bytes fits the name field and needs no long-name entry.
    if (entry.name.size() <= kNameField) return headerBlock(entry.name, type, entry.size);
    const std::uint64_t longNameSize = entry.name.size() + 1;  // with its terminating zero
    std::string longName = entry.name;
    // For a 150-byte name, longNameSize is 151 and padding 361, so the name block is 512 bytes and
    // the result 1536 bytes: header, name, header.
    longName.resize(longNameSize + paddingAfter(longNameSize), '\0');
    return headerBlock(kLongLinkName, 'L', longNameSize) + longName + headerBlock(entry.name, type, entry.size);
}

// A directory has size 0, so no data blocks follow its header.
void TarGzWriter::directory(const std::string& name) { gzip_.write(entryHeaders({name, {}, true, 0})); }

void TarGzWriter::file(const std::string& name, std::uint64_t size,
                       const std::function<void(const std::function<void(std::string_view)>&)>& produce) {
    gzip_.write(entryHeaders({name, {}, false, size}));
    std::uint64_t written = 0;
    produce([&](std::string_view piece) {
        written += piece.size();
        // The count is checked before the write, so at most `size` data bytes reach the stream.
        if (written > size) fail(shownName(name), "holds more than its recorded " + std::to_string(size) + " bytes");
        gzip_.write(piece);
    });
    if (written != size) fail(shownName(name), "holds fewer than its recorded " + std::to_string(size) + " bytes");
    // Pads the data to the next 512-byte boundary, matching the size given in the header.
    gzip_.write(std::string(paddingAfter(size), '\0'));
}

CompressedTar TarGzWriter::finish() {
    // Two zero blocks end the archive.
    gzip_.write(std::string(2 * kBlock, '\0'));
    // Taken before gzip_.finish, and it counts the two end blocks as well.
    const std::uint64_t tarSize = gzip_.bytesIn();
    return {gzip_.finish(), tarSize};
}

std::vector<TreeEntry> listDirectory(const fs::path& root) { return TreeLister(root).list(); }

CompressedTar packDirectory(const fs::path& root) {
    TarGzWriter tar;
    for (const TreeEntry& entry : listDirectory(root)) {
        if (entry.directory)
            tar.directory(entry.name);
        else
            tar.file(entry.name, entry.size, [&](const auto& sink) { copyFileData(entry, sink); });
    }
    return tar.finish();
}

}  // namespace qdrpack

#include "writer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>

#include "block_queue.h"
#include "bytes.h"
#include "format.h"
#include "ids.h"
#include "pe_image.h"

namespace payload {

namespace {

void putString(std::string& out, const std::string& text) {
    putLe(out, text.size(), 4);
    out += text;
}

void putMessage(std::string& out, const Message& message) {
    putLe(out, static_cast<std::uint32_t>(message.id), 4);
    putLe(out, message.text.size() * 2, 4);
    for (char16_t unit : message.text) putLe(out, unit, 2);
}

std::string fileNameList(const std::vector<IncludedFile>& files) {
    std::string names;
    for (const IncludedFile& file : files) names += file.name + ";";
    return names;
}

// Blocks in which the covered range is made, read from files and written to the sink: large, so
// that system calls and hand-overs between threads are few, yet small enough to be still in the
// processor's cache when the writing thread copies them out (measured: 1 MiB and more cost the
// system more time than this).
constexpr std::size_t kBlockSize = std::size_t{256} << 10;
// Blocks on their way from the thread that makes the covered range to the one that writes it;
// with kBlockSize they bound the memory a build takes, whatever the size of the payload.
constexpr std::size_t kBlocksInFlight = 8;
// Scrambled and checksummed in parts this small while they are still in the processor's cache.
constexpr std::size_t kSealPart = std::size_t{64} << 10;

// The key in every byte of a word: eight bytes are scrambled at once.
constexpr std::uint64_t kScrambleWord = 0x0101010101010101u * kScrambleKey;

std::string reasonOf(int error) {
    std::string reason = std::strerror(error);
    if (!reason.empty()) reason.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(reason.front())));
    return reason;
}

void scrambleInPlace(char* bytes, std::size_t size) {
    std::size_t done = 0;
    for (; done + sizeof kScrambleWord <= size; done += sizeof kScrambleWord) {
        std::uint64_t word;
        std::memcpy(&word, bytes + done, sizeof word);
        word ^= kScrambleWord;
        std::memcpy(bytes + done, &word, sizeof word);
    }
    for (; done < size; ++done) bytes[done] = static_cast<char>(bytes[done] ^ kScrambleKey);
}

// Takes a full block and gives back an empty one to go on with.
using HandOver = std::function<Block(Block full)>;

// Makes the covered range in blocks while keeping the CRC-32 and the length of everything made.
class CoveredRange {
   public:
    CoveredRange(Block first, std::size_t blockSize, HandOver handOver)
        : block_(std::move(first)), blockSize_(blockSize), handOver_(std::move(handOver)) {}

    // Scrambled when `scramble` is set.
    void append(std::string_view bytes, bool scramble = false) {
        while (!bytes.empty()) {
            const std::size_t count = std::min(bytes.size(), room());
            std::memcpy(end(), bytes.data(), count);
            seal(count, scramble);
            bytes.remove_prefix(count);
        }
    }

    // A length field: a long, so the launcher reads no more than 2^63 - 1 bytes for one item.
    void appendLength(std::uint64_t length, const std::string& what) {
        if (length > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw FormatError(what + " has " + std::to_string(length) +
                              " bytes, more than the 9223372036854775807 that its length field holds");
        std::string field;
        putLe(field, length, 8);
        append(field);
    }

    // Read straight into the blocks.
    void appendFile(const FileOnDisk& file, bool scramble) {
        std::ifstream in(file.path, std::ios::binary);
        if (!in) throw SourceError(file.path.string() + ": cannot be read: " + reasonOf(errno));
        for (std::uint64_t left = file.size; left > 0;) {
            const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, room()));
            errno = 0;
            in.read(end(), static_cast<std::streamsize>(wanted));
            if (in.bad()) throw SourceError(file.path.string() + ": cannot be read: " + reasonOf(errno));
            if (static_cast<std::size_t>(in.gcount()) != wanted) changed(file);
            seal(wanted, scramble);
            left -= wanted;
        }
        if (in.peek() != std::ifstream::traits_type::eof()) changed(file);
    }

    // Hands over the last block, partly filled.
    void finish() {
        if (block_.used > 0) block_ = handOver_(std::move(block_));
    }

    std::uint32_t crc() const { return crc_; }
    std::uint64_t length() const { return length_; }

   private:
    std::size_t room() const { return blockSize_ - block_.used; }
    char* end() const { return block_.bytes.get() + block_.used; }

    // Takes in the `count` bytes just put at the end of the block; a full block is handed over.
    void seal(std::size_t count, bool scramble) {
        for (std::size_t done = 0; done < count;) {
            const std::size_t part = std::min(count - done, kSealPart);
            if (scramble) scrambleInPlace(end(), part);
            crc_ = updateCrc32(crc_, std::string_view(end(), part));
            block_.used += part;
            done += part;
        }
        length_ += count;
        if (room() == 0) block_ = handOver_(std::move(block_));
    }

    [[noreturn]] static void changed(const FileOnDisk& file) {
        throw SourceError(file.path.string() + ": changed while the installer was being written (it had " +
                          std::to_string(file.size) + " bytes when it was listed)");
    }

    Block block_;
    std::size_t blockSize_;
    HandOver handOver_;
    std::uint32_t crc_ = 0;
    std::uint64_t length_ = 0;
};

struct RangeSummary {
    std::uint32_t crc = 0;
    std::uint64_t length = 0;
};

class StringSink : public ByteSink {
   public:
    void append(std::string_view bytes) override { bytes_ += bytes; }
    void overwrite(std::uint64_t at, std::string_view bytes) override {
        bytes_.replace(static_cast<std::size_t>(at), bytes.size(), bytes);
    }
    std::uint64_t size() const override { return bytes_.size(); }
    std::string& bytes() { return bytes_; }

   private:
    std::string bytes_;
};

// Configuration, messages and language blocks: the small records before the included files.
std::string tableRecords(const Contents& contents) {
    std::vector<std::pair<int, std::string>> config = contents.config;
    if (contents.describeFiles && !contents.files.empty()) {
        config.emplace_back(ids::kIncludedFileCountId, std::to_string(contents.files.size()));
        config.emplace_back(ids::kIncludedFileNamesId, fileNameList(contents.files));
    }
    std::string records;
    putLe(records, config.size(), 4);
    for (const auto& [id, value] : config) {
        putLe(records, static_cast<std::uint32_t>(id), 4);
        putString(records, value);
    }
    putLe(records, contents.messages.size(), 4);
    for (const Message& message : contents.messages) putMessage(records, message);
    putLe(records, contents.languages.size(), 4);
    for (const LanguageBlock& block : contents.languages) {
        putString(records, block.key);
        putLe(records, block.entries.size(), 4);
        for (const Message& message : block.entries) putMessage(records, message);
    }
    return records;
}

RangeSummary makeCoveredRange(const Contents& contents, CoveredRange&& covered) {
    covered.append(tableRecords(contents));
    for (const IncludedFile& file : contents.files) {
        covered.appendLength(file.size(), "the included file " + file.name);
        if (file.file)
            covered.appendFile(*file.file, true);
        else
            covered.append(file.data, true);
    }
    if (contents.applicationDataFile)
        covered.appendFile(*contents.applicationDataFile, false);
    else
        covered.append(contents.applicationData);
    covered.finish();
    return {covered.crc(), covered.length()};
}

void appendBlock(ByteSink& sink, const Block& block) { sink.append(std::string_view(block.bytes.get(), block.used)); }

// Without a second thread: each block is written as soon as it is full.
RangeSummary writeCoveredRangeHere(ByteSink& sink, const Contents& contents) {
    Block block{std::make_unique_for_overwrite<char[]>(kBlockSize), 0};
    return makeCoveredRange(contents, CoveredRange(std::move(block), kBlockSize, [&sink](Block full) {
                                appendBlock(sink, full);
                                full.used = 0;
                                return full;
                            }));
}

// The covered range is made (read, scrambled, checksummed) on a thread of its own while this one
// writes it, so that the two overlap. An error of either side stops both and comes out here.
RangeSummary writeCoveredRange(ByteSink& sink, const Contents& contents) {
    BlockQueue queue(kBlocksInFlight, kBlockSize);
    RangeSummary summary;
    std::thread maker;
    try {
        maker = std::thread([&] {
            try {
                summary = makeCoveredRange(contents, CoveredRange(queue.takeEmpty(), kBlockSize, [&queue](Block full) {
                                               queue.push(std::move(full));
                                               return queue.takeEmpty();
                                           }));
                queue.finish();
            } catch (const QueueCancelled&) {
            } catch (...) {
                queue.finish(std::current_exception());
            }
        });
    } catch (const std::system_error&) {
        return writeCoveredRangeHere(sink, contents);
    }
    try {
        while (std::optional<Block> block = queue.pop()) {
            appendBlock(sink, *block);
            queue.recycle(std::move(*block));
        }
    } catch (...) {
        queue.cancel();
        maker.join();
        throw;
    }
    maker.join();
    return summary;
}

}  // namespace

void writeContainer(ByteSink& sink, const Contents& contents) {
    const std::uint64_t start = sink.size();
    sink.append(std::string(kHeaderSize, '\0'));
    const RangeSummary covered = writeCoveredRange(sink, contents);

    std::string header;
    putLe(header, kMagic, 4);
    putLe(header, contents.checkFlag ? 1 : 0, 4);
    putLe(header, covered.crc, 4);
    putLe(header, covered.length, 8);
    sink.overwrite(start, header);
}

std::string serializeContainer(const Contents& contents) {
    StringSink sink;
    writeContainer(sink, contents);
    return std::move(sink.bytes());
}

std::string stubImage(const std::string& exeBytes) {
    const PeLayout layout = readPeLayout(exeBytes);
    std::string stub = exeBytes.substr(0, layout.lastSectionEnd);
    auto clear = [&stub](std::size_t at, std::size_t size) {
        if (at + size <= stub.size()) stub.replace(at, size, size, '\0');
    };
    if (layout.securityDirOffset != 0) clear(layout.securityDirOffset, 8);
    clear(layout.peOffset + 12, 8);  // PointerToSymbolTable, NumberOfSymbols
    return stub;
}

std::string buildInstaller(const std::string& exeBytes, const Contents& contents) {
    return stubImage(exeBytes) + serializeContainer(contents);
}

std::u16string utf16FromUtf8(const std::string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
        if (extra < 0 || i + extra >= text.size()) throw FormatError("text is not valid UTF-8");
        char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) throw FormatError("text is not valid UTF-8");
            code = (code << 6) | (next & 0x3F);
        }
        i += extra + 1;
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    return out;
}

}  // namespace payload

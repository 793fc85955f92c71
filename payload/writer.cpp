#include "writer.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>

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

// Pieces in which bytes are scrambled and files on disk are read.
constexpr std::size_t kPieceSize = std::size_t{1} << 20;

std::string reasonOf(int error) {
    std::string reason = std::strerror(error);
    if (!reason.empty()) reason.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(reason.front())));
    return reason;
}

// Appends to the sink while keeping the CRC-32 of everything appended.
class CoveredRange {
   public:
    explicit CoveredRange(ByteSink& sink) : sink_(sink) {}

    void append(std::string_view bytes) {
        crc_ = updateCrc32(crc_, bytes);
        length_ += bytes.size();
        sink_.append(bytes);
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

    // Scrambled in pieces when `scramble` is set.
    void appendBytes(std::string_view bytes, bool scramble) {
        if (!scramble) return append(bytes);
        std::string piece;
        for (std::size_t done = 0; done < bytes.size(); done += piece.size()) {
            piece.assign(bytes.substr(done, kPieceSize));
            scrambleInPlace(piece);
            append(piece);
        }
    }

    void appendFile(const FileOnDisk& file, bool scramble) {
        std::ifstream in(file.path, std::ios::binary);
        if (!in) throw SourceError(file.path.string() + ": cannot be read: " + reasonOf(errno));
        std::string piece(static_cast<std::size_t>(std::min<std::uint64_t>(file.size, kPieceSize)), '\0');
        for (std::uint64_t left = file.size; left > 0;) {
            const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
            errno = 0;
            in.read(piece.data(), static_cast<std::streamsize>(wanted));
            if (in.bad()) throw SourceError(file.path.string() + ": cannot be read: " + reasonOf(errno));
            if (static_cast<std::size_t>(in.gcount()) != wanted) changed(file);
            if (scramble) scrambleInPlace(piece, wanted);
            append(std::string_view(piece).substr(0, wanted));
            left -= wanted;
        }
        if (in.peek() != std::ifstream::traits_type::eof()) changed(file);
    }

    std::uint32_t crc() const { return crc_; }
    std::uint64_t length() const { return length_; }

   private:
    static void scrambleInPlace(std::string& piece, std::size_t size = std::string::npos) {
        const std::size_t end = std::min(size, piece.size());
        for (std::size_t i = 0; i < end; ++i) piece[i] = static_cast<char>(piece[i] ^ kScrambleKey);
    }

    [[noreturn]] static void changed(const FileOnDisk& file) {
        throw SourceError(file.path.string() + ": changed while the installer was being written (it had " +
                          std::to_string(file.size) + " bytes when it was listed)");
    }

    ByteSink& sink_;
    std::uint32_t crc_ = 0;
    std::uint64_t length_ = 0;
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

}  // namespace

std::uint32_t updateCrc32(std::uint32_t crc, std::string_view bytes) {
    constexpr std::size_t kMaxPiece = std::size_t{1} << 30;
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t piece = std::min(bytes.size() - done, kMaxPiece);
        crc = static_cast<std::uint32_t>(
            crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + done), static_cast<uInt>(piece)));
        done += piece;
    }
    return crc;
}

void writeContainer(ByteSink& sink, const Contents& contents) {
    const std::uint64_t start = sink.size();
    sink.append(std::string(kHeaderSize, '\0'));
    CoveredRange covered(sink);
    covered.append(tableRecords(contents));
    for (const IncludedFile& file : contents.files) {
        covered.appendLength(file.size(), "the included file " + file.name);
        if (file.file)
            covered.appendFile(*file.file, true);
        else
            covered.appendBytes(file.data, true);
    }
    if (contents.applicationDataFile)
        covered.appendFile(*contents.applicationDataFile, false);
    else
        covered.appendBytes(contents.applicationData, false);

    std::string header;
    putLe(header, kMagic, 4);
    putLe(header, contents.checkFlag ? 1 : 0, 4);
    putLe(header, covered.crc(), 4);
    putLe(header, covered.length(), 8);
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

/*
 * Parses the container that follows an installer's last PE section into an InstallerPayload. One
 * Cursor over the rest of the file reads the fixed header. A second Cursor, bounded to the covered
 * length, then reads in turn the configuration records, messages, language blocks, included files
 * and the remaining application data, so no body read can pass that length. The checksum is
 * computed over the covered range and returned next to the stored one without comparing them.
 * Included files are found the way the launcher finds them, through its count and name-list
 * configuration values, and are unscrambled as they are read.
 */
#include "reader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "bytes.h"
#include "format.h"
#include "ids.h"
#include "pe_image.h"

namespace payload {

namespace {

// Reads forward through [pos, end) of the image; every read is checked against `end` first.
class Cursor {
   public:
    // `scope` names the range in messages ("file", "checksum range").
    Cursor(const std::string& image, std::uint64_t pos, std::uint64_t end, const char* scope)
        : image_(image), pos_(pos), end_(end), scope_(scope) {}

    std::uint64_t position() const { return pos_; }
    // Every advance is checked by require first, so pos_ never passes end_ and this never
    // underflows.
    std::uint64_t left() const { return end_ - pos_; }

    std::uint64_t unsignedField(int size, const std::string& what) {
        require(static_cast<std::uint64_t>(size), what);
        const std::uint64_t value = getLe(image_, static_cast<std::size_t>(pos_), size);
        pos_ += size;
        return value;
    }
    // The four bytes are reinterpreted as signed: FF FF FF FF gives -1.
    std::int32_t int32(const std::string& what) { return static_cast<std::int32_t>(unsignedField(4, what)); }
    std::int64_t int64(const std::string& what) { return static_cast<std::int64_t>(unsignedField(8, what)); }

    std::string bytes(std::uint64_t count, const std::string& what) {
        require(count, what);
        std::string out = image_.substr(static_cast<std::size_t>(pos_), static_cast<std::size_t>(count));
        pos_ += count;
        return out;
    }

    // An int length followed by that many bytes.
    std::string sizedBytes(const std::string& what) {
        const std::int32_t length = int32(what + " length");
        // A zero length gives an empty string.
        if (length < 0) throw FormatError(what + " has a negative length (" + std::to_string(length) + ")");
        return bytes(static_cast<std::uint64_t>(length), what);
    }

    // A count of records each at least `minRecordSize` bytes long; zero or less means none.
    std::uint32_t count(std::uint64_t minRecordSize, const std::string& what) {
        const std::int32_t count = int32(what + " count");
        // A count of -1 or 0 yields no records and reads nothing further.
        if (count <= 0) return 0;
        // The product is at most about 2^31 times a small size, so it cannot overflow; a count of
        // 1000 with 8-byte records and 100 bytes left throws before any record is read.
        if (static_cast<std::uint64_t>(count) * minRecordSize > left())
            throw FormatError(what + " count " + std::to_string(count) + " does not fit in the " +
                              std::to_string(left()) + " bytes left in the " + scope_);
        return static_cast<std::uint32_t>(count);
    }

   private:
    void require(std::uint64_t size, const std::string& what) const {
        if (size > left())
            throw FormatError(what + " at offset " + std::to_string(pos_) + " needs " + std::to_string(size) +
                              " bytes, only " + std::to_string(left()) + " left in the " + scope_);
    }

    const std::string& image_;
    std::uint64_t pos_;
    std::uint64_t end_;
    const char* scope_;
};

Message readMessage(Cursor& in, const std::string& what) {
    Message message;
    message.id = in.int32(what + " id");
    // The id is read first so that errors about the text can quote it.
    const std::string raw = in.sizedBytes(what + " (id " + std::to_string(message.id) + ") text");
    if (raw.size() % 2 != 0)
        throw FormatError(what + " (id " + std::to_string(message.id) + ") has an odd byte length (" +
                          std::to_string(raw.size()) + ")");
    // Units are little-endian pairs: bytes 41 00 give u'A'.
    for (std::size_t i = 0; i < raw.size(); i += 2) message.text.push_back(static_cast<char16_t>(getLe(raw, i, 2)));
    return message;
}

std::vector<Message> readMessages(Cursor& in, const std::string& what) {
    std::vector<Message> messages;
    // Eight bytes is the smallest message: an id and a zero length.
    const std::uint32_t count = in.count(8, what);
    for (std::uint32_t i = 0; i < count; ++i) messages.push_back(readMessage(in, what + " " + std::to_string(i)));
    return messages;
}

// The value the launcher's table ends up with: a later record replaces an earlier one.
std::string configValue(const Contents& contents, int id) {
    // Records (7, "a") then (7, "b") give "b"; an id without any record gives an empty string.
    std::string value;
    for (const auto& [recordId, recordValue] : contents.config)
        if (recordId == id) value = recordValue;
    return value;
}

// As the launcher's integer accessor: strtol base 10 on at most 5999 bytes, into a 32-bit long.
long configInt(const Contents& contents, int id) {
    // An empty or non-numeric value parses to 0, and "12abc" parses to 12.
    const std::string value = configValue(contents, id).substr(0, 5999);
    const long parsed = std::strtol(value.c_str(), nullptr, 10);
    // Values are clamped to the 32-bit range of the launcher's long.
    if (parsed > INT32_MAX) return INT32_MAX;
    if (parsed < INT32_MIN) return INT32_MIN;
    return parsed;
}

std::vector<std::string> includedNames(const Contents& contents) {
    std::vector<std::string> names;
    const std::string list = configValue(contents, ids::kIncludedFileNamesId);
    std::size_t start = 0;
    // Empty pieces are skipped, so "a;;b;" gives "a" and "b"; `start` moves one past each ';' and
    // the loop ends once it passes the end.
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(';', start), list.size());
        if (end > start) names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

void readIncludedFiles(Cursor& in, Contents& contents) {
    const long wanted = configInt(contents, ids::kIncludedFileCountId);
    for (const std::string& name : includedNames(contents)) {
        // Reading stops when either the count or the name list runs out: a count of 2 with three
        // names reads two files.
        if (static_cast<long>(contents.files.size()) >= wanted) break;
        const std::string what = "included file \"" + name + "\"";
        // A length of zero or less gives an empty file and consumes no bytes.
        const std::int64_t length = in.int64(what + " length");
        IncludedFile file{name, length > 0 ? in.bytes(static_cast<std::uint64_t>(length), what) : std::string()};
        // Applying the XOR a second time restores the bytes the writer scrambled.
        for (char& byte : file.data) byte = static_cast<char>(byte ^ kScrambleKey);
        contents.files.push_back(std::move(file));
    }
}

std::string hex32(std::uint32_t value) {
    char text[11];
    // Eleven bytes hold "0x", eight hex digits and the terminating NUL.
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

}  // namespace

InstallerPayload readInstaller(const std::string& image) {
    InstallerPayload result;
    // The container begins right where the last section's raw data ends.
    result.offset = readPeLayout(image).lastSectionEnd;

    Cursor header(image, result.offset, image.size(), "file");
    const std::uint32_t magic = static_cast<std::uint32_t>(header.unsignedField(4, "payload magic"));
    if (magic != kMagic)
        throw FormatError("no payload at offset " + std::to_string(result.offset) + ": wrong magic " + hex32(magic));
    result.checkFlag = header.int32("payload check flag");
    result.storedChecksum = static_cast<std::uint32_t>(header.unsignedField(4, "payload checksum"));
    const std::int64_t covered = header.int64("payload covered length");
    // The covered range must fit after the header; anything past it is never parsed.
    if (covered < 0 || static_cast<std::uint64_t>(covered) > header.left())
        throw FormatError("payload covered length " + std::to_string(covered) + " runs past the end of the file (" +
                          std::to_string(header.left()) + " bytes after the header)");
    result.coveredLength = static_cast<std::uint64_t>(covered);

    const std::uint64_t coveredStart = header.position();
    // The checksum is taken before parsing, so the caller gets both values even when the body
    // turns out malformed.
    result.computedChecksum = updateCrc32(0, std::string_view(image).substr(coveredStart, result.coveredLength));

    Contents& contents = result.contents;
    // The count and name-list records are already in `config` as read, so describeFiles stays
    // false to keep the writer from adding them a second time.
    contents.checkFlag = result.checkFlag != 0;
    contents.describeFiles = false;
    Cursor in(image, coveredStart, coveredStart + result.coveredLength, "checksum range");
    const std::uint32_t configCount = in.count(8, "configuration record");
    for (std::uint32_t i = 0; i < configCount; ++i) {
        const std::string what = "configuration record " + std::to_string(i);
        const int id = in.int32(what + " id");
        contents.config.emplace_back(id, in.sizedBytes(what + " (id " + std::to_string(id) + ") value"));
    }
    contents.messages = readMessages(in, "message");
    // Eight bytes is the smallest language block: a key length and an entry count.
    const std::uint32_t blockCount = in.count(8, "language block");
    for (std::uint32_t i = 0; i < blockCount; ++i) {
        const std::string what = "language block " + std::to_string(i);
        LanguageBlock block;
        block.key = in.sizedBytes(what + " key");
        block.entries = readMessages(in, what + " (\"" + block.key + "\") entry");
        contents.languages.push_back(std::move(block));
    }
    readIncludedFiles(in, contents);
    // This is an absolute offset in the image, just past the last included file.
    result.applicationDataOffset = in.position();
    // Everything left in the covered range is application data.
    contents.applicationData = in.bytes(in.left(), "application data");
    return result;
}

}  // namespace payload

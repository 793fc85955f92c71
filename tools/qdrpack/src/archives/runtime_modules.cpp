/*
 * Lists the modules of a Java runtime from one of two sources: the text of its release file, or
 * the index at the start of its lib/modules jimage. For the jimage, JimageIndex's constructor
 * first checks the header: the magic in either byte order, version 1.0, and an index size that is
 * bounded and present in the source. Only after that can modules() walk the offsets table. It
 * decodes each location's attribute bytes and keeps the module of every location that is
 * /MODULE/module-info.class. Both paths check each name with isModuleName. modulesFromJimage turns
 * a JimageError into an Unknown result.
 */
#include "archives/runtime_modules.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

namespace qdrpack {

namespace {

// The constructor compares this value with the first word read little-endian, then big-endian. The
// byte order that matches is kept for every later u4 read.
constexpr std::uint32_t kJimageMagic = 0xCAFEDADA;
// Seven 4-byte fields. The code reads the magic at 0, the version at 4, and the table length,
// locations size and strings size at 16, 20 and 24.
constexpr std::size_t kHeaderSize = 7 * 4;
// A full JDK's index is a few MiB; one that claims more is taken for damage.
constexpr std::uint64_t kMaxIndexSize = std::uint64_t{256} << 20;
// The kinds of a location's attributes; ATTRIBUTE_END ends them, and there are 8 kinds.
enum Attribute { kEnd = 0, kModule = 1, kParent = 2, kBase = 3, kExtension = 4, kKinds = 8 };

// Accepts dotted names made of letters, digits, '_' and '$'. For example, "java.base" passes,
// while "java..base", ".x" and "x." fail. The unsigned char cast keeps std::isalnum defined for
// bytes above 127.
bool isModuleName(std::string_view name) {
    if (name.empty() || name.front() == '.' || name.back() == '.' || name.find("..") != std::string_view::npos)
        return false;
    for (const char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '$') return false;
    return true;
}

class JimageIndex {
   public:
    explicit JimageIndex(const ByteSource& source) : bytes_(source) {
        if (!bytes_.have(kHeaderSize)) throw JimageError("it is shorter than a jimage header");
        // bigEndian_ starts false, so the first read is little-endian. A mismatch switches u4 to
        // big-endian for the whole index.
        if (u4(0) != kJimageMagic) {
            bigEndian_ = true;
            if (u4(0) != kJimageMagic) throw JimageError("it is no jimage file (no jimage magic number)");
        }
        // The major version is in the high 16 bits and the minor in the low 16. 0x00010000 is
        // accepted as 1.0; 0x00010001 is rejected as "1.1".
        const std::uint32_t version = u4(4);
        if (version >> 16 != 1 || (version & 0xFFFF) != 0)
            throw JimageError("it is a jimage of version " + std::to_string(version >> 16) + "." +
                              std::to_string(version & 0xFFFF) + ", not 1.0");
        tableLength_ = u4(16);
        locationsSize_ = u4(20);
        stringsSize_ = u4(24);
        // The index is laid out in this order: header, redirect table, offsets table (each
        // tableLength_ 4-byte words), location bytes, then string bytes. With tableLength_ 1000,
        // offsets_ is 28 + 4000 = 4028 and locations_ is 8028. Every addend is at most 2^32, so
        // the 64-bit sums cannot wrap.
        offsets_ = kHeaderSize + std::uint64_t{4} * tableLength_;  // after the redirect table
        locations_ = offsets_ + std::uint64_t{4} * tableLength_;
        strings_ = locations_ + locationsSize_;
        const std::uint64_t end = strings_ + stringsSize_;
        // This bound is checked before have(end), so a damaged header never asks the source for
        // more than 256 MiB.
        if (end > kMaxIndexSize)
            throw JimageError("its header gives an index of " + std::to_string(end) + " bytes, more than a jimage has");
        if (!bytes_.have(end)) throw JimageError("it ends inside its index");
    }

    std::set<std::string> modules() {
        std::set<std::string> names;
        for (std::uint64_t i = 0; i < tableLength_; ++i) {
            const std::uint32_t offset = u4(offsets_ + 4 * i);
            if (offset >= locationsSize_)
                throw JimageError("the location of entry " + std::to_string(i) + " lies outside the index");
            // Attributes a location lacks stay 0, so they are looked up at offset 0 of the
            // strings.
            std::uint64_t attributes[kKinds] = {};
            for (std::uint64_t at = locations_ + offset;;) {
                if (at >= strings_) throw JimageError("a location runs past the end of the locations");
                // Each attribute starts with a head byte: the high five bits give the kind, and
                // the low three give the value length minus one. For example, 0x1A is kind 3
                // (base) with a 3-byte value.
                const auto head = static_cast<std::uint8_t>(byte(at));
                const unsigned kind = head >> 3;
                if (kind == kEnd) break;
                if (kind >= kKinds) throw JimageError("a location has the unknown attribute " + std::to_string(kind));
                const unsigned length = (head & 7) + 1;
                // This check keeps the head byte and all value bytes inside the locations area,
                // before the strings.
                if (at + 1 + length > strings_) throw JimageError("a location runs past the end of the locations");
                std::uint64_t value = 0;
                // The value is always assembled big-endian, whatever the header's byte order. At
                // most 8 bytes fit exactly in 64 bits.
                for (unsigned k = 1; k <= length; ++k) value = value << 8 | static_cast<std::uint8_t>(byte(at + k));
                // A kind that appears twice keeps its last value.
                attributes[kind] = value;
                at += 1 + length;
            }
            // Each module has one location /MODULE/module-info.class.
            if (text(attributes[kBase]) != "module-info" || text(attributes[kExtension]) != "class" ||
                !text(attributes[kParent]).empty())
                continue;
            const std::string_view module = text(attributes[kModule]);
            // A module-info location with a malformed module name throws instead of being skipped,
            // so one bad entry fails the whole list.
            if (!isModuleName(module))
                throw JimageError("it names a module \"" + std::string(module.substr(0, 100)) + "\"");
            names.emplace(module);
        }
        if (names.empty()) throw JimageError("it holds no module");
        return names;
    }

   private:
    // There is no bounds check here. Every caller stays below the end that the constructor
    // confirmed with have(end).
    char byte(std::uint64_t at) const { return bytes_.bytes()[at]; }

    std::uint32_t u4(std::uint64_t at) const {
        std::uint32_t value = 0;
        for (int k = 0; k < 4; ++k) {
            // In big-endian order, the byte at `at` is the most significant; otherwise, the byte
            // at at + 3 is. Bytes 01 00 00 00 give 1 little-endian and 0x01000000 big-endian.
            const auto b = static_cast<std::uint8_t>(byte(at + (bigEndian_ ? k : 3 - k)));
            value = value << 8 | b;
        }
        return value;
    }

    // The zero-terminated string at `offset` of the strings.
    std::string_view text(std::uint64_t offset) const {
        if (offset >= stringsSize_) throw JimageError("a location names a string outside the strings");
        const std::string_view strings = bytes_.bytes().substr(strings_, stringsSize_);
        // The search starts at `offset` inside the strings slice, so a missing terminator is found
        // before the slice ends rather than past it.
        const std::size_t end = strings.find('\0', offset);
        if (end == std::string_view::npos) throw JimageError("a string runs past the end of the strings");
        return strings.substr(offset, end - offset);
    }

    PulledBytes bytes_;
    bool bigEndian_ = false;
    std::uint64_t tableLength_ = 0, locationsSize_ = 0, stringsSize_ = 0;
    std::uint64_t offsets_ = 0, locations_ = 0, strings_ = 0;
};

}  // namespace

// Each call builds a fresh index, so nothing is shared between calls.
std::set<std::string> jimageModules(const ByteSource& source) { return JimageIndex(source).modules(); }

// Only the first line starting with MODULES= counts; later ones are ignored. Lines split at '\n',
// with one trailing '\r' dropped. Quotes are removed only when both ends have one. For example,
// MODULES="java.base java.sql" gives {java.base, java.sql}.
RuntimeModules modulesFromRelease(std::string_view release) {
    for (std::size_t at = 0; at < release.size();) {
        std::size_t end = release.find('\n', at);
        if (end == std::string_view::npos) end = release.size();
        std::string_view line = release.substr(at, end - at);
        // On the last line, `at` passes release.size(), which ends the loop.
        at = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!line.starts_with("MODULES=")) continue;
        std::string_view value = line.substr(8);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        RuntimeModules modules{RuntimeModules::State::Listed, {}, "release", ""};
        for (std::size_t word = 0; word < value.size();) {
            // std::min turns npos into the value's end, so the last word is taken whole.
            const std::size_t blank = std::min(value.find(' ', word), value.size());
            const std::string_view name = value.substr(word, blank - word);
            word = blank + 1;
            // Doubled blanks yield empty words, which are skipped rather than rejected.
            if (name.empty()) continue;
            if (!isModuleName(name))
                return {RuntimeModules::State::Unknown,
                        {},
                        "release",
                        "its release file's MODULES line holds \"" + std::string(name.substr(0, 100)) +
                            "\", which is no module name"};
            modules.names.emplace(name);
        }
        if (modules.names.empty())
            return {RuntimeModules::State::Unknown, {}, "release", "its release file's MODULES line is empty"};
        return modules;
    }
    // With no MODULES line, the default result is NotModular, with an empty source.
    return {};
}

// Only JimageError becomes Unknown; any other exception from the byte source propagates to the
// caller.
RuntimeModules modulesFromJimage(const ByteSource& jimage) {
    try {
        return {RuntimeModules::State::Listed, jimageModules(jimage), "lib/modules", ""};
    } catch (const JimageError& error) {
        return {RuntimeModules::State::Unknown,
                {},
                "lib/modules",
                std::string("its lib/modules cannot be read: ") + error.what()};
    }
}

}  // namespace qdrpack

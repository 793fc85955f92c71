/*
 * Builds the binary VS_VERSIONINFO resource from a VersionInfo, and parses dotted version numbers.
 * versionResource nests blocks made by block(): the root carries the fixed file information as its
 * binary value. Its children are a StringFileInfo block with one string table of textBlock entries
 * and a VarFileInfo block with the Translation pair. Each block is built in full before its
 * parent, so its own length can be patched into its first two bytes once known; block throws
 * FormatError when a length passes 16 bits.
 */
#include "image/version_resource.h"

#include <algorithm>
#include <cctype>

#include "bytes.h"
#include "writer.h"

namespace qdrpack {

namespace {

constexpr std::uint16_t kBinary = 0, kText = 1;  // wType of a block's value
constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;
constexpr std::uint32_t kFixedStructVersion = 0x00010000;
constexpr std::uint32_t kFileFlagsMask = 0x3F;         // VS_FFI_FILEFLAGSMASK
constexpr std::uint32_t kFileOsNtWindows32 = 0x40004;  // VOS_NT_WINDOWS32
constexpr std::uint32_t kFileTypeApp = 1;              // VFT_APP
constexpr std::uint16_t kLanguageUsEnglish = 0x0409, kCodePageUnicode = 1200;

// Both wLength and wValueLength are checked against this, so a string table whose entries sum past
// 65535 bytes fails while its block is built.
constexpr std::size_t kMaxLength = 0xFFFF;  // a block's lengths are 16-bit

void padTo4(std::string& out) {
    while (out.size() % 4 != 0) out += '\0';
}

void putUtf16z(std::string& out, const std::u16string& text) {
    for (char16_t unit : text) payload::putLe(out, unit, 2);
    payload::putLe(out, 0, 2);
}

// One block: wLength, wValueLength, wType, the key, the value, then the children, each starting
// on a 32-bit boundary.
std::string block(const std::u16string& key, const std::string& value, std::size_t valueLength, std::uint16_t type,
                  const std::vector<std::string>& children = {}) {
    // Two placeholder bytes for wLength, filled at the end from the finished size, which counts
    // the key, padding, value and children.
    std::string out(2, '\0');
    payload::putLe(out, valueLength, 2);
    payload::putLe(out, type, 2);
    putUtf16z(out, key);
    // Padding before a value is written only when there is one; children pad themselves in the
    // loop below.
    if (!value.empty()) padTo4(out);
    out += value;
    for (const std::string& child : children) {
        padTo4(out);
        out += child;
    }
    if (valueLength > kMaxLength || out.size() > kMaxLength)
        throw payload::FormatError("the version information is longer than its 16-bit lengths can count");
    // wLength is little-endian: a block of 0x01A4 bytes stores 0xA4, then 0x01.
    out[0] = static_cast<char>(out.size() & 0xFF);
    out[1] = static_cast<char>(out.size() >> 8);
    return out;
}

std::string textBlock(const std::string& key, const std::string& text) {
    const std::u16string value = payload::utf16FromUtf8(text);
    std::string bytes;
    putUtf16z(bytes, value);
    // wValueLength of a text value counts UTF-16 units including the terminator, not bytes: "1.0"
    // gives 4, while its value takes 8 bytes.
    return block(payload::utf16FromUtf8(key), bytes, value.size() + 1, kText);  // length in characters
}

void putVersion(std::string& out, const VersionNumber& version) {
    payload::putLe(out, (std::uint32_t{version[0]} << 16) | version[1], 4);
    payload::putLe(out, (std::uint32_t{version[2]} << 16) | version[3], 4);
}

std::string fixedFileInfo(const VersionInfo& info) {
    std::string fixed;
    payload::putLe(fixed, kFixedSignature, 4);
    payload::putLe(fixed, kFixedStructVersion, 4);
    putVersion(fixed, info.fileVersion);
    putVersion(fixed, info.productVersion);
    // The mask, then the flags themselves as zero, so no flag in the mask is set.
    payload::putLe(fixed, kFileFlagsMask, 4);
    payload::putLe(fixed, 0, 4);
    payload::putLe(fixed, kFileOsNtWindows32, 4);
    payload::putLe(fixed, kFileTypeApp, 4);
    payload::putLe(fixed, 0, 4);  // subtype
    payload::putLe(fixed, 0, 8);  // date
    return fixed;
}

}  // namespace

std::optional<VersionNumber> parseVersionNumber(std::string_view text) {
    // Parts that are not given stay 0 from this value initialisation, so "1.2" becomes 1.2.0.0.
    VersionNumber number{};
    std::size_t part = 0;
    while (true) {
        // find returns npos when there is no dot; min turns that into the end of the text, which
        // marks the last part.
        const std::size_t dot = std::min(text.find('.'), text.size());
        const std::string_view digits = text.substr(0, dot);
        // Rejects a fifth part, an empty part (as in "1..2" or a trailing dot), a non-digit, and
        // more than five digits, which keeps stoul in range before the 65535 check.
        if (part == number.size() || digits.empty() || digits.size() > 5 ||
            !std::all_of(digits.begin(), digits.end(),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            return std::nullopt;
        const unsigned long value = std::stoul(std::string(digits));
        if (value > 0xFFFF) return std::nullopt;
        number[part++] = static_cast<std::uint16_t>(value);
        if (dot == text.size()) return number;
        text.remove_prefix(dot + 1);
    }
}

std::string versionResource(const VersionInfo& info) {
    std::vector<std::string> strings;
    for (const auto& [key, text] : info.strings) strings.push_back(textBlock(key, text));
    std::string translation;
    // One translation entry, language 0x0409 with code page 1200, the pair the string table key
    // 040904B0 names.
    payload::putLe(translation, kLanguageUsEnglish, 2);
    payload::putLe(translation, kCodePageUnicode, 2);
    const std::string fixed = fixedFileInfo(info);
    return block(
        u"VS_VERSION_INFO", fixed, fixed.size(), kBinary,
        {block(u"StringFileInfo", "", 0, kText, {block(u"040904B0", "", 0, kText, strings)}),
         block(u"VarFileInfo", "", 0, kText, {block(u"Translation", translation, translation.size(), kBinary)})});
}

}  // namespace qdrpack

/*
 * Implements the DER reader declared in der.h. Reader walks one level of tag-length-value elements
 * and hands out views into the caller's bytes; the free functions turn single elements into text
 * (tag names, dotted OIDs, times, UTF-8 strings) or into raw integer bytes. Nested structures are
 * read by building a new Reader over a constructed element's contents, and the buffer must outlive
 * every Element returned. Every failure goes through fail, so each FormatError message reads
 * "<what>: <problem>", for example "SignedData: version is missing".
 */
#include "signature/der.h"

#include <array>
#include <cstdio>

#include "format_error.h"

namespace qdrpack::der {

namespace {

[[noreturn]] void fail(std::string_view what, const std::string& problem) {
    throw payload::FormatError(std::string(what) + ": " + problem);
}

// Unknown numbers come back as "universal N", so tagName never fails while an error message is
// being built.
std::string universalName(std::uint32_t number) {
    switch (number) {
        case 1:
            return "BOOLEAN";
        case 2:
            return "INTEGER";
        case 3:
            return "BIT STRING";
        case 4:
            return "OCTET STRING";
        case 5:
            return "NULL";
        case 6:
            return "OBJECT IDENTIFIER";
        case 12:
            return "UTF8String";
        case 16:
            return "SEQUENCE";
        case 17:
            return "SET";
        case 19:
            return "PrintableString";
        case 20:
            return "TeletexString";
        case 22:
            return "IA5String";
        case 23:
            return "UTCTime";
        case 24:
            return "GeneralizedTime";
        case 26:
            return "VisibleString";
        case 28:
            return "UniversalString";
        case 30:
            return "BMPString";
        default:
            return "universal " + std::to_string(number);
    }
}

// Writes one code point as 1 to 4 UTF-8 bytes. Example: 0xE9 is below 0x800, giving 0xC0|0x03 =
// 0xC3, then 0x80|0x29 = 0xA9. The callers here pass only values up to 0x10FFFF that are not
// surrogates; TeletexString passes single bytes.
void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Reads `size` bytes, at most 4, as an unsigned big-endian number; the caller must already have
// checked that they lie inside `bytes`.
std::uint32_t bigEndian(std::string_view bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Converts UTF-16BE to UTF-8. A high surrogate followed by a low one is combined: D83D DE00 gives
// 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone high or low surrogate falls through to the
// check below and fails.
std::string bmpText(std::string_view bytes) {
    if (bytes.size() % 2 != 0) fail("BMPString", "odd length " + std::to_string(bytes.size()));
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 2) {
        std::uint32_t unit = bigEndian(bytes, at, 2);
        // The bound makes sure a second unit exists before it is read; a high surrogate in the
        // last two bytes stays unpaired.
        if (unit >= 0xD800 && unit < 0xDC00 && at + 4 <= bytes.size()) {
            const std::uint32_t low = bigEndian(bytes, at + 2, 2);
            if (low >= 0xDC00 && low < 0xE000) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                at += 2;
            }
        }
        if (unit >= 0xD800 && unit < 0xE000) fail("BMPString", "unpaired surrogate");
        appendUtf8(text, unit);
    }
    return text;
}

// Converts UTF-32BE to UTF-8; each 4-byte unit must be a Unicode scalar value, so neither
// surrogates nor anything above 0x10FFFF is allowed.
std::string universalText(std::string_view bytes) {
    if (bytes.size() % 4 != 0)
        fail("UniversalString", "length " + std::to_string(bytes.size()) + " is no multiple of 4");
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 4) {
        const std::uint32_t code = bigEndian(bytes, at, 4);
        if (code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
            fail("UniversalString", "no character has the code " + std::to_string(code));
        appendUtf8(text, code);
    }
    return text;
}

[[noreturn]] void failTime(const Element& time, const char* problem) {
    std::string message = "\"";
    message += time.contents;
    message += "\" ";
    fail(tagName(time.tag), message + problem);
}

// The number of `digits` decimal digits at `at` of a time, or a failure naming the time.
int timeField(const Element& time, std::size_t at, int digits) {
    // No bound is checked here, because timeText has already made sure that the contents cover
    // every field it asks for.
    int value = 0;
    for (int i = 0; i < digits; ++i) {
        const char c = time.contents[at + i];
        if (c < '0' || c > '9') failTime(time, "is not a DER time");
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::string tagName(Tag tag) {
    std::string name;
    switch (tag.tagClass) {
        case TagClass::universal:
            name = universalName(tag.number);
            break;
        case TagClass::context:
            name = '[' + std::to_string(tag.number) + ']';
            break;
        case TagClass::application:
            name = "[APPLICATION " + std::to_string(tag.number) + "]";
            break;
        case TagClass::privateUse:
            name = "[PRIVATE " + std::to_string(tag.number) + "]";
            break;
    }
    // In DER, SEQUENCE and SET are constructed and the other universal types primitive, and the
    // tagged fields here are constructed: the form is said only where it differs from that.
    const bool usuallyConstructed = tag.tagClass != TagClass::universal || tag.number == 16 || tag.number == 17;
    // The form is added only when it is unusual. A primitive [0] (an IMPLICIT tag on a primitive
    // field) prints "[0] (primitive)", and a constructed OCTET STRING prints "OCTET STRING
    // (constructed)".
    if (tag.constructed != usuallyConstructed) name += tag.constructed ? " (constructed)" : " (primitive)";
    return name;
}

Reader::Reader(std::string_view data, std::string what) : data_(data), what_(std::move(what)) {}

Reader::Reader(const Element& element, std::string what) : Reader(element.contents, std::move(what)) {
    // A primitive element's contents are raw value bytes, not a list of elements, so reading them
    // as one would misparse.
    if (!element.tag.constructed) fail(what_, tagName(element.tag) + " holds no elements");
}

// The first byte gives the class (top two bits), the constructed bit (0x20) and the number (low
// five bits), where 31 means the number follows in base-128 bytes. The length comes next, in short
// form below 0x80 or as 0x8N followed by N bytes. The contents and the whole encoding are both
// views into data_.
Element Reader::next() {
    const std::size_t start = at_;
    // Every header byte is read through this check, so a header cut short throws and names the
    // part (tag or length) that was cut.
    auto byte = [&](const char* part) {
        if (at_ == data_.size()) fail(what_, std::string("data ends inside the ") + part + " of an element");
        return static_cast<unsigned char>(data_[at_++]);
    };
    if (atEnd()) fail(what_, "an element is missing at the end");
    Element element;
    const unsigned char first = byte("tag");
    element.tag.tagClass = static_cast<TagClass>(first >> 6);
    element.tag.constructed = (first & 0x20) != 0;
    element.tag.number = first & 0x1F;
    if (element.tag.number == 0x1F) {
        // High tag numbers: base 128, most significant first; four bytes are more than any
        // structure here uses.
        element.tag.number = 0;
        for (int count = 0;; ++count) {
            const unsigned char part = byte("tag");
            // The check comes after the fifth byte is read, so up to four bytes are allowed; 4 × 7
            // = 28 bits always fits the 32-bit number.
            if (count == 4) fail(what_, "tag number too large");
            // A first byte of 0x80 adds nothing but a continuation, which is a non-minimal
            // encoding.
            if (count == 0 && part == 0x80) fail(what_, "tag number with a leading zero");
            element.tag.number = element.tag.number << 7 | (part & 0x7F);
            if ((part & 0x80) == 0) break;
        }
    }
    const unsigned char lengthByte = byte("length");
    std::uint64_t length = lengthByte;
    if (lengthByte == 0x80) fail(what_, "indefinite length, which DER does not allow, in " + tagName(element.tag));
    // Long form example: 0x82 0x01 0x2C gives a length of 300.
    if (lengthByte > 0x80) {
        const int count = lengthByte & 0x7F;
        if (count > 4) fail(what_, "length of " + std::to_string(count) + " bytes in " + tagName(element.tag));
        length = 0;
        for (int i = 0; i < count; ++i) length = length << 8 | byte("length");
    }
    // `left` is taken after the header. The comparison is made in 64 bits, so an oversized length
    // is caught before any narrowing cast.
    const std::size_t left = data_.size() - at_;
    if (length > left)
        fail(what_, tagName(element.tag) + " of " + std::to_string(length) + " bytes runs past the end of its data (" +
                        std::to_string(left) + " bytes left)");
    element.contents = data_.substr(at_, static_cast<std::size_t>(length));
    at_ += static_cast<std::size_t>(length);
    // The encoding spans from the tag byte to the end of the contents; callers use it where they
    // need the raw bytes, such as the issuer or the hex form of a value.
    element.encoding = data_.substr(start, at_ - start);
    return element;
}

Element Reader::read(Tag tag, std::string_view name) {
    if (atEnd()) fail(what_, std::string(name) + " is missing");
    const std::size_t start = at_;
    const Element element = next();
    if (element.tag != tag) {
        // On a wrong tag the position is rewound before throwing. If next() itself throws on a bad
        // header, the position is not rewound.
        at_ = start;
        fail(what_, std::string(name) + " should be " + tagName(tag) + ", not " + tagName(element.tag));
    }
    return element;
}

// A tag mismatch counts as absent and rewinds. A malformed header still throws rather than
// counting as absent.
std::optional<Element> Reader::readOptional(Tag tag) {
    if (atEnd()) return std::nullopt;
    const std::size_t start = at_;
    const Element element = next();
    if (element.tag == tag) return element;
    at_ = start;
    return std::nullopt;
}

// Any bytes after the first element are ignored, not rejected.
Element firstElement(std::string_view data, std::string what) { return Reader(data, std::move(what)).next(); }

// Each component is base-128 with the high bit meaning "more follows". Example: bytes 2A 86 48
// give 42, which becomes "1.2", then (0x06 << 7) | 0x48 = 840, so the result is "1.2.840".
std::string oidText(const Element& oid) {
    if (oid.tag != kOid) fail("object identifier", "found " + tagName(oid.tag));
    if (oid.contents.empty()) fail("object identifier", "empty");
    std::string text;
    std::uint64_t value = 0;
    bool started = false;
    for (const char c : oid.contents) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (!started && byte == 0x80) fail("object identifier", "component with a leading zero");
        // This is checked before shifting, because a value above UINT64_MAX >> 7 would lose its
        // top bits.
        if (value > (UINT64_MAX >> 7)) fail("object identifier", "component too large");
        value = value << 7 | (byte & 0x7F);
        started = true;
        if (byte & 0x80) continue;
        if (text.empty()) {
            // The first component carries the first two arcs: 40 * first + second.
            const std::uint64_t first = value < 80 ? value / 40 : 2;
            text = std::to_string(first) + "." + std::to_string(value - 40 * first);
        } else {
            text += '.';
            text += std::to_string(value);
        }
        value = 0;
        started = false;
    }
    // A final byte with its continuation bit set leaves a component unfinished.
    if (started) fail("object identifier", "ends inside a component");
    return text;
}

std::string integerBytes(const Element& integer) {
    if (integer.tag != kInteger) fail("integer", "found " + tagName(integer.tag));
    // The bytes are returned as stored, including any leading 0x00 sign byte. An empty INTEGER is
    // rejected because a DER INTEGER has at least one byte.
    if (integer.contents.empty()) fail("integer", "no bytes");
    return std::string(integer.contents);
}

std::string timeText(const Element& time) {
    std::size_t yearDigits = 0;
    if (time.tag == kUtcTime)
        yearDigits = 2;
    else if (time.tag == kGeneralizedTime)
        yearDigits = 4;
    else
        fail("time", "found " + tagName(time.tag));
    const std::string_view text = time.contents;
    const std::size_t fixed = yearDigits + 10;  // year, then month, day, hour, minute, second
    // At least the fixed digits plus Z are required: "261213203140Z" has 13 = 12 + 1 characters.
    if (text.size() < fixed + 1 || text.back() != 'Z') failTime(time, "is not a DER time in UTC");
    if (text.size() > fixed + 1) {
        // Only a GeneralizedTime may have a fraction of a second: a point and digits.
        if (yearDigits != 4 || text[fixed] != '.' || text.size() < fixed + 3)
            failTime(time, "is not a DER time in UTC");
        // This only checks that every character between the point and the Z is a digit; the
        // fraction's value is discarded.
        for (std::size_t at = fixed + 1; at + 1 < text.size(); ++at) timeField(time, at, 1);
    }
    int year = timeField(time, 0, static_cast<int>(yearDigits));
    // A two-digit year below 50 is taken as 20xx and the rest as 19xx: 49 gives 2049 and 50 gives
    // 1950.
    if (yearDigits == 2) year += year < 50 ? 2000 : 1900;
    const std::array<int, 5> parts = {timeField(time, yearDigits, 2), timeField(time, yearDigits + 2, 2),
                                      timeField(time, yearDigits + 4, 2), timeField(time, yearDigits + 6, 2),
                                      timeField(time, yearDigits + 8, 2)};
    const auto [month, day, hour, minute, second] = parts;
    // The ranges are not checked against the calendar: day 31 passes for any month, and second 60
    // allows a leap second.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        failTime(time, "is no valid date and time");
    char out[64];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d UTC", year, month, day, hour, minute, second);
    return out;
}

// These are exactly the tags stringText converts. Callers such as distinguishedName write any
// other value as hex instead.
bool isString(Tag tag) {
    return tag == kUtf8String || tag == kPrintableString || tag == kIa5String || tag == kVisibleString ||
           tag == kTeletexString || tag == kBmpString || tag == kUniversalString;
}

std::string stringText(const Element& string) {
    if (!isString(string.tag)) fail("string", "found " + tagName(string.tag));
    if (string.tag == kBmpString) return bmpText(string.contents);
    if (string.tag == kUniversalString) return universalText(string.contents);
    // Each Teletex byte becomes the code point of the same value, which is a Latin-1 reading.
    if (string.tag == kTeletexString) {
        std::string text;
        for (const char c : string.contents) appendUtf8(text, static_cast<unsigned char>(c));
        return text;
    }
    // UTF8String, PrintableString, IA5String and VisibleString are returned byte for byte, with
    // their character sets unchecked.
    return std::string(string.contents);
}

}  // namespace qdrpack::der

// A reader of DER, the encoding of the certificates and signatures inside a signed installer.
// It reads what the signature code needs and no more; every length is checked against the bytes
// given, and anything it cannot take is a payload::FormatError that says what is wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qdrpack::der {

enum class TagClass : std::uint8_t { universal = 0, application = 1, context = 2, privateUse = 3 };

struct Tag {
    TagClass tagClass = TagClass::universal;
    bool constructed = false;
    std::uint32_t number = 0;

    bool operator==(const Tag&) const = default;
};

inline constexpr Tag kBoolean{TagClass::universal, false, 1};
inline constexpr Tag kInteger{TagClass::universal, false, 2};
inline constexpr Tag kBitString{TagClass::universal, false, 3};
inline constexpr Tag kOctetString{TagClass::universal, false, 4};
inline constexpr Tag kNull{TagClass::universal, false, 5};
inline constexpr Tag kOid{TagClass::universal, false, 6};
inline constexpr Tag kUtf8String{TagClass::universal, false, 12};
inline constexpr Tag kPrintableString{TagClass::universal, false, 19};
inline constexpr Tag kTeletexString{TagClass::universal, false, 20};
inline constexpr Tag kIa5String{TagClass::universal, false, 22};
inline constexpr Tag kUtcTime{TagClass::universal, false, 23};
inline constexpr Tag kGeneralizedTime{TagClass::universal, false, 24};
inline constexpr Tag kVisibleString{TagClass::universal, false, 26};
inline constexpr Tag kUniversalString{TagClass::universal, false, 28};
inline constexpr Tag kBmpString{TagClass::universal, false, 30};
inline constexpr Tag kSequence{TagClass::universal, true, 16};
inline constexpr Tag kSet{TagClass::universal, true, 17};

// [number], constructed unless said otherwise (as the EXPLICIT and the IMPLICIT SET/SEQUENCE
// fields of the signature structures are).
constexpr Tag contextTag(std::uint32_t number, bool constructed = true) {
    return {TagClass::context, constructed, number};
}

// "SEQUENCE", "INTEGER", "[0]", "[APPLICATION 2]", "universal 99 (primitive)": for error messages.
std::string tagName(Tag tag);

struct Element {
    Tag tag;
    std::string_view contents;  // the value's bytes
    std::string_view encoding;  // tag, length and contents together
};

// Reads the elements of one level one after the other. The views it returns point into the
// bytes it was given, which must outlive them.
class Reader {
   public:
    // `what` names the data in error messages, for example "SignedData".
    Reader(std::string_view data, std::string what);
    // The contents of a constructed element.
    Reader(const Element& element, std::string what);

    bool atEnd() const { return at_ == data_.size(); }
    // The next element, whatever its tag. Throws at the end or when its header is bad.
    Element next();
    // The next element, which must have `tag`; `name` says what it is in the error.
    Element read(Tag tag, std::string_view name);
    // The next element when there is one and it has `tag`; else nothing is read.
    std::optional<Element> readOptional(Tag tag);

   private:
    std::string_view data_;
    std::size_t at_ = 0;
    std::string what_;
};

// The single element that `data` starts with; bytes after it are left alone.
Element firstElement(std::string_view data, std::string what);

// Dotted text of an OBJECT IDENTIFIER, "1.2.840.113549.1.7.2".
std::string oidText(const Element& oid);
// The two's complement bytes of an INTEGER, big-endian, as stored.
std::string integerBytes(const Element& integer);
// "2026-12-13 20:31:40 UTC" of a UTCTime (years 50 to 99 are 19xx) or a GeneralizedTime
// (fractions of a second are dropped); both must be in UTC, ending in Z, as DER requires.
std::string timeText(const Element& time);
// Whether stringText can take an element of this tag.
bool isString(Tag tag);
// UTF-8 of a UTF8String, PrintableString, IA5String, VisibleString, TeletexString (read as
// Latin-1), BMPString (UTF-16) or UniversalString (UTF-32).
std::string stringText(const Element& string);

}  // namespace qdrpack::der

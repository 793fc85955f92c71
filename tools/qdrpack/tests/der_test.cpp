// The DER reader and the text of certificate names: what they make of good encodings, and the
// error they give for bad ones, without reading past the bytes they are given.
#include "signature/der.h"

#include <gtest/gtest.h>

#include "der_builder.h"
#include "format_error.h"
#include "signature/distinguished_name.h"

namespace {

namespace der = qdrpack::der;
namespace make = qdrtest::der;

// The error of `action`, or "" when it throws none.
template <typename Action>
std::string errorOf(Action action) {
    // Only payload::FormatError is turned into its text. Any other exception leaves the test body
    // and fails it, so a case that throws the wrong type cannot pass as one that reads.
    try {
        action();
    } catch (const payload::FormatError& error) {
        return error.what();
    }
    // An empty result is how every table below tells success from failure, so no expected error
    // text may itself be empty.
    return "";
}

// Each case reads one element from a reader over exactly its bytes. A good case must give the tag,
// the size of the contents and the whole encoding, and leave the reader at its end. A bad case
// must throw the listed text, prefixed by the reader's name "test".
TEST(DerReader, HeadersAndTheirLengths) {
    const struct {
        const char* name;
        std::string bytes;
        der::Tag tag;
        std::size_t contentSize;
        // Tested by its first character in the loop, so only "" marks a case that should read.
        const char* error;  // "" when the element reads
    } cases[] = {
        {"short length",
         "\x04\x03"
         "abc",
         der::kOctetString, 3, ""},
        {"one length byte", "\x04\x81\x80" + std::string(0x80, 'x'), der::kOctetString, 0x80, ""},
        {"two length bytes", std::string("\x04\x82\x01\x00", 4) + std::string(0x100, 'x'), der::kOctetString, 0x100,
         ""},
        {"empty contents", std::string("\x05\x00", 2), der::kNull, 0, ""},
        {"high tag number", std::string("\x9F\x81\x00\x00", 4), der::contextTag(128, false), 0, ""},
        {"constructed context tag", std::string("\xA3\x00", 2), der::contextTag(3), 0, ""},
        {"nothing", "", {}, 0, "test: an element is missing at the end"},
        {"no length", "\x04", {}, 0, "test: data ends inside the length of an element"},
        {"cut high tag", "\x9F\x81", {}, 0, "test: data ends inside the tag of an element"},
        {"high tag with leading zero", "\x9F\x80\x01\x00", {}, 0, "test: tag number with a leading zero"},
        {"huge high tag", "\x9F\x81\x81\x81\x81\x01\x00", {}, 0, "test: tag number too large"},
        {"indefinite length",
         std::string("\x30\x80\x00\x00", 4),
         {},
         0,
         "test: indefinite length, which DER does not allow, in SEQUENCE"},
        {"cut long length", "\x04\x82\x01", {}, 0, "test: data ends inside the length of an element"},
        {"five length bytes", "\x04\x85\x01\x00\x00\x00\x00", {}, 0, "test: length of 5 bytes in OCTET STRING"},
        {"contents past the end",
         "\x04\x05"
         "ab",
         {},
         0,
         "test: OCTET STRING of 5 bytes runs past the end of its data (2 bytes left)"},
        {"long length past the end",
         "\x30\x84\x7F\xFF\xFF\xFF\x02",
         {},
         0,
         "test: SEQUENCE of 2147483647 bytes runs past the end of its data (1 bytes left)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        der::Reader reader(c.bytes, "test");
        if (*c.error) {
            // next() runs inside errorOf because it throws. For "long length past the end" the
            // message gives the full declared length of 2147483647 bytes against the 1 byte left,
            // so the length is compared with what remains rather than read.
            EXPECT_EQ(errorOf([&] { reader.next(); }), c.error);
            continue;
        }
        const der::Element element = reader.next();
        EXPECT_EQ(element.tag, c.tag) << der::tagName(element.tag);
        EXPECT_EQ(element.contents.size(), c.contentSize);
        // The encoding spans header and contents, so it equals all the bytes of the case. Together
        // with atEnd this shows the header was read to the byte: "two length bytes" has 4 header
        // bytes and then 0x100 bytes of contents.
        EXPECT_EQ(element.encoding, c.bytes);
        EXPECT_TRUE(reader.atEnd());
    }
}

// The reader gets a 4-byte view of a 5-byte string. If it looked at the fifth byte, the 3-byte
// contents would be complete and no error would come.
TEST(DerReader, StopsAtTheEndOfItsViewEvenWhereMoreBytesFollowInMemory) {
    // The byte after the view would complete the element; the reader must not see it.
    const std::string memory =
        "\x04\x03"
        "ab"
        "c";
    der::Reader reader(std::string_view(memory).substr(0, 4), "view");
    EXPECT_EQ(errorOf([&] { reader.next(); }),
              "view: OCTET STRING of 3 bytes runs past the end of its data (2 bytes left)");
    // Nested readers are bounded by their element, not by the data around it.
    const std::string outer = make::seq({"\x04\x01"
                                         "a"}) +
                              "\x04\x01"
                              "b";
    der::Reader top(outer, "outer");
    // A reader built from an element reads only that element's contents, so the OCTET STRING after
    // the SEQUENCE stays with top.
    der::Reader inner(top.next(), "inner");
    inner.next();
    EXPECT_TRUE(inner.atEnd());
    // At the end of an element, next() throws the same "missing at the end" error as an empty
    // input does.
    EXPECT_EQ(errorOf([&] { inner.next(); }), "inner: an element is missing at the end");
}

// readOptional takes an element only when its tag matches. read throws on a wrong tag without
// taking it, so the BOOLEAN is still there for the read after the failed one.
TEST(DerReader, ReadsFieldsInOrderAndLeavesAMismatchUnread) {
    const std::string data = make::integer("\x05") + make::tagged(0, {make::oid("1.2.3")}) + make::tlv(0x01, "\xFF");
    der::Reader reader(data, "record");
    EXPECT_EQ(reader.read(der::kInteger, "version").contents, "\x05");
    // [1] does not match the [0] element next in line, so nothing is taken and the following
    // readOptional still finds [0].
    EXPECT_FALSE(reader.readOptional(der::contextTag(1)).has_value());
    ASSERT_TRUE(reader.readOptional(der::contextTag(0)).has_value());
    EXPECT_EQ(errorOf([&] { reader.read(der::kSequence, "body"); }), "record: body should be SEQUENCE, not BOOLEAN");
    EXPECT_EQ(reader.read(der::kBoolean, "flag").contents, "\xFF");
    EXPECT_TRUE(reader.atEnd());
    // Past the end, readOptional gives nothing instead of throwing, while read names the field
    // that is missing.
    EXPECT_FALSE(reader.readOptional(der::kBoolean).has_value());
    EXPECT_EQ(errorOf([&] { reader.read(der::kBoolean, "flag"); }), "record: flag is missing");
    const der::Element primitive = der::firstElement(make::integer("\x01"), "x");
    // A Reader can only be built on a constructed element, so the primitive INTEGER is refused
    // under the reader's name.
    EXPECT_EQ(errorOf([&] { der::Reader(primitive, "number"); }), "number: INTEGER holds no elements");
}

TEST(DerReader, ObjectIdentifiers) {
    // The first byte holds the first two components together. A component of 9223372036854775808
    // (2^63) still reads, while the longer group in the last case is refused as too large.
    const std::pair<std::string, const char*> cases[] = {
        {"\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02", "1.2.840.113549.1.7.2"},
        {"\x55\x04\x03", "2.5.4.3"},
        {std::string("\x00", 1), "0.0"},
        {"\x27", "0.39"},
        {"\x4F\x05", "1.39.5"},
        {"\x88\x37", "2.999"},  // the first component holds 80 + 999
        {std::string("\x2B\x81\x80\x80\x80\x80\x80\x80\x80\x80\x00", 11), "1.3.9223372036854775808"},
        {"", "object identifier: empty"},
        {"\x2A\x86", "object identifier: ends inside a component"},
        {"\x2A\x80\x01", "object identifier: component with a leading zero"},
        {std::string("\x2A\x82\x80\x80\x80\x80\x80\x80\x80\x80\x00", 11), "object identifier: component too large"},
    };
    // Each set of contents is wrapped as an OBJECT IDENTIFIER and turned into dotted text, or into
    // the error that oidText throws for it.
    for (const auto& [contents, expected] : cases) {
        SCOPED_TRACE(expected);
        const der::Element element = der::firstElement(make::tlv(0x06, contents), "oid");
        const std::string error = errorOf([&] { der::oidText(element); });
        // oidText is called a second time only when the first call threw nothing, so the compared
        // value is either the text or the error.
        EXPECT_EQ(error.empty() ? der::oidText(element) : error, expected);
    }
    // The builder's own OID encoder must give the same bytes as the first hand-written case, so
    // tests that use make::oid rest on a checked encoding.
    EXPECT_EQ(make::oid("1.2.840.113549.1.7.2"), make::tlv(0x06, cases[0].first)) << "the tests' own encoder";
}

// As 26, 49 and 50 show, UTCTime years below 50 fall in the 2000s and years of 50 and above in the
// 1900s. A fraction of a second in GeneralizedTime is dropped from the text. A time must end in Z
// and must have its seconds.
TEST(DerReader, Times) {
    const struct {
        std::string encoding;
        const char* expected;
    } cases[] = {
        {make::utcTime("261213203140Z"), "2026-12-13 20:31:40 UTC"},
        {make::utcTime("491231235959Z"), "2049-12-31 23:59:59 UTC"},
        {make::utcTime("500101000000Z"), "1950-01-01 00:00:00 UTC"},
        {make::generalizedTime("20261213203140Z"), "2026-12-13 20:31:40 UTC"},
        {make::generalizedTime("20261213203140.125Z"), "2026-12-13 20:31:40 UTC"},
        {make::utcTime("2612132031Z"), "UTCTime: \"2612132031Z\" is not a DER time in UTC"},
        {make::utcTime("261213203140+0100"), "UTCTime: \"261213203140+0100\" is not a DER time in UTC"},
        {make::utcTime("261213203140.5Z"), "UTCTime: \"261213203140.5Z\" is not a DER time in UTC"},
        {make::utcTime("261313203140Z"), "UTCTime: \"261313203140Z\" is no valid date and time"},
        {make::utcTime("26121320314aZ"), "UTCTime: \"26121320314aZ\" is not a DER time"},
        {make::generalizedTime("20261213203140.Z"), "GeneralizedTime: \"20261213203140.Z\" is not a DER time in UTC"},
        {make::generalizedTime("20261213203140.1xZ"), "GeneralizedTime: \"20261213203140.1xZ\" is not a DER time"},
        {make::utf8("20261213203140Z"), "time: found UTF8String"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // The element is taken under the name "time", which prefixes the mismatch error of the
        // UTF8String case.
        const der::Element element = der::firstElement(c.encoding, "time");
        const std::string error = errorOf([&] { der::timeText(element); });
        EXPECT_EQ(error.empty() ? der::timeText(element) : error, c.expected);
    }
}

// Every string type comes out as UTF-8. Teletex bytes are read as Latin-1, BMPString as big-endian
// UTF-16 with surrogate pairs joined, and UniversalString as 4-byte code points. Lengths that do
// not fit the unit are refused, as are an unpaired surrogate and the code 1114112, one past the
// Unicode range.
TEST(DerReader, StringsBecomeUtf8) {
    const struct {
        std::string encoding;
        const char* expected;
    } cases[] = {
        {make::utf8("Gr\xC3\xBC\xC3\x9F"
                    "e"),
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {make::tlv(0x13, "qdr tests"), "qdr tests"},
        {make::tlv(0x16, "a@b.example"), "a@b.example"},
        {make::tlv(0x14,
                   "Gr\xFC\xDF"
                   "e"),
         "Gr\xC3\xBC\xC3\x9F"
         "e"},  // Teletex read as Latin-1
        {make::tlv(0x1E, std::string("\x00G\x00\xFC\xD8\x3D\xDE\x00", 8)), "G\xC3\xBC\xF0\x9F\x98\x80"},
        {make::tlv(0x1C, std::string("\x00\x00\x00G\x00\x01\xF6\x00", 8)), "G\xF0\x9F\x98\x80"},
        {make::tlv(0x1E, "abc"), "BMPString: odd length 3"},
        {make::tlv(0x1E, std::string("\xD8\x3D\x00G", 4)), "BMPString: unpaired surrogate"},
        {make::tlv(0x1C, std::string("\x00\x11\x00\x00", 4)), "UniversalString: no character has the code 1114112"},
        {make::tlv(0x1C, "abc"), "UniversalString: length 3 is no multiple of 4"},
        {make::integer("\x01"), "string: found INTEGER"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const der::Element element = der::firstElement(c.encoding, "string");
        const std::string error = errorOf([&] { der::stringText(element); });
        EXPECT_EQ(error.empty() ? der::stringText(element) : error, c.expected);
    }
}

// Attributes are joined by ", " in stored order, and the values of one SET by "+". Known OIDs get
// short names and other OIDs stay dotted. Special characters get a backslash, a leading "#" and
// edge blanks are escaped, and control characters become two hex digits. A value that is no string
// becomes "#" and the hex of its whole encoding, as 020105 for the INTEGER 5.
TEST(DistinguishedName, WrittenInStoredOrderWithShortNamesAndEscapes) {
    const std::string cn = "2.5.4.3";
    const struct {
        const char* name;
        std::string encoding;
        const char* expected;
    } cases[] = {
        {"common types",
         make::name({{cn, make::utf8("qdr")},
                     {"2.5.4.10", make::tlv(0x13, "tests")},
                     {"2.5.4.11", make::utf8("u")},
                     {"2.5.4.6", make::tlv(0x13, "CH")},
                     {"2.5.4.7", make::utf8("Bern")},
                     {"2.5.4.8", make::utf8("BE")},
                     {"1.2.840.113549.1.9.1", make::tlv(0x16, "a@b.example")}}),
         "CN=qdr, O=tests, OU=u, C=CH, L=Bern, ST=BE, E=a@b.example"},
        {"stored order kept", make::name({{"2.5.4.6", make::utf8("CH")}, {cn, make::utf8("x")}}), "C=CH, CN=x"},
        {"other type as OID", make::name({{"2.5.4.5", make::utf8("123")}}), "2.5.4.5=123"},
        {"several values in one relative name",
         make::seq({make::set(
             {make::seq({make::oid(cn), make::utf8("a")}), make::seq({make::oid("2.5.4.11"), make::utf8("b")})})}),
         "CN=a+OU=b"},
        {"special characters", make::name({{cn, make::utf8("a,b+c\"d\\e<f>g;h")}}),
         "CN=a\\,b\\+c\\\"d\\\\e\\<f\\>g\\;h"},
        {"leading hash and edge spaces", make::name({{cn, make::utf8("#x y ")}, {"2.5.4.10", make::utf8(" z")}}),
         "CN=\\#x y\\ , O=\\ z"},
        {"control characters", make::name({{cn, make::utf8("a\nb\x7F")}}), "CN=a\\0Ab\\7F"},
        {"value that is no string", make::name({{cn, make::integer("\x05")}}), "CN=#020105"},
        {"BMPString value", make::name({{cn, make::tlv(0x1E, std::string("\x00\xFC", 2))}}), "CN=\xC3\xBC"},
        {"empty name", make::seq({}), ""},
        {"relative name that is no SET", make::seq({make::seq({make::oid(cn), make::utf8("x")})}),
         "name: relative name should be SET, not SEQUENCE"},
        {"attribute without value", make::seq({make::set({make::seq({make::oid(cn)})})}),
         "name attribute: an element is missing at the end"},
        {"no SEQUENCE", make::set({}), "name: should be SEQUENCE, not SET"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The element is taken under the name "name", which prefixes the structure errors; errors
        // inside an attribute are named "name attribute" instead.
        const der::Element element = der::firstElement(c.encoding, "name");
        const std::string error = errorOf([&] { qdrpack::distinguishedName(element); });
        EXPECT_EQ(error.empty() ? qdrpack::distinguishedName(element) : error, c.expected);
    }
}

}  // namespace

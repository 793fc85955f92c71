/*
 * Turns an X.501 Name into a single line of text. distinguishedName walks the SEQUENCE of relative
 * names (each a SET), and attributeText renders each type-and-value pair as TYPE=value, using a
 * short type name or the dotted OID. escapedValue backslash-escapes the characters RFC 4514
 * reserves and turns control characters into hex. Relative names are joined by ", " and the
 * attributes within one relative name by "+".
 */
#include "signature/distinguished_name.h"

#include <cstdio>
#include <string_view>

#include "format_error.h"

namespace qdrpack {

namespace {

std::string attributeTypeName(const std::string& oid) {
    static constexpr std::pair<std::string_view, std::string_view> kShortNames[] = {
        {"2.5.4.3", "CN"},
        {"2.5.4.10", "O"},
        {"2.5.4.11", "OU"},
        {"2.5.4.6", "C"},
        {"2.5.4.7", "L"},
        {"2.5.4.8", "ST"},
        {"1.2.840.113549.1.9.1", "E"},
    };
    for (const auto& [type, name] : kShortNames)
        if (oid == type) return std::string(name);
    return oid;
}

std::string hexByte(unsigned char byte) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

// Escapes what would end or confuse the value, and control characters, which a terminal would act on.
std::string escapedValue(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        const bool edgeSpace = c == ' ' && (i == 0 || i + 1 == value.size());
        // A control character becomes a backslash and two hex digits: a tab becomes "\09".
        if (c < 0x20 || c == 0x7F)
            out += '\\' + hexByte(c);
        else if (std::string_view("\"+,;<>\\").find(static_cast<char>(c)) != std::string_view::npos || edgeSpace ||
                 (c == '#' && i == 0))
            out += '\\', out += static_cast<char>(c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

std::string attributeText(const der::Element& typeAndValue) {
    der::Reader reader(typeAndValue, "name attribute");
    const std::string type = der::oidText(reader.read(der::kOid, "attribute type"));
    const der::Element value = reader.next();
    std::string text = attributeTypeName(type) + "=";
    // A non-string value is written as # and the hex of its whole encoding, tag and length
    // included: INTEGER 5 becomes "#020105".
    if (der::isString(value.tag)) return text + escapedValue(der::stringText(value));
    text += "#";
    for (const char c : value.encoding) text += hexByte(static_cast<unsigned char>(c));
    return text;
}

}  // namespace

std::string distinguishedName(const der::Element& name) {
    if (name.tag != der::kSequence)
        throw payload::FormatError("name: should be SEQUENCE, not " + der::tagName(name.tag));
    std::string text;
    der::Reader relativeNames(name, "name");
    while (!relativeNames.atEnd()) {
        der::Reader attributes(relativeNames.read(der::kSet, "relative name"), "relative name");
        if (!text.empty()) text += ", ";
        // `first` keeps the "+" between the attributes of a multi-valued relative name, as in
        // "CN=a+OU=b".
        for (bool first = true; !attributes.atEnd(); first = false) {
            if (!first) text += "+";
            text += attributeText(attributes.read(der::kSequence, "attribute"));
        }
    }
    return text;
}

}  // namespace qdrpack

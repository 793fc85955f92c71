// DER written by hand for the tests of the signature reader: small structures whose every byte
// the test chooses, including the wrong ones.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>

namespace qdrtest::der {

// Tag, length (short or long form, as DER wants it) and contents.
inline std::string tlv(std::uint8_t tag, const std::string& contents) {
    std::string out(1, static_cast<char>(tag));
    const std::size_t size = contents.size();
    if (size < 0x80) {
        out += static_cast<char>(size);
    } else {
        std::string length;
        for (std::size_t rest = size; rest != 0; rest >>= 8)
            length.insert(length.begin(), static_cast<char>(rest & 0xFF));
        out += static_cast<char>(0x80 | length.size());
        out += length;
    }
    return out + contents;
}

inline std::string concat(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& part : parts) out += part;
    return out;
}

inline std::string seq(std::initializer_list<std::string> parts) { return tlv(0x30, concat(parts)); }
inline std::string set(std::initializer_list<std::string> parts) { return tlv(0x31, concat(parts)); }
// [n] constructed, as EXPLICIT fields and IMPLICIT SETs are.
inline std::string tagged(int n, std::initializer_list<std::string> parts) { return tlv(0xA0 + n, concat(parts)); }
inline std::string octets(const std::string& bytes) { return tlv(0x04, bytes); }
inline std::string integer(const std::string& bytes) { return tlv(0x02, bytes); }
inline std::string utf8(const std::string& text) { return tlv(0x0C, text); }
inline std::string utcTime(const std::string& text) { return tlv(0x17, text); }
inline std::string generalizedTime(const std::string& text) { return tlv(0x18, text); }

inline std::string oid(const std::string& dotted) {
    std::istringstream in(dotted);
    std::uint64_t first = 0, second = 0;
    char dot = 0;
    in >> first >> dot >> second;
    std::string out;
    auto component = [&out](std::uint64_t value) {
        std::string bytes(1, static_cast<char>(value & 0x7F));
        for (value >>= 7; value != 0; value >>= 7)
            bytes.insert(bytes.begin(), static_cast<char>(0x80 | (value & 0x7F)));
        out += bytes;
    };
    component(first * 40 + second);
    for (std::uint64_t next = 0; in >> dot >> next;) component(next);
    return tlv(0x06, out);
}

// A Name of one attribute per relative name: {{"2.5.4.3", utf8("x")}, ...}.
inline std::string name(std::initializer_list<std::pair<std::string, std::string>> attributes) {
    std::string names;
    for (const auto& [type, value] : attributes) names += set({seq({oid(type), value})});
    return tlv(0x30, names);
}

}  // namespace qdrtest::der

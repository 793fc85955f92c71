/*
 * Turns byte strings and UTF-16 strings into one double-quoted UTF-8 text fit for a terminal. Both
 * quoted overloads decode code points and pass each one to appendCodePoint. It escapes quotes,
 * backslashes and control characters, and encodes every other code point as UTF-8. Input that does
 * not decode, whether a malformed UTF-8 byte or a lone surrogate, is written as a hex escape
 * through appendEscaped.
 */
#include "project/quoted.h"

#include <cstdio>

namespace qdrpack {

namespace {

void appendEscaped(std::string& out, const char* format, unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    out += text;
}

// Appends one code point, escaping what a terminal would act on.
void appendCodePoint(std::string& out, char32_t code) {
    // The named escapes are handled first, so tab, newline and carriage return never reach the \x
    // rule.
    switch (code) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            break;
    }
    // C0 controls, DEL and the C1 range 0x80 to 0x9F become \xHH. For example, U+001B gives \x1B
    // and U+0085 gives \x85.
    if (code < 0x20 || (code >= 0x7F && code < 0xA0)) return appendEscaped(out, "\\x%02X", code);
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Length of the well-formed UTF-8 sequence at `at` (shortest form, no surrogates), or 0.
std::size_t utf8Sequence(const std::string& bytes, std::size_t at, char32_t& code) {
    const unsigned char lead = static_cast<unsigned char>(bytes[at]);
    // The lead byte fixes the length. Continuation bytes, the overlong leads 0xC0 and 0xC1, and
    // leads from 0xF5 up all give 0.
    const std::size_t length = lead < 0x80                   ? 1
                               : lead >= 0xC2 && lead < 0xE0 ? 2
                               : lead >= 0xE0 && lead < 0xF0 ? 3
                               : lead >= 0xF0 && lead < 0xF5 ? 4
                                                             : 0;
    // A sequence cut off by the end of the string is rejected, so its bytes are escaped one at a
    // time.
    if (length == 0 || at + length > bytes.size()) return 0;
    // 0x7F >> length keeps the payload bits of the lead byte: 5 bits for length 2, 4 for length 3
    // and 3 for length 4.
    code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(bytes[at + k]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3F);
    }
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Overlong forms fall below the smallest code point of their length; for example, E0 80 80
    // decodes to 0, which is less than 0x800. Values past 0x10FFFF and surrogates are rejected
    // too.
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return 0;
    return length;
}

}  // namespace

std::string quoted(const std::string& bytes) {
    std::string out = "\"";
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t code = 0;
        // A rejected byte is escaped on its own and decoding restarts at the next byte, so one bad
        // byte does not swallow the valid text after it.
        if (const std::size_t length = utf8Sequence(bytes, i, code)) {
            appendCodePoint(out, code);
            i += length;
        } else {
            appendEscaped(out, "\\x%02X", static_cast<unsigned char>(bytes[i++]));
        }
    }
    return out + "\"";
}

std::string quoted(const std::u16string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        const bool high = unit >= 0xD800 && unit < 0xDC00;
        // A high surrogate followed by a low one combines into one code point. For example, D83D
        // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            appendCodePoint(out, 0x10000 + ((unit - 0xD800) << 10) + (text[++i] - 0xDC00));
        } else if (unit >= 0xD800 && unit < 0xE000) {
            appendEscaped(out, "\\u%04X", unit);
        } else {
            appendCodePoint(out, unit);
        }
    }
    return out + "\"";
}

}  // namespace qdrpack

/*
 * Tells whether a path segment names a reserved Windows device. The part before the first dot,
 * with trailing blanks dropped, is compared case-insensitively with the fixed names, and with COM
 * or LPT followed by one port character.
 */
#include "devicenames.h"

#include <cctype>

namespace {

bool equalsIgnoringCase(const std::string& text, const char* name) {
    std::size_t i = 0;
    for (; name[i] != '\0'; ++i)
        if (i >= text.size() || std::toupper(static_cast<unsigned char>(text[i])) != name[i]) return false;
    return i == text.size();
}

// COM and LPT take a digit 1 to 9, or the superscripts 1, 2 and 3 of the ANSI code page.
bool isPortNumber(unsigned char ch) { return (ch >= '1' && ch <= '9') || ch == 0xB9 || ch == 0xB2 || ch == 0xB3; }

}  // namespace

bool isReservedDeviceName(const std::string& segment) {
    // For "com1 .txt" the base is "com1", which matches COM with port 1; "COM10" has five
    // characters and is not reserved.
    std::string base = segment.substr(0, segment.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (const char* name : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (equalsIgnoringCase(base, name)) return true;
    if (base.size() != 4 || !isPortNumber(static_cast<unsigned char>(base[3]))) return false;
    const std::string port = base.substr(0, 3);
    return equalsIgnoringCase(port, "COM") || equalsIgnoringCase(port, "LPT");
}

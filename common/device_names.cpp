#include "device_names.h"

#include <type_traits>

namespace {

// The reserved names are ASCII, so only ASCII letters fold.
template <typename Ch>
bool equalsIgnoringCase(const std::basic_string<Ch>& text, const char* name) {
    std::size_t i = 0;
    for (; name[i] != '\0'; ++i) {
        if (i >= text.size()) return false;
        const Ch ch = text[i] >= 'a' && text[i] <= 'z' ? static_cast<Ch>(text[i] - 'a' + 'A') : text[i];
        if (ch != static_cast<Ch>(name[i])) return false;
    }
    return i == text.size();
}

// COM and LPT take a digit 1 to 9, or the superscripts 1, 2 and 3 (the same values in the ANSI code
// page and in UTF-16).
template <typename Ch>
bool isPortNumber(Ch ch) {
    const auto unit = static_cast<std::make_unsigned_t<Ch>>(ch);
    return (unit >= '1' && unit <= '9') || unit == 0xB9 || unit == 0xB2 || unit == 0xB3;
}

template <typename Ch>
bool isReserved(const std::basic_string<Ch>& segment) {
    std::basic_string<Ch> base = segment.substr(0, segment.find(Ch('.')));
    while (!base.empty() && base.back() == Ch(' ')) base.pop_back();
    for (const char* name : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (equalsIgnoringCase(base, name)) return true;
    if (base.size() != 4 || !isPortNumber(base[3])) return false;
    const std::basic_string<Ch> port = base.substr(0, 3);
    return equalsIgnoringCase(port, "COM") || equalsIgnoringCase(port, "LPT");
}

}  // namespace

bool isReservedDeviceName(const std::string& segment) { return isReserved(segment); }
bool isReservedDeviceNameW(const std::wstring& segment) { return isReserved(segment); }

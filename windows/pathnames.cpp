#include "pathnames.h"

#include <cctype>

namespace {

bool equalsIgnoringCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
    return true;
}

}  // namespace

bool isReservedDeviceName(std::string_view segment) {
    // The device is named by what stands before the first dot, less the blanks Windows drops.
    std::string_view base = segment.substr(0, segment.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    for (std::string_view device : {"nul", "con", "prn", "aux"})
        if (equalsIgnoringCase(base, device)) return true;
    if (base.size() != 4 || base[3] < '1' || base[3] > '9') return false;
    return equalsIgnoringCase(base.substr(0, 3), "com") || equalsIgnoringCase(base.substr(0, 3), "lpt");
}

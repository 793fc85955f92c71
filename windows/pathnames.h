// Names that Windows gives a meaning of its own, whatever directory they stand in.
#pragma once

#include <string_view>

// Whether one path segment names a reserved device (NUL, CON, PRN, AUX, COM1-9, LPT1-9): in any
// case, with or without an extension, and with the trailing dots and blanks that Windows drops.
// "nul.txt", "Con" and "aux .log" all open the device instead of a file.
bool isReservedDeviceName(std::string_view segment);

// Names that Windows takes for devices rather than files.
#pragma once

#include <string>

// Whether a path segment names a DOS device ("NUL", "con.txt", "COM1 .log", "LPT9" …): the part
// before its first dot, without trailing blanks, is a reserved name in any case.
bool isReservedDeviceName(const std::string& segment);
bool isReservedDeviceNameW(const std::wstring& segment);

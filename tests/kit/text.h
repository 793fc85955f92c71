// UTF-8 and the UTF-16 of Windows' wide calls.
#pragma once

#ifdef _WIN32

#include <string>

namespace qdrkit {

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& text);  // UTF-8

}  // namespace qdrkit

#endif

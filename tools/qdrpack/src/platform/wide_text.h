// UTF-8, qdrpack's text inside, and UTF-16, the text of the Windows API. Windows only.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace qdrpack::native {

// Converts in two passes: the first call, with no buffer, returns the count of UTF-16 units, and
// the second fills a string of exactly that size. Empty input returns early without calling the
// API.
inline std::wstring wideFromUtf8(std::string_view text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// Converts in the same two passes: the first call gives the UTF-8 byte count, and the second
// writes into a string of that length. Empty input returns early.
inline std::string utf8FromWide(std::wstring_view text) {
    if (text.empty()) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    return bytes;
}

}  // namespace qdrpack::native

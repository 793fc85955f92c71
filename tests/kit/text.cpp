/*
 * Converts between UTF-8 and UTF-16 with the Win32 code-page calls, giving an empty string when a
 * conversion fails.
 */
#include "kit/text.h"

#ifdef _WIN32

#include <windows.h>

namespace qdrkit {

std::wstring widen(const std::string& text) {
    // UTF-16 never needs more code units than UTF-8 has bytes, so this buffer is always large
    // enough.
    std::wstring out(text.size(), L'\0');
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                         static_cast<int>(out.size()));
    out.resize(size > 0 ? size : 0);
    return out;
}

std::string narrow(const std::wstring& text) {
    // Each UTF-16 unit becomes at most three UTF-8 bytes, and a surrogate pair becomes four bytes
    // for its two units.
    std::string out(text.size() * 3, '\0');
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                         static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(size > 0 ? size : 0);
    return out;
}

}  // namespace qdrkit

#endif

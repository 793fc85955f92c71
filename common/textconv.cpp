#include "textconv.h"

#include <windows.h>

unsigned fileApiCodePage() { return AreFileApisANSI() ? CP_ACP : CP_OEMCP; }

namespace {

std::string toCodePage(UINT page, const std::wstring& text, bool& usedDefault) {
    // Best-fit mappings would turn "Ł" into "L" without a default character, naming another path.
    // The UTF code pages take neither the flag nor a default character.
    const bool utf = page == CP_UTF7 || page == CP_UTF8;
    const DWORD flags = utf ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL defaulted = FALSE;
    BOOL* defaultedOut = utf ? nullptr : &defaulted;
    const char* defaultChar = utf ? nullptr : "?";
    const int length = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(page, flags, text.data(), length, nullptr, 0, defaultChar, defaultedOut);
    std::string out(size > 0 ? size : 0, '\0');
    if (size > 0) WideCharToMultiByte(page, flags, text.data(), length, out.data(), size, defaultChar, defaultedOut);
    usedDefault = defaulted != FALSE;
    return out;
}

}  // namespace

std::string toFileApiString(const std::wstring& text, bool* lossy) {
    bool usedDefault = false;
    std::string out;
    if (!text.empty()) {
        const UINT page = fileApiCodePage();
        out = toCodePage(page, text, usedDefault);
        // Whatever the code page's tables do, a text that does not come back unchanged was not kept.
        if (!usedDefault && fromFileApiString(out) != text) usedDefault = true;
    }
    if (lossy) *lossy = usedDefault;
    return out;
}

std::wstring fromFileApiString(const std::string& text) {
    std::wstring out;
    if (text.empty()) return out;
    const UINT page = fileApiCodePage();
    const int size = MultiByteToWideChar(page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    out.resize(size > 0 ? size : 0);
    if (size > 0) MultiByteToWideChar(page, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

std::wstring widenBytes(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    for (char ch : text) out.push_back(static_cast<unsigned char>(ch));
    return out;
}

/*
 * Classifies, normalises and checks Windows paths in ANSI and UTF-16 forms; the templates serve
 * both widths, and the ANSI collapse goes through throughWide so that no characters are lost.
 */
#include "base/path_forms.h"

#include "base/winapi_twins.h"
#include "holders.h"
#include "textconv.h"

namespace qdr {

namespace {

template <typename Ch>
bool isRelative(const std::basic_string<Ch>& path) {
    // Under three characters no "X:\" or "\\" prefix fits, and a leading quote needs a fourth; so
    // "\"C:\x" counts as absolute while the drive-relative "C:x" counts as relative.
    if (path.size() < 3) return true;
    const Ch* p = path.c_str();
    if (p[0] == '"') {
        if (path.size() < 4) return true;
        ++p;
    }
    if (p[1] == ':' && p[2] == '\\') return false;
    return !(p[0] == '\\' && p[1] == '\\');
}

template <typename Ch>
void collapse(std::basic_string<Ch>& path) {
    if (path.size() < 3) return;
    // Starting at index 2 keeps the first two characters as they are; each later backslash is
    // dropped when the last kept one is a backslash, so "C:\\\dir" becomes "C:\dir".
    std::size_t out = 2;
    for (std::size_t in = 2; in < path.size(); ++in) {
        if (path[in] == '\\' && path[out - 1] == '\\') continue;
        path[out++] = path[in];
    }
    path.resize(out);
}

template <typename Ch>
bool exists(const std::basic_string<Ch>& path, FILETIME* lastWrite) {
    typename WinApi<Ch>::FindData found;
    if (!qdr::UniqueFind(WinApi<Ch>::findFirstFile(path.c_str(), &found))) return false;
    if (lastWrite) *lastWrite = found.ftLastWriteTime;
    return true;
}

template <typename Ch>
bool isDriveRoot(const std::basic_string<Ch>& path) {
    if (path.size() < 2) return false;
    const std::basic_string<Ch> rest = path.substr(1);
    // The first character is not checked; FindFirstFile does not find a root directory, so these
    // forms are accepted without a look-up.
    static const Ch root[] = {':', '\\', 0}, rootDot[] = {':', '\\', '.', 0},
                    rootDotDot[] = {':', '\\', '.', '\\', '.', 0};
    return rest == root || rest == rootDot || rest == rootDotDot;
}

}  // namespace

bool isRelativePath(const std::string& path) { return isRelative(path); }
bool isRelativePathW(const std::wstring& path) { return isRelative(path); }

void collapseBackslashes(std::string& path) {
    throughWide(path, [](std::wstring& wide) { collapse(wide); });
}
void collapseBackslashesW(std::wstring& path) { collapse(path); }

std::string ansiFormOf(const std::wstring& path) {
    bool lossy = false;
    const std::string ansi = toFileApiString(path, &lossy);
    if (!lossy) return ansi;
    wchar_t shortName[MAX_PATH] = {};
    const DWORD length = GetShortPathNameW(path.c_str(), shortName, MAX_PATH);
    // When the short name fails or does not fit MAX_PATH, or when it still cannot be shown in the
    // file APIs' code page, the result is empty.
    if (length == 0 || length >= MAX_PATH) return {};
    const std::string shortAnsi = toFileApiString(shortName, &lossy);
    return lossy ? std::string() : shortAnsi;
}

bool fileExists(const std::string& path, FILETIME* lastWrite) { return exists(path, lastWrite); }
bool fileExistsW(const std::wstring& path, FILETIME* lastWrite) { return exists(path, lastWrite); }

bool pathExists(const std::string& path) { return isDriveRoot(path) || exists(path, nullptr); }
bool pathExistsW(const std::wstring& path) { return isDriveRoot(path) || exists(path, nullptr); }

}  // namespace qdr

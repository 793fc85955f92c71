/*
 * Windows side of the command-line interface: the arguments come from the wide command line
 * converted to UTF-8. The executable's path comes from GetModuleFileNameW, with argv0 made
 * absolute as the fallback.
 */
#include <windows.h>

#include <shellapi.h>

#include "holders.h"
#include "platform/command_line.h"
#include "platform/wide_text.h"

namespace qdrpack {

std::vector<std::string> commandLineArguments(int, char**) {
    int count = 0;
    const qdr::UniqueLocal<wchar_t*> args(CommandLineToArgvW(GetCommandLineW(), &count));
    std::vector<std::string> converted;
    // Entry 0 is the program name and is skipped; when CommandLineToArgvW fails, args is null and
    // no arguments are returned.
    for (int i = 1; args && i < count; ++i) converted.push_back(native::utf8FromWide(args.get()[i]));
    return converted;
}

std::filesystem::path selfPath(const char* argv0) {
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) break;
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        // A result equal to the buffer size means the path was cut short, so the call is retried
        // with twice the room: 260, then 520, and so on.
        path.resize(2 * path.size());
    }
    std::error_code error;
    return std::filesystem::absolute(argv0, error);
}

}  // namespace qdrpack

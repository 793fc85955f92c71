/*
 * Detects Wine and uses its Unix-side exports to translate paths and to start Linux programs. This
 * lets a Windows test remove directory links that Wine itself cannot remove.
 */
#include "kit/wine.h"

#ifdef _WIN32

#include "kit/files.h"
#include "kit/text.h"
#include "kit/wait.h"

namespace qdrkit {

// wine_get_version is exported by Wine's ntdll and not by the Windows one.
bool underWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

std::string unixPathOf(const std::wstring& path) {
    using Convert = char*(CDECL*)(const wchar_t*);
    const auto convert = reinterpret_cast<Convert>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!convert) return {};
    char* converted = convert(path.c_str());
    if (!converted) return {};
    std::string text = converted;
    // The converted name is allocated on the process heap and freed here once copied.
    HeapFree(GetProcessHeap(), 0, converted);
    return text;
}

bool runUnixTool(const std::wstring& tool, const std::vector<std::string>& arguments, const std::function<bool()>& done,
                 DWORD limitMs) {
    std::wstring commandLine = L"\"" + tool + L"\"";
    for (const std::string& argument : arguments) commandLine += L" \"" + widen(argument) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(tool.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    // Both handles are closed at once; completion is judged only through `done`.
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return waitUntil(done, limitMs);
}

bool removeDirectoryLink(const std::wstring& link) {
    const std::string unixLink = unixPathOf(link);
    // An empty Unix path means the program is not under Wine, where RemoveDirectoryW removes the
    // link and leaves its target alone.
    if (unixLink.empty()) return RemoveDirectoryW(link.c_str()) != FALSE;
    // Z: maps the Unix root under Wine; the wait ends once the link no longer exists.
    return runUnixTool(L"Z:\\bin\\rm", {"-f", unixLink}, [&] { return !pathPresent(link); });
}

}  // namespace qdrkit

#endif

// Stands in for osslsigncode.exe in the tests of qdrpack.exe's signing under Wine, where the real
// signer is missing. Prints one line in UTF-8 and exits with 1, so that qdrpack reports the line
// as the signer's reason: each argument in brackets, the size of the file after -readpass (or why
// it cannot be read), and whether QDR_TEST_SECRET reached this process.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    return bytes;
}

std::string describeFile(const wchar_t* path) {
    const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "unreadable (error " + std::to_string(GetLastError()) + ")";
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    CloseHandle(file);
    return std::to_string(size.QuadPart) + " bytes";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::string line = "stand-in signer: " + std::to_string(argc - 1) + " arguments";
    std::string secretFile = "none";
    for (int i = 1; i < argc; ++i) {
        line += " [" + utf8(argv[i]) + "]";
        if (std::wstring(argv[i]) == L"-readpass" && i + 1 < argc) secretFile = describeFile(argv[i + 1]);
    }
    line += "; readpass " + secretFile;
    line +=
        GetEnvironmentVariableW(L"QDR_TEST_SECRET", nullptr, 0) ? "; QDR_TEST_SECRET set" : "; QDR_TEST_SECRET unset";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputs("\n", stdout);
    return 1;
}

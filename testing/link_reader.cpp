// Loads a shortcut file through the shell's link object and prints what it holds, one
// "name=value" line each, in UTF-8: target, workdir, arguments, description, icon, iconindex,
// showcmd, dataflags (IShellLinkDataList), and headerflags and headershow read from the file's
// own header (LinkFlags at 0x14, ShowCommand at 0x3C), for the tests of the shell link natives.
// Usage: link_reader FILE.lnk; exit code 1 when the file does not load.
#include <windows.h>
// After windows.h.
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kTextUnits = 32768;
constexpr long kFlagsOffset = 0x14;
constexpr long kShowOffset = 0x3C;

void print(const char* name, const std::wstring& value) {
    std::string bytes(WideCharToMultiByte(CP_UTF8, 0, value.c_str(), -1, nullptr, 0, nullptr, nullptr), '\0');
    WideCharToMultiByte(CP_UTF8, 0, value.c_str(), -1, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr);
    std::printf("%s=%s\n", name, bytes.c_str());
}

void printNumber(const char* name, unsigned long value, bool hex) {
    std::printf(hex ? "%s=0x%lx\n" : "%s=%lu\n", name, value);
}

// The little-endian DWORD at `offset` of the file, or 0xFFFFFFFF when it cannot be read.
unsigned long headerDword(const wchar_t* path, long offset) {
    FILE* file = _wfopen(path, L"rb");
    if (!file) return 0xFFFFFFFFul;
    unsigned char bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    if (std::fseek(file, offset, SEEK_SET) == 0) std::fread(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<unsigned long>(bytes[3]) << 24;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    CoInitialize(nullptr);
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return 1;
    IPersistFile* file = nullptr;
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) ||
        FAILED(file->Load(argv[1], STGM_READ)))
        return 1;
    std::vector<wchar_t> text(kTextUnits);
    const auto field = [&](const char* name, HRESULT got) { print(name, SUCCEEDED(got) ? text.data() : L"<failed>"); };
    text[0] = 0;
    field("target", link->GetPath(text.data(), kTextUnits, nullptr, SLGP_RAWPATH));
    text[0] = 0;
    field("workdir", link->GetWorkingDirectory(text.data(), kTextUnits));
    text[0] = 0;
    field("arguments", link->GetArguments(text.data(), kTextUnits));
    text[0] = 0;
    field("description", link->GetDescription(text.data(), kTextUnits));
    text[0] = 0;
    int iconIndex = -1;
    field("icon", link->GetIconLocation(text.data(), kTextUnits, &iconIndex));
    printNumber("iconindex", static_cast<unsigned long>(iconIndex), false);
    int show = -1;
    link->GetShowCmd(&show);
    printNumber("showcmd", static_cast<unsigned long>(show), false);
    IShellLinkDataList* dataList = nullptr;
    DWORD flags = 0xFFFFFFFF;
    if (SUCCEEDED(link->QueryInterface(IID_IShellLinkDataList, reinterpret_cast<void**>(&dataList)))) {
        dataList->GetFlags(&flags);
        dataList->Release();
    }
    printNumber("dataflags", flags, true);
    printNumber("headerflags", headerDword(argv[1], kFlagsOffset), true);
    printNumber("headershow", headerDword(argv[1], kShowOffset), false);
    file->Release();
    link->Release();
    CoUninitialize();
    return 0;
}

// Reads an executable's icon and version information the way Windows shows them and prints one
// "name=value" line each, in UTF-8: the number of icons ExtractIconExW finds and the centre pixel
// of the first one (extracted), the size and centre pixel of icon group 1001 loaded with LoadImageW
// (icon1001), the fixed file information (fileversion, productversion, filetype), the translation
// and every string of the "040904B0" table that the builder writes (absent ones are left out).
// Pixels are RRGGBB in hex. Usage: resource_reader FILE; exit code 1 when the file does not load.
#include <windows.h>
// After windows.h.
#include <shellapi.h>
#include <winver.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void print(const char* name, const std::wstring& value) {
    std::string bytes(WideCharToMultiByte(CP_UTF8, 0, value.c_str(), -1, nullptr, 0, nullptr, nullptr), '\0');
    WideCharToMultiByte(CP_UTF8, 0, value.c_str(), -1, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr);
    std::printf("%s=%s\n", name, bytes.c_str());
}

// "WIDTHxHEIGHT RRGGBB" of an icon's colour bitmap, taken at its centre.
std::wstring describeIcon(HICON icon) {
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return L"none";
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    BITMAPINFO header{};
    header.bmiHeader.biSize = sizeof header.bmiHeader;
    header.bmiHeader.biWidth = bitmap.bmWidth;
    header.bmiHeader.biHeight = -bitmap.bmHeight;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    header.bmiHeader.biCompression = BI_RGB;
    std::vector<DWORD> pixels(static_cast<std::size_t>(bitmap.bmWidth) * bitmap.bmHeight, 0xDEADBEEF);
    HDC dc = CreateCompatibleDC(nullptr);
    GetDIBits(dc, info.hbmColor, 0, bitmap.bmHeight, pixels.data(), &header, DIB_RGB_COLORS);
    DeleteDC(dc);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    wchar_t text[64];
    swprintf(text, 64, L"%ldx%ld %06lX", bitmap.bmWidth, bitmap.bmHeight,
             pixels[(bitmap.bmHeight / 2) * bitmap.bmWidth + bitmap.bmWidth / 2] & 0xFFFFFFul);
    return text;
}

std::wstring versionText(DWORD high, DWORD low) {
    wchar_t text[64];
    swprintf(text, 64, L"%lu.%lu.%lu.%lu", high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF);
    return text;
}

void printVersion(const wchar_t* path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    std::vector<BYTE> data(size + 1);
    if (size == 0 || !GetFileVersionInfoW(path, 0, size, data.data())) {
        print("version", L"none");
        return;
    }
    void* value = nullptr;
    UINT length = 0;
    if (VerQueryValueW(data.data(), L"\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
        print("fileversion", versionText(fixed->dwFileVersionMS, fixed->dwFileVersionLS));
        print("productversion", versionText(fixed->dwProductVersionMS, fixed->dwProductVersionLS));
        print("filetype", std::to_wstring(fixed->dwFileType));
    }
    if (VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &value, &length) && length >= 4) {
        const auto* pair = static_cast<const WORD*>(value);
        wchar_t text[32];
        swprintf(text, 32, L"%04X %u", pair[0], pair[1]);
        print("translation", text);
    }
    for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"FileVersion", L"LegalCopyright", L"ProductName",
                                L"ProductVersion", L"OriginalFilename"}) {
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        if (VerQueryValueW(data.data(), query.c_str(), &value, &length))
            print(std::string(name, name + wcslen(name)).c_str(), static_cast<const wchar_t*>(value));
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    const wchar_t* path = argv[1];
    HICON large = nullptr;
    const UINT count = ExtractIconExW(path, -1, nullptr, nullptr, 0);
    print("icons", std::to_wstring(count));
    if (count > 0 && ExtractIconExW(path, 0, &large, nullptr, 1) == 1) print("extracted", describeIcon(large));
    HMODULE module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) return 1;
    print("icon1001",
          describeIcon(static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1001), IMAGE_ICON, 32, 32, 0))));
    FreeLibrary(module);
    printVersion(path);
    return 0;
}

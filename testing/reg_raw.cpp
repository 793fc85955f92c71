// Writes a registry value with exactly the given bytes and type, as another program might (a string
// without its terminator, an odd length, a QWORD), for the tests of the registry natives.
// Usage: reg_raw HKCU|HKLM KEY NAME TYPE HEXBYTES|@FILE (the bytes, or a file that holds them)
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
    if (argc != 6) return 2;
    HKEY root = wcscmp(argv[1], L"HKLM") == 0 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    std::vector<BYTE> bytes;
    const std::wstring data = argv[5];
    if (!data.empty() && data[0] == L'@') {
        FILE* file = _wfopen(data.c_str() + 1, L"rb");
        if (!file) return 1;
        for (int c; (c = fgetc(file)) != EOF;) bytes.push_back(static_cast<BYTE>(c));
        fclose(file);
    } else {
        for (std::size_t i = 0; i + 1 < data.size(); i += 2)
            bytes.push_back(static_cast<BYTE>(std::stoul(data.substr(i, 2), nullptr, 16)));
    }
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, argv[2], 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) return 1;
    const LSTATUS set = RegSetValueExW(key, argv[3], 0, static_cast<DWORD>(wcstoul(argv[4], nullptr, 10)), bytes.data(),
                                       static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
    return set == ERROR_SUCCESS ? 0 : 1;
}

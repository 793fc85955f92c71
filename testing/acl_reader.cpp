// Prints the entries of the DACL of a file or a registry key (a name in the form the named-object
// security functions take, e.g. CURRENT_USER\Software\...), one line each: the ACE type, its flags
// and its mask in hex, and the trustee's SID string; "null" for a null DACL. For the tests of the
// access control native.
// Usage: acl_reader file|key NAME; exit code 1 with "error N" when the list cannot be read.
#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    const SE_OBJECT_TYPE type = wcscmp(argv[1], L"key") == 0 ? SE_REGISTRY_KEY : SE_FILE_OBJECT;
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read =
        GetNamedSecurityInfoW(argv[2], type, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list, nullptr, &descriptor);
    if (read != ERROR_SUCCESS) {
        std::printf("error %lu\n", read);
        return 1;
    }
    if (!list) std::printf("null\n");
    for (DWORD i = 0; list && i < list->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(list, i, &entry)) continue;
        const auto* header = static_cast<ACE_HEADER*>(entry);
        // The allowed and denied entries share one layout: header, mask, SID.
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        wchar_t* sid = nullptr;
        const bool named = header->AceType <= ACCESS_DENIED_ACE_TYPE &&
                           ConvertSidToStringSidW(const_cast<DWORD*>(&allowed->SidStart), &sid);
        std::printf("%u 0x%x 0x%lx %ls\n", header->AceType, header->AceFlags, allowed->Mask, named ? sid : L"-");
        if (sid) LocalFree(sid);
    }
    LocalFree(descriptor);
    return 0;
}

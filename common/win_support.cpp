/*
 * Windows helpers for the process: loading two shell libraries once, switching one privilege on
 * the process token, and reading the current user's SID as text for ownerOnlySddl.
 */
#include "win_support.h"

#include <sddl.h>

#include <vector>

#include "holders.h"

namespace {
// Set only after both LoadLibraryW calls, so later calls skip loading again.
bool shellDependenciesLoaded = false;
}

void preloadShellDependencies() {
    if (shellDependenciesLoaded) return;
    LoadLibraryW(L"davhlpr.dll");
    LoadLibraryW(L"fwbase.dll");
    shellDependenciesLoaded = true;
}

bool setTokenPrivilege(const wchar_t* privilege, bool enable) {
    qdr::UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put())) return false;
    TOKEN_PRIVILEGES change{};
    change.PrivilegeCount = 1;
    change.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    LookupPrivilegeValueW(nullptr, privilege, &change.Privileges[0].Luid);
    AdjustTokenPrivileges(token.get(), FALSE, &change, 0, nullptr, nullptr);
    // AdjustTokenPrivileges reports success even when the privilege was not granted and then sets
    // ERROR_NOT_ALL_ASSIGNED, so the last error decides the result.
    return GetLastError() == ERROR_SUCCESS;
}

std::wstring currentUserSid() {
    qdr::UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return {};
    DWORD size = 0;
    // The first call only asks for the buffer size.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    wchar_t* converted = nullptr;
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size) ||
        !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &converted))
        return {};
    const qdr::UniqueLocal<wchar_t> text(converted);
    return text.get();
}

std::wstring ownerOnlySddl(const std::wstring& userSid, const wchar_t* inheritance) {
    const std::wstring fullAccess = std::wstring(L"(A;") + inheritance + L";FA;;;";
    // Builds a protected DACL with full access for the user, Local System and Administrators. With
    // inheritance "OICI" and SID S it gives D:P(A;OICI;FA;;;S)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA).
    return L"D:P" + fullAccess + userSid + L")" + fullAccess + L"SY)" + fullAccess + L"BA)";
}

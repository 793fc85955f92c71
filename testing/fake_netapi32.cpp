// A netapi32.dll for the tests of the account natives, where Wine's own keeps users only inside the
// process and cannot give their SIDs. Each call appends "function|arguments" to the file named by
// QDR_FAKE_NETAPI_RECORD and answers by the names it gets:
//   groups: "Users" exists as an alias (1379) and already holds the user (1378), "Guests" exists as
//   a group (2223) and refuses members (5), "missing" does not exist (1376), others are created;
//   users: "taken" exists (2224, field 1), "ghost" cannot be read back (2221), "badsid" has a SID
//   that does not convert; every other user gets S-1-5-21-7-8-9-1001.
#include <windows.h>
// After windows.h:
#include <sddl.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

void record(const std::wstring& line) {
    const wchar_t* path = _wgetenv(L"QDR_FAKE_NETAPI_RECORD");
    if (!path) return;
    if (FILE* out = _wfopen(path, L"ab")) {
        const std::wstring text = line + L"\n";
        fwrite(text.data(), sizeof(wchar_t), text.size(), out);
        fclose(out);
    }
}

std::wstring shown(const wchar_t* text) { return text ? text : L"<null>"; }
bool is(const wchar_t* text, const wchar_t* name) { return text && wcscmp(text, name) == 0; }

// The layouts of the levels the natives use.
struct GroupInfo1 {
    wchar_t* name;
    wchar_t* comment;
};
struct UserInfo1 {
    wchar_t* name;
    wchar_t* password;
    DWORD passwordAge;
    DWORD privilege;
    wchar_t* homeDirectory;
    wchar_t* comment;
    DWORD flags;
    wchar_t* scriptPath;
};
struct UserInfo23 {
    wchar_t* name;
    wchar_t* fullName;
    wchar_t* comment;
    DWORD flags;
    PSID sid;
};

std::wstring sidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return L"<bad sid>";
    std::wstring result = text;
    LocalFree(text);
    return result;
}

}  // namespace

extern "C" {

__declspec(dllexport) DWORD WINAPI NetApiBufferFree(void* buffer) {
    record(L"NetApiBufferFree");
    LocalFree(buffer);
    return 0;
}

__declspec(dllexport) DWORD WINAPI NetLocalGroupAdd(const wchar_t* server, DWORD level, BYTE* buffer, DWORD*) {
    const auto* info = reinterpret_cast<const GroupInfo1*>(buffer);
    record(L"NetLocalGroupAdd|" + shown(server) + L"|" + std::to_wstring(level) + L"|" + shown(info->name) + L"|" +
           shown(info->comment));
    if (is(info->name, L"Users")) return 1379;
    if (is(info->name, L"Guests")) return 2223;
    return 0;
}

__declspec(dllexport) DWORD WINAPI
    NetLocalGroupGetInfo(const wchar_t* server, const wchar_t* group, DWORD level, BYTE** buffer) {
    record(L"NetLocalGroupGetInfo|" + shown(server) + L"|" + shown(group) + L"|" + std::to_wstring(level));
    if (is(group, L"missing")) return 1376;
    *buffer = static_cast<BYTE*>(LocalAlloc(LPTR, sizeof(GroupInfo1)));
    return 0;
}

__declspec(dllexport) DWORD WINAPI NetUserAdd(const wchar_t* server, DWORD level, BYTE* buffer, DWORD* field) {
    const auto* info = reinterpret_cast<const UserInfo1*>(buffer);
    record(L"NetUserAdd|" + shown(server) + L"|" + std::to_wstring(level) + L"|" + shown(info->name) + L"|" +
           shown(info->password) + L"|" + std::to_wstring(info->privilege) + L"|" + shown(info->homeDirectory) + L"|" +
           shown(info->comment) + L"|" + std::to_wstring(info->flags) + L"|" + shown(info->scriptPath));
    if (is(info->name, L"taken")) {
        if (field) *field = 1;
        return 2224;
    }
    return 0;
}

__declspec(dllexport) DWORD WINAPI
    NetUserGetInfo(const wchar_t* server, const wchar_t* user, DWORD level, BYTE** buffer) {
    record(L"NetUserGetInfo|" + shown(server) + L"|" + shown(user) + L"|" + std::to_wstring(level));
    if (is(user, L"ghost")) return 2221;
    const DWORD sidBytes = 64;
    auto* info = static_cast<UserInfo23*>(LocalAlloc(LPTR, sizeof(UserInfo23) + sidBytes));
    info->sid = reinterpret_cast<BYTE*>(info) + sizeof(UserInfo23);
    PSID sid = nullptr;
    ConvertStringSidToSidW(L"S-1-5-21-7-8-9-1001", &sid);
    CopySid(sidBytes, info->sid, sid);
    LocalFree(sid);
    if (is(user, L"badsid")) static_cast<BYTE*>(info->sid)[0] = 9;  // no SID revision Windows knows
    *buffer = reinterpret_cast<BYTE*>(info);
    return 0;
}

__declspec(dllexport) DWORD WINAPI
    NetLocalGroupAddMembers(const wchar_t* server, const wchar_t* group, DWORD level, BYTE* buffer, DWORD count) {
    PSID member = *reinterpret_cast<PSID*>(buffer);
    record(L"NetLocalGroupAddMembers|" + shown(server) + L"|" + shown(group) + L"|" + std::to_wstring(level) + L"|" +
           sidText(member) + L"|" + std::to_wstring(count));
    if (is(group, L"Users")) return 1378;
    if (is(group, L"Guests")) return 5;
    return 0;
}

__declspec(dllexport) DWORD WINAPI NetUserDel(const wchar_t* server, const wchar_t* user) {
    record(L"NetUserDel|" + shown(server) + L"|" + shown(user));
    return is(user, L"ghost") ? 2221 : 0;
}

__declspec(dllexport) DWORD WINAPI NetLocalGroupDel(const wchar_t* server, const wchar_t* group) {
    record(L"NetLocalGroupDel|" + shown(server) + L"|" + shown(group));
    return is(group, L"missing") ? 1376 : 0;
}

}  // extern "C"

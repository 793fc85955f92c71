// The natives of the Java class Win32UserInfo: who the process runs as, elevated starts, SIDs and
// account names, local users and groups, and account rights. Every entry point outside the linked
// basics is looked up per call; text results carry their errors as described at each native.
#include <jni.h>
#include <windows.h>
// After windows.h:
#include <lm.h>
#include <ntsecapi.h>

#include <cstdint>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "holders.h"
#include "elevated_start.h"
#include "support.h"

namespace qdr {

#define QDR_USERINFO(name) Java_com_quilder_runtime_installer_platform_win32_Win32UserInfo_##name

namespace {

constexpr std::size_t kTextUnits = 8192;
constexpr DWORD kNameUnits = 8192;
constexpr DWORD kSidBytes = 8192;
constexpr wchar_t kBuiltinPrefix[] = L"S-1-5-32-";
constexpr std::size_t kBuiltinPrefixLength = 9;
constexpr DWORD kElevationTypeClass = 18;  // TokenElevationType
constexpr DWORD kMemberInAlias = 1378;     // ERROR_MEMBER_IN_ALIAS
constexpr DWORD kAliasExists = 1379;       // ERROR_ALIAS_EXISTS
constexpr DWORD kGroupExists = 2223;       // NERR_GroupExists

using qdr::UniqueHandle;
using qdr::UniqueSid;
using LocalMemory = UniqueLocal<void>;
using UniqueLibrary = qdr::UniqueModule;

HMODULE advapi32() { return GetModuleHandleW(L"advapi32.dll"); }

// A text result, cut to its buffer.
jstring textResult(JNIEnv* env, std::wstring text) {
    if (text.size() >= kTextUnits) text.resize(kTextUnits - 1);
    return wideToJstring(env, text.c_str());
}

std::wstring errorText(const wchar_t* message, DWORD error) { return message + std::to_wstring(error); }

bool isServiceSid(const wchar_t* sid) {
    return sid && (wcscmp(sid, L"S-1-5-18") == 0 || wcscmp(sid, L"S-1-5-19") == 0 || wcscmp(sid, L"S-1-5-20") == 0);
}

bool isBuiltinSid(const wchar_t* sid) { return sid && wcsncmp(sid, kBuiltinPrefix, kBuiltinPrefixLength) == 0; }

using ConvertSidToStringFunction = BOOL(WINAPI*)(PSID, wchar_t**);
using ConvertStringToSidFunction = BOOL(WINAPI*)(const wchar_t*, PSID*);

struct AccountName {
    std::vector<wchar_t> name = std::vector<wchar_t>(kNameUnits, L'\0');
    std::vector<wchar_t> domain = std::vector<wchar_t>(kNameUnits, L'\0');
};

// The account's name and domain on the local system; false when the lookup fails.
bool lookUpAccount(PSID sid, AccountName& account) {
    DWORD nameUnits = kNameUnits, domainUnits = kNameUnits;
    SID_NAME_USE use;
    return LookupAccountSidW(nullptr, sid, account.name.data(), &nameUnits, account.domain.data(), &domainUnits, &use);
}

// The SID of an account name on the local system, written into `sid` (kSidBytes long).
bool lookUpSid(const wchar_t* name, void* sid) {
    std::vector<wchar_t> domain(kNameUnits, L'\0');
    DWORD sidBytes = kSidBytes, domainUnits = kNameUnits;
    SID_NAME_USE use;
    return LookupAccountNameW(nullptr, name, sid, &sidBytes, domain.data(), &domainUnits, &use);
}

// The SID in its string form, or an empty text.
std::wstring sidString(ConvertSidToStringFunction convert, PSID sid) {
    wchar_t* text = nullptr;
    if (!convert(sid, &text) || !text) return {};
    const LocalMemory owned(text);
    return text;
}

// The entry points of the token queries, all taken from advapi32.dll at each call.
struct TokenApi {
    using AllocateSidFunction = BOOL(WINAPI*)(PSID_IDENTIFIER_AUTHORITY, BYTE, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                                              DWORD, DWORD, PSID*);
    using EqualSidFunction = BOOL(WINAPI*)(PSID, PSID);
    using GetInformationFunction = BOOL(WINAPI*)(HANDLE, TOKEN_INFORMATION_CLASS, void*, DWORD, DWORD*);
    using OpenProcessTokenFunction = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE*);
    using OpenThreadTokenFunction = BOOL(WINAPI*)(HANDLE, DWORD, BOOL, HANDLE*);

    AllocateSidFunction allocateSid = nullptr;
    EqualSidFunction equalSid = nullptr;
    GetInformationFunction getInformation = nullptr;
    OpenProcessTokenFunction openProcessToken = nullptr;
    OpenThreadTokenFunction openThreadToken = nullptr;

    bool load() {
        HMODULE advapi = advapi32();
        allocateSid = procAddress<AllocateSidFunction>(advapi, "AllocateAndInitializeSid");
        equalSid = procAddress<EqualSidFunction>(advapi, "EqualSid");
        getInformation = procAddress<GetInformationFunction>(advapi, "GetTokenInformation");
        openProcessToken = procAddress<OpenProcessTokenFunction>(advapi, "OpenProcessToken");
        openThreadToken = procAddress<OpenThreadTokenFunction>(advapi, "OpenThreadToken");
        return allocateSid && equalSid && getInformation && openProcessToken && openThreadToken;
    }

    // The impersonation token of the calling thread, else the process token; null when neither opens.
    UniqueHandle callerToken() const {
        UniqueHandle token;
        if (openThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.put())) return token;
        if (GetLastError() != ERROR_NO_TOKEN) return {};
        if (openProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return token;
        return {};
    }

    // The size that a query of `type` needs; false when the size query fails otherwise.
    bool sizeOf(HANDLE token, TOKEN_INFORMATION_CLASS type, DWORD& size) const {
        size = 0;
        return getInformation(token, type, nullptr, 0, &size) || GetLastError() == ERROR_INSUFFICIENT_BUFFER;
    }
};

// The network management entry points of addUser0 and the deletions; netapi32.dll stays loaded.
HMODULE netapi32() {
    HMODULE module = GetModuleHandleW(L"netapi32.dll");
    return module ? module : LoadLibraryW(L"netapi32.dll");
}

using NetApiBufferFreeFunction = NET_API_STATUS(WINAPI*)(void*);

// "%d %d": a step number and its status.
std::wstring stepError(int step, DWORD status) { return std::to_wstring(step) + L" " + std::to_wstring(status); }

bool sspicliRequested = false;

// A network management deletion of `name` on `serverName`: its status, -1 when the function is not
// available, 87 for a null name.
jint netDelete(JNIEnv* env, const char* function, jstring serverName, jstring name) {
    using DeleteFunction = NET_API_STATUS(WINAPI*)(const wchar_t*, const wchar_t*);
    const auto remove = procAddress<DeleteFunction>(netapi32(), function);
    if (!remove) return -1;
    const WideArgument server(env, serverName), deleted(env, name);
    if (deleted.null()) return ERROR_INVALID_PARAMETER;
    return static_cast<jint>(remove(server.get(), deleted.get()));
}

}  // namespace

extern "C" {

// The SID string of the calling thread's user (its impersonation token, else the process token);
// null on any failure.
JNIEXPORT jstring JNICALL QDR_USERINFO(getUserSid0)(JNIEnv* env, jclass) {
    TokenApi api;
    if (!api.load()) return nullptr;
    const auto convert = procAddress<ConvertSidToStringFunction>(advapi32(), "ConvertSidToStringSidW");
    if (!convert) return nullptr;
    const UniqueHandle token = api.callerToken();
    DWORD size = 0;
    if (!token || !api.sizeOf(token.get(), TokenUser, size) || size < sizeof(TOKEN_USER)) return nullptr;
    std::vector<BYTE> buffer(size);
    if (!api.getInformation(token.get(), TokenUser, buffer.data(), size, &size)) return nullptr;
    const std::wstring text = sidString(convert, reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
    return text.empty() ? nullptr : textResult(env, text);
}

// Whether the caller's token holds S-1-5-32-<relativeId> as an enabled group that is not for deny
// only. A check that cannot start answers true; a failed group query answers false.
JNIEXPORT jboolean JNICALL QDR_USERINFO(isMemberOfGroup0)(JNIEnv*, jclass, jint relativeId) {
    TokenApi api;
    if (!api.load()) return JNI_TRUE;
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID built = nullptr;
    if (!api.allocateSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, static_cast<DWORD>(relativeId), 0, 0, 0, 0, 0, 0,
                         &built))
        return JNI_TRUE;
    const UniqueSid group(built);
    const UniqueHandle token = api.callerToken();
    DWORD size = 0;
    if (!token || !api.sizeOf(token.get(), TokenGroups, size)) return JNI_TRUE;
    std::vector<BYTE> buffer(size < sizeof(TOKEN_GROUPS) ? sizeof(TOKEN_GROUPS) : size);
    if (!api.getInformation(token.get(), TokenGroups, buffer.data(), static_cast<DWORD>(buffer.size()), &size))
        return JNI_FALSE;
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
        const SID_AND_ATTRIBUTES& entry = groups->Groups[i];
        if (api.equalSid(entry.Sid, group.get()) &&
            (entry.Attributes & (SE_GROUP_ENABLED | SE_GROUP_USE_FOR_DENY_ONLY)) == SE_GROUP_ENABLED)
            return JNI_TRUE;
    }
    return JNI_FALSE;
}

// The process token's elevation type: 1 default, 2 full, 3 limited; 0 when it cannot be read.
JNIEXPORT jint JNICALL QDR_USERINFO(getElevationType0)(JNIEnv*, jclass) {
    TokenApi api;
    if (!api.load()) return 0;
    HANDLE opened = nullptr;
    if (!api.openProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) return 0;
    const UniqueHandle token(opened);
    DWORD type = 0;
    DWORD size = 0;
    if (!api.getInformation(token.get(), static_cast<TOKEN_INFORMATION_CLASS>(kElevationTypeClass), &type, sizeof(type),
                            &size))
        return 0;
    return static_cast<jint>(type);
}

// Starts `file` through the shell's "runas" verb without waiting for it; true when the shell's
// result, taken as a signed 32-bit value, is above 32. A null file starts nothing.
JNIEXPORT jboolean JNICALL QDR_USERINFO(executeElevated0)(JNIEnv* env, jclass, jstring file, jstring parameters,
                                                          jstring directory, jint showCommand) {
    const WideArgument program(env, file), arguments(env, parameters), folder(env, directory);
    if (program.null()) return JNI_FALSE;
    // The elevation prompt needs the security support library; loaded once, before the first start.
    if (!sspicliRequested) {
        sspicliRequested = true;
        LoadLibraryW(L"sspicli.dll");
    }
    const INT_PTR result =
        elevatedShellExecute(nullptr, L"runas", program.get(), arguments.get(), folder.get(), showCommand);
    return static_cast<int32_t>(result) > 32 ? JNI_TRUE : JNI_FALSE;
}

// The account of a SID: "NT AUTHORITY\..." for the three service SIDs, the name alone when
// `nameOnly`, "DOMAIN\name" or ".\name" for built-in aliases and accounts without a domain;
// " <error>" when the SID does not convert or look up; "" without the conversion entry point.
JNIEXPORT jstring JNICALL QDR_USERINFO(getAccountName0)(JNIEnv* env, jclass, jstring sid, jboolean nameOnly) {
    const WideArgument text(env, sid);
    if (text.null()) return textResult(env, errorText(L" ", ERROR_INVALID_PARAMETER));
    if (wcscmp(text.get(), L"S-1-5-18") == 0) return textResult(env, L"NT AUTHORITY\\System");
    if (wcscmp(text.get(), L"S-1-5-19") == 0) return textResult(env, L"NT AUTHORITY\\LocalService");
    if (wcscmp(text.get(), L"S-1-5-20") == 0) return textResult(env, L"NT AUTHORITY\\NetworkService");
    const auto convert = procAddress<ConvertStringToSidFunction>(advapi32(), "ConvertStringSidToSidW");
    if (!convert) return textResult(env, L"");
    PSID converted = nullptr;
    if (!convert(text.get(), &converted)) return textResult(env, errorText(L" ", GetLastError()));
    const LocalMemory owned(converted);
    AccountName account;
    if (!lookUpAccount(converted, account)) return textResult(env, errorText(L" ", GetLastError()));
    if (nameOnly) return textResult(env, account.name.data());
    if (!isBuiltinSid(text.get()) && account.domain[0] != L'\0')
        return textResult(env, std::wstring(account.domain.data()) + L"\\" + account.name.data());
    return textResult(env, std::wstring(L".\\") + account.name.data());
}

// The profile directory of the SID's account, found by a network logon with `password`; a text
// beginning with a blank when that fails (" no user account" for the three service SIDs).
JNIEXPORT jstring JNICALL QDR_USERINFO(getUserProfileDirectory0)(JNIEnv* env, jclass, jstring sid, jstring password) {
    const WideArgument text(env, sid), secret(env, password);
    HMODULE advapi = advapi32();
    const UniqueLibrary userenv(LoadLibraryW(L"Userenv.dll"));
    if (!advapi || !userenv) return textResult(env, errorText(L" could not load library ", GetLastError()));
    if (isServiceSid(text.get())) return textResult(env, L" no user account");
    using LogonFunction = BOOL(WINAPI*)(const wchar_t*, const wchar_t*, const wchar_t*, DWORD, DWORD, HANDLE*);
    using ProfileFunction = BOOL(WINAPI*)(HANDLE, wchar_t*, DWORD*);
    const auto convert = procAddress<ConvertStringToSidFunction>(advapi, "ConvertStringSidToSidW");
    const auto logon = procAddress<LogonFunction>(advapi, "LogonUserW");
    const auto profile = procAddress<ProfileFunction>(userenv.get(), "GetUserProfileDirectoryW");
    if (!convert || !logon || !profile) return textResult(env, errorText(L" could not get functions ", GetLastError()));
    PSID converted = nullptr;
    if (text.null()) return textResult(env, errorText(L" could not convert sid ", ERROR_INVALID_PARAMETER));
    if (!convert(text.get(), &converted)) return textResult(env, errorText(L" could not convert sid ", GetLastError()));
    const LocalMemory owned(converted);
    AccountName account;
    if (!lookUpAccount(converted, account))
        return textResult(env, errorText(L" could not look up account name ", GetLastError()));
    const wchar_t* logonDomain = isBuiltinSid(text.get()) || account.domain[0] == L'\0' ? L"." : account.domain.data();
    HANDLE opened = nullptr;
    if (!logon(account.name.data(), logonDomain, secret.get(), LOGON32_LOGON_NETWORK, LOGON32_PROVIDER_DEFAULT,
               &opened))
        return textResult(env, errorText(L" could not get token ", GetLastError()));
    const UniqueHandle token(opened);
    std::vector<wchar_t> directory(kTextUnits, L'\0');
    DWORD directoryUnits = kTextUnits;
    if (!profile(token.get(), directory.data(), &directoryUnits))
        return textResult(env, errorText(L" could not get user profile dir ", GetLastError()));
    return textResult(env, directory.data());
}

// Creates a local user, optionally a local group, and puts the user into the group. On success the
// user's SID, then " <group SID> true|false" (whether this call created the group) when a group
// was named; on failure "<step> <status>[ <field>]": 1 group creation, 6 group check, 2 user
// creation (with the index of the offending field), 3 user query, 4 membership, 5 SID conversion.
// Null when an entry point is missing or the user name is null.
JNIEXPORT jstring JNICALL QDR_USERINFO(addUser0)(JNIEnv* env, jclass, jstring userName, jstring password,
                                                 jstring userComment, jstring groupName, jstring groupComment,
                                                 jboolean createGroup, jboolean existingGroupIsError) {
    using GroupAddFunction = NET_API_STATUS(WINAPI*)(const wchar_t*, DWORD, BYTE*, DWORD*);
    using GroupGetInfoFunction = NET_API_STATUS(WINAPI*)(const wchar_t*, const wchar_t*, DWORD, BYTE**);
    using UserAddFunction = NET_API_STATUS(WINAPI*)(const wchar_t*, DWORD, BYTE*, DWORD*);
    using UserGetInfoFunction = NET_API_STATUS(WINAPI*)(const wchar_t*, const wchar_t*, DWORD, BYTE**);
    using AddMembersFunction = NET_API_STATUS(WINAPI*)(const wchar_t*, const wchar_t*, DWORD, BYTE*, DWORD);
    const auto convert = procAddress<ConvertSidToStringFunction>(advapi32(), "ConvertSidToStringSidW");
    HMODULE netapi = netapi32();
    const auto groupAdd = procAddress<GroupAddFunction>(netapi, "NetLocalGroupAdd");
    const auto groupGetInfo = procAddress<GroupGetInfoFunction>(netapi, "NetLocalGroupGetInfo");
    const auto bufferFree = procAddress<NetApiBufferFreeFunction>(netapi, "NetApiBufferFree");
    const auto userAdd = procAddress<UserAddFunction>(netapi, "NetUserAdd");
    const auto userGetInfo = procAddress<UserGetInfoFunction>(netapi, "NetUserGetInfo");
    const auto addMembers = procAddress<AddMembersFunction>(netapi, "NetLocalGroupAddMembers");
    if (!convert || !groupAdd || !groupGetInfo || !bufferFree || !userAdd || !userGetInfo || !addMembers)
        return nullptr;
    const WideArgument user(env, userName), secret(env, password), userNote(env, userComment), group(env, groupName),
        groupNote(env, groupComment);
    if (user.null()) return nullptr;
    const bool groupGiven = !group.null() && group.get()[0] != L'\0';

    bool groupCreated = false;
    if (groupGiven && createGroup) {
        LOCALGROUP_INFO_1 info{const_cast<wchar_t*>(group.get()), const_cast<wchar_t*>(groupNote.get())};
        const NET_API_STATUS status = groupAdd(nullptr, 1, reinterpret_cast<BYTE*>(&info), nullptr);
        const bool exists = status == kAliasExists || status == kGroupExists;
        if (status != NERR_Success && (!exists || existingGroupIsError)) return textResult(env, stepError(1, status));
        groupCreated = status == NERR_Success;
    } else if (groupGiven) {
        BYTE* info = nullptr;
        const NET_API_STATUS status = groupGetInfo(nullptr, group.get(), 1, &info);
        const qdr::ScopeExit freeInfo([&] {
            if (info) bufferFree(info);
        });
        if (status != NERR_Success) return textResult(env, stepError(6, status));
    }

    USER_INFO_1 newUser{};
    newUser.usri1_name = const_cast<wchar_t*>(user.get());
    newUser.usri1_password = const_cast<wchar_t*>(secret.get());
    newUser.usri1_priv = USER_PRIV_USER;
    newUser.usri1_comment = const_cast<wchar_t*>(userNote.get());
    newUser.usri1_flags = UF_SCRIPT;
    DWORD field = 0;
    if (const NET_API_STATUS status = userAdd(nullptr, 1, reinterpret_cast<BYTE*>(&newUser), &field))
        return textResult(env, stepError(2, status) + L" " + std::to_wstring(field));

    BYTE* queried = nullptr;
    const NET_API_STATUS queryStatus = userGetInfo(nullptr, user.get(), 23, &queried);
    const qdr::ScopeExit freeDetails([&] {
        if (queried) bufferFree(queried);
    });
    if (queryStatus) return textResult(env, stepError(3, queryStatus));
    PSID userSid = reinterpret_cast<USER_INFO_23*>(queried)->usri23_user_sid;

    if (groupGiven) {
        LOCALGROUP_MEMBERS_INFO_0 member{userSid};
        const NET_API_STATUS status = addMembers(nullptr, group.get(), 0, reinterpret_cast<BYTE*>(&member), 1);
        if (status != NERR_Success && status != kMemberInAlias) return textResult(env, stepError(4, status));
    }

    std::wstring result = sidString(convert, userSid);
    if (result.empty()) return textResult(env, L"5");
    if (groupGiven) {
        std::vector<BYTE> groupSid(kSidBytes, 0);
        if (lookUpSid(group.get(), groupSid.data())) {
            const std::wstring groupText = sidString(convert, groupSid.data());
            if (!groupText.empty()) result += L" " + groupText + (groupCreated ? L" true" : L" false");
        }
    }
    return textResult(env, result);
}

// NetUserDel's status (0 when deleted); -1 when it is not available, 87 for a null user name. A
// null server is the local machine.
JNIEXPORT jint JNICALL QDR_USERINFO(deleteUser0)(JNIEnv* env, jclass, jstring serverName, jstring userName) {
    return netDelete(env, "NetUserDel", serverName, userName);
}

// NetLocalGroupDel's status, with the conventions of deleteUser0.
JNIEXPORT jint JNICALL QDR_USERINFO(deleteLocalGroup0)(JNIEnv* env, jclass, jstring serverName, jstring groupName) {
    return netDelete(env, "NetLocalGroupDel", serverName, groupName);
}

// Grants (`add`) or revokes one account right of an account given as a SID string or a name; a
// null right with `add` false revokes every right. True when the local policy took the change.
JNIEXPORT jboolean JNICALL QDR_USERINFO(setLsaAccountRight0)(JNIEnv* env, jclass, jstring account, jstring right,
                                                             jboolean add) {
    using OpenFunction = NTSTATUS(NTAPI*)(LSA_UNICODE_STRING*, LSA_OBJECT_ATTRIBUTES*, ACCESS_MASK, LSA_HANDLE*);
    using AddFunction = NTSTATUS(NTAPI*)(LSA_HANDLE, PSID, LSA_UNICODE_STRING*, ULONG);
    using RemoveFunction = NTSTATUS(NTAPI*)(LSA_HANDLE, PSID, BOOLEAN, LSA_UNICODE_STRING*, ULONG);
    using CloseFunction = NTSTATUS(NTAPI*)(LSA_HANDLE);
    HMODULE advapi = advapi32();
    const auto open = procAddress<OpenFunction>(advapi, "LsaOpenPolicy");
    const auto addRights = procAddress<AddFunction>(advapi, "LsaAddAccountRights");
    const auto removeRights = procAddress<RemoveFunction>(advapi, "LsaRemoveAccountRights");
    const auto close = procAddress<CloseFunction>(advapi, "LsaClose");
    if (!open || !addRights || !removeRights || !close) return JNI_FALSE;

    const WideArgument name(env, account), rightName(env, right);
    // No account, or the machine's own SID that an empty name looks up, is never given rights.
    if (name.null() || name.get()[0] == L'\0') return JNI_FALSE;
    const wchar_t* rightText = rightName.null() ? L"" : rightName.get();
    const std::size_t rightUnits = wcslen(rightText);
    // The counted string holds at most 32,766 units; a longer name is no right.
    if (rightUnits * 2 + 2 > 0xFFFF) return JNI_FALSE;

    LocalMemory sid;
    const auto convert = procAddress<ConvertStringToSidFunction>(advapi, "ConvertStringSidToSidW");
    PSID converted = nullptr;
    if (convert && convert(name.get(), &converted)) {
        sid.reset(converted);
    } else if (convert) {
        LocalMemory block(LocalAlloc(LPTR, kSidBytes));
        if (block && lookUpSid(name.get(), block.get())) sid = std::move(block);
    }
    if (!sid) return JNI_FALSE;

    LSA_OBJECT_ATTRIBUTES attributes{};
    LSA_HANDLE policy = nullptr;
    if (open(nullptr, &attributes, POLICY_CREATE_ACCOUNT | POLICY_LOOKUP_NAMES, &policy) != 0) return JNI_FALSE;
    const qdr::ScopeExit closePolicy([&] { close(policy); });
    LSA_UNICODE_STRING rightString;
    rightString.Length = static_cast<USHORT>(rightUnits * 2);
    rightString.MaximumLength = static_cast<USHORT>(rightUnits * 2 + 2);
    rightString.Buffer = const_cast<wchar_t*>(rightText);
    const NTSTATUS status = add ? addRights(policy, sid.get(), &rightString, 1)
                                : removeRights(policy, sid.get(), rightName.null() ? TRUE : FALSE, &rightString, 1);
    return status == 0 ? JNI_TRUE : JNI_FALSE;
}

}  // extern "C"

}  // namespace qdr

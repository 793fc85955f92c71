// The native of the Java class ACLHandling: merges one access-allowed entry for a trustee into the
// DACL of a file, a directory or a registry key.
#include <jni.h>
#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <vector>

#include "holders.h"
#include "support.h"

namespace qdr {

#define QDR_ACL(name) Java_com_quilder_runtime_installer_platform_win32_ACLHandling_##name

namespace {

constexpr DWORD kLookupSidBytes = 8192;

enum TrusteeKind { kAuthenticatedUsers = 1, kAccount = 3, kLocal547 = 5 };
// Kind 5 is S-1-2-547, under the local identifier authority; the Power Users alias S-1-5-32-547
// shares only its last number.
constexpr DWORD kLocal547Rid = 547;

// The SID of a trustee, at most one of the two held: a built SID is freed with FreeSid, a converted
// or looked-up one with LocalFree.
struct TrusteeSid {
    qdr::UniqueSid built;
    qdr::UniqueLocal<void> local;

    PSID get() const { return built ? built.get() : local.get(); }
    explicit operator bool() const { return get() != nullptr; }
};

TrusteeSid builtSid(SID_IDENTIFIER_AUTHORITY authority, DWORD subAuthority) {
    TrusteeSid sid;
    if (!AllocateAndInitializeSid(&authority, 1, subAuthority, 0, 0, 0, 0, 0, 0, 0, sid.built.put())) return {};
    return sid;
}

// A SID string taken as it is, else an account name looked up on the local system. An empty name
// names nobody, although the lookup may map it to some SID.
TrusteeSid accountSid(const wchar_t* account) {
    using ConvertStringSidFunction = BOOL(WINAPI*)(LPCWSTR, PSID*);
    const auto convert =
        procAddress<ConvertStringSidFunction>(GetModuleHandleW(L"advapi32.dll"), "ConvertStringSidToSidW");
    if (!convert || !account || !*account) return {};
    TrusteeSid sid;
    // A failed conversion may leave a freed block behind; only a converted SID is taken.
    PSID converted = nullptr;
    if (convert(account, &converted)) {
        sid.local.reset(converted);
        return sid;
    }
    sid.local.reset(LocalAlloc(LPTR, kLookupSidBytes));
    if (!sid) return {};
    DWORD sidBytes = kLookupSidBytes, domainUnits = 0;
    SID_NAME_USE use;
    LookupAccountNameW(nullptr, account, sid.get(), &sidBytes, nullptr, &domainUnits, &use);
    std::vector<wchar_t> domain(domainUnits + 1);
    domainUnits = static_cast<DWORD>(domain.size());
    sidBytes = kLookupSidBytes;
    if (!LookupAccountNameW(nullptr, account, sid.get(), &sidBytes, domain.data(), &domainUnits, &use)) return {};
    return sid;
}

TrusteeSid trusteeSid(jint kind, const wchar_t* account) {
    switch (kind) {
        case kAuthenticatedUsers:
            return builtSid(SECURITY_NT_AUTHORITY, SECURITY_AUTHENTICATED_USER_RID);
        case kAccount:
            return accountSid(account);
        case kLocal547:
            return builtSid(SECURITY_LOCAL_SID_AUTHORITY, kLocal547Rid);
        default:
            return builtSid(SECURITY_WORLD_SID_AUTHORITY, SECURITY_WORLD_RID);
    }
}

// Reads the object's DACL, merges the one entry and writes the new list back; the Windows error
// code, 0 on success. Each failure prints one line to standard output.
DWORD applyAccessEntry(const wchar_t* objectName, SE_OBJECT_TYPE objectType, PSID sid, DWORD accessMask,
                       ACCESS_MODE accessMode, DWORD inheritance) {
    if (!objectName) return ERROR_INVALID_PARAMETER;
    PACL oldList = nullptr;
    PSECURITY_DESCRIPTOR read = nullptr;
    DWORD result = GetNamedSecurityInfoW(objectName, objectType, DACL_SECURITY_INFORMATION, nullptr, nullptr, &oldList,
                                         nullptr, &read);
    if (result != ERROR_SUCCESS) {
        printf("GetNamedSecurityInfo Error %u %S\n", static_cast<unsigned>(result), objectName);
        return result;
    }
    // The old list lies inside the descriptor.
    const qdr::UniqueLocal<void> descriptor(read);
    EXPLICIT_ACCESS_W entry{};
    entry.grfAccessPermissions = accessMask;
    entry.grfAccessMode = accessMode;
    entry.grfInheritance = inheritance;
    entry.Trustee.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    entry.Trustee.ptstrName = static_cast<LPWSTR>(sid);
    PACL merged = nullptr;
    result = SetEntriesInAclW(1, &entry, oldList, &merged);
    if (result != ERROR_SUCCESS) {
        printf("SetEntriesInAcl Error %u\n", static_cast<unsigned>(result));
        return result;
    }
    const qdr::UniqueLocal<ACL> newList(merged);
    result = SetNamedSecurityInfoW(const_cast<wchar_t*>(objectName), objectType, DACL_SECURITY_INFORMATION, nullptr,
                                   nullptr, newList.get(), nullptr);
    if (result != ERROR_SUCCESS) printf("SetNamedSecurityInfo Error %u\n", static_cast<unsigned>(result));
    return result;
}

}  // namespace

extern "C" {

// Grants the trustee of `trusteeKind` (0 or any other: everyone, 1: authenticated users, 3: the
// account or SID string `account`, 5: S-1-2-547) the generic rights whose flags are set, on the
// file or directory `objectName`, or on the registry key it names when `registryKey` is true.
// True exactly when the merged list was written; false when the trustee cannot be resolved (the
// object is then untouched) or the list cannot be read, merged or written.
JNIEXPORT jboolean JNICALL QDR_ACL(addACE)(JNIEnv* env, jclass, jstring objectName, jboolean registryKey, jboolean read,
                                           jboolean write, jboolean execute, jboolean all, jint trusteeKind,
                                           jstring account) {
    const DWORD mask = (read ? GENERIC_READ : 0) | (write ? GENERIC_WRITE : 0) | (execute ? GENERIC_EXECUTE : 0) |
                       (all ? GENERIC_ALL : 0);
    const WideArgument accountText(env, account);
    const TrusteeSid sid = trusteeSid(trusteeKind, accountText.get());
    if (!sid) return JNI_FALSE;
    const WideArgument name(env, objectName);
    return applyAccessEntry(name.get(), registryKey ? SE_REGISTRY_KEY : SE_FILE_OBJECT, sid.get(), mask, GRANT_ACCESS,
                            SUB_CONTAINERS_AND_OBJECTS_INHERIT) == ERROR_SUCCESS
               ? JNI_TRUE
               : JNI_FALSE;
}

}  // extern "C"

}  // namespace qdr

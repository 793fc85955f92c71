#include "workdir/work_dir_security.h"

#include <windows.h>
#include <ntsecapi.h>
#include <sddl.h>

#include <vector>

#include "holders.h"
#include "win_support.h"

namespace qdr {

// OICI: files and directories created inside (the runtime's "jre" among them) get the same.
std::wstring workDirSddl(const std::wstring& userSid, bool highIntegrityLabel) {
    // No write up: a process of the same user at medium integrity may not change what an elevated
    // launcher trusts, although the DACL would let it.
    return ownerOnlySddl(userSid, L"OICI") + (highIntegrityLabel ? L"S:(ML;OICI;NW;;;HI)" : L"");
}

bool runsAtHighIntegrity() {
    qdr::UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenIntegrityLevel, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (!size || !GetTokenInformation(token.get(), TokenIntegrityLevel, buffer.data(), size, &size)) return false;
    const PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer.data())->Label.Sid;
    return *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1) >= SECURITY_MANDATORY_HIGH_RID;
}

WorkDirSecurity::WorkDirSecurity() : WorkDirSecurity(runsAtHighIntegrity()) {}

WorkDirSecurity::WorkDirSecurity(bool highIntegrityLabel) {
    const std::wstring user = currentUserSid();
    if (user.empty()) return;
    ConvertStringSecurityDescriptorToSecurityDescriptorW(workDirSddl(user, highIntegrityLabel).c_str(),
                                                         SDDL_REVISION_1, descriptor_.put(), nullptr);
}

bool isTrustedOwner(void* owner) {
    if (!owner || !IsValidSid(owner)) return false;
    if (IsWellKnownSid(owner, WinLocalSystemSid) || IsWellKnownSid(owner, WinBuiltinAdministratorsSid)) return true;
    qdr::UniqueLocal<wchar_t> text;
    return ConvertSidToStringSidW(owner, text.put()) && currentUserSid() == text.get();
}

}  // namespace qdr

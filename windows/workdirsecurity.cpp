#include "workdirsecurity.h"

#include <windows.h>
#include <ntsecapi.h>
#include <sddl.h>

#include "support.h"

// OICI: files and directories created inside (the runtime's "jre" among them) get the same.
std::wstring workDirSddl(const std::wstring& userSid) { return ownerOnlySddl(userSid, L"OICI"); }

WorkDirSecurity::WorkDirSecurity() {
    const std::wstring user = currentUserSid();
    if (user.empty()) return;
    PSECURITY_DESCRIPTOR built = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(workDirSddl(user).c_str(), SDDL_REVISION_1, &built,
                                                             nullptr))
        descriptor_ = built;
}

WorkDirSecurity::~WorkDirSecurity() {
    if (descriptor_) LocalFree(descriptor_);
}

int unpredictableNumber() {
    unsigned number = 0;
    if (!RtlGenRandom(&number, sizeof number)) {
        // Not expected to fail; the counter still differs between calls and processes.
        LARGE_INTEGER counter{};
        QueryPerformanceCounter(&counter);
        number = static_cast<unsigned>(counter.QuadPart) ^ (GetCurrentProcessId() << 16);
    }
    return static_cast<int>(number & 0x7FFFFFFF);
}

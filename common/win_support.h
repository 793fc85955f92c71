// Process-level Windows helpers shared by the launcher and the natives.
#pragma once

#include <windows.h>

#include <string>

// Loads the shell's support libraries "davhlpr.dll" and "fwbase.dll" by bare name, once per
// process, before anything can plant them in the current directory. Results are ignored and the
// modules stay loaded.
void preloadShellDependencies();

// Enables or disables a privilege of the current process's token; true only when Windows reports
// that the change was made in full.
bool setTokenPrivilege(const wchar_t* privilege, bool enable);

// The string SID of the user this process runs as; empty when its token cannot be read.
std::wstring currentUserSid();

// A protected DACL as SDDL (nothing inherited from the parent) that gives full access to `userSid`,
// SYSTEM and the Administrators only; `inheritance` holds the entries' inheritance flags ("OICI").
std::wstring ownerOnlySddl(const std::wstring& userSid, const wchar_t* inheritance = L"");

// An export of `module` as a typed function pointer, or nullptr.
template <typename Function>
Function procAddress(HMODULE module, const char* name) {
    return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

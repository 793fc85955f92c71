// Who may use a work directory: only the launcher's own user, SYSTEM and the Administrators, so
// that no other account can plant files the launcher would trust (jars, a runtime, its settings).
#pragma once

#include <string>

#include "holders.h"

namespace qdr {

// The descriptor as SDDL: a protected DACL (nothing inherited from the temporary directory) with
// full access for `userSid`, SYSTEM and the Administrators, inherited by everything made inside;
// with `highIntegrityLabel`, also a High mandatory label that forbids writing up, inherited too.
std::wstring workDirSddl(const std::wstring& userSid, bool highIntegrityLabel);

// Whether this process runs at High integrity or above (elevated, or as SYSTEM).
bool runsAtHighIntegrity();

// The descriptor for the current user, built once per use and freed with it.
class WorkDirSecurity {
   public:
    // Labelled High when this process runs at High integrity.
    WorkDirSecurity();
    explicit WorkDirSecurity(bool highIntegrityLabel);
    // Null when the descriptor could not be built.
    void* descriptor() const { return descriptor_.get(); }

   private:
    qdr::UniqueLocal<void> descriptor_;
};

// Whether `owner` is one of the accounts a work directory admits (the current user, SYSTEM, the
// Administrators): what another account owns may have been written by it.
bool isTrustedOwner(void* owner);

}  // namespace qdr

// What the shell link natives share with their tests.
#pragma once

#include <windows.h>
// After windows.h.
#include <objbase.h>

namespace qdr {

// ORs the run-as-administrator mark (SLDF_RUNAS_USER) into the flags the link object already has;
// false when the link offers no IShellLinkDataList or reading or writing its flags fails.
bool markRunAsAdministrator(IUnknown* link);

}  // namespace qdr

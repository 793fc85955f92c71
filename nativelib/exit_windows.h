// The call that ends the Windows session, in a unit of its own: a test build of the library links a
// stand-in that only records the request.
#pragma once

#include <windows.h>

namespace qdr {

BOOL exitWindows(UINT flags, DWORD reason);

}  // namespace qdr

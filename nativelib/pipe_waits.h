// The waits of the named-pipe natives, in a unit of their own so that a test build of the library
// can link shorter ones.
#pragma once

#include <windows.h>

namespace qdr {

extern const DWORD kPipeRetryDelayMs;
extern const int kPipeConnectAttempts;
extern const int kPipeOpenAttempts;

}  // namespace qdr

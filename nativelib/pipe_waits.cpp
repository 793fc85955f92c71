#include "pipe_waits.h"

namespace qdr {

#ifndef QDR_PIPE_RETRY_DELAY_MS
#define QDR_PIPE_RETRY_DELAY_MS 500
#endif

extern const DWORD kPipeRetryDelayMs = QDR_PIPE_RETRY_DELAY_MS;
// A wait gives up after this many failed attempts plus one.
extern const int kPipeConnectAttempts = 600;
extern const int kPipeOpenAttempts = 200;

}  // namespace qdr

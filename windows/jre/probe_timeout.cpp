// The launcher's time limits, in a unit of their own so that a test build can link shorter ones.
#include <windows.h>

namespace qdr {

#ifndef QDR_PROBE_TIMEOUT_MS
#define QDR_PROBE_TIMEOUT_MS 60000
#endif
#ifndef QDR_DELETION_PASS_DELAY_MS
#define QDR_DELETION_PASS_DELAY_MS 500
#endif
#ifndef QDR_DELETION_WAIT_LIMIT_MS
#define QDR_DELETION_WAIT_LIMIT_MS 3600000
#endif
#ifndef QDR_JAVA_WINDOW_TIMEOUT_ITERATIONS
#define QDR_JAVA_WINDOW_TIMEOUT_ITERATIONS 2400
#endif

extern const DWORD kProbeTimeoutMs = QDR_PROBE_TIMEOUT_MS;
extern const int kJavaWindowTimeoutIterations = QDR_JAVA_WINDOW_TIMEOUT_ITERATIONS;
extern const DWORD kDeletionPassDelayMs = QDR_DELETION_PASS_DELAY_MS;
extern const DWORD kDeletionWaitLimitMs = QDR_DELETION_WAIT_LIMIT_MS;

}  // namespace qdr

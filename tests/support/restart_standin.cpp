// The tests' stand-in for the restart call, so that no test ends the Wine session: it appends
// "restart requested" to the file named by QDR_RESTART_RECORD and reports a started restart only
// when QDR_RESTART_RESULT is "started".
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "workdir/deferred_deletion.h"

namespace qdr {

bool requestSystemRestart() {
    if (const char* record = getenv("QDR_RESTART_RECORD")) {
        if (FILE* file = fopen(record, "a")) {
            fputs("restart requested\n", file);
            fclose(file);
        }
    }
    const char* result = getenv("QDR_RESTART_RESULT");
    return result && strcmp(result, "started") == 0;
}

}  // namespace qdr

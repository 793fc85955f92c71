// The test library's stand-in for the call that ends the Windows session, so that no test reboots
// the Wine session: it appends "ExitWindowsEx flags=F reason=R" to the file named by
// QDR_EXIT_WINDOWS_RECORD and reports success.
#include <cstdio>
#include <cstdlib>

#include "exit_windows.h"

namespace qdr {

BOOL exitWindows(UINT flags, DWORD reason) {
    if (const char* record = getenv("QDR_EXIT_WINDOWS_RECORD")) {
        if (FILE* file = fopen(record, "a")) {
            fprintf(file, "ExitWindowsEx flags=%u reason=%lu\n", flags, static_cast<unsigned long>(reason));
            fclose(file);
        }
    }
    return TRUE;
}

}  // namespace qdr

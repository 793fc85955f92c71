// The one call that ends the Windows session, in a unit of its own: the tests link a stand-in.
#include <windows.h>

#include "workdir/deferred_deletion.h"

namespace qdr {

bool requestSystemRestart() { return ExitWindowsEx(EWX_REBOOT, 0) != FALSE; }

}  // namespace qdr

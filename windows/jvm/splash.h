// The splash image that the runtime's splashscreen.dll shows before the VM starts.
#pragma once

namespace qdr {

// Shows (true) or closes (false) the splash image of resource 10000 through the runtime's
// splashscreen.dll; only when configuration 10123 is set. A shown splash closes before any fatal
// message.
void splashScreen(bool show);

}  // namespace qdr

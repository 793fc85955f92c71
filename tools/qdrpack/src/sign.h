// qdrpack sign: signs an installer that exists with a project's [signing] table.
#pragma once

#include <ostream>
#include <string>

namespace qdrpack {

// Replaces `installer` by a signed copy (a signature it has is replaced); it must be an intact
// installer. Returns 0; 2 when the project or the installer cannot be used; 3 when signing fails.
// On failure the installer is unchanged and no temporary file is left.
int signCommand(const std::string& project, const std::string& installer, std::ostream& out, std::ostream& err);

}  // namespace qdrpack

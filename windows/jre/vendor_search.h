// The Java runtimes that today's vendors install: the "V" entry of the search sequence. It reads the
// keys their installers write (HKLM and HKCU, 64-bit and 32-bit registry views) and, only when none
// of those names a usable runtime, looks at their folders in the 64-bit Program Files.
#pragma once

#include <string>

#include "jre/java_version.h"

namespace qdr {

// The newest usable runtime within the bounds (versionGreater; of equal versions the first seen, in
// the order HKLM before HKCU, 64-bit view before 32-bit view, then the order of the vendor table).
// Every home is checked with checkJavaExe (no pre-release, cache used); a home whose executable is
// not a 64-bit image is passed over, since this process cannot load its jvm.dll. Keys of runtimes
// without a development kit are skipped when configuration 131 asks for one.
// On success `javaExe` and `version` are what checkJavaExe gave, and `home` is the home as read
// (trailing backslashes removed); on failure all three are left alone.
bool probeVendorRuntimes(std::string& javaExe, std::string& version, std::string& home, const VersionParts& minimum,
                         const VersionParts& maximum);

}  // namespace qdr

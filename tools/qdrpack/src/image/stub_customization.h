// What the builder changes in the launcher stub itself: its icon, its version information and
// the subsystem it runs in.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "image/icon_file.h"
#include "image/version_resource.h"

namespace qdrpack {

struct StubCustomization {
    std::vector<IconImage> icon;  // replaces the launcher's icon group 1001 when not empty
    bool console = false;         // the console subsystem instead of the GUI one
    std::optional<VersionInfo> version;
};

// The stub image as payload::stubImage cuts it, with `customization` applied. The resource
// section is rewritten in place when only the base relocations follow it (they are moved behind
// it) and no relocation points into it; otherwise a new resource section is added at the end and
// the old one is left as it is. The PE checksum is cleared, since the payload appended later
// would make any sum over the stub wrong. Throws payload::FormatError, naming what is missing or
// damaged in the stub.
std::string customizeStub(const std::string& exeBytes, const StubCustomization& customization);

}  // namespace qdrpack

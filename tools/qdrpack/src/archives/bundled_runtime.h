// The Java runtime an installer carries: taken from a Java home, a .tar.gz or a .zip (each with
// or without one top folder), checked for what the launcher needs, and given to the launcher as
// the gzip-compressed ustar archive it unpacks, with the home's names at the root.
#pragma once

#include <filesystem>
#include <string>

#include "archives/directory_tar.h"
#include "archives/runtime_layout.h"
#include "archives/runtime_modules.h"

namespace qdrpack {

struct BundledRuntime {
    CompressedTar archive;
    // Its modules, from the home's release file or lib/modules (RuntimeModules::source names the
    // file as it lies in `source`, "jdk-17.0.9+9-jre/release").
    RuntimeModules modules;
    // Its version from the home's release file (see releaseJavaVersion); empty when unknown.
    std::string version;
};

// The archive to include as jre.tar.gz for the runtime at `source`, and the runtime's modules,
// read on the way. A ready .tar.gz that the launcher reads as it is (names at the root, each
// folder before its contents, only what its reader understands) is taken unchanged; everything
// else is packed afresh. Throws FileError with a sentence that starts with `shown`, the name the
// user gave.
BundledRuntime bundleRuntime(const std::filesystem::path& source, const std::string& shown, const RuntimeNeeds& needs);

}  // namespace qdrpack

// Turns a TOML project file into the contents of an installer payload.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/stub_customization.h"
#include "signing/signing_settings.h"
#include "writer.h"

namespace qdrpack {

// A project file that cannot be used; what() starts with "FILE:LINE:COLUMN: " or names the path
// that could not be read.
class ProjectError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

// A file or directory that a build reads, and the key (or role) that names it.
struct ProjectInput {
    std::filesystem::path path;
    std::string key;
};

// Everything a project file asks for: the payload, and what the builder does to the stub.
struct Project {
    payload::Contents contents;
    StubCustomization stub;
    std::vector<ProjectInput> inputs;        // the project file first
    std::optional<SigningSettings> signing;  // from [signing]; none when the installer stays unsigned
};

// What the builder brings to every project.
struct ProjectOptions {
    std::optional<std::filesystem::path> runtimeJar;  // qdrruntime.jar, the Java side; none when not found
};

// Reads `projectPath` (named in messages as given) and every file it refers to, relative to the
// project file's directory. The payload contents are complete, default English messages
// included. Doubts that do not stop the build, such as a download over plain http, are added to
// `warnings` as "FILE:LINE:COLUMN: warning: ...". Throws ProjectError.
// Included files and the application data stay on disk, listed with their sizes.
// With `overlayPath`, that file is laid over the project first: each of its keys replaces the
// same key of the same table, except that arrays of tables ([[files]], [[languages]]) are
// appended; paths it names are relative to its own directory, and its mistakes name it.
Project loadProject(const std::string& projectPath, const ProjectOptions& options, std::vector<std::string>& warnings,
                    const std::optional<std::string>& overlayPath = std::nullopt);

// Reads only the [signing] table of `projectPath` (nullopt when it has none), checked as a build
// checks it. Throws ProjectError.
std::optional<SigningSettings> loadSigningSettings(const std::string& projectPath);

}  // namespace qdrpack

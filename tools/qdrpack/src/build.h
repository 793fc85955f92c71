// qdrpack build: project file and stub in, installer out.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace qdrpack {

struct BuildRequest {
    std::string project;  // the project file, as the user named it
    std::filesystem::path output;
    std::optional<std::filesystem::path> stub;  // --stub; otherwise defaultStub()
    std::optional<std::string> overlay;         // --overlay, laid over the project
};

// A file qdrpack brings along (`name`, such as qdrsetup.exe): `builtWith`, the path named when
// qdrpack was built, while that file exists; else the installed one in ../share/qdrpack/ from the
// directory of `self` (the qdrpack executable); else the one beside `self`; none otherwise.
std::optional<std::filesystem::path> findOwnPart(const std::filesystem::path& self,
                                                 const std::filesystem::path& builtWith, const std::string& name);

// The stub used without --stub, and qdrruntime.jar, the Java side that every installer carries:
// found by findOwnPart. Defined in built_with.cpp, which each executable compiles with the paths
// of its build tree, or with none for the qdrpack that is installed.
std::optional<std::filesystem::path> defaultStub(const std::filesystem::path& self);
std::optional<std::filesystem::path> defaultRuntimeJar(const std::filesystem::path& self);

// Builds the installer. Returns 0, or 2 after writing the reason to `err`; on failure no output
// file is created or changed.
int buildCommand(const BuildRequest& request, const std::filesystem::path& self, std::ostream& out, std::ostream& err);

}  // namespace qdrpack

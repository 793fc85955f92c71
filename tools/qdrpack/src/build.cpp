#include "build.h"

#include "file_io.h"
#include "project.h"
#include "stub_customization.h"
#include "writer.h"

namespace qdrpack {

namespace fs = std::filesystem;

namespace {

// A part that qdrpack was built with, or else the file of that name beside the qdrpack executable.
std::optional<fs::path> builtWithOrBeside(const fs::path& self, const fs::path& builtWith, const char* name) {
    std::error_code error;
    if (!builtWith.empty() && fs::is_regular_file(builtWith, error)) return builtWith;
    const fs::path beside = self.parent_path() / name;
    if (fs::is_regular_file(beside, error)) return beside;
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> defaultStub(const fs::path& self) {
    return builtWithOrBeside(self, QDRPACK_DEFAULT_STUB, "qdrsetup.exe");
}

std::optional<fs::path> defaultRuntimeJar(const fs::path& self) {
    return builtWithOrBeside(self, QDRPACK_DEFAULT_RUNTIME_JAR, "qdrruntime.jar");
}

int buildCommand(const BuildRequest& request, const fs::path& self, std::ostream& out, std::ostream& err) {
    std::vector<std::string> warnings;
    // Warnings come first, also when an error follows: they may tell why.
    auto printWarnings = [&] {
        for (const std::string& warning : warnings) err << "qdrpack: " << warning << "\n";
        warnings.clear();
    };
    try {
        Project project = loadProject(request.project, {defaultRuntimeJar(self)}, warnings);
        const payload::Contents& contents = project.contents;
        printWarnings();
        const std::optional<fs::path> stub = request.stub ? request.stub : defaultStub(self);
        if (!stub) {
            err << "qdrpack: no launcher stub found; name one with --stub qdrsetup.exe\n";
            return 2;
        }
        std::string installer;
        try {
            if (project.stub.version)
                project.stub.version->strings.emplace_back("OriginalFilename", request.output.filename().string());
            installer = payload::buildInstaller(customizeStub(readFileBytes(*stub), project.stub), contents);
        } catch (const payload::FormatError& error) {
            err << "qdrpack: " << stub->string() << ": " << error.what() << "\n";
            return 2;
        }
        writeFileAtomically(request.output, installer);
        out << "wrote " << request.output.string() << " (" << installer.size() << " bytes, " << contents.files.size()
            << " included files)\n";
        return 0;
    } catch (const ProjectError& error) {
        printWarnings();
        err << "qdrpack: " << error.what() << "\n";
    } catch (const FileError& error) {
        err << "qdrpack: " << error.what() << "\n";
    }
    return 2;
}

}  // namespace qdrpack

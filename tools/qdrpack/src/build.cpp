/*
 * Builds one installer: loads the project with the default runtime jar, prepares signing, reads
 * the stub, refuses an output path that names any file the build reads, then customizes the stub
 * and writes its image followed by the payload container through InstallerOutput. Committing the
 * output either plainly or through a callback that signs the written file ends the build. Warnings
 * gather in one vector and are printed before results and before some errors. The exit code is 0
 * on success, 3 for a signing error and 2 for every other failure.
 */
#include "build.h"

#include <new>

#include "file_io.h"
#include "image/output_file.h"
#include "image/stub_customization.h"
#include "project/project.h"
#include "signing/signer.h"
#include "writer.h"

namespace qdrpack {

namespace fs = std::filesystem;

// The error code keeps a failing filesystem check from throwing, so that candidate counts as
// absent and the search goes on. For example, a `self` of /opt/q/bin/qdrpack looks for
// /opt/q/share/qdrpack/NAME and then /opt/q/bin/NAME.
std::optional<fs::path> findOwnPart(const fs::path& self, const fs::path& builtWith, const std::string& name) {
    std::error_code error;
    // A build tree's qdrpack takes the parts of its own build; an installed or moved one, whose
    // build tree is gone, those of its installation.
    if (!builtWith.empty() && fs::is_regular_file(builtWith, error)) return builtWith;
    // A `self` without a directory gives an empty parent, so both candidates are then taken
    // relative to the current directory.
    const fs::path directory = self.parent_path();
    for (const fs::path& candidate :
         {(directory / ".." / "share" / "qdrpack" / name).lexically_normal(), directory / name})
        if (fs::is_regular_file(candidate, error)) return candidate;
    return std::nullopt;
}

namespace {

// The project, its files and the stub are read before anything is written: an output that names
// one of them would destroy it.
const ProjectInput* inputNamedByOutput(const fs::path& output, const std::vector<ProjectInput>& inputs) {
    // The first input that matches is returned, so the message can name it by its key.
    for (const ProjectInput& input : inputs)
        if (sameFile(output, input.path)) return &input;
    return nullptr;
}

}  // namespace

int buildCommand(const BuildRequest& request, const fs::path& self, std::ostream& out, std::ostream& err) {
    std::vector<std::string> warnings;
    // Warnings come first, also when an error follows: they may tell why.
    auto printWarnings = [&] {
        for (const std::string& warning : warnings) err << "qdrpack: " << warning << "\n";
        warnings.clear();
    };
    try {
        // The default runtime jar may be none here; loadProject receives it as it is.
        Project project = loadProject(request.project, {defaultRuntimeJar(self)}, warnings, request.overlay);
        const payload::Contents& contents = project.contents;
        // Project warnings are shown now, before a later stub or output error ends the run.
        printWarnings();
        // Before the build, which may take long: signing cannot fail for want of its tool or secret.
        const std::optional<SigningPlan> signing =
            project.signing ? std::optional(prepareSigning(*project.signing)) : std::nullopt;
        // A stub named with --stub always wins, even when it cannot be read; the default is looked
        // up only without it.
        const std::optional<fs::path> stub = request.stub ? request.stub : defaultStub(self);
        if (!stub) {
            err << "qdrpack: no launcher stub found; name one with --stub qdrsetup.exe\n";
            return 2;
        }
        std::string stubBytes;
        try {
            // A read failure is reported here with only its reason, so the message names the file
            // as "the stub".
            stubBytes = readFileBytes(*stub);
        } catch (const FileError& error) {
            err << "qdrpack: the stub " << stub->string() << " cannot be read: " << error.reason() << "\n";
            return 2;
        }
        // The stub joins the inputs only after it is read, so the output check below also keeps -o
        // from overwriting it.
        project.inputs.push_back({*stub, "the stub"});
        if (const ProjectInput* input = inputNamedByOutput(request.output, project.inputs)) {
            err << "qdrpack: -o " << request.output.string() << " names " << input->key << " (" << input->path.string()
                << "), which the build reads; choose another output file\n";
            return 2;
        }
        std::string image;
        try {
            // OriginalFilename is added only when the project gives version information, and it
            // takes the output's file name without its directory.
            if (project.stub.version)
                project.stub.version->strings.emplace_back("OriginalFilename", request.output.filename().string());
            // A FormatError raised here is blamed on the stub; one raised later in writing is
            // blamed on the output.
            image = payload::stubImage(customizeStub(stubBytes, project.stub));
        } catch (const payload::FormatError& error) {
            err << "qdrpack: " << stub->string() << ": " << error.what() << "\n";
            return 2;
        }
        InstallerOutput output(request.output);
        output.append(image);
        payload::writeContainer(output, contents);
        std::optional<SignedInstaller> signedInstaller;
        if (signing) {
            // The callback signs the written file in the output's directory and returns the signed
            // file for commit.
            output.commit([&](const fs::path& written) {
                signedInstaller = signInstaller(
                    *signing, written, SigningDirectory(request.output.parent_path(), output.leftovers()), warnings);
                return signedInstaller->file;
            });
        } else {
            output.commit();
        }
        printWarnings();
        // The error code keeps a failed size lookup from throwing after the installer has been
        // committed.
        std::error_code ignored;
        out << "wrote " << request.output.string() << " (" << fs::file_size(request.output, ignored) << " bytes, "
            << contents.files.size() << " included files)\n";
        if (signedInstaller) out << describeSigning(*signedInstaller) << "\n";
        return 0;
    } catch (const ProjectError& error) {
        printWarnings();
        err << "qdrpack: " << error.what() << "\n";
    } catch (const FileError& error) {
        err << "qdrpack: " << error.what() << "\n";
    } catch (const payload::SourceError& error) {
        err << "qdrpack: " << error.what() << "\n";
    } catch (const payload::FormatError& error) {
        err << "qdrpack: " << request.output.string() << " cannot be built: " << error.what() << "\n";
    } catch (const SigningError& error) {
        printWarnings();
        err << "qdrpack: " << error.what() << "\n";
        // Only a signing error ends with 3; every other caught error falls through to 2.
        return 3;
    } catch (const std::bad_alloc&) {
        err << "qdrpack: not enough memory to build " << request.output.string() << "\n";
    }
    return 2;
}

}  // namespace qdrpack

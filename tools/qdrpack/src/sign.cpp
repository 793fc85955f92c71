#include "sign.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "file_io.h"
#include "format_error.h"
#include "image/leftovers.h"
#include "project/project.h"
#include "reader.h"
#include "signing/signer.h"

namespace qdrpack {

namespace fs = std::filesystem;

int signCommand(const std::string& project, const std::string& installer, std::ostream& out, std::ostream& err) {
    std::vector<std::string> warnings;
    const fs::path target(installer);
    try {
        const std::optional<SigningSettings> settings = loadSigningSettings(project);
        if (!settings) {
            err << "qdrpack: " << project << " has no [signing] table, so there is nothing to sign with\n";
            return 2;
        }
        // Signing a broken installer would only make it look trustworthy.
        if (!payload::readInstaller(readFileBytes(target)).checksumHolds()) {
            err << "qdrpack: " << installer << ": its payload checksum does not hold; it is not signed\n";
            return 2;
        }
        const SigningPlan plan = prepareSigning(*settings);
        Leftovers leftovers;
        const SignedInstaller signedInstaller =
            signInstaller(plan, target, SigningDirectory(target.parent_path(), leftovers), warnings);
        for (const std::string& warning : warnings) err << "qdrpack: " << warning << "\n";
        struct stat status {};
        if (::stat(target.c_str(), &status) == 0) ::chmod(signedInstaller.file.c_str(), status.st_mode & 07777);
        const LeftoverSignalsBlocked blocked;
        if (::rename(signedInstaller.file.c_str(), target.c_str()) != 0)
            throw FileError(installer, "cannot be replaced: " + reasonText(errno));
        leftovers.forget(signedInstaller.file);
        out << installer << ": " << describeSigning(signedInstaller) << "\n";
        return 0;
    } catch (const ProjectError& error) {
        err << "qdrpack: " << error.what() << "\n";
    } catch (const FileError& error) {
        err << "qdrpack: " << error.what() << "\n";
    } catch (const payload::FormatError& error) {
        err << "qdrpack: " << installer << " is not an installer that qdrpack can sign: " << error.what() << "\n";
    } catch (const SigningError& error) {
        for (const std::string& warning : warnings) err << "qdrpack: " << warning << "\n";
        err << "qdrpack: " << error.what() << "\n";
        return 3;
    }
    return 2;
}

}  // namespace qdrpack

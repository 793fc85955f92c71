/*
 * Implements the sign command. It loads the project's signing settings, refuses an installer whose
 * payload checksum does not hold, and signs into a new file beside the installer. It then copies
 * the installer's permissions onto that file and replaces the installer with it. Leftovers keeps
 * the new file until forget is called after the replacement succeeds. Exit codes: 0 for success, 2
 * for an unusable project or installer, 3 for a signing error.
 */
#include "sign.h"

#include <filesystem>

#include "file_io.h"
#include "format_error.h"
#include "image/leftovers.h"
#include "platform/native_files.h"
#include "platform/utf8_path.h"
#include "project/project.h"
#include "reader.h"
#include "signing/signer.h"

namespace qdrpack {

namespace fs = std::filesystem;

int signCommand(const std::string& project, const std::string& installer, std::ostream& out, std::ostream& err) {
    // Declared outside the try, so that warnings gathered before a SigningError can still be
    // printed in its handler.
    std::vector<std::string> warnings;
    const fs::path target = pathFromUtf8(installer);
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
        // Permissions are copied before the swap, so the replaced installer keeps the original's
        // permissions.
        native::copyPermissions(target, signedInstaller.file);
        // Held from the replace through the forget below, until the function returns.
        const LeftoverSignalsBlocked blocked;
        if (!native::replaceFile(signedInstaller.file, target))
            throw FileError(installer, "cannot be replaced: " + native::lastErrorReason());
        // Once the signed file has become the installer, it must no longer count as a leftover.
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

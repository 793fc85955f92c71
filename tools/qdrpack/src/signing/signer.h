// Signs an installer with osslsigncode, as the project's [signing] table asks: SHA-256, RFC 3161
// timestamps, the key's secret handed over in a file that only this user can read.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/leftovers.h"
#include "signing/signing_settings.h"

namespace qdrpack {

// Why signing failed, as a sentence; it never holds the key's secret.
class SigningError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

// What signing needs, gathered before anything is built: the signer and the key's secret.
struct SigningPlan {
    SigningSettings settings;
    std::filesystem::path signer;  // osslsigncode
    std::string secret;            // the password or PIN; empty when none is needed
};

// Throws SigningError when osslsigncode is not on PATH or a variable named for the secret is not
// set.
SigningPlan prepareSigning(const SigningSettings& settings);

// A directory beside the output that only this user can enter, for the signer's files; they and
// the directory are removed with `leftovers`.
class SigningDirectory {
   public:
    SigningDirectory(const std::filesystem::path& beside, Leftovers& leftovers);

    std::filesystem::path secretFile() const { return path_ / "secret"; }
    std::filesystem::path signedFile() const { return path_ / "signed.exe"; }
    std::filesystem::path timestampedFile() const { return path_ / "timestamped.exe"; }

   private:
    std::filesystem::path path_;
};

struct SignedInstaller {
    std::filesystem::path file;  // in the signing directory
    std::string signer;          // the subject of the signing certificate
    std::string timestampedBy;   // the address that answered; empty when not timestamped
};

// "signed by SUBJECT, timestamped by URL" or "..., not timestamped".
std::string describeSigning(const SignedInstaller& installer);

// Signs `input` (replacing a signature it has), timestamps the signature and checks the result:
// the payload and its checksum hold, the file digest matches, the certificate is for code
// signing. A missing timestamp configuration adds a warning. Throws SigningError.
SignedInstaller signInstaller(const SigningPlan& plan, const std::filesystem::path& input,
                              const SigningDirectory& directory, std::vector<std::string>& warnings);

}  // namespace qdrpack

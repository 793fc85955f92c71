/*
 * Signs an installer by running osslsigncode. prepareSigning finds the program and reads the key's
 * password or PIN from the environment. SigningDirectory makes a private directory and registers
 * its three files as leftovers. signInstaller runs the sign step, then the timestamp step, then
 * checkSignedInstaller on the result. The secret reaches the signer only through an owner-only
 * file that exists just during the sign run, and its variable is withheld from the signer's
 * environment. Failures become SigningErrors worded from the signer's output, with the secret
 * masked.
 */
#include "signing/signer.h"

#include <chrono>
#include <cstdlib>
#include <regex>
#include <thread>

#include "platform/native_files.h"
#include "reader.h"
#include "signing/program_run.h"
#include "signing/signature_check.h"

namespace qdrpack {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds kSigningLimit{300};  // a token may wait for a touch
constexpr std::chrono::seconds kTimestampLimit{60};
constexpr int kTimestampAttempts = 2;
constexpr std::chrono::seconds kTimestampPause{2};

// The secret as a file readable by this user only, so that it never stands on a command line.
class SecretFile {
   public:
    // The file is created with owner-only access before anything is written to it. If writing or
    // closing fails, the file is removed here, because the destructor does not run after a
    // throwing constructor.
    SecretFile(const fs::path& path, const std::string& secret) : path_(path) {
        native::NewFile file;
        if (!file.create(path, native::Access::ownerOnly))
            throw SigningError("the key's secret cannot be handed to osslsigncode: " + path.string() + ": " +
                               native::lastErrorReason());
        const bool written = file.writeAt(0, secret);
        if (!file.close() || !written) {
            std::error_code ignored;
            fs::remove(path, ignored);
            throw SigningError("the key's secret cannot be handed to osslsigncode: " + path.string() +
                               " cannot be written");
        }
    }
    // Removal on scope exit is why signInstaller keeps this object in an inner block around the
    // sign run.
    ~SecretFile() {
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    SecretFile(const SecretFile&) = delete;
    SecretFile& operator=(const SecretFile&) = delete;

   private:
    fs::path path_;
};

// `text` without any copy of the secret, for messages that quote the signer.
std::string withoutSecret(std::string text, const std::string& secret) {
    // Secrets shorter than three characters are not masked. Example: secret "pw1" in "bad pw1"
    // gives "bad ***".
    if (secret.size() < 3) return text;
    for (std::size_t at; (at = text.find(secret)) != std::string::npos;) text.replace(at, secret.size(), "***");
    return text;
}

bool says(const std::string& output, const char* phrase) { return output.find(phrase) != std::string::npos; }

// osslsigncode's most telling line: the reason of OpenSSL's first error ("Connection refused"),
// else its first line that is not progress.
std::string signerReason(const std::string& output) {
    // Captures the fifth colon-separated field of an OpenSSL error line. Example:
    // "error:80000002:system library::Connection refused:" yields "Connection refused".
    static const std::regex openSslError(R"(error:[0-9A-F]+:[^:\n]*:[^:\n]*:([^:\n]+):)");
    std::smatch match;
    if (std::regex_search(output, match, openSslError)) return match[1];
    std::size_t start = 0;
    // Otherwise walks the lines, skipping empty ones and progress lines by their known openings.
    // The last line may lack a newline.
    while (start < output.size()) {
        const std::size_t end = output.find('\n', start);
        const std::string line = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? output.size() : end + 1;
        if (line.empty() || line.starts_with("PE checksum") || line.starts_with("Connecting to") ||
            line.starts_with("Engine ") || line == "Failed" || line == "Succeeded")
            continue;
        return line;
    }
    return "no reason given";
}

// A failed start or a timeout takes precedence over the output, which may be partial after a kill.
std::string describeRun(const ProgramResult& result, std::chrono::seconds limit) {
    if (!result.started) return "it could not be started: " + result.output;
    if (result.timedOut) return "no answer within " + std::to_string(limit.count()) + " seconds";
    return signerReason(result.output);
}

// The sentence for a failed signing step, from what osslsigncode said.
std::string signingFailure(const SigningPlan& plan, const ProgramResult& result) {
    const SigningSettings& settings = plan.settings;
    const std::string& output = result.output;
    // Output is matched only for a run that finished. The phrases are checked in order, so the
    // first match decides the message.
    if (result.started && !result.timedOut) {
        if (settings.pkcs12 && (says(output, "mac verify failure") || says(output, "Wrong password")))
            return "the password in " + settings.passwordEnv + " does not open the PKCS#12 file " +
                   settings.pkcs12->string();
        if (says(output, "PIN incorrect") || says(output, "PIN_INCORRECT"))
            return "the token refused the PIN" +
                   (settings.pinEnv.empty() ? std::string(" (pin_env names none)") : " in " + settings.pinEnv);
        if (says(output, "PIN_LOCKED") || says(output, "PIN locked"))
            return "the token's PIN is locked; unlock it with the token's own tools";
        if (says(output, "Failed to find and load 'pkcs11' engine"))
            return "OpenSSL's PKCS#11 engine is not installed, which osslsigncode needs for a key in a token "
                   "(Debian and Ubuntu: apt-get install libengine-pkcs11-openssl)";
        if (settings.pkcs11Module && says(output, "Unable to load"))
            return "the PKCS#11 module " + settings.pkcs11Module->string() +
                   " cannot be loaded: " + signerReason(output);
        if (settings.pkcs11Module && says(output, "private key was not found"))
            return "the token holds no private key at " + settings.key +
                   (settings.pinEnv.empty() ? " (a key that needs a login needs pin_env)" : "");
        if (says(output, "Failed to parse PKCS#12"))
            return "the PKCS#12 file " + settings.pkcs12->string() + " cannot be read: " + signerReason(output);
    }
    return "osslsigncode could not sign the installer: " + describeRun(result, kSigningLimit);
}

std::vector<std::string> signArguments(const SigningPlan& plan, const fs::path& input,
                                       const SigningDirectory& directory) {
    const SigningSettings& settings = plan.settings;
    std::vector<std::string> args{"sign"};
    // A PKCS#12 file carries the key and the certificate together. Otherwise the key is in a token
    // reached through a PKCS#11 module, and the certificate is given separately.
    if (settings.pkcs12) {
        args.insert(args.end(), {"-pkcs12", settings.pkcs12->string()});
    } else {
        args.insert(args.end(), {"-pkcs11module", settings.pkcs11Module->string(), "-certs",
                                 settings.certificate.string(), "-key", settings.key});
    }
    // -readpass names the secret file, which exists only while the sign run lasts.
    if (!plan.secret.empty()) args.insert(args.end(), {"-readpass", directory.secretFile().string()});
    args.insert(args.end(), {"-h", "sha256"});
    if (!settings.description.empty()) args.insert(args.end(), {"-n", settings.description});
    if (!settings.url.empty()) args.insert(args.end(), {"-i", settings.url});
    // The signed copy is written into the private directory.
    args.insert(args.end(), {"-in", input.string(), "-out", directory.signedFile().string()});
    return args;
}

// Tries each address in order, each a second time after a pause; returns the one that answered.
std::string timestamp(const SigningPlan& plan, const SigningDirectory& directory) {
    // Each URL gets kTimestampAttempts tries (two), with a two-second pause before each retry.
    // Only the last reason for each URL goes into the message.
    std::string reasons;
    for (const std::string& url : plan.settings.timestampUrls) {
        std::string reason;
        for (int attempt = 0; attempt < kTimestampAttempts; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(kTimestampPause);
            std::error_code ignored;
            // Removes an earlier attempt's output, so a file found afterwards comes from this run.
            fs::remove(directory.timestampedFile(), ignored);
            const ProgramResult result =
                runProgram(plan.signer,
                           {"add", "-ts", url, "-h", "sha256", "-in", directory.signedFile().string(), "-out",
                            directory.timestampedFile().string()},
                           {plan.settings.secretEnv()}, kTimestampLimit);
            // Success needs both exit code 0 and the output file; the exit code alone is not
            // enough.
            if (result.exitCode == 0 && fs::is_regular_file(directory.timestampedFile(), ignored)) return url;
            reason = describeRun(result, kTimestampLimit);
        }
        reasons += "\n  " + url + ": " + reason;
    }
    throw SigningError("no time-stamping server gave a timestamp, so nothing was written:" + reasons);
}

}  // namespace

SigningPlan prepareSigning(const SigningSettings& settings) {
    SigningPlan plan{settings, {}, {}};
    // Throws before any signing work when the tool is missing.
    const std::optional<fs::path> signer = findOnPath("osslsigncode");
    if (!signer)
        throw SigningError(
            "osslsigncode, which signs the installer, is not on PATH; install it (Debian and Ubuntu: apt-get install "
            "osslsigncode; elsewhere from https://github.com/mtrojnar/osslsigncode) or remove [signing] from the "
            "project");
    plan.signer = *signer;
    // secretEnv names the password variable for PKCS#12 or the PIN variable for a token, and is
    // empty when there is none. An unset variable is an error. One set to empty gives an empty
    // secret, and then no -readpass is passed.
    if (const std::string& variable = settings.secretEnv(); !variable.empty()) {
        const char* secret = std::getenv(variable.c_str());
        if (!secret)
            throw SigningError("the environment variable " + variable + ", which " +
                               (settings.pkcs12 ? "signing.password_env" : "signing.pin_env") +
                               " names, is not set; set it to the " + (settings.pkcs12 ? "password" : "PIN") +
                               " of the key (in CI, from a secret variable)");
        plan.secret = secret;
    }
    return plan;
}

SigningDirectory::SigningDirectory(const fs::path& beside, Leftovers& leftovers) {
    // The directory is created and registered while a LeftoverSignalsBlocked is alive. All three
    // file paths are registered before any of them is written.
    const LeftoverSignalsBlocked blocked;
    const std::optional<fs::path> created = native::createPrivateDirectory(beside, ".qdrpack-signing-");
    if (!created)
        throw SigningError("no directory for signing can be made in " + beside.string() + ": " +
                           native::lastErrorReason());
    path_ = *created;
    leftovers.addDirectory(path_);
    for (const fs::path& file : {secretFile(), signedFile(), timestampedFile()}) leftovers.addFile(file);
}

std::string describeSigning(const SignedInstaller& installer) {
    return "signed by " + installer.signer + ", " +
           (installer.timestampedBy.empty() ? "not timestamped" : "timestamped by " + installer.timestampedBy);
}

SignedInstaller signInstaller(const SigningPlan& plan, const fs::path& input, const SigningDirectory& directory,
                              std::vector<std::string>& warnings) {
    ProgramResult signing;
    {
        // The SecretFile lives only in this block, so the secret file is removed as soon as the
        // sign run returns, before timestamping.
        std::optional<SecretFile> secret;
        // osslsigncode reads no empty password from a file; without one it takes the empty one.
        if (!plan.secret.empty()) secret.emplace(directory.secretFile(), plan.secret);
        signing =
            runProgram(plan.signer, signArguments(plan, input, directory), {plan.settings.secretEnv()}, kSigningLimit);
    }
    std::error_code error;
    // A zero exit without the signed file still counts as a failure.
    if (signing.exitCode != 0 || !fs::is_regular_file(directory.signedFile(), error))
        throw SigningError(withoutSecret(signingFailure(plan, signing), plan.secret));

    SignedInstaller result{directory.signedFile(), {}, {}};
    // Without timestamp URLs the signed file itself is the result, and a warning is added.
    // Otherwise the timestamped copy replaces it.
    if (plan.settings.timestampUrls.empty()) {
        warnings.push_back(
            "warning: the signature is not timestamped (signing.timestamp_urls is not set), so Windows stops "
            "accepting it when the certificate expires");
    } else {
        result.timestampedBy = timestamp(plan, directory);
        result.file = directory.timestampedFile();
    }
    // Verifies the file that will be returned, requiring a timestamp exactly when one was added.
    // The certificate's subject becomes the signer.
    result.signer = checkSignedInstaller(result.file, !result.timestampedBy.empty());
    return result;
}

}  // namespace qdrpack

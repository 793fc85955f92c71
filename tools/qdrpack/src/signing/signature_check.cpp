#include "signing/signature_check.h"

#include "file_io.h"
#include "format_error.h"
#include "reader.h"
#include "signature/authenticode.h"
#include "signing/signer.h"

namespace qdrpack {

// Checks a signed installer before it replaces the output. It reads the file and confirms the
// payload checksum. It then requires exactly one Authenticode signature using SHA-256, whose
// stored digest equals the digest computed over the image. The certificate must be for code
// signing, and a timestamp must be present when asked for. Every failure becomes a SigningError.
std::string checkSignedInstaller(const std::filesystem::path& path, bool timestamped) {
    // fail always throws. Its string return type lets the catch handlers write return fail(...).
    const auto fail = [&](const std::string& problem) -> std::string {
        throw SigningError("the signed installer does not hold up, so nothing was written: " + problem);
    };
    try {
        const std::string image = readFileBytes(path);
        if (!payload::readInstaller(image).checksumHolds()) fail("its payload checksum does not hold");
        const std::vector<authenticode::Signature> signatures = authenticode::readSignatures(image);
        if (signatures.size() != 1) fail(std::to_string(signatures.size()) + " signatures instead of one");
        const authenticode::Signature& signature = signatures.front();
        if (signature.digestAlgorithm != "SHA-256")
            fail("its digest is " + signature.digestAlgorithm + " instead of SHA-256");
        if (signature.storedDigest != authenticode::authenticodeSha256(image))
            fail("its signed digest does not match the file");
        // This failure is thrown with its own wording rather than fail's prefix.
        if (!signature.codeSigningUsage)
            throw SigningError("the certificate " + signature.subject +
                               " is not for code signing (its extended key usage lacks codeSigning), so Windows "
                               "would not accept the signature; nothing was written");
        if (timestamped && !signature.timestampTime) fail("the timestamp is missing");
        return signature.subject;
    } catch (const FileError& error) {
        return fail(error.what());
    } catch (const payload::FormatError& error) {
        return fail(error.what());
    }
}

}  // namespace qdrpack

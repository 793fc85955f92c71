// The outside parties of code signing, made for real in a test's directory: a certificate
// authority and its certificates by openssl, PKCS#12 files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace qdrtest {

// A test CA with a code-signing certificate (extended key usage codeSigning), a time-stamping
// certificate (timeStamping, critical) and a certificate for servers only (serverAuth), each with
// its key; PKCS#12 files of the code-signing and the server certificate, with their chains,
// locked with kPassword. Throws std::runtime_error when openssl fails.
class TestPki {
   public:
    explicit TestPki(const std::filesystem::path& dir);

    static constexpr const char* kPassword = "open sesame";

    std::filesystem::path dir;
    std::filesystem::path caCert;        // PEM, self-signed
    std::filesystem::path codeCert;      // PEM, the leaf alone
    std::filesystem::path codeKey;       // PEM, unencrypted PKCS#8
    std::filesystem::path codeChain;     // PEM, leaf then CA
    std::filesystem::path codeP12;       // key and chain, kPassword
    std::filesystem::path serverP12;     // a certificate without the code-signing usage, kPassword
    std::filesystem::path tsaCert;       // PEM
    std::filesystem::path tsaKey;        // PEM
    std::filesystem::path tsaChain;      // PEM, TSA certificate then CA
    std::filesystem::path passwordFile;  // kPassword, for tools that read it from a file
};

// One thing a signing tool does to an installer, in place.
enum class SigningStep {
    osslsigncode,             // signs with the code-signing certificate, SHA-256
    osslsigncodeSha1,         // the same with SHA-1
    osslsigncodeTimestamped,  // SHA-256, timestamped (RFC 3161) by osslsigncode's own TSA with the PKI's TSA key
    osslsigncodeNested,       // adds a SHA-1 signature nested in the present one
    osslsigncodeServer,       // signs with the server certificate, which lacks the code-signing usage
    removeSignature,          // osslsigncode remove-signature
    jsign,                    // jsign, SHA-256; needs configuredJsignJar()
};

// Applies `steps` to `file` one after the other; the first that fails fails the test (check
// HasFatalFailure()).
void applySigning(const TestPki& pki, const std::vector<SigningStep>& steps, const fs::path& file);

// jsign's jar as the build was given it, or "" (then the caller skips).
std::string configuredJsignJar();

}  // namespace qdrtest

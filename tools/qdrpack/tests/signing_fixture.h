// The outside parties of code signing, made for real in a test's directory: a certificate
// authority and its certificates by openssl, PKCS#12 files.
#pragma once

#include <filesystem>
#include <string>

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
    std::filesystem::path caCert;      // PEM, self-signed
    std::filesystem::path codeCert;    // PEM, the leaf alone
    std::filesystem::path codeKey;     // PEM, unencrypted PKCS#8
    std::filesystem::path codeChain;   // PEM, leaf then CA
    std::filesystem::path codeP12;     // key and chain, kPassword
    std::filesystem::path serverP12;   // a certificate without the code-signing usage, kPassword
    std::filesystem::path tsaCert;     // PEM
    std::filesystem::path tsaKey;      // PEM
    std::filesystem::path tsaChain;    // PEM, TSA certificate then CA
};

}  // namespace qdrtest

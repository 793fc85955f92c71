// The outside parties of code signing, made for real in a test's directory: a certificate
// authority and its certificates by openssl, PKCS#12 files, a time-stamping server on loopback and
// a SoftHSM2 token.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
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

// An RFC 3161 time-stamping authority on loopback: an HTTP server whose answers come from
// `openssl ts -reply`, signed with the PKI's time-stamping certificate. Or, with
// Answer::ServerError, a server that answers every request with HTTP 500.
class TimestampServer {
   public:
    enum class Answer { Timestamp, ServerError };
    TimestampServer(const TestPki& pki, Answer answer = Answer::Timestamp);
    ~TimestampServer();
    TimestampServer(const TimestampServer&) = delete;
    TimestampServer& operator=(const TimestampServer&) = delete;

    std::string url() const;  // http://127.0.0.1:PORT/
    int requests() const { return requests_; }

   private:
    void serve();
    std::string answer(const std::string& query);

    const TestPki& pki_;
    Answer answer_;
    std::filesystem::path config_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

// An address on loopback where nothing listens.
std::string unreachableTimestampUrl();

// A SoftHSM2 token "build" in `dir` holding the PKI's code-signing key as object "codesign",
// with the PIN kPin; SOFTHSM2_CONF points at it while the object lives. available() is false
// when SoftHSM2 is not installed.
class SoftHsmToken {
   public:
    SoftHsmToken(const TestPki& pki, const std::filesystem::path& dir);
    ~SoftHsmToken();
    SoftHsmToken(const SoftHsmToken&) = delete;
    SoftHsmToken& operator=(const SoftHsmToken&) = delete;

    static constexpr const char* kPin = "246810";
    static constexpr const char* kKeyUri = "pkcs11:token=build;object=codesign";
    static bool available();
    static std::filesystem::path module();
};

}  // namespace qdrtest

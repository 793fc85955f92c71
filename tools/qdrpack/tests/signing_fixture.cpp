#include "signing_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "test_support.h"

namespace qdrtest {

namespace {

constexpr const char* kExtensions =
    "[req]\n"
    "distinguished_name = dn\n"
    "[dn]\n"
    "[ca]\n"
    "basicConstraints = critical,CA:TRUE\n"
    "keyUsage = critical,keyCertSign,cRLSign\n"
    "subjectKeyIdentifier = hash\n"
    "[code]\n"
    "basicConstraints = CA:FALSE\n"
    "keyUsage = critical,digitalSignature\n"
    "extendedKeyUsage = codeSigning\n"
    "[tsa]\n"
    "basicConstraints = CA:FALSE\n"
    "keyUsage = critical,digitalSignature\n"
    "extendedKeyUsage = critical,timeStamping\n"
    "[server]\n"
    "basicConstraints = CA:FALSE\n"
    "keyUsage = critical,digitalSignature\n"
    "extendedKeyUsage = serverAuth\n";

void openssl(const std::vector<std::string>& args) {
    std::vector<std::string> command{"openssl"};
    command.insert(command.end(), args.begin(), args.end());
    const RunResult result = run(command, 120);
    if (result.exitCode != 0) throw std::runtime_error("openssl " + args.front() + " failed: " + result.output);
}

}  // namespace

TestPki::TestPki(const fs::path& directory) : dir(directory) {
    fs::create_directories(dir);
    const fs::path config = dir / "extensions.cnf";
    writeFile(config, kExtensions);
    caCert = dir / "ca.pem";
    const fs::path caKey = dir / "ca.key";
    openssl({"req", "-x509", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", caKey.string(), "-out",
             caCert.string(), "-subj", "/CN=qdr Test CA/O=qdr tests", "-days", "30", "-config", config.string(),
             "-extensions", "ca"});
    auto issue = [&](const std::string& name, const std::string& subject) {
        const fs::path key = dir / (name + ".key"), request = dir / (name + ".csr"), cert = dir / (name + ".pem");
        openssl({"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", key.string(), "-out", request.string(),
                 "-subj", subject, "-config", config.string()});
        openssl({"x509", "-req", "-in", request.string(), "-CA", caCert.string(), "-CAkey", caKey.string(),
                 "-CAcreateserial", "-out", cert.string(), "-days", "30", "-extfile", config.string(), "-extensions",
                 name});
        const fs::path chain = dir / (name + "-chain.pem");
        writeFile(chain, readFile(cert) + readFile(caCert));
        return std::make_pair(cert, key);
    };
    std::tie(codeCert, codeKey) = issue("code", "/CN=qdr Code Signer/O=qdr tests");
    codeChain = dir / "code-chain.pem";
    std::tie(tsaCert, tsaKey) = issue("tsa", "/CN=qdr Time Stamper/O=qdr tests");
    tsaChain = dir / "tsa-chain.pem";
    const auto [serverCert, serverKey] = issue("server", "/CN=qdr Server/O=qdr tests");
    auto pack = [&](const fs::path& cert, const fs::path& key, const std::string& name) {
        const fs::path p12 = dir / (name + ".p12");
        openssl({"pkcs12", "-export", "-inkey", key.string(), "-in", cert.string(), "-certfile", caCert.string(),
                 "-out", p12.string(), "-passout", std::string("pass:") + kPassword, "-name", name});
        return p12;
    };
    codeP12 = pack(codeCert, codeKey, "code");
    serverP12 = pack(serverCert, serverKey, "server");
    passwordFile = dir / "password.txt";
    writeFile(passwordFile, kPassword);
}

namespace {

// The command of `step` that writes the changed `in` to `out`; jsign changes its file in place.
std::vector<std::string> signingCommand(const TestPki& pki, SigningStep step, const fs::path& in, const fs::path& out) {
    auto osslsigncode = [&](const fs::path& p12, std::vector<std::string> options) {
        std::vector<std::string> command{
            "osslsigncode", "sign",      "-pkcs12", p12.string(), "-readpass", pki.passwordFile.string(),
            "-in",          in.string(), "-out",    out.string()};
        command.insert(command.end(), options.begin(), options.end());
        return command;
    };
    switch (step) {
        case SigningStep::osslsigncode:
            return osslsigncode(pki.codeP12, {"-h", "sha256"});
        case SigningStep::osslsigncodeSha1:
            return osslsigncode(pki.codeP12, {"-h", "sha1"});
        case SigningStep::osslsigncodeTimestamped:
            return osslsigncode(pki.codeP12,
                                {"-h", "sha256", "-TSA-certs", pki.tsaChain.string(), "-TSA-key", pki.tsaKey.string()});
        case SigningStep::osslsigncodeNested:
            return osslsigncode(pki.codeP12, {"-h", "sha1", "-nest"});
        case SigningStep::osslsigncodeServer:
            return osslsigncode(pki.serverP12, {"-h", "sha256"});
        case SigningStep::removeSignature:
            return {"osslsigncode", "remove-signature", "-in", in.string(), "-out", out.string()};
        case SigningStep::jsign:
            return {"java",
                    "-jar",
                    configuredJsignJar(),
                    "--keystore",
                    pki.codeP12.string(),
                    "--storepass",
                    "file:" + pki.passwordFile.string(),
                    "--storetype",
                    "PKCS12",
                    "--alg",
                    "SHA-256",
                    "--quiet",
                    in.string()};
    }
    return {};
}

}  // namespace

void applySigning(const TestPki& pki, const std::vector<SigningStep>& steps, const fs::path& file) {
    const fs::path changed = file.string() + ".signing";
    for (const SigningStep step : steps) {
        const std::vector<std::string> command = signingCommand(pki, step, file, changed);
        std::string shown;
        for (const std::string& arg : command) shown += arg + " ";
        SCOPED_TRACE(shown);
        fs::remove(changed);
        const RunResult result = run(command, 120);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        if (step != SigningStep::jsign) fs::rename(changed, file);
    }
}

std::string configuredJsignJar() { return QDR_TEST_JSIGN_JAR; }

}  // namespace qdrtest

#include "signing_fixture.h"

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
}

}  // namespace qdrtest

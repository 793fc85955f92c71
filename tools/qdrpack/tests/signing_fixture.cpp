/*
 * Builds a throwaway certificate authority with the openssl command line, runs code-signing tools
 * over a file, answers time-stamp requests over loopback HTTP and prepares a SoftHSM token.
 * TestPki creates every key, certificate, chain and PKCS#12 file under one directory, and
 * applySigning, TimestampServer and SoftHsmToken read those paths from it. TimestampServer serves
 * on a background thread from the moment it is constructed until its destructor joins it.
 * SoftHsmToken sets SOFTHSM2_CONF for the whole process until it is destroyed.
 */
#include "signing_fixture.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "test_support.h"

namespace qdrtest {

namespace {

// Each section name after [req] and [dn] matches a name passed to `issue`, so `-extensions name`
// picks that section. [req] names the empty [dn] section because openssl req needs a
// distinguished_name section even when -subj supplies the subject.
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

// Prepends "openssl" and passes 120 to run as its limit. On a nonzero exit it throws with the
// subcommand and the captured output, so `args` must not be empty.
void openssl(const std::vector<std::string>& args) {
    std::vector<std::string> command{"openssl"};
    command.insert(command.end(), args.begin(), args.end());
    const RunResult result = run(command, 120);
    if (result.exitCode != 0) throw std::runtime_error("openssl " + args.front() + " failed: " + result.output);
}

}  // namespace

// The CA is made first because every later certificate is signed with ca.key.
TestPki::TestPki(const fs::path& directory) : dir(directory) {
    fs::create_directories(dir);
    const fs::path config = dir / "extensions.cnf";
    writeFile(config, kExtensions);
    caCert = dir / "ca.pem";
    const fs::path caKey = dir / "ca.key";
    openssl({"req", "-x509", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", caKey.string(), "-out",
             caCert.string(), "-subj", "/CN=qdr Test CA/O=qdr tests", "-days", "30", "-config", config.string(),
             "-extensions", "ca"});
    // Writes name.key, name.csr and name.pem, signs the request with the CA using the extension
    // section called `name`, and writes name-chain.pem as the leaf followed by the CA. Only the
    // certificate and key paths are returned, so callers rebuild the chain path themselves.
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
    // This must match the name-chain.pem path that `issue` wrote.
    codeChain = dir / "code-chain.pem";
    std::tie(tsaCert, tsaKey) = issue("tsa", "/CN=qdr Time Stamper/O=qdr tests");
    tsaChain = dir / "tsa-chain.pem";
    // The server certificate and key are kept only inside server.p12, not as members.
    const auto [serverCert, serverKey] = issue("server", "/CN=qdr Server/O=qdr tests");
    // Bundles the key, the leaf and the CA under friendly name `name`, protected by kPassword. The
    // same password goes into password.txt for tools that read it from a file.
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
    // The password comes from the password file through -readpass. `options` are appended after
    // the input and output arguments.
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
        // Passes the TSA chain and key in place of a time-stamp URL.
        case SigningStep::osslsigncodeTimestamped:
            return osslsigncode(pki.codeP12,
                                {"-h", "sha256", "-TSA-certs", pki.tsaChain.string(), "-TSA-key", pki.tsaKey.string()});
        case SigningStep::osslsigncodeNested:
            // -nest adds a SHA-1 signature beside the one already present, so an earlier step must
            // have signed `in`.
            return osslsigncode(pki.codeP12, {"-h", "sha1", "-nest"});
        case SigningStep::osslsigncodeServer:
            // The server certificate has serverAuth but not codeSigning, so this step signs with a
            // certificate of the wrong usage.
            return osslsigncode(pki.serverP12, {"-h", "sha256"});
        case SigningStep::removeSignature:
            return {"osslsigncode", "remove-signature", "-in", in.string(), "-out", out.string()};
        // jsign rewrites `in` itself, so `out` is ignored here. The "file:" prefix makes jsign
        // read the store password from the password file.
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
    // Reached only for a value outside the listed cases, which yields an empty command.
    return {};
}

}  // namespace

// Runs the steps in order on `file`. Each step other than jsign writes file.signing, which is then
// renamed over `file` so the next step reads its output. For example, {osslsigncode,
// osslsigncodeNested} on a.exe signs into a.exe.signing, renames it to a.exe, then nests into that
// file.
void applySigning(const TestPki& pki, const std::vector<SigningStep>& steps, const fs::path& file) {
    const fs::path changed = file.string() + ".signing";
    for (const SigningStep step : steps) {
        const std::vector<std::string> command = signingCommand(pki, step, file, changed);
        std::string shown;
        for (const std::string& arg : command) shown += arg + " ";
        // Attaches the space-joined command to any failure reported in this iteration.
        SCOPED_TRACE(shown);
        // Clears output left by an earlier run, so the rename only moves this step's output.
        fs::remove(changed);
        const RunResult result = run(command, 120);
        // On failure ASSERT_EQ returns from applySigning and skips the remaining steps. The
        // calling test continues unless it checks for a fatal failure.
        ASSERT_EQ(result.exitCode, 0) << result.output;
        if (step != SigningStep::jsign) fs::rename(changed, file);
    }
}

// QDR_TEST_JSIGN_JAR is a macro defined at build time.
std::string configuredJsignJar() { return QDR_TEST_JSIGN_JAR; }

namespace {

constexpr const char* kSoftHsmModule = "/usr/lib/softhsm/libsofthsm2.so";

// openssl ts reply settings. `serial` is the file the server constructor seeds with 01, and
// `digests` lists the query hash algorithms a reply accepts.
std::string tsaConfig(const fs::path& serial) {
    return "[tsa]\n"
           "default_tsa = tsa_config\n"
           "[tsa_config]\n"
           "serial = " +
           serial.string() +
           "\n"
           "crypto_device = builtin\n"
           "signer_digest = sha256\n"
           "default_policy = 1.2.3.4.1\n"
           "other_policies = 1.2.3.4.2\n"
           "digests = sha1, sha256, sha384, sha512\n"
           "accuracy = secs:1\n"
           "ordering = no\n"
           "tsa_name = no\n"
           "ess_cert_id_chain = no\n"
           "ess_cert_id_alg = sha256\n";
}

// Loops because send may write only part of the buffer. MSG_NOSIGNAL makes a closed peer produce
// an error instead of SIGPIPE. A zero or negative write returns false.
bool sendAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// The body of one HTTP request on `fd`; empty when the request is cut short.
std::string readRequestBody(int fd) {
    std::string request;
    char buffer[4096];
    std::size_t headerEnd = std::string::npos;
    std::size_t length = 0;
    while (true) {
        // Parses the headers once, as soon as the blank line arrives. They are lowercased so any
        // casing of Content-Length matches, and stoul skips the whitespace after the 15-character
        // key. Without that header `length` stays 0 and the body is empty. For example, with
        // "\r\n\r\n" at 100 and length 50, headerEnd is 104 and the body returns once 154 bytes
        // are held.
        if (headerEnd == std::string::npos && (headerEnd = request.find("\r\n\r\n")) != std::string::npos) {
            std::string headers = request.substr(0, headerEnd);
            std::transform(headers.begin(), headers.end(), headers.begin(), ::tolower);
            const std::size_t at = headers.find("content-length:");
            if (at != std::string::npos) length = std::stoul(headers.substr(at + 15));
            headerEnd += 4;
        }
        if (headerEnd != std::string::npos && request.size() >= headerEnd + length)
            return request.substr(headerEnd, length);
        pollfd waiting{fd, POLLIN, 0};
        // Waits up to 30000 ms for each chunk; a timeout or poll error counts as a cut-short
        // request.
        if (::poll(&waiting, 1, 30000) <= 0) return {};
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) return {};
        request.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace

// The zeroed address binds port 0, so the kernel picks a free loopback port, which getsockname
// reads back. The thread starts only after port_ is set.
TimestampServer::TimestampServer(const TestPki& pki, Answer answer) : pki_(pki), answer_(answer) {
    const fs::path serial = pki.dir / "tsa-serial";
    writeFile(serial, "01\n");
    config_ = pki.dir / "tsa.cnf";
    writeFile(config_, tsaConfig(serial));
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("the time-stamping server cannot listen on loopback");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

// serve checks stopping_ every 100 ms, but join also waits for a request in progress, which can
// include a 30 s read and an openssl run. The listener is closed only after the thread has stopped
// using it.
TimestampServer::~TimestampServer() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

std::string TimestampServer::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

// Handles one connection at a time. requests_ counts every non-empty body, including those
// answered with 500.
void TimestampServer::serve() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, 100) <= 0) continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        const std::string query = readRequestBody(connection);
        if (!query.empty()) {
            ++requests_;
            sendAll(connection, answer(query));
        }
        ::close(connection);
    }
}

// ServerError answers 500 without running openssl. query.tsq and reply.tsr have fixed names, which
// works because serve handles requests one at a time.
std::string TimestampServer::answer(const std::string& query) {
    if (answer_ == Answer::ServerError)
        return "HTTP/1.0 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    const fs::path queryFile = pki_.dir / "query.tsq", replyFile = pki_.dir / "reply.tsr";
    writeFile(queryFile, query);
    const RunResult replied = run({"openssl", "ts", "-reply", "-config", config_.string(), "-queryfile",
                                   queryFile.string(), "-signer", pki_.tsaCert.string(), "-inkey", pki_.tsaKey.string(),
                                   "-chain", pki_.caCert.string(), "-out", replyFile.string()},
                                  60);
    // A query that openssl rejects also gets 500.
    if (replied.exitCode != 0)
        return "HTTP/1.0 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    const std::string reply = readFile(replyFile);
    return "HTTP/1.0 200 OK\r\nContent-Type: application/timestamp-reply\r\nContent-Length: " +
           std::to_string(reply.size()) + "\r\nConnection: close\r\n\r\n" + reply;
}

// Port 1 on loopback is expected to have no listener, so connecting fails.
std::string unreachableTimestampUrl() { return "http://127.0.0.1:1/"; }

// The token directory lives under `dir`. SOFTHSM2_CONF is set before softhsm2-util runs, so both
// commands and any later PKCS#11 user in this process see this token. --free takes the first free
// slot, and the code key is imported as label codesign with id 01 under kPin. Either command
// failing throws.
SoftHsmToken::SoftHsmToken(const TestPki& pki, const fs::path& dir) {
    const fs::path tokens = dir / "tokens";
    fs::create_directories(tokens);
    const fs::path config = dir / "softhsm2.conf";
    writeFile(config,
              "directories.tokendir = " + tokens.string() + "\nobjectstore.backend = file\nlog.level = ERROR\n");
    ::setenv("SOFTHSM2_CONF", config.c_str(), 1);
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"softhsm2-util", "--init-token", "--free", "--label", "build", "--pin", kPin,
                                   "--so-pin", "13579111"},
          std::vector<std::string>{"softhsm2-util", "--import", pki.codeKey.string(), "--token", "build", "--label",
                                   "codesign", "--id", "01", "--pin", kPin}}) {
        const RunResult result = run(command, 120);
        if (result.exitCode != 0) throw std::runtime_error(command[1] + " failed: " + result.output);
    }
}

// Removes the variable rather than restoring any earlier value.
SoftHsmToken::~SoftHsmToken() { ::unsetenv("SOFTHSM2_CONF"); }

// Requires both the module file and a softhsm2-util that exits 0.
bool SoftHsmToken::available() {
    return fs::is_regular_file(kSoftHsmModule) && !run({"softhsm2-util", "--version"}).exitCode;
}

fs::path SoftHsmToken::module() { return kSoftHsmModule; }

}  // namespace qdrtest

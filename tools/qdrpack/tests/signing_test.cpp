// qdrpack signs what it builds, and signs again what exists, from the project's [signing] table:
// against a test CA, a time-stamping server on loopback and a SoftHSM2 token, all made here.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <optional>

#include "signing_fixture.h"
#include "test_support.h"

namespace {

namespace fs = qdrtest::fs;

// The variable every [signing] table here names in password_env or pin_env. SetUp gives it the
// PKCS#12 password, and a case that needs another value passes it through buildSigned, which
// changes only the child's environment.
constexpr const char* kSecretVariable = "QDR_TEST_SIGNING_SECRET";
// Seconds given to run for a signed example installer started under the Wine runner, passed the
// same way buildSigned passes 600.
constexpr int kStartTimeoutSeconds = 240;

// Adds to the project-build fixture a stub that can be signed and a test PKI under dir_ / "pki".
// Each test writes a project, runs qdrpack and checks the result with osslsigncode, qdrpack
// inspect or the output directory.
class SigningTest : public qdrtest::ProjectBuildTest {
   protected:
    void SetUp() override {
        // The base setup runs before anything here uses dir_.
        ProjectBuildTest::SetUp();
        stub_ = qdrtest::configuredStub();
        // The skip comes before the PKI is made, so a build without a stub spends no openssl work.
        if (stub_.empty()) GTEST_SKIP() << "qdrpack was built without QDR_STUB, a stub that can be signed";
        // TestPki has no default constructor and needs dir_, so it lives in an optional that is
        // filled here. Its constructor throws std::runtime_error when openssl fails, which fails
        // the test in SetUp.
        pki_.emplace(dir_ / "pki");
        ::setenv(kSecretVariable, qdrtest::TestPki::kPassword, 1);
    }
    // Unsets the secret so it does not stay in this process's environment for later tests.
    void TearDown() override { ::unsetenv(kSecretVariable); }

    // A project whose [signing] table is the PKCS#12 form with `extra` keys.
    static std::string pkcs12Project(const std::string& extra, const std::string& p12 = "pki/code.p12") {
        // The path is relative: the missing-file case shows "pki/missing.p12" reported as dir_ /
        // "pki" / "missing.p12". `extra` lines come after password_env, inside the same [signing]
        // table.
        return qdrtest::kApplication + "[signing]\npkcs12 = \"" + p12 + "\"\npassword_env = \"" + kSecretVariable +
               "\"\n" + extra;
    }
    // Builds a TOML array with a trailing comma, which TOML allows. For example, {"a", "b"} gives
    // timestamp_urls = ["a", "b", ] and an empty list gives timestamp_urls = [].
    static std::string urls(const std::vector<std::string>& addresses) {
        std::string list = "timestamp_urls = [";
        for (const std::string& address : addresses) list += "\"" + address + "\", ";
        return list + "]\n";
    }
    // Appends one [[files]] entry after the project, so any [signing] table ends before it. The
    // command starts with env, so each `environment` entry, either NAME=value or the pair "-u",
    // NAME, applies only to qdrpack and not to this process.
    qdrtest::RunResult buildSigned(const std::string& project, const std::vector<std::string>& environment = {}) {
        qdrtest::writeFile(dir_ / "project.toml", project + "\n[[files]]\nsource = \"app.jar\"\n");
        std::vector<std::string> command{"env"};
        command.insert(command.end(), environment.begin(), environment.end());
        command.insert(command.end(), {QDR_TEST_QDRPACK, "build", (dir_ / "project.toml").string(), "-o",
                                       output().string(), "--stub", stub_});
        return qdrtest::run(command, 600);
    }
    // osslsigncode's own check of the signature, and of the timestamp when there is one.
    qdrtest::RunResult verify(const fs::path& file) const {
        // The test CA signs both the code-signing and the time-stamping certificates, so it is
        // given as the trust anchor for both chains.
        return qdrtest::run({"osslsigncode", "verify", "-CAfile", pki_->caCert.string(), "-TSA-CAfile",
                             pki_->caCert.string(), "-in", file.string()});
    }
    // The tests expect the directory to hold only setup.exe after a success, and to be empty after
    // a refused project.
    std::vector<std::string> outputDirectory() const { return qdrtest::listDirectory(dir_ / "out"); }

    std::string stub_;
    // Filled in SetUp once the stub is known; empty only in a skipped test.
    std::optional<qdrtest::TestPki> pki_;
};

// Each mistake must end with exit code 2, a message naming the offending key and nothing written.
// Messages are matched as substrings, so several cases check only the start of a longer sentence.
TEST_F(SigningTest, TableMistakesAreRefusedNamingTheirKey) {
    // For these checks the module only has to be an existing file, and the CA certificate serves.
    const std::string module = (dir_ / "pki" / "ca.pem").string();  // any file passes for a module here
    // The PKCS#11 form without certificate; cases append a certificate, a PIN or nothing.
    const std::string token = "[signing]\npkcs11_module = \"" + module + "\"\nkey = \"pkcs11:token=build;object=c\"\n";
    const struct {
        std::string project;
        std::string message;
    } cases[] = {
        {pkcs12Project("password = \"open sesame\"\n"),
         "project.toml:7:1: signing.password: secrets must not stand in the project file"},
        {pkcs12Project("keystore_passphrase = \"x\"\n"), "signing.keystore_passphrase: secrets must not stand"},
        {qdrtest::kApplication + token + "certificate = \"pki/code.pem\"\npin = \"1234\"\n",
         "signing.pin: secrets must not stand in the project file, where everyone who reads it or its history sees "
         "them; name the environment variable that holds it with pin_env"},
        {qdrtest::kApplication + "[signing]\npkcs11_module = \"" + module +
             "\"\nkey = \"pkcs11:token=build;object=c;pin-value=1234\"\ncertificate = \"pki/code.pem\"\n",
         "signing.key must not carry the PIN (pin-value)"},
        {pkcs12Project("key = \"pkcs11:token=build;object=c\"\n"),
         "project.toml:4:1: [signing] mixes the PKCS#12 form (pkcs12, password_env) with the PKCS#11 form"},
        {qdrtest::kApplication + token, "[signing] is missing certificate"},
        {qdrtest::kApplication + "[signing]\npkcs12 = \"pki/code.p12\"\n", "[signing] is missing password_env"},
        {qdrtest::kApplication + "[signing]\ndescription = \"A\"\n",
         "[signing] needs pkcs12 and password_env, or pkcs11_module, key and certificate"},
        {pkcs12Project("", "pki/missing.p12"),
         "signing.pkcs12: " + (dir_ / "pki" / "missing.p12").string() + " is not a file"},
        {qdrtest::kApplication + token + "certificate = \"pki/code.key\"\n", "holds no PEM certificate"},
        {qdrtest::kApplication + "[signing]\npkcs11_module = \"" + module +
             "\"\nkey = \"build/codesign\"\ncertificate = \"pki/code.pem\"\n",
         "signing.key must be a PKCS#11 URI"},
        {pkcs12Project(urls({"ftp://tsa.example/"})),
         "signing.timestamp_urls[0] must be an http:// or https:// address"},
        {qdrtest::kApplication + "[signing]\npkcs12 = \"pki/code.p12\"\npassword_env = \"\"\n",
         "signing.password_env must name an environment variable"},
        {pkcs12Project("colour = \"blue\"\n"), "unknown key \"colour\" in [signing]"},
        {"signing = 1\n" + qdrtest::kApplication, "project.toml:1:11: signing must be a table, not an integer"},
    };
    // SCOPED_TRACE prints the whole project text with any failing expectation, since the cases
    // have no names.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.project);
        const qdrtest::RunResult result = buildSigned(c.project);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
        // An empty output directory shows the refusal comes before the installer is built.
        EXPECT_TRUE(outputDirectory().empty());
    }
}

// The first URL refuses connections, so the success line naming server.url() shows qdrpack moved
// on to the second server after the first failed.
TEST_F(SigningTest, Pkcs12KeySignsAndTheFirstServerThatAnswersTimestamps) {
    qdrtest::TimestampServer server(*pki_);
    const qdrtest::RunResult built =
        buildSigned(pkcs12Project(urls({qdrtest::unreachableTimestampUrl(), server.url()}) +
                                  "description = \"Hello Setup\"\nurl = \"https://example.com/hello\"\n"));
    // The CN and O in the expected line are those of the PKI's code-signing certificate.
    ASSERT_EQ(built.exitCode, 0) << built.output;
    EXPECT_NE(built.output.find("signed by CN=qdr Code Signer, O=qdr tests, timestamped by " + server.url()),
              std::string::npos)
        << built.output;
    // The password must not appear anywhere in qdrpack's output.
    EXPECT_EQ(built.output.find(qdrtest::TestPki::kPassword), std::string::npos) << built.output;
    EXPECT_EQ(outputDirectory(), std::vector<std::string>{"setup.exe"});
    // Signing must keep the owner's execute bit on the installer.
    EXPECT_NE(fs::status(output()).permissions() & fs::perms::owner_exec, fs::perms::none);

    const qdrtest::RunResult verified = verify(output());
    EXPECT_NE(verified.output.find("Signature verification: ok"), std::string::npos) << verified.output;
    EXPECT_NE(verified.output.find("Timestamp Server Signature verification: ok"), std::string::npos)
        << verified.output;
    // The description from [signing] is carried into the signature, where osslsigncode verify
    // reports it.
    EXPECT_NE(verified.output.find("Hello Setup"), std::string::npos) << verified.output;
    const qdrtest::RunResult inspected = qdrtest::qdrpack({"inspect", output().string()});
    EXPECT_EQ(inspected.exitCode, 0) << inspected.output;
    // Only the start of the timestamp is matched: "20" is the first two digits of the year.
    EXPECT_NE(inspected.output.find("checksum holds\nsignature: CN=qdr Code Signer, O=qdr tests\n  issuer: CN=qdr Test "
                                    "CA, O=qdr tests\n  digest: SHA-256, matches the file\n  timestamp: 20"),
              std::string::npos)
        << inspected.output;
}

// Also with a PKCS#12 file without a password, which an empty variable stands for.
TEST_F(SigningTest, WithoutTimestampServersItSignsAndWarns) {
    // Exports the code key and chain a second time with an empty export password, giving a PKCS#12
    // file with no password.
    ASSERT_EQ(
        qdrtest::run({"openssl", "pkcs12", "-export", "-inkey", pki_->codeKey.string(), "-in", pki_->codeChain.string(),
                      "-out", (dir_ / "pki" / "open.p12").string(), "-passout", "pass:"})
            .exitCode,
        0);
    // Each file is paired with the value the variable gets. For open.p12 the variable is set but
    // empty, which must mean no password rather than a missing variable.
    for (const auto& [p12, password] : {std::pair{"pki/code.p12", qdrtest::TestPki::kPassword}, {"pki/open.p12", ""}}) {
        SCOPED_TRACE(p12);
        const qdrtest::RunResult built =
            buildSigned(pkcs12Project("", p12), {std::string(kSecretVariable) + "=" + password});
        ASSERT_EQ(built.exitCode, 0) << built.output;
        EXPECT_NE(built.output.find("qdrpack: warning: the signature is not timestamped (signing.timestamp_urls is "
                                    "not set), so Windows stops accepting it when the certificate expires"),
                  std::string::npos)
            << built.output;
        // The summary line ends with ", not timestamped" instead of naming a server.
        EXPECT_NE(built.output.find(", not timestamped"), std::string::npos) << built.output;
        const qdrtest::RunResult verified = verify(output());
        EXPECT_NE(verified.output.find("Signature verification: ok"), std::string::npos) << verified.output;
    }
}

// Each failure ends with exit code 3 and its sentence, and leaves an earlier output as it was and
// no temporary file beside it.
TEST_F(SigningTest, FailuresLeaveTheOutputAsItWasAndNoTemporaryFile) {
    // This server answers every request with HTTP 500 and counts the requests.
    qdrtest::TimestampServer failingServer(*pki_, qdrtest::TimestampServer::Answer::ServerError);
    // An empty directory used as the whole PATH, so qdrpack cannot find osslsigncode.
    const fs::path noSigner = dir_ / "empty-bin";
    fs::create_directories(noSigner);
    const struct {
        std::string name;
        std::string project;
        std::vector<std::string> environment;
        std::string message;
    } cases[] = {
        {"wrong password",
         pkcs12Project(""),
         {std::string(kSecretVariable) + "=not the password"},
         "qdrpack: the password in QDR_TEST_SIGNING_SECRET does not open the PKCS#12 file " +
             (dir_ / "pki" / "code.p12").string() + "\n"},
        {"unset variable",
         pkcs12Project(""),
         {"-u", kSecretVariable},
         "qdrpack: the environment variable QDR_TEST_SIGNING_SECRET, which signing.password_env names, is not set"},
        {"no time-stamping server answers",
         pkcs12Project(urls({qdrtest::unreachableTimestampUrl(), failingServer.url()})),
         {},
         "qdrpack: no time-stamping server gave a timestamp, so nothing was written:\n  " +
             qdrtest::unreachableTimestampUrl() + ": Connection refused\n  " + failingServer.url() + ": "},
        {"no osslsigncode",
         pkcs12Project(""),
         {"PATH=" + noSigner.string()},
         "qdrpack: osslsigncode, which signs the installer, is not on PATH; install it (Debian and Ubuntu: apt-get "
         "install osslsigncode"},
        {"certificate not for code signing",
         pkcs12Project("", "pki/server.p12"),
         {},
         "qdrpack: the certificate CN=qdr Server, O=qdr tests is not for code signing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A placeholder at the output path before each case lets the test check that a failed
        // build neither replaces nor removes it.
        qdrtest::writeFile(output(), "the earlier installer");
        const qdrtest::RunResult result = buildSigned(c.project, c.environment);
        EXPECT_EQ(result.exitCode, 3) << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find(qdrtest::TestPki::kPassword), std::string::npos) << result.output;
        // Only setup.exe is listed, so no temporary file is left beside it.
        EXPECT_EQ(outputDirectory(), std::vector<std::string>{"setup.exe"});
        EXPECT_TRUE(qdrtest::readFile(output()) == "the earlier installer") << "the earlier output was changed";
    }
    // Only the "no time-stamping server answers" case names this server, so a count of 2 means
    // that one build asked it twice.
    EXPECT_EQ(failingServer.requests(), 2) << "the failing server is asked twice";
}

// The signer sees the secret only in a file that this user alone may read, removed after use,
// never in its arguments or its environment.
TEST_F(SigningTest, TheSecretReachesTheSignerOnlyInAPrivateFile) {
    // bin will hold a wrapper osslsigncode placed ahead of the real one on PATH; log collects what
    // the wrapper saw.
    const fs::path bin = dir_ / "bin", log = dir_ / "signer.log";
    // Finds the real signer on the test's own PATH before the wrapper is put first, keeping the
    // first line of command -v's output.
    const std::optional<std::string> real = [] {
        const qdrtest::RunResult found = qdrtest::run({"sh", "-c", "command -v osslsigncode"});
        return found.exitCode == 0 ? std::optional(found.output.substr(0, found.output.find('\n'))) : std::nullopt;
    }();
    ASSERT_TRUE(real);
    // The wrapper logs every argument. For the argument after -readpass, it logs that file's octal
    // mode and its contents. It then logs its whole environment and execs the real signer, so the
    // build still succeeds.
    qdrtest::writeFile(
        bin / "osslsigncode",
        "#!/bin/sh\n"
        "printf 'argument %s\\n' \"$@\" >> '" +
            log.string() +
            "'\n"
            "previous=\n"
            "for argument in \"$@\"; do\n"
            "  if [ \"$previous\" = -readpass ]; then\n"
            "    echo \"secret file $argument mode $(stat -c %a \"$argument\") holds $(cat \"$argument\")\" "
            ">> '" +
            log.string() +
            "'\n"
            "  fi\n"
            "  previous=$argument\n"
            "done\n"
            "env | sed 's/^/environment /' >> '" +
            log.string() +
            "'\n"
            "exec '" +
            *real + "' \"$@\"\n");
    // owner_all gives mode 700, so the wrapper is executable by this user only.
    fs::permissions(bin / "osslsigncode", fs::perms::owner_all);
    const qdrtest::RunResult built =
        buildSigned(pkcs12Project(""), {"PATH=" + bin.string() + ":" + std::getenv("PATH")});
    ASSERT_EQ(built.exitCode, 0) << built.output;

    // The log should hold the secret exactly once, on the line describing the -readpass file with
    // mode 600.
    const std::string recorded = qdrtest::readFile(log);
    const std::string secretLine = "mode 600 holds " + std::string(qdrtest::TestPki::kPassword) + "\n";
    const std::size_t secretAt = recorded.find(secretLine);
    ASSERT_NE(secretAt, std::string::npos) << recorded;
    // Walks back from that line to its "secret file " prefix and skips its 12 characters. For
    // "secret file /tmp/s mode 600 holds …", the substring ends before " mode" and gives /tmp/s,
    // which must be gone after the build.
    const std::size_t fileAt = recorded.rfind("secret file ", secretAt) + 12;
    EXPECT_FALSE(fs::exists(recorded.substr(fileAt, recorded.find(" mode", fileAt) - fileAt)));
    std::string elsewhere = recorded;
    // With that one line cut out, the password must not appear in any logged argument or
    // environment entry.
    elsewhere.erase(secretAt, secretLine.size());
    EXPECT_EQ(elsewhere.find(qdrtest::TestPki::kPassword), std::string::npos) << recorded;
    EXPECT_EQ(outputDirectory(), std::vector<std::string>{"setup.exe"});
}

// A build stopped while the signer runs removes its output directory, the signing directory and
// the secret in it.
TEST_F(SigningTest, AnInterruptedSigningLeavesNothingBehind) {
    // The stub signer writes its PID to a .part file and renames it, so the readiness check never
    // sees a half-written PID. Its exec keeps that PID for the sleeping process.
    const fs::path bin = dir_ / "bin", started = dir_ / "signer-started";
    qdrtest::writeFile(bin / "osslsigncode", "#!/bin/sh\necho $$ > '" + started.string() + ".part'\nmv '" +
                                                 started.string() + ".part' '" + started.string() +
                                                 "'\nexec sleep 300\n");
    fs::permissions(bin / "osslsigncode", fs::perms::owner_all);
    qdrtest::writeFile(dir_ / "project.toml", pkcs12Project("") + "[[files]]\nsource = \"app.jar\"\n");
    // The output goes to a directory that does not exist yet, "fresh", so the build itself must
    // create it. The lambda reports once the stub has started, and SIGTERM is the signal passed
    // for the interruption.
    const int status = qdrtest::interruptedRun(
        {QDR_TEST_QDRPACK, "build", (dir_ / "project.toml").string(), "-o", (dir_ / "fresh" / "setup.exe").string(),
         "--stub", stub_},
        {"PATH=" + bin.string() + ":" + std::getenv("PATH")}, [&] { return fs::exists(started); }, SIGTERM);
    // Once the stub has been seen, the sleeping signer is killed with SIGKILL by the PID it wrote,
    // so it does not outlive the test.
    ASSERT_TRUE(fs::exists(started)) << "the signer was not started";
    ::kill(std::stoi(qdrtest::readFile(started)), SIGKILL);
    // The build must have ended by a signal rather than by exiting.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the build was not interrupted; status " << status;
    // The output directory the build created must be gone, and with it the signing directory and
    // secret inside it.
    EXPECT_FALSE(fs::exists(dir_ / "fresh"));
}

TEST_F(SigningTest, Pkcs11TokenSigns) {
    if (!qdrtest::SoftHsmToken::available()) GTEST_SKIP() << "SoftHSM2 is not installed";
    // The token must exist before the builds, since SOFTHSM2_CONF points at it only while this
    // object lives.
    qdrtest::SoftHsmToken token(*pki_, dir_ / "softhsm");
    qdrtest::TimestampServer server(*pki_);
    const std::string project =
        qdrtest::kApplication + "[signing]\npkcs11_module = \"" + qdrtest::SoftHsmToken::module().string() +
        "\"\nkey = \"" + qdrtest::SoftHsmToken::kKeyUri + "\"\ncertificate = \"pki/code-chain.pem\"\npin_env = \"" +
        kSecretVariable + "\"\n" + urls({server.url()});
    // An empty directory given as OPENSSL_ENGINES, so OpenSSL finds no PKCS#11 engine.
    const fs::path noEngines = dir_ / "no-engines";
    fs::create_directories(noEngines);
    const struct {
        std::string name;
        std::vector<std::string> environment;
        int exitCode;
        std::string message;
    } cases[] = {
        {"wrong PIN",
         {std::string(kSecretVariable) + "=999999"},
         3,
         "qdrpack: the token refused the PIN in QDR_TEST_SIGNING_SECRET\n"},
        {"no PKCS#11 engine",
         {std::string(kSecretVariable) + "=" + qdrtest::SoftHsmToken::kPin, "OPENSSL_ENGINES=" + noEngines.string()},
         3,
         "qdrpack: OpenSSL's PKCS#11 engine is not installed, which osslsigncode needs for a key in a token (Debian "
         "and Ubuntu: apt-get install libengine-pkcs11-openssl)\n"},
        {"right PIN",
         {std::string(kSecretVariable) + "=" + qdrtest::SoftHsmToken::kPin},
         0,
         "signed by CN=qdr Code Signer, O=qdr tests, timestamped by " + server.url()},
    };
    // The right PIN comes last, so the output verified after the loop is the one it signed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qdrtest::RunResult built = buildSigned(project, c.environment);
        EXPECT_EQ(built.exitCode, c.exitCode) << built.output;
        EXPECT_NE(built.output.find(c.message), std::string::npos) << built.output;
        // A failing case must leave the output directory empty. The successful case must leave
        // only setup.exe.
        EXPECT_EQ(outputDirectory(), c.exitCode ? std::vector<std::string>{} : std::vector<std::string>{"setup.exe"});
    }
    // Checks the installer from the last case, "right PIN".
    const qdrtest::RunResult verified = verify(output());
    EXPECT_NE(verified.output.find("Signature verification: ok"), std::string::npos) << verified.output;
    EXPECT_NE(verified.output.find("Timestamp Server Signature verification: ok"), std::string::npos)
        << verified.output;
}

// Builds an unsigned installer, then signs it in place twice with `qdrpack sign`.
TEST_F(SigningTest, SignCommandReplacesTheSignatureOfAnInstaller) {
    qdrtest::writeFile(dir_ / "unsigned.toml", qdrtest::kApplication + "[[files]]\nsource = \"app.jar\"\n");
    ASSERT_EQ(qdrtest::qdrpack({"build", (dir_ / "unsigned.toml").string(), "-o", output().string(), "--stub", stub_})
                  .exitCode,
              0);
    qdrtest::writeFile(dir_ / "signing.toml", pkcs12Project(""));
    // Sets mode 700 exactly, so the check in each round shows that signing keeps the file's
    // permissions.
    fs::permissions(output(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
    // The second round signs an already signed file. One verified signature afterwards shows the
    // old signature was replaced rather than nested.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const qdrtest::RunResult signedAgain =
            qdrtest::qdrpack({"sign", (dir_ / "signing.toml").string(), output().string()});
        ASSERT_EQ(signedAgain.exitCode, 0) << signedAgain.output;
        EXPECT_NE(signedAgain.output.find(": signed by CN=qdr Code Signer, O=qdr tests, not timestamped\n"),
                  std::string::npos)
            << signedAgain.output;
        const qdrtest::RunResult verified = verify(output());
        EXPECT_NE(verified.output.find("Signature verification: ok"), std::string::npos) << verified.output;
        EXPECT_NE(verified.output.find("Number of verified signatures: 1\n"), std::string::npos) << verified.output;
        EXPECT_EQ(outputDirectory(), std::vector<std::string>{"setup.exe"});
        EXPECT_EQ(fs::status(output()).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
    }

    // A snapshot taken before the refusals; neither refused command may change the installer or
    // the text file.
    const std::string before = qdrtest::readFile(output());
    qdrtest::writeFile(dir_ / "notes.txt", "not an installer");
    const struct {
        std::string project;
        std::string installer;
        std::string message;
    } refusals[] = {
        {"unsigned.toml", output().string(), "unsigned.toml has no [signing] table, so there is nothing to sign with"},
        {"signing.toml", (dir_ / "notes.txt").string(), "notes.txt is not an installer that qdrpack can sign: "},
    };
    // One refusal has no [signing] table and the other targets a file that is not an installer;
    // both must end with exit code 2.
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.installer);
        const qdrtest::RunResult refused =
            qdrtest::qdrpack({"sign", (dir_ / refusal.project).string(), refusal.installer});
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_NE(refused.output.find(refusal.message), std::string::npos) << refused.output;
    }
    EXPECT_EQ(qdrtest::readFile(output()), before);
    EXPECT_EQ(qdrtest::readFile(dir_ / "notes.txt"), "not an installer");
}

// The example installer, signed by the build with a PKCS#12 file and by `qdrpack sign` with a key
// in a token, runs its application on the real runtime.
TEST_F(SigningTest, SignedExampleInstallersRunUnderWine) {
    // Skips unless the build was given a Wine runner; the token check follows because the second
    // installer is signed by a token.
    const std::string wineRun = qdrtest::configuredWineRun();
    if (wineRun.empty()) GTEST_SKIP() << "qdrpack was built without QDR_WINE_RUN";
    if (!qdrtest::SoftHsmToken::available()) GTEST_SKIP() << "SoftHSM2 is not installed";
    // Made canonical so that the paths written into the example are absolute.
    const fs::path examples = fs::canonical(qdrtest::examplesDir());
    std::string example = qdrtest::readFile(examples / "hello" / "project.toml");
    // Makes the example readable from dir_ by rewriting its relative paths, anchored on the
    // opening quote. "../../build/", relative to examples/hello, becomes examples' parent plus
    // "/build/". "files/" becomes the example's own files directory. No replacement contains its
    // pattern after a quote, so the loop ends.
    for (const auto& [relative, absolute] :
         {std::pair{std::string("\"../../build/"), "\"" + (examples.parent_path() / "build").string() + "/"},
          std::pair{std::string("\"files/"), "\"" + (examples / "hello" / "files").string() + "/"}})
        for (std::size_t at; (at = example.find(relative)) != std::string::npos;)
            example.replace(at, relative.size(), absolute);

    qdrtest::TimestampServer server(*pki_);
    // The [signing] table is appended after the example's own tables and signs with the PKCS#12
    // file, timestamped by the loopback server.
    qdrtest::writeFile(dir_ / "example-signed.toml", example +
                                                         "\n[signing]\npkcs12 = \"pki/code.p12\"\npassword_env = \"" +
                                                         kSecretVariable + "\"\n" + urls({server.url()}));
    const fs::path signedByBuild = dir_ / "out" / "built-signed.exe";
    const qdrtest::RunResult built = qdrtest::qdrpack(
        {"build", (dir_ / "example-signed.toml").string(), "-o", signedByBuild.string(), "--stub", stub_});
    ASSERT_EQ(built.exitCode, 0) << built.output;

    // From here the secret variable holds the token PIN instead of the password, for token.toml's
    // pin_env. token.toml has only a [signing] table, which is all `sign` needs.
    qdrtest::SoftHsmToken token(*pki_, dir_ / "softhsm");
    ::setenv(kSecretVariable, qdrtest::SoftHsmToken::kPin, 1);
    qdrtest::writeFile(dir_ / "token.toml", "[signing]\npkcs11_module = \"" + qdrtest::SoftHsmToken::module().string() +
                                                "\"\nkey = \"" + qdrtest::SoftHsmToken::kKeyUri +
                                                "\"\ncertificate = \"pki/code-chain.pem\"\npin_env = \"" +
                                                kSecretVariable + "\"\n" + urls({server.url()}));
    const fs::path signedAfterwards = dir_ / "out" / "signed-afterwards.exe";
    // Builds the untouched example from its own directory, unsigned; the token signs it
    // afterwards.
    ASSERT_EQ(qdrtest::qdrpack({"build", (examples / "hello" / "project.toml").string(), "-o",
                                signedAfterwards.string(), "--stub", stub_})
                  .exitCode,
              0);
    const qdrtest::RunResult signedLater =
        qdrtest::qdrpack({"sign", (dir_ / "token.toml").string(), signedAfterwards.string()});
    ASSERT_EQ(signedLater.exitCode, 0) << signedLater.output;

    // Both installers must verify with a timestamp and must start the example application.
    for (const fs::path& installer : {signedByBuild, signedAfterwards}) {
        SCOPED_TRACE(installer.filename().string());
        const qdrtest::RunResult verified = verify(installer);
        EXPECT_NE(verified.output.find("Signature verification: ok"), std::string::npos) << verified.output;
        EXPECT_NE(verified.output.find("Timestamp Server Signature verification: ok"), std::string::npos)
            << verified.output;
        const qdrtest::RunResult started =
            qdrtest::run({"env", "-u", "JAVA_HOME", wineRun, installer.string(), "-q"}, kStartTimeoutSeconds);
        EXPECT_EQ(started.exitCode, 0) << started.output;
        // The greeting printed by the example application shows it actually ran.
        EXPECT_NE(started.output.find("Hello, world from the example application"), std::string::npos)
            << started.output;
    }
}

}  // namespace

// Installers built from the real launcher stub start under Wine, also after being signed.
#include <gtest/gtest.h>

#include <algorithm>

#include "signing_fixture.h"
#include "test_support.h"

namespace {

constexpr int kStartTimeoutSeconds = 240;  // the first run creates the Wine prefix

class RealStubTest : public ::testing::Test {
   protected:
    void SetUp() override {
        stub_ = qdrtest::configuredStub();
        wineRun_ = qdrtest::configuredWineRun();
        if (stub_.empty() || wineRun_.empty()) GTEST_SKIP() << "qdrpack was built without QDR_STUB and QDR_WINE_RUN";
        ASSERT_TRUE(qdrtest::fs::is_regular_file(stub_)) << stub_;
    }

    qdrtest::RunResult build(const qdrtest::fs::path& project, const qdrtest::fs::path& output) {
        return qdrtest::qdrpack({"build", project.string(), "-o", output.string(), "--stub", stub_});
    }

    // The launcher in quiet mode, which never waits for a click, with no Java runtime to find on the
    // machine. It keeps the display: a process of the shared prefix started without one gives the
    // prefix a desktop without a display, on which the windows of the other tests cannot be made.
    qdrtest::RunResult start(const qdrtest::fs::path& exe) {
        return qdrtest::run({"env", "-u", "JAVA_HOME", wineRun_, exe.string(), "-q"}, kStartTimeoutSeconds);
    }

    std::string stub_;
    std::string wineRun_;
    qdrtest::TempDir dir_;
};

TEST_F(RealStubTest, WithoutPayloadTheLauncherFails) {
    // What makes the exit code 0 of the other tests mean that the payload was read: the stub alone
    // finds no payload to read and ends as a quiet fatal error does, naming its kept log.
    const qdrtest::RunResult started = start(stub_);
    EXPECT_EQ(started.exitCode, 1) << started.output;
    EXPECT_NE(started.output.find("Internal Error: readInt"), std::string::npos) << started.output;
    EXPECT_NE(started.output.find("Log: "), std::string::npos) << started.output;
}

TEST_F(RealStubTest, ExampleInstallerRunsItsApplication) {
    const qdrtest::RunResult built = build(qdrtest::examplesDir() / "hello" / "project.toml", dir_ / "hello.exe");
    ASSERT_EQ(built.exitCode, 0) << built.output;
    // The example bundles the pinned runtime, so it runs where no Java is installed.
    const qdrtest::RunResult started = start(dir_ / "hello.exe");
    EXPECT_EQ(started.exitCode, 0) << started.output;
    EXPECT_NE(started.output.find("Hello, world from the example application"), std::string::npos) << started.output;
    EXPECT_NE(started.output.find(".tmp_dir"), std::string::npos) << "the runtime unpacked into the work directory";
}

// Signing tools put their signature after the payload and change the PE headers; the installer
// must still find its payload and run its application, whichever tool signed it and however often.
struct SignedStart {
    const char* name;
    std::vector<qdrtest::SigningStep> steps;
};

// Test names show the case, not its bytes.
void PrintTo(const SignedStart& start, std::ostream* out) { *out << start.name; }

class SignedExampleTest : public RealStubTest, public ::testing::WithParamInterface<SignedStart> {};

TEST_P(SignedExampleTest, SignedExampleInstallerRunsItsApplication) {
    const std::vector<qdrtest::SigningStep>& steps = GetParam().steps;
    if (std::find(steps.begin(), steps.end(), qdrtest::SigningStep::jsign) != steps.end() &&
        qdrtest::configuredJsignJar().empty())
        GTEST_SKIP() << "qdrpack's tests were built without QDR_JSIGN_JAR (jsign's jar, which scripts/deps.sh fetches)";
    const qdrtest::fs::path exe = dir_ / "hello.exe";
    const qdrtest::RunResult built = build(qdrtest::examplesDir() / "hello" / "project.toml", exe);
    ASSERT_EQ(built.exitCode, 0) << built.output;
    const qdrtest::TestPki pki(dir_ / "pki");
    qdrtest::applySigning(pki, steps, exe);
    ASSERT_FALSE(HasFatalFailure());

    const qdrtest::RunResult inspected = qdrtest::qdrpack({"inspect", exe.string()});
    EXPECT_EQ(inspected.exitCode, 0) << inspected.output;
    EXPECT_NE(inspected.output.find("checksum holds\n"), std::string::npos) << inspected.output;
    const qdrtest::RunResult started = start(exe);
    EXPECT_EQ(started.exitCode, 0) << started.output;
    EXPECT_NE(started.output.find("Hello, world from the example application"), std::string::npos) << started.output;
}

INSTANTIATE_TEST_SUITE_P(
    Signers, SignedExampleTest,
    ::testing::Values(SignedStart{"osslsigncode", {qdrtest::SigningStep::osslsigncode}},
                      SignedStart{"osslsigncodeNestedTwice",
                                  {qdrtest::SigningStep::osslsigncode, qdrtest::SigningStep::osslsigncodeNested,
                                   qdrtest::SigningStep::osslsigncodeNested}},
                      SignedStart{"removedAgain",
                                  {qdrtest::SigningStep::osslsigncode, qdrtest::SigningStep::removeSignature}},
                      SignedStart{"jsign", {qdrtest::SigningStep::jsign}}),
    [](const ::testing::TestParamInfo<SignedStart>& info) { return std::string(info.param.name); });

// Windows runtimes are published as zip files with one top folder; such a zip is bundled as it is
// downloaded, and the launcher unpacks and starts what qdrpack made of it.
TEST_F(RealStubTest, AZippedRuntimeWithItsTopFolderIsBundledAndStarts) {
    const qdrtest::fs::path runtime = qdrtest::examplesDir() / ".." / "build" / "jre";
    const qdrtest::fs::path jar = qdrtest::examplesDir() / ".." / "build" / "examples" / "hello.jar";
    const qdrtest::fs::path properties = qdrtest::examplesDir() / "hello" / "files" / "hello.properties";
    ASSERT_TRUE(qdrtest::fs::is_regular_file(runtime / "bin" / "javaw.exe")) << runtime;
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& file : qdrtest::fs::recursive_directory_iterator(runtime))
        if (file.is_regular_file())
            entries.emplace_back("jdk-17.0.17+10-jre/" + file.path().lexically_relative(runtime).generic_string(),
                                 qdrtest::readFile(file.path()));
    qdrtest::writeFile(dir_ / "jre.zip", qdrtest::zipOf(entries, true));
    qdrtest::writeFile(dir_ / "project.toml", R"(
[application]
name = "Zipped"
main_class = "com.example.hello.Main"
launcher_type = 1

[java]
jre_archive = "jre.zip"

[[files]]
source = ")" + jar.string() + R"("

[[files]]
source = ")" + properties.string() + R"("
name = "conf\\hello.properties"
)");
    const qdrtest::RunResult built = build(dir_ / "project.toml", dir_ / "zipped.exe");
    ASSERT_EQ(built.exitCode, 0) << built.output;
    const qdrtest::RunResult started = start(dir_ / "zipped.exe");
    EXPECT_EQ(started.exitCode, 0) << started.output;
    EXPECT_NE(started.output.find("Hello, world from the example application"), std::string::npos) << started.output;
    // The runtime that ran is the one unpacked into the work directory.
    const std::size_t home = started.output.find("Java 17.0.17 at ");
    ASSERT_NE(home, std::string::npos) << started.output;
    const std::string line = started.output.substr(home, started.output.find('\n', home) - home);
    EXPECT_NE(line.find(".tmp_dir"), std::string::npos) << line;
    EXPECT_NE(line.find("\\jre"), std::string::npos) << line;
}

}  // namespace

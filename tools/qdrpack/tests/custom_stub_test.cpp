// The keys for the installer's own icon, version information and console flavour: how qdrpack
// checks them, and what Windows (Wine) then reads from and shows of the installer.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "bytes.h"
#include "project/project.h"
#include "signing_fixture.h"
#include "test_support.h"

namespace {

using BuildTest = qdrtest::ProjectBuildTest;

// Each case builds a project with one bad key and expects exit code 2, the message at
// file:line:column, and no output file. For the missing icon, only the prefix up to the key is
// matched. The column is where the value starts: "icon = " is 7 characters, so column 8, and
// "file_version = " is 15, so column 16.
TEST_F(BuildTest, IconVersionAndConsoleKeysAreCheckedWithTheirPlace) {
    // The bad file fails the icon directory header check, and red.ico is a plain red icon that the
    // Wine tests read back as 32x32 FF0000.
    qdrtest::writeFile(dir_ / "bad.ico", "not an icon");
    qdrtest::writeFile(dir_ / "red.ico", qdrtest::plainIcon(0xFF0000));
    const std::string& app = qdrtest::kApplication;
    const struct {
        std::string project;
        std::string message;
    } cases[] = {
        {app + "icon = \"missing.ico\"\n", "project.toml:4:8: application.icon: "},
        {app + "icon = \"bad.ico\"\n",
         "project.toml:4:8: application.icon: bad.ico: not an icon file (no icon directory header)\n"},
        {app + "icon = 5\n", "project.toml:4:8: application.icon must be a string, not an integer\n"},
        {app + "console = \"yes\"\n", "project.toml:4:11: application.console must be a boolean, not a string\n"},
        {app + "[version_info]\ntrademark = \"x\"\n",
         "project.toml:5:1: unknown key \"trademark\" in [version_info]\n"},
        {app + "[version_info]\nfile_version = \"1.2.3.4.5\"\n",
         "project.toml:5:16: version_info.file_version must be 1, 1.2, 1.2.3 or 1.2.3.4 with parts up to 65535\n"},
        {app + "[version_info]\nproduct_version = \"70000\"\n",
         "project.toml:5:19: version_info.product_version must be 1, 1.2, 1.2.3 or 1.2.3.4 with parts up to 65535\n"},
        {app + "[version_info]\ncompany_name = 3\n",
         "project.toml:5:16: version_info.company_name must be a string, not an integer\n"},
        {app + "[version_info]\ndescription = \"a\\u0000b\"\n",
         "project.toml:5:15: version_info.description must not contain NUL\n"},
        // The version resource's lengths are 16-bit, for one long string and for all of them.
        {app + "[version_info]\ndescription = \"" + std::string(40000, 'd') + "\"\n",
         "project.toml:5:15: version_info.description takes the version information past the 65535 bytes its 16-bit "
         "lengths can count\n"},
        {app + "[version_info]\ncompany_name = \"" + std::string(16500, 'c') + "\"\ncopyright = \"" +
             std::string(16500, 'r') + "\"\n",
         "project.toml:6:13: version_info.copyright takes the version information past the 65535 bytes its 16-bit "
         "lengths can count\n"},
        {"version_info = 1\n" + app, "project.toml:1:16: version_info must be a table, not an integer\n"},
        // The fake stub has no resource section.
        {app + "icon = \"red.ico\"\n",
         "stub.exe: the stub has no resource section, so its icon and version information cannot be set\n"},
    };
    // The same fixture build runs every case, so no case can leave an output behind for the next
    // to find.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.project);
        const qdrtest::RunResult result = build(c.project);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
        EXPECT_FALSE(qdrtest::fs::exists(output()));
    }
}

// The offset adds the 0x40 where the fake stub's PE signature sits, 24 bytes of signature and COFF
// header, and offset 68 of Subsystem within the optional header.
TEST_F(BuildTest, ConsoleKeySetsTheSubsystem) {
    const std::size_t subsystem = 0x40 + 24 + 68;  // in the fake stub's optional header
    // true must write 3, the Windows console subsystem, and false reads back 0 from this stub.
    for (const auto& [value, expected] : {std::pair{"true", 3u}, std::pair{"false", 0u}}) {
        SCOPED_TRACE(value);
        const qdrtest::RunResult result = build(qdrtest::kApplication + "console = " + value + "\n");
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(payload::getLe(qdrtest::readFile(output()), subsystem, 2), expected);
    }
}

// A version given alone stands for both. Missing parts are zero in the numbers, but the strings
// keep the text as written, so "1.2" gives {1, 2, 0, 0} and "1.2". With the table present but
// empty, both versions are 0.0.0.0.
TEST_F(BuildTest, VersionNumbersFallBackOnEachOther) {
    using Strings = std::vector<std::pair<std::string, std::string>>;
    const struct {
        std::string table;
        qdrpack::VersionNumber file, product;
        Strings strings;
    } cases[] = {
        {"", {0, 0, 0, 0}, {0, 0, 0, 0}, {{"FileVersion", "0.0.0.0"}, {"ProductVersion", "0.0.0.0"}}},
        {"file_version = \"1.2\"\n", {1, 2, 0, 0}, {1, 2, 0, 0}, {{"FileVersion", "1.2"}, {"ProductVersion", "1.2"}}},
        {"product_version = \"3\"\n", {3, 0, 0, 0}, {3, 0, 0, 0}, {{"FileVersion", "3"}, {"ProductVersion", "3"}}},
        {"file_version = \"1.2.3.4\"\nproduct_version = \"5.6\"\ncompany_name = \"C\"\ndescription = \"D\"\n"
         "copyright = \"(c) E\"\nproduct_name = \"P\"\n",
         {1, 2, 3, 4},
         {5, 6, 0, 0},
         {{"CompanyName", "C"},
          {"FileDescription", "D"},
          {"FileVersion", "1.2.3.4"},
          {"LegalCopyright", "(c) E"},
          {"ProductName", "P"},
          {"ProductVersion", "5.6"}}},
    };
    // A stand-in for the Java side, which only has to hold the launcher's entry class.
    qdrtest::writeFile(dir_ / "qdrruntime.jar",
                       qdrtest::zipOf({{"com/quilder/runtime/launcher/WinLauncher.class", "c"}}));
    // The project is loaded directly, without a build, so only the parsed stub settings are
    // compared.
    const qdrpack::ProjectOptions options{dir_ / "qdrruntime.jar"};
    const std::string files = "[[files]]\nsource = \"app.jar\"\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        qdrtest::writeFile(dir_ / "project.toml", qdrtest::kApplication + files + "[version_info]\n" + c.table);
        std::vector<std::string> warnings;
        const qdrpack::Project project = qdrpack::loadProject((dir_ / "project.toml").string(), options, warnings);
        ASSERT_TRUE(project.stub.version.has_value());
        EXPECT_EQ(project.stub.version->fileVersion, c.file);
        EXPECT_EQ(project.stub.version->productVersion, c.product);
        EXPECT_EQ(project.stub.version->strings, c.strings);
    }
    // With no [version_info] table at all, no version resource is made, unlike the empty table of
    // the first case.
    qdrtest::writeFile(dir_ / "project.toml", qdrtest::kApplication + files);
    std::vector<std::string> warnings;
    EXPECT_FALSE(qdrpack::loadProject((dir_ / "project.toml").string(), options, warnings).stub.version.has_value())
        << "no table, no version resource";
}

// This is the limit for each single Wine run, passed to qdrtest::run.
constexpr int kTimeoutSeconds = 240;

// The whole host path goes under drive Z:, so "/tmp/d/a.exe" becomes "Z:\tmp\d\a.exe", the form
// the Windows test programs are given.
std::string windowsPath(const qdrtest::fs::path& path) {
    std::string text = "Z:" + path.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

// These tests need a real stub, a Wine runner and the Windows test programs, and they skip when
// any of these is not configured.
class CustomStubWineTest : public ::testing::Test {
   protected:
    void SetUp() override {
        stub_ = qdrtest::configuredStub();
        wineRun_ = qdrtest::configuredWineRun();
        if (stub_.empty() || wineRun_.empty() || qdrtest::testProgramsDir().empty())
            GTEST_SKIP() << "qdrpack was built without QDR_STUB, QDR_WINE_RUN and QDR_TEST_PROGRAMS";
        // Every test uses the same red icon and a jar holding test/App.class, the main class that
        // build names.
        qdrtest::writeFile(dir_ / "red.ico", qdrtest::plainIcon(0xFF0000));
        qdrtest::writeFile(dir_ / "app.jar", qdrtest::zipOf({{"test/App.class", "c"}}));
    }

    // Builds `project` (the application table's body and more) with the real stub into `name`.
    qdrtest::fs::path build(const std::string& project, const std::string& name = "setup.exe") {
        // The name and main class come first so the caller's keys still fall in [application].
        // [[files]] comes last, after any table the caller opened.
        qdrtest::writeFile(dir_ / "project.toml", "[application]\nname = \"Custom\"\nmain_class = \"test.App\"\n" +
                                                      project + "\n[[files]]\nsource = \"app.jar\"\n");
        const qdrtest::RunResult built = qdrtest::qdrpack(
            {"build", (dir_ / "project.toml").string(), "-o", (dir_ / name).string(), "--stub", stub_});
        EXPECT_EQ(built.exitCode, 0) << built.output;
        return dir_ / name;
    }

    qdrtest::RunResult wine(const std::string& program, const std::vector<std::string>& args) {
        // JAVA_HOME is removed for the run; the tests that expect exit 83 and "No JRE found" rely
        // on no runtime being found.
        std::vector<std::string> command{"env", "-u", "JAVA_HOME", wineRun_, program};
        command.insert(command.end(), args.begin(), args.end());
        return qdrtest::run(command, kTimeoutSeconds);
    }

    // resource_reader prints one key=value line per fact it reads from the file's resources.
    std::string readResources(const qdrtest::fs::path& exe) {
        const qdrtest::RunResult read =
            wine((qdrtest::testProgramsDir() / "resource_reader.exe").string(), {windowsPath(exe)});
        EXPECT_EQ(read.exitCode, 0) << read.output;
        std::string lines = read.output;
        std::erase(lines, '\r');  // the C runtime's text mode
        return lines;
    }

    std::string stub_;
    std::string wineRun_;
    qdrtest::TempDir dir_;
};

// The leading newline puts the table header on its own line after the application keys. The ü
// checks that a non-ASCII description comes back as the UTF-8 bytes C3 BC.
const std::string kVersionTable = R"(
[version_info]
product_name = "Custom Product"
product_version = "2.0"
file_version = "1.2.3.4"
company_name = "Example Ltd"
copyright = "(c) Example Ltd"
description = "Custom installer ü"
)";

const std::string kVersionRead =
    "fileversion=1.2.3.4\nproductversion=2.0.0.0\nfiletype=1\ntranslation=0409 1200\n"
    "CompanyName=Example Ltd\nFileDescription=Custom installer \xC3\xBC\nFileVersion=1.2.3.4\n"
    "LegalCopyright=(c) Example Ltd\nProductName=Custom Product\nProductVersion=2.0\nOriginalFilename=";

// icons=1 means one icon group, whose image the system extracts and whose resource 1001 are both
// the 32x32 red icon.
TEST_F(CustomStubWineTest, WindowsReadsTheNewIconAndVersionInformation) {
    const qdrtest::fs::path exe = build("icon = \"red.ico\"\n" + kVersionTable, "custom.exe");
    EXPECT_EQ(readResources(exe),
              "icons=1\nextracted=32x32 FF0000\nicon1001=32x32 FF0000\n" + kVersionRead + "custom.exe\n");
    // The launcher's own icon is another colour, and it has no version resource.
    const std::string plain = readResources(stub_);
    // Comparing against the unmodified stub shows that the red icon and the version strings came
    // from the build, not from the launcher.
    EXPECT_NE(plain.find("icon1001=32x32 "), std::string::npos) << plain;
    EXPECT_EQ(plain.find("FF0000"), std::string::npos) << plain;
    EXPECT_NE(plain.find("version=none"), std::string::npos) << plain;
}

// Signing after the icon, version and an extra file are written must still verify, and the signed
// file must still give up its payload and resources.
TEST_F(CustomStubWineTest, SignedInstallerWithIconAndVersionVerifiesAndStarts) {
    const qdrtest::TestPki pki(dir_ / "pki");
    qdrtest::writeFile(dir_ / "hello.txt", "hello\n");
    const qdrtest::fs::path exe =
        build("icon = \"red.ico\"\nlauncher_type = 1\n[[files]]\nsource = \"hello.txt\"\n" + kVersionTable, "a.exe");
    const qdrtest::fs::path signedExe = dir_ / "signed.exe";
    // Signing works on a copy, so the built file stays as it was.
    qdrtest::fs::copy_file(exe, signedExe);
    qdrtest::applySigning(pki, {qdrtest::SigningStep::osslsigncode}, signedExe);
    // Failures inside applySigning are fatal test failures, and none of the later checks make
    // sense without a signature.
    ASSERT_FALSE(HasFatalFailure());
    const qdrtest::RunResult verified =
        qdrtest::run({"osslsigncode", "verify", "-CAfile", pki.caCert.string(), "-in", signedExe.string()});
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
    EXPECT_NE(verified.output.find("Signature verification: ok"), std::string::npos) << verified.output;

    // inspect still finds the payload in the signed file, and "hello\n" is the 6 bytes.
    const qdrtest::RunResult inspected = qdrtest::qdrpack({"inspect", signedExe.string()});
    EXPECT_EQ(inspected.exitCode, 0) << inspected.output;
    EXPECT_NE(inspected.output.find("\"hello.txt\": 6 bytes"), std::string::npos) << inspected.output;
    EXPECT_EQ(readResources(signedExe),
              "icons=1\nextracted=32x32 FF0000\nicon1001=32x32 FF0000\n" + kVersionRead + "a.exe\n");
    // The payload was read and the run went on to the runtime choice, which found none.
    const qdrtest::RunResult started = wine(signedExe.string(), {"-q"});
    // Exit code 83 with this message is what the launcher gives once it has read the payload and
    // found no runtime.
    EXPECT_EQ(started.exitCode, 83) << started.output;
    EXPECT_NE(started.output.find("No JRE found. Aborting."), std::string::npos) << started.output;
}

// The bounding box and count of the pure red pixels of a PNG file.
struct RedArea {
    // Starting at the extremes lets the first red pixel set all four bounds. With no red pixel,
    // count stays 0 and right minus left stays negative.
    int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1, count = 0;
};

// identify gives the width, and convert writes raw 8-bit RGB triples, so triple n is pixel x = n %
// width, y = n / width. With width 400, bytes 2415 to 2417 are pixel 805, at x 5, y 2.
RedArea redArea(const qdrtest::fs::path& png, const qdrtest::fs::path& scratch) {
    const qdrtest::RunResult size = qdrtest::run({"identify", "-format", "%w %h", png.string()});
    const int width = std::stoi(size.output);
    const qdrtest::RunResult converted = qdrtest::run({"convert", png.string(), "rgb:" + scratch.string()});
    EXPECT_EQ(converted.exitCode, 0) << converted.output;
    const std::string pixels = qdrtest::readFile(scratch);
    RedArea area;
    // Stopping while i + 2 is still inside skips a trailing partial pixel.
    for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
        // The length 3 is needed because the literal holds NUL bytes. Only exact FF 00 00 counts
        // as red.
        if (pixels.compare(i, 3, "\xFF\0\0", 3) != 0) continue;
        const int x = static_cast<int>(i / 3 % width), y = static_cast<int>(i / 3 / width);
        area.left = std::min(area.left, x), area.right = std::max(area.right, x);
        area.top = std::min(area.top, y), area.bottom = std::max(area.bottom, y);
        ++area.count;
    }
    return area;
}

// The screenshot is kept beside the Wine runner for a person to look at. It is removed first so a
// stale one cannot satisfy the exists check.
TEST_F(CustomStubWineTest, TheLaunchersWindowShowsTheNewIcon) {
    const qdrtest::fs::path exe = build("icon = \"red.ico\"\nlauncher_type = 1\n", "red.exe");
    const qdrtest::fs::path shots = qdrtest::fs::path(wineRun_).parent_path() / "screenshots";
    qdrtest::fs::create_directories(shots);
    const qdrtest::fs::path shot = shots / "custom-icon-jre-prompt.png";
    qdrtest::fs::remove(shot);
    // Started as a double-click starts it: no runtime is found and the launcher asks for one.
    auto installer = std::async(std::launch::async, [&] { return wine(exe.string(), {}); });
    // The driver finds the window by its title, saves a screenshot of it, then presses Cancel.
    const qdrtest::RunResult driven = wine((qdrtest::testProgramsDir() / "dialog_driver.exe").string(),
                                           {"quilder Wizard", "shot:" + windowsPath(shot), "press:Cancel"});
    EXPECT_EQ(driven.exitCode, 0) << driven.output;
    installer.get();
    ASSERT_TRUE(qdrtest::fs::exists(shot)) << driven.output;
    // The 32 x 32 icon, whole, in the window's top left corner.
    const RedArea red = redArea(shot, dir_ / "shot.rgb");
    // 1024 red pixels spanning exactly 32 by 32 mean the whole icon is shown unscaled and nothing
    // else in the shot is pure red.
    EXPECT_EQ(red.count, 32 * 32) << "see " << shot;
    EXPECT_EQ(red.right - red.left, 31);
    EXPECT_EQ(red.bottom - red.top, 31);
    EXPECT_LT(red.left, 60);
    EXPECT_LT(red.top, 80);
}

// Both flavours are started from a console by console_probe, and only the console flavour should
// print there and be attached to it.
TEST_F(CustomStubWineTest, ConsoleFlavourWritesIntoTheConsoleItIsStartedFrom) {
    const struct {
        bool console;
        const char* name;
    } flavours[] = {{true, "console.exe"}, {false, "gui.exe"}};
    for (const auto& flavour : flavours) {
        SCOPED_TRACE(flavour.name);
        // Launcher type 0 in quiet mode reports its fatal errors on standard error.
        const qdrtest::fs::path exe = build(
            std::string("launcher_type = 0\nconsole = ") + (flavour.console ? "true" : "false") + "\n", flavour.name);
        // The probe reports the program's exit code and whether it was attached to the console,
        // each on its own line.
        const qdrtest::RunResult probed =
            wine((qdrtest::testProgramsDir() / "console_probe.exe").string(), {windowsPath(exe), "-q"});
        ASSERT_EQ(probed.exitCode, 0) << probed.output;
        EXPECT_NE(probed.output.find("exit=83\n"), std::string::npos) << probed.output;
        // The leading and trailing newlines make the search match whole lines of the probe's
        // output.
        const bool printed = probed.output.find("\nNo JRE found. Aborting.\n") != std::string::npos;
        const bool attached = probed.output.find("\nattached=1\n") != std::string::npos;
        if (flavour.console) {
            EXPECT_TRUE(printed) << probed.output;
            EXPECT_TRUE(attached) << probed.output;
        } else {
            qdrtest::todoUnderWine(
                "Wine attaches a GUI program to its parent's console and hands it the parent's standard handles, so "
                "the GUI flavour's output reaches the console too; the subsystem field itself is checked without Wine",
                [&] {
                    EXPECT_FALSE(printed) << probed.output;
                    EXPECT_FALSE(attached) << probed.output;
                });
        }
    }
}

}  // namespace

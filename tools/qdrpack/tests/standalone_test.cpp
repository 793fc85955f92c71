// The qdrpack executables that the Maven plugin carries: the Linux one needs no shared library,
// the Windows one no DLL beside the system's, and both write the same installer from the same
// project, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "test_support.h"

namespace {

namespace fs = qdrtest::fs;

// The timeout applies to every run that windowsRun starts; the native Linux runs use
// qdrtest::run's default.
constexpr int kWineTimeoutSeconds = 240;  // the first run may create the Wine prefix

// Reads `size` bytes at `at` as an unsigned little-endian number, starting from the last byte and
// shifting each earlier byte in below it. For example, bytes 34 12 with size 2 give 0x1234.
// bytes.at throws std::out_of_range on a file that is too short, so a truncated ELF ends the test
// with an exception rather than a wrong value.
std::uint64_t littleEndian(const std::string& bytes, std::size_t at, int size) {
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

// The program header types of an ELF64 executable.
std::vector<std::uint32_t> programHeaderTypes(const std::string& elf) {
    std::vector<std::uint32_t> types;
    // In the ELF64 header, e_phoff at 0x20 is the file offset of the program header table.
    // e_phentsize at 0x36 and e_phnum at 0x38 give the entry size and the number of entries.
    const std::uint64_t offset = littleEndian(elf, 0x20, 8);
    const std::uint64_t entrySize = littleEndian(elf, 0x36, 2);
    // Each program header begins with its 4-byte p_type, so reading 4 bytes at offset + i *
    // entrySize collects the types in table order.
    for (std::uint64_t i = 0, count = littleEndian(elf, 0x38, 2); i < count; ++i)
        types.push_back(static_cast<std::uint32_t>(littleEndian(elf, offset + i * entrySize, 4)));
    return types;
}

TEST(StandaloneLinuxQdrpack, NeedsNoSharedLibrary) {
    // An empty path means the build did not configure the portable executable, so the test skips
    // instead of failing.
    const std::string portable = QDR_TEST_PORTABLE_QDRPACK;
    if (portable.empty()) GTEST_SKIP() << "qdrpack's tests were built without QDR_PORTABLE_QDRPACK";
    const std::string elf = qdrtest::readFile(portable);
    // The literal is split because "\x7FELF" would read the hex escape on into the E. Bytes 0-3
    // are the ELF magic, and byte 4 is EI_CLASS, which is 2 for a 64-bit file.
    ASSERT_EQ(elf.substr(0, 5),
              "\x7F"
              "ELF\x02")
        << "no 64-bit ELF file";
    const std::vector<std::uint32_t> types = programHeaderTypes(elf);
    ASSERT_FALSE(types.empty());
    // These are the ELF specification's values for PT_DYNAMIC and PT_INTERP.
    constexpr std::uint32_t kDynamic = 2, kInterpreter = 3;
    // Without an interpreter and a dynamic section nothing is loaded beside it: no C library of
    // the machine, whatever its version.
    EXPECT_EQ(std::count(types.begin(), types.end(), kInterpreter), 0) << "it names a dynamic loader";
    EXPECT_EQ(std::count(types.begin(), types.end(), kDynamic), 0) << "it has a dynamic section";
    // Running the copy shows that the static binary starts on this machine. rfind with position 0
    // matches "qdrpack " only at the start of the output.
    const qdrtest::RunResult version = qdrtest::run({portable, "--version"});
    EXPECT_EQ(version.exitCode, 0) << version.output;
    EXPECT_EQ(version.output.rfind("qdrpack ", 0), 0u) << version.output;
}

// Both builders in a directory with the parts they bring along, as the Maven plugin lays them out.
class StandaloneBuildersTest : public ::testing::Test {
   protected:
    void SetUp() override {
        // All four inputs and the Wine launcher must be configured, because every test of this
        // fixture runs both builders.
        const std::string windows = QDR_TEST_WINDOWS_QDRPACK, linux = QDR_TEST_PORTABLE_QDRPACK;
        wineRun_ = qdrtest::configuredWineRun();
        if (windows.empty() || linux.empty() || wineRun_.empty() || qdrtest::configuredStub().empty())
            GTEST_SKIP() << "qdrpack's tests were built without QDR_WINDOWS_QDRPACK, QDR_PORTABLE_QDRPACK, QDR_STUB "
                            "or QDR_WINE_RUN";
        // The runtime jar is taken from beside the configured stub. All four files are copied flat
        // into dir_/bin, so both executables find their parts in that one directory.
        const fs::path runtimeJar = fs::path(qdrtest::configuredStub()).parent_path() / "qdrruntime.jar";
        fs::create_directories(dir_ / "bin");
        for (const fs::path& part :
             {fs::path(windows), fs::path(linux), fs::path(qdrtest::configuredStub()), runtimeJar})
            fs::copy_file(part, dir_ / "bin" / part.filename());
    }

    // Wine maps Z: to the root of the Linux file system.
    static std::string windowsPath(const fs::path& path) {
        // fs::absolute makes the path begin with '/', so it joins the drive letter directly; for
        // example, /tmp/q/out becomes Z:\tmp\q\out.
        std::string text = "Z:" + fs::absolute(path).string();
        std::replace(text.begin(), text.end(), '/', '\\');
        return text;
    }

    qdrtest::RunResult linuxBuild(const fs::path& project, const fs::path& output) {
        // Runs the copy in dir_/bin rather than the build-tree executable, so the run depends on
        // the layout made in SetUp.
        return qdrtest::run({(dir_ / "bin" / "qdrpack").string(), "build", project.string(), "-o", output.string()});
    }

    // qdrpack.exe under Wine with `environment` ("NAME=value") added.
    qdrtest::RunResult windowsRun(const std::vector<std::string>& args,
                                  const std::vector<std::string>& environment = {}) {
        // env puts the NAME=value pairs into the environment of the Wine command alone, which
        // leaves the test process's own environment untouched. With no pairs, env simply runs the
        // command.
        std::vector<std::string> command{"env"};
        command.insert(command.end(), environment.begin(), environment.end());
        command.insert(command.end(), {wineRun_, (dir_ / "bin" / "qdrpack.exe").string()});
        command.insert(command.end(), args.begin(), args.end());
        return qdrtest::run(command, kWineTimeoutSeconds);
    }

    qdrtest::RunResult windowsBuild(const fs::path& project, const fs::path& output) {
        // Both paths are converted, because qdrpack.exe is given Windows paths on its command
        // line.
        return windowsRun({"build", windowsPath(project), "-o", windowsPath(output)});
    }

    void expectSameInstaller(const fs::path& project) {
        // The two outputs go to separate directories with spaces in their names, and the Windows
        // one also has a character beyond ASCII. The final listing therefore sees only what the
        // Windows builder left.
        const fs::path fromLinux = dir_ / "linux out" / "setup.exe";
        const fs::path fromWindows = dir_ / "windows \xC3\xBC out" / "setup.exe";
        const qdrtest::RunResult linux = linuxBuild(project, fromLinux);
        ASSERT_EQ(linux.exitCode, 0) << linux.output;
        const qdrtest::RunResult windows = windowsBuild(project, fromWindows);
        ASSERT_EQ(windows.exitCode, 0) << windows.output;
        // The Windows builder reports the written file in its Windows form.
        EXPECT_NE(windows.output.find("wrote " + windowsPath(fromWindows)), std::string::npos) << windows.output;
        const std::string expected = qdrtest::readFile(fromLinux), got = qdrtest::readFile(fromWindows);
        // Sizes are compared first so that std::mismatch, which reads got in step with expected,
        // cannot run past the end of got.
        ASSERT_EQ(got.size(), expected.size());
        const auto differs = std::mismatch(expected.begin(), expected.end(), got.begin());
        // On a difference, the offset of the first differing byte is printed.
        EXPECT_TRUE(differs.first == expected.end()) << "first difference at byte " << differs.first - expected.begin();
        // Only setup.exe may remain, so any temporary files in the output directory must be gone
        // after a successful build.
        EXPECT_EQ(qdrtest::listDirectory(fromWindows.parent_path()), std::vector<std::string>{"setup.exe"});
    }

    // The Wine launcher command, set in SetUp; when it is empty, the fixture skips.
    std::string wineRun_;
    // The scratch directory that holds bin/, the test projects and both outputs.
    qdrtest::TempDir dir_;
};

TEST_F(StandaloneBuildersTest, TheExampleGivesTheSameInstallerOnLinuxAndWindows) {
    expectSameInstaller(qdrtest::examplesDir() / "hello" / "project.toml");
}

// Names beyond ASCII, in the sources of included files (the names inside the installer are
// printable ASCII), in a runtime packed from a directory and in the paths given on the command line,
// are where the systems differ most.
TEST_F(StandaloneBuildersTest, NamesBeyondAsciiGiveTheSameInstaller) {
    // The project directory's name goes beyond ASCII, so every source path resolved from
    // project.toml passes through it.
    const fs::path project = dir_ / "projekt \xC3\xA4";
    const fs::path runtime = project / "laufzeit";
    // The runtime mixes upper- and lowercase ASCII names with names beyond ASCII of several byte
    // lengths. Any difference in how the two builders order or encode these names changes the
    // installer's bytes.
    for (const char* file : {"bin/java.exe", "bin/javaw.exe", "bin/server/jvm.dll", "lib/a.txt", "lib/Z.txt",
                             "lib/Gr\xC3\xBC\xC3\x9F"
                             "e.txt",
                             "lib/\xE6\x97\xA5\xE6\x9C\xAC.txt", "lib/\xF0\x9F\x98\x80.txt", "lib/\xEF\xBC\xA1.txt"})
        qdrtest::writeFile(runtime / file, std::string("content of ") + file);
    // A jar with one class entry that begins with the class-file magic.
    qdrtest::writeFile(project / "app.jar", qdrtest::zipOf({{"test/App.class", "\xCA\xFE\xBA\xBE"}}));
    qdrtest::writeFile(project / "d\xC3\xA9j\xC3\xA0 vu.txt", "bonjour");
    for (const char* file : {"b.txt", "A.txt", "c.txt", "skipped.md"})
        qdrtest::writeFile(project / "dossier \xC3\xA9t\xC3\xA9" / file, file);
    // In the TOML basic string, the doubled backslash gives the name conf\greeting.txt. The glob
    // pattern should match the three .txt files of the directory, but not skipped.md.
    qdrtest::writeFile(project / "project.toml", qdrtest::kApplication + R"(launcher_type = 1

[java]
jre_archive = "laufzeit"

[[files]]
source = "app.jar"

[[files]]
source = "déjà vu.txt"
name = "conf\\greeting.txt"

[[files]]
source = "dossier été/*.txt"
name = "more"
)");
    expectSameInstaller(project / "project.toml");
}

TEST_F(StandaloneBuildersTest, WindowsBuilderReportsABadProject) {
    // The project has an application name but no main_class.
    qdrtest::writeFile(dir_ / "bad.toml", "[application]\nname = \"A\"\n");
    const qdrtest::RunResult built = windowsBuild(dir_ / "bad.toml", dir_ / "out" / "setup.exe");
    // qdrpack.exe must exit with 2 for this project, and its message must start with the program's
    // name and name the missing key.
    EXPECT_EQ(built.exitCode, 2) << built.output;
    EXPECT_NE(built.output.find("qdrpack: "), std::string::npos) << built.output;
    EXPECT_NE(built.output.find("main_class"), std::string::npos) << built.output;
    // The project is refused before anything is written, so the output's directory must not exist.
    EXPECT_FALSE(fs::exists(dir_ / "out"));
}

// Wine has no osslsigncode.exe; a stand-in that says what it got shows how qdrpack.exe finds,
// starts and reads the signer, and that it leaves nothing behind when signing fails.
TEST_F(StandaloneBuildersTest, WindowsBuilderRunsTheSignerFromPath) {
    const fs::path signer = qdrtest::testProgramsDir() / "fake_signer.exe";
    if (qdrtest::testProgramsDir().empty()) GTEST_SKIP() << "qdrpack's tests were built without QDR_TEST_PROGRAMS";
    ASSERT_TRUE(fs::is_regular_file(signer)) << signer;
    fs::create_directories(dir_ / "signer dir");
    // The program is copied under the name the builder looks for. Its directory is left off PATH
    // in the first run.
    fs::copy_file(signer, dir_ / "signer dir" / "osslsigncode.exe");
    qdrtest::writeFile(dir_ / "project" / "app.jar", qdrtest::zipOf({{"test/App.class", "\xCA\xFE\xBA\xBE"}}));
    // The key file only has to exist.
    qdrtest::writeFile(dir_ / "project" / "key.p12", "not read by the stand-in");
    qdrtest::writeFile(dir_ / "project" / "project.toml", qdrtest::kApplication + R"(
[[files]]
source = "app.jar"

[signing]
pkcs12 = "key.p12"
password_env = "QDR_TEST_SECRET"
description = "say \"hi\" \\"
)");
    // The directory is created in advance, so the final listing checks that the failed build left
    // it empty.
    const fs::path output = dir_ / "out put" / "setup.exe";
    fs::create_directories(output.parent_path());
    const std::vector<std::string> args{"build", windowsPath(dir_ / "project" / "project.toml"), "-o",
                                        windowsPath(output)};
    // The password variable is passed only to the Wine process, through env.
    const std::string secret = "QDR_TEST_SECRET=s3cret value";

    // Without WINEPATH, the signer is not found: exit code 3 and a message that names PATH.
    const qdrtest::RunResult missing = windowsRun(args, {secret});
    EXPECT_EQ(missing.exitCode, 3) << missing.output;
    EXPECT_NE(missing.output.find("osslsigncode, which signs the installer, is not on PATH"), std::string::npos)
        << missing.output;

    // WINEPATH adds the directory to the PATH that Wine gives Windows programs. The copied signer
    // is therefore found and run, but it reports its arguments and fails, so the exit code is 3
    // again.
    const qdrtest::RunResult ran = windowsRun(args, {secret, "WINEPATH=" + windowsPath(dir_ / "signer dir")});
    EXPECT_EQ(ran.exitCode, 3) << ran.output;
    // The password file and the signed file lie in a directory whose name starts with this prefix,
    // inside the output directory. The rest of that name is not fixed by the test, so the expected
    // text is split around it.
    const std::string signing = windowsPath(output.parent_path()) + "\\.qdrpack-signing-";
    // The 13 arguments are matched in three pieces around the variable parts. The password is read
    // from a file named secret; 12 bytes is the length of the value after the '='. The description
    // stays one argument, -in names a path that starts with the output path plus .tmp, and the
    // last argument ends in signed.exe. The signer must also see the password variable unset.
    for (const std::string& expected :
         {std::string("osslsigncode could not sign the installer: stand-in signer: 13 arguments [sign] [-pkcs12] [") +
              windowsPath(dir_ / "project" / "key.p12") + "] [-readpass] [" + signing,
          std::string("\\secret] [-h] [sha256] [-n] [say \"hi\" \\] [-in] [") + windowsPath(output) + ".tmp",
          std::string("\\signed.exe]; readpass 12 bytes; QDR_TEST_SECRET unset")}) {
        EXPECT_NE(ran.output.find(expected), std::string::npos) << expected << "\nin\n" << ran.output;
    }
    // The password value must not appear anywhere in the output.
    EXPECT_EQ(ran.output.find("s3cret"), std::string::npos) << ran.output;
    // After the failed signing, the output directory is empty again.
    EXPECT_EQ(qdrtest::listDirectory(output.parent_path()), std::vector<std::string>{});
}

}  // namespace

// qdrpack build and its output file: never an input, named in errors, nothing left behind by a
// failed or interrupted build, included files streamed instead of held in memory.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <fstream>

#include "reader.h"
#include "test_support.h"

namespace {

namespace fs = qdrtest::fs;

using OutputTest = qdrtest::ProjectBuildTest;

// Shorthand used throughout the file to test whether the output holds a message.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Names in `dir` that look like the builder's temporary files.
std::vector<std::string> temporaryFiles(const fs::path& dir) {
    std::vector<std::string> found;
    // Iterating through an error_code stops the loop quietly on an error. A directory that does
    // not exist, such as a not-yet-created output directory, then gives an empty list instead of
    // an exception.
    std::error_code error;
    for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        if (contains(it->path().filename().string(), ".tmp")) found.push_back(it->path().string());
    return found;
}

// A file of `size` zero bytes that takes no disk space.
void sparseFile(const fs::path& path, std::uintmax_t size) {
    // Creates or truncates the file to zero bytes. resize_file then extends it with zeros.
    std::ofstream{path};
    fs::resize_file(path, size);
}

// For every path the build reads, using it as the output must be refused with the key that names
// it. The file must be left as it was, and no entry or temporary file may be added.
TEST_F(OutputTest, AnOutputThatNamesAFileTheBuildReadsIsRefusedBeforeAnythingIsWritten) {
    qdrtest::writeFile(dir_ / "data.bin", "application data");
    qdrtest::writeFile(dir_ / "docs" / "readme.txt", "read me");
    qdrtest::writeFile(dir_ / "copy.tgz", "archive copy");
    qdrtest::writeFile(dir_ / "icon.ico", qdrtest::plainIcon(0x336699));
    qdrtest::writeFile(dir_ / "main.jar", qdrtest::zipOf({{"META-INF/MANIFEST.MF", "Main-Class: test.Main\r\n"},
                                                          {"test/Main.class", "x"}}));
    for (const char* file : {"bin/java.exe", "bin/javaw.exe", "bin/server/jvm.dll"})
        qdrtest::writeFile(dir_ / "home" / file, "MZ");
    // A symbolic link to data.bin, so that the same file is also reached by another name.
    fs::create_symlink(dir_ / "data.bin", dir_ / "link-to-data.bin");
    const std::string name = "[application]\nname = \"A\"\n";
    const std::string project = name + "main_jar = \"main.jar\"\ndata = \"data.bin\"\nicon = \"icon.ico\"\n" +
                                "[java]\njre_archive = \"home\"\ndownload_archive_copy = \"copy.tgz\"\n" +
                                "[[files]]\nsource = \"docs\"\n";
    struct Case {
        const char* label;
        fs::path output;
        std::string key;  // as the message names it
    };
    // app.jar is files[1] because the project adds it after docs, which is files[0]. The home case
    // is a directory, so there are no bytes to compare for it.
    const Case cases[] = {
        {"the project file", dir_ / "project.toml", "the project file"},
        {"an included file", dir_ / "app.jar", "files[1].source"},
        {"a file of an included directory", dir_ / "docs" / "readme.txt", "files[0].source"},
        {"the application data", dir_ / "data.bin", "application.data"},
        {"the application data through a symbolic link", dir_ / "link-to-data.bin", "application.data"},
        {"the application data by a longer path", dir_ / "docs" / ".." / "." / "data.bin", "application.data"},
        {"the main jar", dir_ / "main.jar", "application.main_jar"},
        {"the icon", dir_ / "icon.ico", "application.icon"},
        {"the runtime's home", dir_ / "home", "java.jre_archive"},
        {"the archive copy", dir_ / "copy.tgz", "java.download_archive_copy"},
        {"the stub", dir_ / "stub.exe", "the stub"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The project file is written again in each case, so the case that uses project.toml as
        // the output compares against the same content.
        qdrtest::writeFile(dir_ / "project.toml", project + "\n[[files]]\nsource = \"app.jar\"\n");
        const std::vector<std::string> before = qdrtest::listDirectory(dir_.path());
        // Only a regular file has bytes to compare later. For a directory such as home the value
        // stays empty and is not checked.
        const std::string bytes = fs::is_regular_file(c.output) ? qdrtest::readFile(c.output) : "";
        const qdrtest::RunResult result = qdrtest::qdrpack({"build", (dir_ / "project.toml").string(), "-o",
                                                            c.output.string(), "--stub", (dir_ / "stub.exe").string()});
        EXPECT_EQ(result.exitCode, 2) << result.output;
        EXPECT_TRUE(contains(result.output, "-o " + c.output.string() + " names " + c.key)) << result.output;
        if (fs::is_regular_file(c.output)) {
            EXPECT_EQ(qdrtest::readFile(c.output), bytes);
        }
        // The same listing before and after shows that no new directory or output was created,
        // even for a refusal.
        EXPECT_EQ(qdrtest::listDirectory(dir_.path()), before);
        EXPECT_EQ(temporaryFiles(dir_.path()), std::vector<std::string>{});
    }
}

// Each failed write must name the output with its reason, leave no temporary file, and not leave
// behind the directories created for it.
TEST_F(OutputTest, FailedWritesNameTheOutputAndLeaveNoFileOrDirectory) {
    // 256 KiB that must be copied into the installer, enough to exceed the file size limit of the
    // first case.
    qdrtest::writeFile(dir_ / "big.bin", std::string(256 * 1024, 'b'));
    qdrtest::writeFile(dir_ / "project.toml",
                       qdrtest::kApplication + "[[files]]\nsource = \"big.bin\"\n[[files]]\nsource = \"app.jar\"\n");
    // A directory where the output file should be, for the "is a directory" case.
    fs::create_directories(dir_ / "out" / "taken.exe");
    struct Case {
        const char* label;
        fs::path output;
        std::string shellPrefix;  // run under these shell settings
        std::string reason;
    };
    // With SIGXFSZ ignored, a write past the file size limit fails as on a full disk.
    const Case cases[] = {
        {"the disk fills up in a new directory", dir_ / "new" / "deeper" / "setup.exe", "trap '' XFSZ; ulimit -f 128; ",
         "cannot be written: file too large"},
        {"the output is a directory", dir_ / "out" / "taken.exe", "", "is a directory"},
        {"a file stands where its directory would be", dir_ / "big.bin" / "sub" / "setup.exe", "",
         "cannot create its directory " + (dir_ / "big.bin" / "sub").string() + ": not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<std::string> before = qdrtest::listDirectory(dir_.path());
        // sh -c makes QDR_TEST_QDRPACK $0 and the rest $@. exec replaces the shell, so the limits
        // apply to qdrpack and the exit code is its own.
        const qdrtest::RunResult result = qdrtest::run(
            {"sh", "-c", c.shellPrefix + "exec \"$0\" \"$@\"", QDR_TEST_QDRPACK, "build",
             (dir_ / "project.toml").string(), "-o", c.output.string(), "--stub", (dir_ / "stub.exe").string()});
        EXPECT_EQ(result.exitCode, 2) << result.output;
        EXPECT_TRUE(contains(result.output, "qdrpack: " + c.output.string() + ": " + c.reason)) << result.output;
        // The message names the final output, never the temporary file.
        EXPECT_FALSE(contains(result.output, ".tmp")) << result.output;
        EXPECT_EQ(qdrtest::listDirectory(dir_.path()), before);
        EXPECT_EQ(temporaryFiles(dir_.path()), std::vector<std::string>{});
    }
}

// Starts qdrpack with its output in a new directory and sends `signal` as soon as the temporary
// file exists; returns how the process ended.
int interruptedBuild(const fs::path& project, const fs::path& stub, const fs::path& output, int signal) {
    // temporaryFiles returns an empty list while output's parent directory does not exist yet, so
    // the signal waits until the directory and the temporary file have both been created.
    return qdrtest::interruptedRun(
        {QDR_TEST_QDRPACK, "build", project.string(), "-o", output.string(), "--stub", stub.string()}, {},
        [&] { return !temporaryFiles(output.parent_path()).empty(); }, signal);
}

TEST_F(OutputTest, AnInterruptedBuildLeavesNoTemporaryFileAndNoDirectory) {
    // Large enough that writing it takes far longer than noticing the temporary file.
    sparseFile(dir_ / "large.bin", std::uintmax_t{2} << 30);
    qdrtest::writeFile(dir_ / "project.toml",
                       qdrtest::kApplication + "[[files]]\nsource = \"app.jar\"\n[[files]]\nsource = \"large.bin\"\n");
    // Each signal is sent in its own build, and every one must leave no trace.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const int status =
            interruptedBuild(dir_ / "project.toml", dir_ / "stub.exe", dir_ / "fresh" / "setup.exe", signal);
        // WIFSIGNALED means qdrpack died of the signal instead of exiting with a code. WTERMSIG
        // then has to be the signal that was sent.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the build was not interrupted; status " << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        // The directory fresh was created for the output, so an interrupted build must remove it
        // along with the temporary file.
        EXPECT_FALSE(fs::exists(dir_ / "fresh"));
    }
}

// Each duplicate option must give its own message, followed at once by the usage text, with exit
// code 2.
TEST_F(OutputTest, OutputAndStubMayBeGivenOnlyOnce) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"-o", "a.exe", "-o", "b.exe"}, "-o is given twice"},
        {{"--stub", "a.exe", "--stub", "b.exe", "-o", "c.exe"}, "--stub is given twice"},
    };
    for (const auto& [options, message] : cases) {
        std::vector<std::string> args{"build", (dir_ / "project.toml").string()};
        // The options are appended after the project path, as they would be given on the command
        // line.
        args.insert(args.end(), options.begin(), options.end());
        const qdrtest::RunResult result = qdrtest::qdrpack(args);
        EXPECT_EQ(result.exitCode, 2) << result.output;
        EXPECT_TRUE(contains(result.output, "qdrpack: " + message + "\nusage: qdrpack build")) << result.output;
    }
}

TEST_F(OutputTest, UnreadableFilesAreReportedWithTheReason) {
    qdrtest::writeFile(dir_ / "present.txt", "x");
    qdrtest::writeFile(dir_ / "locked.txt", "x");
    // No permission at all, used by the case that is added only when not running as root.
    fs::permissions(dir_ / "locked.txt", fs::perms::none);
    // The link is named loop and points to itself, so resolving it fails with "too many levels of
    // symbolic links".
    fs::create_symlink("loop", dir_ / "loop");
    fs::create_directories(dir_ / "folder");
    struct Case {
        const char* label;
        std::string project;
        std::string stub;  // empty: the fake stub
        std::string expected;
    };
    const std::string files = "[[files]]\nsource = ";
    const std::string stub = (dir_ / "stub.exe").string();
    std::vector<Case> cases = {
        {"a path through a file", qdrtest::kApplication + files + "\"present.txt/x\"\n", "",
         "present.txt/x: not a directory"},
        {"a symbolic link to itself", qdrtest::kApplication + files + "\"loop\"\n", "",
         "loop: too many levels of symbolic links"},
        {"application data that is a directory", qdrtest::kApplication + "data = \"folder\"\n", "",
         "application.data: " + (dir_ / "folder").string() + ": is a directory, not a file"},
        {"a missing stub", qdrtest::kApplication, (dir_ / "absent.exe").string(),
         "qdrpack: the stub " + (dir_ / "absent.exe").string() + " cannot be read: no such file or directory"},
        {"a stub that is a directory", qdrtest::kApplication, (dir_ / "folder").string(),
         "qdrpack: the stub " + (dir_ / "folder").string() + " cannot be read: is a directory, not a file"},
    };
    // Permissions do not hold back the superuser.
    if (geteuid() != 0)
        cases.push_back({"a file without read permission", qdrtest::kApplication + files + "\"locked.txt\"\n", "",
                         "locked.txt: permission denied"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // An empty stub makes build() use the fake stub, and the case then fails for its project
        // instead.
        const qdrtest::RunResult result = build(c.project, c.stub);
        EXPECT_EQ(result.exitCode, 2) << result.output;
        EXPECT_TRUE(contains(result.output, c.expected)) << result.output;
        // Every failure leaves out/ empty.
        EXPECT_EQ(qdrtest::listDirectory(dir_ / "out"), std::vector<std::string>{});
    }
}

// The checksum the header stores and the one of the bytes it covers, read in pieces.
std::pair<std::uint32_t, std::uint32_t> storedAndComputedChecksum(const fs::path& installer, std::size_t offset) {
    // The header is 20 bytes long and starts at `offset`. Everything after it is covered by the
    // checksum.
    std::ifstream in(installer, std::ios::binary);
    std::string header(20, '\0');
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(header.data(), 20);
    std::uint32_t stored = 0;
    // The stored value is the little-endian 32-bit number at bytes 8 to 11 of the header. For
    // example, bytes 78 56 34 12 give 0x12345678.
    for (int i = 3; i >= 0; --i) stored = (stored << 8) | static_cast<unsigned char>(header[8 + i]);
    uLong crc = crc32(0L, Z_NULL, 0);
    std::string piece(1 << 20, '\0');
    // The file is read in 1 MiB pieces so the test stays small too. When the last read is short,
    // read() fails but gcount() is still above zero, so that piece is added to the CRC before the
    // loop ends.
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
        crc = crc32(crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(in.gcount()));
    return {stored, static_cast<std::uint32_t>(crc)};
}

TEST_F(OutputTest, IncludedFilesAndApplicationDataLargerThanTheBuildersMemoryAreStreamed) {
    // 96 MiB (96 << 20 = 100663296 bytes) for each of the two files.
    constexpr std::uintmax_t kLarge = std::uintmax_t{96} << 20;
    sparseFile(dir_ / "large.bin", kLarge);
    sparseFile(dir_ / "data.bin", kLarge);
    qdrtest::writeFile(dir_ / "project.toml",
                       qdrtest::kApplication + "data = \"data.bin\"\n" +
                           "[[files]]\nsource = \"app.jar\"\n[[files]]\nsource = \"large.bin\"\n");
    // Less address space than either file: holding one of them in memory fails.
    const qdrtest::RunResult result = qdrtest::run({"sh", "-c", "ulimit -v 65536; exec \"$0\" \"$@\"", QDR_TEST_QDRPACK,
                                                    "build", (dir_ / "project.toml").string(), "-o", output().string(),
                                                    "--stub", (dir_ / "stub.exe").string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // The installer must hold both files, so it is larger than 192 MiB.
    EXPECT_GT(fs::file_size(output()), 2 * kLarge);
    const auto [stored, computed] = storedAndComputedChecksum(output(), qdrtest::kMinimalPeSize);
    // A matching CRC shows that the streamed contents were checksummed as they were written, not
    // from a copy held in memory.
    EXPECT_EQ(stored, computed);
}

}  // namespace

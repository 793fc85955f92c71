// Fixtures shared by the qdrpack tests, beside the kit they share with the Windows tests: child
// processes, stubs, icons, a project directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kit/archives.h"
#include "kit/files.h"
#include "kit/tempdir.h"
#include "kit/todo_under_wine.h"
#include "reader.h"

namespace qdrtest {

namespace fs = std::filesystem;

using qdrkit::gzipOf;
using qdrkit::readFile;
using qdrkit::TarEntry;
using qdrkit::TarForm;
using qdrkit::tarOf;
using qdrkit::TempDir;
using qdrkit::todoUnderWine;
using qdrkit::writeFile;
using qdrkit::zipOf;

std::vector<std::string> listDirectory(const fs::path& dir);  // names, sorted

struct RunResult {
    int exitCode = -1;   // -1 when the child did not exit normally
    std::string output;  // standard output and standard error, interleaved
};

// Runs `args` (no shell interpretation of their contents); `timeoutSeconds` > 0 kills it then.
RunResult run(const std::vector<std::string>& args, int timeoutSeconds = 0);

// Starts `args` with `environment` added to this process's environment, sends `signal` as soon
// as `ready` holds (or after a minute, or not at all when it ended) and returns its wait status.
int interruptedRun(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                   const std::function<bool()>& ready, int signal);

// Runs the qdrpack under test.
RunResult qdrpack(const std::vector<std::string>& args);

// The smallest PE32+ image the container code accepts: one section whose raw data ends at
// offset 0x400, the end of the file.
std::string minimalPe();
constexpr std::size_t kMinimalPeSize = 0x400;

// An .ico file with one `size` x `size` 32-bit bitmap image of the colour `rgb` (0xRRGGBB).
std::string plainIcon(std::uint32_t rgb, int size = 32);

// Paths configured at build time; empty when the build was given none.
std::string configuredStub();
std::string configuredWineRun();
fs::path testProgramsDir();  // resource_reader.exe, console_probe.exe
fs::path examplesDir();

// The start of a project whose main class test.App is in app.jar, which ProjectBuildTest includes.
inline const std::string kApplication = "[application]\nname = \"A\"\nmain_class = \"test.App\"\n";

// A project directory with a fake stub and app.jar; builds go to out/ inside it.
class ProjectBuildTest : public ::testing::Test {
   protected:
    void SetUp() override;
    // Writes `project` followed by a [[files]] entry for app.jar as project.toml and builds it with
    // `stub`, by default the fake one.
    RunResult build(const std::string& project, const std::string& stub = "");
    fs::path output() const { return dir_ / "out" / "setup.exe"; }
    // That the build was refused: exit code 2, "qdrpack: <project.toml><error>" and no installer.
    void expectRefused(const RunResult& result, const std::string& error) const;
    // The configuration records by id; an id written twice fails the test.
    static std::map<int, std::string> configOf(const payload::InstallerPayload& installer);

    TempDir dir_;
};

}  // namespace qdrtest

/*
 * Runs child processes for the qdrpack tests and builds small binary fixtures byte by byte. run
 * goes through the shell with each argument single-quoted, reads stdin from /dev/null and writes
 * both output streams to a scratch file, which it then reads back. interruptedRun spawns a child
 * directly and signals it once a condition holds. minimalPe and plainIcon write little-endian
 * fields into zero-filled buffers. ProjectBuildTest::SetUp puts a fake stub and app.jar in the
 * fixture's directory, and build and expectRefused depend on those files.
 */
#include "test_support.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

// The process environment, which interruptedRun copies after the caller's added variables.
extern char** environ;

namespace qdrtest {

std::vector<std::string> listDirectory(const fs::path& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    // The order of directory_iterator is unspecified, so sorting makes the result comparable with
    // a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

std::string shellQuoted(const std::string& arg) {
    std::string out = "'";
    // Each embedded single quote closes the quoted text, adds an escaped quote and reopens it, so
    // it's becomes 'it'\''s'. The shell expands nothing else inside single quotes.
    for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

RunResult run(const std::vector<std::string>& args, int timeoutSeconds) {
    TempDir scratch;
    // timeout sends its signal after timeoutSeconds and kills the child 10 seconds later if it
    // still runs. A timeoutSeconds of zero or less adds no limit.
    std::string command = timeoutSeconds > 0 ? "timeout -k 10 " + std::to_string(timeoutSeconds) + " " : "";
    for (const std::string& arg : args) command += shellQuoted(arg) + " ";
    // Both streams go to one file, so their output stays interleaved. Stdin from /dev/null gives a
    // child that reads input an immediate end of file.
    command += "</dev/null >" + shellQuoted((scratch / "output").string()) + " 2>&1";
    const int status = std::system(command.c_str());
    RunResult result;
    // If system failed (-1) or the shell did not exit normally, exitCode keeps its default of -1.
    if (status != -1 && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.output = readFile(scratch / "output");
    return result;
}

int interruptedRun(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                   const std::function<bool()>& ready, int signal) {
    // argv and envp point into the copies texts and variables, so those vectors must outlive
    // posix_spawn. data() on a non-const string gives the char* that spawn takes.
    std::vector<std::string> texts = args;
    std::vector<char*> argv;
    for (std::string& arg : texts) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = environment;
    // The caller's variables come first and the inherited environment follows them.
    for (char** entry = environ; *entry; ++entry) variables.emplace_back(*entry);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child resets `signal` to its default action, which undoes any ignored disposition it
    // would inherit, so the kill below takes effect.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    // argv[0] is used as the path, and posix_spawn does not search PATH, so the first argument
    // must name the executable's path.
    const int spawned = posix_spawn(&child, argv[0], nullptr, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    // -1 here means the spawn failed; it is not a wait status.
    if (spawned != 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto running = [child] {
        siginfo_t info{};
        // WNOWAIT tests for an exit without reaping the child, so waitpid below still collects the
        // status. Under WNOHANG, si_pid stays 0 while the child runs.
        return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    };
    // Polls every 200 microseconds until ready holds, the 60-second deadline passes or the child
    // has exited. In every case the signal is still sent.
    while (!ready() && std::chrono::steady_clock::now() < deadline && running())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    kill(child, signal);
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

RunResult qdrpack(const std::vector<std::string>& args) {
    // QDR_TEST_QDRPACK is a build-time macro giving the path of the binary under test.
    std::vector<std::string> command{QDR_TEST_QDRPACK};
    command.insert(command.end(), args.begin(), args.end());
    return run(command);
}

std::string minimalPe() {
    std::string image(kMinimalPeSize, '\0');
    auto put = [&image](std::size_t at, std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i) image[at + i] = static_cast<char>(value >> (8 * i));
    };
    // The PE header is at 0x40, and the optional header is 0xF0 bytes, so the one section header
    // starts at 0x40 + 24 + 0xF0 = 0x148.
    constexpr std::size_t pe = 0x40, optionalSize = 0xF0, section = pe + 24 + optionalSize;
    image[0] = 'M';
    image[1] = 'Z';
    // The field at 0x3C gives the file offset of the PE signature.
    put(0x3C, pe, 4);
    put(pe, 0x00004550, 4);  // "PE\0\0"
    put(pe + 4, 0x8664, 2);  // x64
    put(pe + 6, 1, 2);       // one section
    put(pe + 20, optionalSize, 2);
    put(pe + 24, 0x20B, 2);        // PE32+
    put(pe + 24 + 32, 0x1000, 4);  // SectionAlignment
    put(pe + 24 + 36, 0x200, 4);   // FileAlignment
    std::copy_n(".data", 5, image.begin() + section);
    // Raw data starting at 0x200 and running 0x200 bytes ends at 0x400, which is kMinimalPeSize.
    put(section + 16, 0x200, 4);  // SizeOfRawData
    put(section + 20, 0x200, 4);  // PointerToRawData
    return image;
}

std::string plainIcon(std::uint32_t rgb, int size) {
    std::string icon;
    auto put = [&icon](std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i) icon.push_back(static_cast<char>(value >> (8 * i)));
    };
    // AND-mask rows hold one bit per pixel, padded to whole 32-bit words. For size 32: maskRow =
    // (32 + 31) / 32 * 4 = 4 bytes, and imageSize = 40 + 4096 + 128 = 4264.
    const std::size_t maskRow = (size + 31) / 32 * 4;
    const std::size_t imageSize = 40 + 4 * size * size + maskRow * size;
    put(0, 2), put(1, 2), put(1, 2);  // icon directory with one image
    // Width and height go in one byte each, so a size of 256 is cast to 0, which the format reads
    // as 256.
    icon += static_cast<char>(size), icon += static_cast<char>(size), icon += '\0', icon += '\0';
    // One plane, 32 bits per pixel, then the image's byte size and its offset: a 6-byte directory
    // header plus one 16-byte entry.
    put(1, 2), put(32, 2), put(imageSize, 4), put(6 + 16, 4);
    put(40, 4), put(size, 4), put(2 * size, 4), put(1, 2), put(32, 2);  // the height covers both masks
    // The remaining 24 bytes of the 40-byte bitmap header (compression, image size, resolutions,
    // colour counts) stay zero.
    icon.append(24, '\0');
    // Writing 0xFF000000 | rgb little-endian stores each pixel as blue, green, red, then an opaque
    // alpha.
    for (int i = 0; i < size * size; ++i) put(0xFF000000u | rgb, 4);
    // An all-zero AND mask, after the colour rows.
    icon.append(maskRow * size, '\0');
    return icon;
}

std::string configuredStub() { return QDR_TEST_STUB; }
std::string configuredWineRun() { return QDR_TEST_WINE_RUN; }
fs::path testProgramsDir() { return QDR_TEST_PROGRAMS; }
fs::path examplesDir() { return QDR_TEST_EXAMPLES; }

void ProjectBuildTest::SetUp() {
    writeFile(dir_ / "stub.exe", minimalPe());
    // The jar's one entry holds only the class-file magic, which is all the class test.App gets.
    writeFile(dir_ / "app.jar", zipOf({{"test/App.class", "\xCA\xFE\xBA\xBE"}}));
    fs::create_directories(dir_ / "out");
}

RunResult ProjectBuildTest::build(const std::string& project, const std::string& stub) {
    writeFile(dir_ / "project.toml", project + "\n[[files]]\nsource = \"app.jar\"\n");
    // An empty stub selects the fake stub that SetUp wrote.
    return qdrpack({"build", (dir_ / "project.toml").string(), "-o", output().string(), "--stub",
                    stub.empty() ? (dir_ / "stub.exe").string() : stub});
}

void ProjectBuildTest::expectRefused(const RunResult& result, const std::string& error) const {
    EXPECT_EQ(result.exitCode, 2);
    // error is appended straight after the path, so it must carry its own separator.
    EXPECT_EQ(result.output, "qdrpack: " + (dir_ / "project.toml").string() + error + "\n");
    EXPECT_FALSE(fs::exists(output()));
}

std::map<int, std::string> ProjectBuildTest::configOf(const payload::InstallerPayload& installer) {
    std::map<int, std::string> config;
    for (const auto& [id, value] : installer.contents.config) {
        // A duplicate id is reported, but its later value still replaces the earlier one.
        EXPECT_FALSE(config.contains(id)) << "id " << id << " written twice";
        config[id] = value;
    }
    return config;
}

}  // namespace qdrtest

// Start-up of an installer on the real JVM, in two parts, each of alternating rounds in a pinned
// order, medians printed with their spread:
// 1. The launcher's overhead up to the first line of main: an installer without included files and
//    one of 50 included jars, beside a minimal program that only loads the same jvm.dll with the
//    same DLL directories and calls JNI_CreateJavaVM and the same main with the same options.
// 2. A bundled runtime against an installed one: the same application from start to exit, with the
//    runtime unpacked from the payload (with and without the version the builder records) and with
//    the same runtime found through JAVA_HOME. The launcher's peak working set is printed beside.
// Arguments: <launcher stub> <Java home> <qdrruntime.jar> <qdrbench.jar> <launch_minimal.exe>
//            <qdrinst.dll> <installer that bundles the runtime of the Java home, made by qdrpack>
//            [rounds]
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "kit/archives.h"
#include "messages_en.h"
#include "reader.h"
#include "writer.h"

namespace {

using namespace bench;

constexpr int kOverheadRounds = 21;
constexpr int kIncludedJars = 50;
constexpr std::size_t kJarEntrySize = 64 * 1024;
// A failed run is tried this often in all before its configuration counts as failed.
constexpr int kAttempts = 3;
constexpr DWORD kMemoryPollMs = 20;

// A valid jar of one stored entry of random bytes, so that the VM can open it on the class path.
std::string fillerJar(int seed) {
    std::string data(kJarEntrySize, '\0');
    std::uint32_t state = 2463534242u + static_cast<std::uint32_t>(seed);
    for (char& byte : data) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state);
    }
    return qdrkit::zipOf({{"filler/data" + std::to_string(seed) + ".bin", data}});
}

struct RunTimes {
    double toMain = -1;  // below zero: the run failed
    double toExit = -1;
    double peakMegabytes = 0;  // the process's peak working set
    std::string workDir;
};

// Runs the command with `environment` set for it, and times it from just before its start to the
// time main's first line noted and to its end.
RunTimes timeRun(const std::string& commandLine, const std::string& firstLineFile,
                 const std::vector<std::pair<const char*, std::string>>& environment) {
    DeleteFileA(firstLineFile.c_str());
    for (const auto& [name, value] : environment)
        SetEnvironmentVariableA(name, value.empty() ? nullptr : value.c_str());
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::string line = commandLine;
    RunTimes times;
    const long long started = unixMillisNow();
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return times;
    // The peak is read while the process runs: Wine keeps no counters of an ended one. It only
    // grows, so the last reading before the end is close to the whole run's.
    do {
        times.peakMegabytes = std::max(times.peakMegabytes, peakWorkingSetMegabytes(process.hProcess));
    } while (WaitForSingleObject(process.hProcess, kMemoryPollMs) == WAIT_TIMEOUT);
    const long long ended = unixMillisNow();
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    const std::string noted = qdrkit::pathPresent(firstLineFile) ? readFile(firstLineFile) : "";
    if (exitCode != 0 || noted.empty()) return times;
    const std::size_t newline = noted.find('\n');
    times.workDir = noted.substr(newline + 1, noted.find('\n', newline + 1) - newline - 1);
    times.toMain = static_cast<double>(std::stoll(noted.substr(0, newline)) - started);
    times.toExit = static_cast<double>(ended - started);
    return times;
}

// One way of starting the benchmark's main, and what its rounds measured.
struct Configuration {
    Configuration(std::string label, std::string commandLine,
                  std::vector<std::pair<const char*, std::string>> environment)
        : label(std::move(label)), commandLine(std::move(commandLine)), environment(std::move(environment)) {}

    std::string label;
    std::string commandLine;
    std::vector<std::pair<const char*, std::string>> environment;
    Series toMain, toExit, peak;
    int retries = 0;
    bool failed = false;
};

class Rounds {
   public:
    Rounds(std::string root, std::string firstLine) : root_(std::move(root)), firstLine_(std::move(firstLine)) {}

    // Runs each configuration once per round in the given order; a run that fails is tried again,
    // and a configuration that fails every attempt drops out without ending the others.
    void run(std::vector<Configuration*> order, int rounds) const {
        for (int round = 0; round < rounds; ++round) {
            for (Configuration* configuration : order) {
                if (configuration->failed) continue;
                RunTimes times;
                for (int attempt = 0; attempt < kAttempts && times.toMain < 0; ++attempt) {
                    if (attempt > 0) ++configuration->retries;
                    times = timeRun(configuration->commandLine, firstLine_, configuration->environment);
                    awaitCleanUp(root_);
                }
                if (times.toMain < 0) {
                    configuration->failed = true;
                    fprintf(stderr, "%s failed %d times in round %d\n", configuration->label.c_str(), kAttempts, round);
                    continue;
                }
                configuration->toMain.add(times.toMain);
                configuration->toExit.add(times.toExit);
                configuration->peak.add(times.peakMegabytes);
            }
        }
    }

    // One run of each, not counted, warms the file cache and the probe cache.
    void warmUp(const std::vector<Configuration*>& order) const {
        for (Configuration* configuration : order) {
            timeRun(configuration->commandLine, firstLine_, configuration->environment);
            awaitCleanUp(root_);
        }
    }

   private:
    std::string root_, firstLine_;
};

// One line of a configuration's figure against a baseline's: median and spread, then the ratio of
// the medians and the median of the rounds' own ratios.
void printAgainst(const Configuration& measured, const Configuration* baseline, const Series Configuration::*figure,
                  double target) {
    printf("  %-44s ", measured.label.c_str());
    if (measured.failed) {
        printf("failed in %d attempts\n", kAttempts);
        return;
    }
    printf("%s", (measured.*figure).text("ms").c_str());
    if (baseline && !baseline->failed) {
        const double ratio = (measured.*figure).median() / (baseline->*figure).median();
        printf("  ratio %.3f, paired %.3f", ratio, pairedRatio(measured.*figure, baseline->*figure));
        if (target > 0) printf(" (target <= %.2f)", target);
    }
    printf("  peak %.0f MB", measured.peak.median());
    if (measured.retries) printf("  (%d runs repeated)", measured.retries);
    printf("\n");
}

// The texts of the numbered log lines "<prefix><n>: <text>", in order.
std::vector<std::string> loggedValues(const std::string& log, const std::string& prefix) {
    std::vector<std::string> values;
    for (std::size_t at = log.find("] " + prefix); at != std::string::npos; at = log.find("] " + prefix, at + 1)) {
        std::size_t digits = at + 2 + prefix.size();
        const std::size_t number = digits;
        while (digits < log.size() && isdigit(static_cast<unsigned char>(log[digits]))) ++digits;
        if (digits == number || log.compare(digits, 2, ": ") != 0) continue;
        const std::size_t end = log.find("\r\n", digits);
        values.push_back(log.substr(digits + 2, end - digits - 2));
    }
    return values;
}

// Milliseconds since the log started at the first line that holds `text`; -1 when none does.
long loggedAt(const std::string& log, const std::string& text) {
    const std::size_t at = log.find("] " + text);
    if (at == std::string::npos) return -1;
    const std::size_t open = log.rfind('[', at);
    const std::size_t colon = log.find(':', open);
    return std::stol(log.substr(open + 1, colon - open - 1)) * 1000 + std::stol(log.substr(colon + 1, at - colon - 1));
}

struct Phase {
    const char* name;
    const char* from;
    const char* to;
};

// Where the launcher's time went in a run with the log kept, by its own log.
void printLoggedPhases(const char* title, const std::string& log, const std::vector<Phase>& phases) {
    printf("phases of one run %s, by the launcher's log:\n", title);
    for (const Phase& phase : phases) {
        const long from = loggedAt(log, phase.from), to = loggedAt(log, phase.to);
        if (from >= 0 && to >= 0) printf("  %-44s %5ld ms\n", phase.name, to - from);
    }
}

// Runs the command once with the launcher's log kept and returns the log.
std::string loggedRun(const Configuration& configuration, const std::string& root, const std::string& firstLine) {
    SetEnvironmentVariableA("QUILDER_LOG", "yes");
    const RunTimes times = timeRun(configuration.commandLine, firstLine, configuration.environment);
    SetEnvironmentVariableA("QUILDER_LOG", nullptr);
    awaitCleanUp(root);
    std::string log;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((root + "\\qdr_nlog_*.log").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string path = root + "\\" + found.cFileName;
            log += readFile(path);
            DeleteFileA(path.c_str());
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    return times.toMain < 0 ? std::string() : log;
}

struct Inputs {
    std::string stub, javaHome, runtimeJar, benchJar, minimalExe, nativesDll;
    payload::Contents bundledRuntime;  // jre.tar.gz and its configuration, from the qdrpack-made installer
};

Inputs readInputs(char** argv) {
    Inputs inputs{readFile(argv[1]), argv[2], argv[3], argv[4], argv[5], argv[6], {}};
    const payload::InstallerPayload bundled = payload::readInstaller(readFile(argv[7]));
    for (const payload::IncludedFile& file : bundled.contents.files)
        if (file.name == "jre.tar.gz") inputs.bundledRuntime.files.push_back(file);
    for (const auto& record : bundled.contents.config)
        if (record.first == 151 || record.first == 20126) inputs.bundledRuntime.config.push_back(record);
    return inputs;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 8) {
        fprintf(stderr,
                "usage: launch_benchmark STUB JAVA_HOME QDRRUNTIME_JAR BENCH_JAR MINIMAL_EXE QDRINST_DLL BUNDLED_SETUP "
                "[ROUNDS]\n");
        return 2;
    }
    const Inputs inputs = readInputs(argv);
    if (inputs.bundledRuntime.files.empty()) {
        fprintf(stderr, "%s bundles no runtime\n", argv[7]);
        return 2;
    }
    const int overheadRounds = argc > 8 ? std::max(3, atoi(argv[8])) : kOverheadRounds;
    const int startRounds = std::max(3, overheadRounds / 2);
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string root = std::string(temp) + "qdr_launch_benchmark";
    CreateDirectoryA(root.c_str(), nullptr);
    const std::string firstLine = root + "\\first-line.txt";
    SetEnvironmentVariableA("QDR_FIRST_LINE", firstLine.c_str());
    SetEnvironmentVariableA("TMP", root.c_str());
    SetEnvironmentVariableA("TEMP", root.c_str());

    payload::Contents bare;
    bare.config = {{2001, "q"},
                   {122, "qdrbench.FirstLine"},
                   {128, "EJAVA_HOME;"},
                   {126, "1.8"},
                   {121, "A1" + inputs.runtimeJar + ";A1" + inputs.benchJar + ";"}};
    bare.messages = payload::defaultMessages("Launch Benchmark");
    payload::Contents withJars = bare;
    withJars.config.pop_back();
    withJars.files = {{"qdrruntime.jar", readFile(inputs.runtimeJar)}, {"qdrbench.jar", readFile(inputs.benchJar)}};
    for (int i = 0; i < kIncludedJars; ++i)
        withJars.files.push_back({"lib" + std::to_string(i) + ".jar", fillerJar(i)});
    // The bundled runtime is found first: no search sequence, and JAVA_HOME unset for its runs.
    payload::Contents bundled = bare, bundledProbing;
    bundled.config.erase(bundled.config.begin() + 2);
    bundled.config.insert(bundled.config.end(), inputs.bundledRuntime.config.begin(),
                          inputs.bundledRuntime.config.end());
    bundled.files = inputs.bundledRuntime.files;
    bundledProbing = bundled;
    std::erase_if(bundledProbing.config, [](const auto& record) { return record.first == 20126; });
    const std::string bareExe = root + "\\bare-setup.exe", jarsExe = root + "\\jars-setup.exe";
    const std::string bundledExe = root + "\\bundled-setup.exe", probingExe = root + "\\bundled-probing-setup.exe";
    writeFile(bareExe, payload::buildInstaller(inputs.stub, bare));
    writeFile(jarsExe, payload::buildInstaller(inputs.stub, withJars));
    writeFile(bundledExe, payload::buildInstaller(inputs.stub, bundled));
    writeFile(probingExe, payload::buildInstaller(inputs.stub, bundledProbing));

    const std::vector<std::pair<const char*, std::string>> installed = {{"JAVA_HOME", inputs.javaHome}};
    const std::vector<std::pair<const char*, std::string>> noJavaHome = {{"JAVA_HOME", ""}};
    Configuration bareRun{"launcher, no included files", quoted(bareExe) + " -q", installed};
    Configuration jarsRun{"launcher, " + std::to_string(kIncludedJars) + " included jars of 64 KB",
                          quoted(jarsExe) + " -q", installed};
    Configuration bundledRun{"bundled runtime, version from the installer", quoted(bundledExe) + " -q", noJavaHome};
    Configuration probingRun{"bundled runtime, version probed", quoted(probingExe) + " -q", noJavaHome};

    // A first run with the log kept fills the probe cache and gives the options and arguments that
    // the minimal loader repeats.
    const std::string log = loggedRun(bareRun, root, firstLine);
    if (log.empty()) {
        fprintf(stderr, "the launcher did not reach main\n");
        return 1;
    }
    printLoggedPhases("without included files", log,
                      {{"common controls and payload (start-up)", "restrict DLL directories", "Init done"},
                       {"work sequence up to the VM", "Starting work", "Creating JVM"},
                       {"JNI_CreateJavaVM", "Creating JVM", "JVM created"},
                       {"natives registration and WinDel", "JVM created", "main class:"},
                       {"main up to its call", "main class:", "calling main"}});
    printLoggedPhases("with the bundled runtime", loggedRun(bundledRun, root, firstLine),
                      {{"common controls and payload (start-up)", "restrict DLL directories", "Init done"},
                       {"included files", "extracting files", "extracting files done"},
                       {"unpacking the runtime", "extracting JRE", "untaring JRE was successful"},
                       {"its version and jvm.dll", "JRE dir: ", "Loading of JVM-DLL successful"},
                       {"JNI_CreateJavaVM", "Creating JVM", "JVM created"},
                       {"natives registration up to main", "JVM created", "calling main"}});
    std::string options;
    for (const std::string& option : loggedValues(log, "vmoption ")) options += option + "\n";
    writeFile(root + "\\options.txt", options);
    Configuration minimalRun{"baseline: minimal loader (same jvm.dll, options, natives, main)",
                             quoted(inputs.minimalExe) + " " + quoted(inputs.javaHome) + " " +
                                 quoted(root + "\\options.txt") + " " + quoted(inputs.nativesDll) +
                                 " com/quilder/runtime/launcher/WinLauncher",
                             installed};
    for (const std::string& parameter : loggedValues(log, "param ")) minimalRun.commandLine += " " + quoted(parameter);

    const Rounds rounds(root, firstLine);
    rounds.warmUp({&minimalRun, &bareRun, &jarsRun});
    rounds.run({&minimalRun, &bareRun, &jarsRun}, overheadRounds);
    printf(
        "time from process start to main's first line, %d rounds in the order minimal, launcher, launcher with "
        "jars; median (25th-75th percentile)\n",
        overheadRounds);
    printAgainst(minimalRun, nullptr, &Configuration::toMain, 0);
    printAgainst(bareRun, &minimalRun, &Configuration::toMain, 1.05);
    printAgainst(jarsRun, &minimalRun, &Configuration::toMain, 1.05);
    if (!bareRun.failed && !jarsRun.failed)
        printf("  extraction and class path per included jar: %.2f ms\n",
               (jarsRun.toMain.median() - bareRun.toMain.median()) / kIncludedJars);

    // The installed runtime's runs are those of the launcher without included files.
    Configuration installedRun{"baseline: installed runtime (JAVA_HOME)", bareRun.commandLine, installed};
    rounds.warmUp({&probingRun});
    rounds.run({&installedRun, &bundledRun, &probingRun}, startRounds);
    printf(
        "whole process from start to exit, %d rounds in the order installed, bundled, bundled probed; median "
        "(25th-75th percentile)\n",
        startRounds);
    printAgainst(installedRun, nullptr, &Configuration::toExit, 0);
    printAgainst(bundledRun, &installedRun, &Configuration::toExit, 1.3);
    printAgainst(probingRun, &installedRun, &Configuration::toExit, 0);
    printf("the same runs up to main's first line\n");
    printAgainst(installedRun, nullptr, &Configuration::toMain, 0);
    printAgainst(bundledRun, &installedRun, &Configuration::toMain, 0);
    printAgainst(probingRun, &installedRun, &Configuration::toMain, 0);
    const bool anyFailed = minimalRun.failed || bareRun.failed || jarsRun.failed || installedRun.failed ||
                           bundledRun.failed || probingRun.failed;
    return anyFailed ? 1 : 0;
}

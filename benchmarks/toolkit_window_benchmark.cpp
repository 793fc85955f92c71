// How long a user waits for the first window of a JavaFX application beside a Swing one: the time
// from process start to the application's first window, each installer started as a double-click
// starts it, all bundling the same runtime, in alternating rounds; medians are compared with the
// first installer's.
// Arguments: <label>=<installer> ..., the first being the baseline.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "window_timing.h"

namespace {

using namespace bench;

constexpr int kRounds = 5;
// A failed run is tried again this often before the benchmark gives up on that installer.
constexpr int kAttempts = 3;

struct Installer {
    std::string label;
    std::string commandLine;
    std::vector<double> frames;
    std::vector<double> progress;
    bool failed = false;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<Installer> installers;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const std::size_t split = argument.find('=');
        if (split == std::string::npos) continue;
        installers.push_back({argument.substr(0, split), quoted(argument.substr(split + 1)), {}, {}});
    }
    if (installers.size() < 2) {
        fprintf(stderr, "usage: toolkit_window_benchmark LABEL=INSTALLER LABEL=INSTALLER...\n");
        return 2;
    }
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string root = std::string(temp) + "qdr_toolkit_window_benchmark";
    CreateDirectoryA(root.c_str(), nullptr);
    SetEnvironmentVariableA("TMP", root.c_str());
    SetEnvironmentVariableA("TEMP", root.c_str());
    // The bundled runtime, whatever the machine has.
    SetEnvironmentVariableA("JAVA_HOME", nullptr);

    // One run of each warms the file cache and lets JavaFX unpack its DLLs into its own cache.
    for (Installer& installer : installers)
        installer.failed = timeWindowsWithRetries(installer.commandLine, root, kAttempts).frame < 0;
    for (int round = 0; round < kRounds; ++round) {
        for (Installer& installer : installers) {
            if (installer.failed) continue;
            const WindowTimes times = timeWindowsWithRetries(installer.commandLine, root, kAttempts);
            if (times.frame < 0) {
                installer.failed = true;
                continue;
            }
            installer.frames.push_back(times.frame);
            installer.progress.push_back(times.progress);
        }
    }
    printf(
        "time from process start to the application's first window, started as a double-click, median of %d "
        "alternating rounds\n",
        kRounds);
    const double baseline = installers.front().failed ? 0 : median(installers.front().frames);
    int status = 0;
    for (const Installer& installer : installers) {
        if (installer.failed) {
            printf("  %-28s failed: no window, or not a normal end, in %d attempts\n", installer.label.c_str(),
                   kAttempts);
            status = 1;
            continue;
        }
        const double frame = median(installer.frames);
        printf("  %-28s %7.0f ms (progress window after %4.0f ms)", installer.label.c_str(), frame,
               median(installer.progress));
        if (baseline > 0 && &installer != &installers.front())
            printf(", %.2f x %s", frame / baseline, installers.front().label.c_str());
        printf("\n");
    }
    return status;
}

// What the progress window costs: the time from process start to the application's first window
// (a Swing frame) when the installer is started as a double-click does, beside the same installer
// started with -q (no window of the launcher), in alternating rounds; medians are compared. Also
// prints when the progress window appeared.
// Arguments: <launcher stub> <Java home> <qdrruntime.jar> <qdrbench.jar>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "messages_en.h"
#include "window_timing.h"
#include "writer.h"

namespace {

using namespace bench;

constexpr int kRounds = 9;
// A run that fails (a loaded machine can miss a wait's limit) is tried this often in all.
constexpr int kAttempts = 3;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: window_benchmark STUB JAVA_HOME QDRRUNTIME_JAR BENCH_JAR\n");
        return 2;
    }
    const std::string stub = readFile(argv[1]), javaHome = argv[2];
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string root = std::string(temp) + "qdr_window_benchmark";
    CreateDirectoryA(root.c_str(), nullptr);
    SetEnvironmentVariableA("JAVA_HOME", javaHome.c_str());
    SetEnvironmentVariableA("TMP", root.c_str());
    SetEnvironmentVariableA("TEMP", root.c_str());

    payload::Contents contents;
    contents.config = {{2001, "q"}, {107, "1"}, {122, "qdrbench.FirstWindow"}, {128, "EJAVA_HOME;"}, {126, "1.8"}};
    contents.messages = payload::defaultMessages("Window Benchmark");
    contents.files = {{"qdrruntime.jar", readFile(argv[3])}, {"qdrbench.jar", readFile(argv[4])}};
    const std::string installer = root + "\\window-setup.exe";
    writeFile(installer, payload::buildInstaller(stub, contents));
    const std::string windowed = quoted(installer), quiet = quoted(installer) + " -q";

    // One run of each fills the runtime's probe cache and warms the file cache.
    for (const std::string& command : {windowed, quiet}) {
        if (timeWindowsWithRetries(command, root, kAttempts).frame < 0) {
            fprintf(stderr, "the warm-up run %s showed no frame or failed %d times\n", command.c_str(), kAttempts);
            return 1;
        }
    }
    Series windowedFrames, quietFrames, progressTimes;
    for (int round = 0; round < kRounds; ++round) {
        const WindowTimes dialog = timeWindowsWithRetries(windowed, root, kAttempts);
        const WindowTimes plain = timeWindowsWithRetries(quiet, root, kAttempts);
        if (dialog.frame < 0 || dialog.progress < 0 || plain.frame < 0) {
            fprintf(stderr, "round %d failed %d times: %.0f %.0f %.0f\n", round, kAttempts, dialog.progress,
                    dialog.frame, plain.frame);
            continue;
        }
        windowedFrames.add(dialog.frame), quietFrames.add(plain.frame);
        progressTimes.add(dialog.progress);
    }
    if (windowedFrames.empty()) return 1;
    const double withWindow = windowedFrames.median(), without = quietFrames.median();
    printf(
        "time from process start to the application's first window, %zu alternating rounds; median (25th-75th "
        "percentile)\n",
        windowedFrames.size());
    printf("  baseline: the same installer with -q (no progress window): %s\n", quietFrames.text("ms").c_str());
    printf("  started as a double-click (progress window first):         %s (%+.0f ms, ratio %.3f, paired %.3f)\n",
           windowedFrames.text("ms").c_str(), withWindow - without, withWindow / without,
           pairedRatio(windowedFrames, quietFrames));
    printf("  the progress window's cost: %+.1f%% (target at most +5%%)\n", 100.0 * (withWindow - without) / without);
    printf("  the progress window appeared after %s\n", progressTimes.text("ms").c_str());
    return windowedFrames.size() == static_cast<std::size_t>(kRounds) ? 0 : 1;
}

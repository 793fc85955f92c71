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
        if (timeWindows(command).frame < 0) {
            fprintf(stderr, "the warm-up run %s showed no frame or failed\n", command.c_str());
            return 1;
        }
        removeWorkDirs(root);
    }
    std::vector<double> windowedFrames, quietFrames, progressTimes;
    for (int round = 0; round < kRounds; ++round) {
        const WindowTimes dialog = timeWindows(windowed);
        removeWorkDirs(root);
        const WindowTimes plain = timeWindows(quiet);
        removeWorkDirs(root);
        if (dialog.frame < 0 || dialog.progress < 0 || plain.frame < 0) {
            fprintf(stderr, "round %d failed: %.0f %.0f %.0f\n", round, dialog.progress, dialog.frame, plain.frame);
            return 1;
        }
        windowedFrames.push_back(dialog.frame), quietFrames.push_back(plain.frame);
        progressTimes.push_back(dialog.progress);
    }
    const double withWindow = median(windowedFrames), without = median(quietFrames);
    printf("time from process start to the application's first window, median of %d alternating rounds\n", kRounds);
    printf("baseline: the same installer with -q (no progress window):  %7.0f ms\n", without);
    printf("started as a double-click (progress window first):          %7.0f ms (%+.0f ms, ratio %.3f)\n", withWindow,
           withWindow - without, withWindow / without);
    printf("the progress window's cost: %+.1f%% (target at most +5%%)\n", 100.0 * (withWindow - without) / without);
    printf("the progress window appeared after %.0f ms (median)\n", median(progressTimes));
    return 0;
}

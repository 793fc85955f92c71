/*
 * Statistics, timing and clean-up helpers for the installer benchmarks. Series keeps one figure's
 * rounds and reports the median with the 25th–75th percentile range, and pairedRatio compares two
 * Series round by round. The remaining functions handle Windows-specific work: the system clock, a
 * process's peak working set, and deleting launcher work directories and leftover "vtl*" entries.
 */
#include "bench_support.h"

#include <psapi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kit/tempdir.h"
#include "kit/wait.h"

namespace bench {

// Takes the upper middle element when the count is even, and needs at least one value.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

long long unixMillisNow() {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    ULARGE_INTEGER ticks{{now.dwLowDateTime, now.dwHighDateTime}};
    // The constant is the count of 100 ns ticks from 1601 (the FILETIME epoch) to 1970; dividing
    // by 10000 gives milliseconds.
    return static_cast<long long>((ticks.QuadPart - 116444736000000000ULL) / 10000);
}

double peakWorkingSetMegabytes(HANDLE process) {
    PROCESS_MEMORY_COUNTERS memory{};
    if (!GetProcessMemoryInfo(process, &memory, sizeof memory)) return 0;
    return static_cast<double>(memory.PeakWorkingSetSize) / (1 << 20);
}

void removeWorkDir(const std::string& dir) {
    // Paths without ".tmp_dir" are left alone.
    if (dir.find(".tmp_dir") == std::string::npos) return;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        // Only files are deleted, so a subdirectory left inside makes RemoveDirectoryA fail.
        do
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileA((dir + "\\" + found.cFileName).c_str());
        while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(dir.c_str());
}

double Series::quantile(double share) const {
    std::vector<double> sorted = values_;
    std::sort(sorted.begin(), sorted.end());
    if (sorted.empty()) return 0;
    // Interpolates linearly: four values at share 0.5 give at = 1.5, so the result is halfway
    // between sorted[1] and sorted[2].
    const double at = share * static_cast<double>(sorted.size() - 1);
    const std::size_t below = static_cast<std::size_t>(std::floor(at));
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (sorted[above] - sorted[below]) * (at - static_cast<double>(below));
}

double Series::median() const { return quantile(0.5); }

std::string Series::text(const char* unit) const {
    char line[96];
    snprintf(line, sizeof line, "%6.0f %s (%.0f-%.0f)", median(), unit, quantile(0.25), quantile(0.75));
    return line;
}

double pairedRatio(const Series& measured, const Series& baseline) {
    Series ratios;
    // Rounds are paired by index, and any extra rounds in the longer series are ignored.
    for (std::size_t i = 0; i < std::min(measured.size(), baseline.size()); ++i)
        ratios.add(measured.values()[i] / baseline.values()[i]);
    return ratios.median();
}

void awaitCleanUp(const std::string& root) {
    const auto leftovers = [&root] {
        std::vector<std::string> paths;
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((root + "\\vtl*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return paths;
        do paths.push_back(root + "\\" + found.cFileName);
        while (FindNextFileA(search, &found));
        FindClose(search);
        return paths;
    };
    // Whatever is still present once waitUntil returns is removed here.
    qdrkit::waitUntil([&] { return leftovers().empty(); });
    for (const std::string& path : leftovers()) qdrkit::removeTree(path);
}

}  // namespace bench

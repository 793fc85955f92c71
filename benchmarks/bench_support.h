// Small helpers shared by the benchmarks that run installers.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "kit/files.h"

namespace bench {

using qdrkit::readFile;
using qdrkit::writeFile;
double median(std::vector<double> values);
std::string quoted(const std::string& text);
// Milliseconds since 1970 on the system clock, comparable with Java's System.currentTimeMillis.
long long unixMillisNow();
// The peak working set of a process (running, or this one) in MiB; 0 when Windows does not tell.
double peakWorkingSetMegabytes(HANDLE process);
// Removes a launcher work directory (only a "….tmp_dir…" one) and the files in it.
void removeWorkDir(const std::string& dir);

// The figures of one measurement over its rounds: the median with the middle half's range beside
// it, so that a reader sees how far a busy machine spread them.
class Series {
   public:
    void add(double value) { values_.push_back(value); }
    bool empty() const { return values_.empty(); }
    std::size_t size() const { return values_.size(); }
    const std::vector<double>& values() const { return values_; }
    double median() const;
    double quantile(double share) const;
    // "1234 ms (1200-1290)": the median and the 25th to 75th percentiles.
    std::string text(const char* unit) const;

   private:
    std::vector<double> values_;
};

// The median of the rounds' own ratios of `measured` to `baseline` (paired by round), which a
// machine's load drifting from round to round spreads less than the ratio of the two medians.
double pairedRatio(const Series& measured, const Series& baseline);

// Waits until the launcher runs' clean-up processes have removed their work directories and
// "vtl*.tmp" files from `root`, up to a minute; what is left then is removed here.
void awaitCleanUp(const std::string& root);

}  // namespace bench

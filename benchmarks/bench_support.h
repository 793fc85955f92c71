// Small helpers shared by the benchmarks that run installers.
#pragma once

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
// Removes a launcher work directory (only a "….tmp_dir…" one) and the files in it.
void removeWorkDir(const std::string& dir);

}  // namespace bench

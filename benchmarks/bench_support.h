// Small helpers shared by the benchmarks that run installers.
#pragma once

#include <string>
#include <vector>

namespace bench {

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
double median(std::vector<double> values);
std::string quoted(const std::string& text);
// Milliseconds since 1970 on the system clock, comparable with Java's System.currentTimeMillis.
long long unixMillisNow();
// Removes a launcher work directory (only a "….tmp_dir…" one) and the files in it.
void removeWorkDir(const std::string& dir);

}  // namespace bench

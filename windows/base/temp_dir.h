// The temporary directory: its search through the machine's candidates, and names in it that
// nobody can predict. Below the log, so it logs nothing and never ends the process; the fatal forms
// are in workdir/work_dirs.h.
#pragma once

#include <functional>
#include <string>

namespace qdr {

// A temporary directory given on the command line and accepted there; empty when none.
extern std::wstring manualTempDirW;
extern std::string manualTempDirA;

// Set once the temporary directory search has entered its degraded second pass.
extern bool tempPathDegraded;

// True when a subdirectory can be created in `dir`, found, and removed again.
bool probeWritableDir(const std::string& dir);
bool probeWritableDirW(const std::wstring& dir);

// Whether `candidate` is usable as temporary directory: not empty, created first when `create`,
// refused when `rejectLossyName` and its long name cannot be shown in the ANSI code page, and
// writable.
bool checkTempDir(const std::string& candidate, bool create, bool rejectLossyName);
bool checkTempDirW(const std::wstring& candidate, bool create, bool rejectLossyName);

// Where the search takes its machine-dependent candidates from; the real Windows calls by
// default, replaceable so that tests can make every step fail.
struct TempPathSources {
    std::function<std::wstring()> tempPath;
    std::function<std::wstring(const wchar_t* name)> environment;
    std::function<std::wstring()> windowsDirectory;
};
TempPathSources systemTempPathSources();
void setTempPathSources(const TempPathSources& sources);

// Runs the fallback chain; empty when no candidate is usable.
std::string findTempPath();
std::wstring findTempPathW();

// The manual temporary directory, else the cached search result, else a fresh search (cached when
// not empty); empty when no candidate is usable.
std::string cachedTempPath();
std::wstring cachedTempPathW();

// A number from the system's cryptographic generator, in [0, 2^31): names made from it cannot be
// predicted by another account, unlike the C library's seeded sequence.
int unpredictableNumber();

}  // namespace qdr

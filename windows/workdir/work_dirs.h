// The fatal forms of the temporary directory search, the work directory of a run and its removal.
#pragma once

#include <functional>
#include <string>

#include "base/temp_dir.h"

struct _SECURITY_ATTRIBUTES;

namespace qdr {

// The work directory of this run; empty when there is none.
extern std::string workDir;

// Runs the fallback chain. The ANSI search ends the process with message 1015 when nothing is
// usable; the wide search returns an empty string then, and ends the process only when `fatal`.
std::string searchTempPath();
std::wstring searchTempPathW(bool fatal);

// The manual temporary directory, else the cached search result, else a fresh search (cached
// when not empty).
std::string resolveTempPath();
std::wstring resolveTempPathW(bool fatal);

// Name of a new, empty, unique file in the temporary directory (or a random name when Windows
// cannot make one).
std::string createTempFile();

// Where createWorkDir takes the name's parts and makes the directory: the real ones by default,
// replaceable so that tests can hold the name and the clock and see what the call receives.
struct WorkDirSources {
    // The file the directory is named after; `created` tells whether Windows made it.
    std::function<std::string(bool& created)> nameFile;
    std::function<int()> seconds;
    std::function<bool(const std::string& path, _SECURITY_ATTRIBUTES* security)> createDirectory;
};
WorkDirSources systemWorkDirSources();
void setWorkDirSources(const WorkDirSources& sources);

// Creates a new work directory that only this user, SYSTEM and the Administrators may use, and
// stores it in workDir. A name that already exists is never adopted; after ten attempts, or when
// the access rules cannot be built, ends the process with message 1009 and code "7".
void createWorkDir();

// Empties and removes workDir (nothing when it is empty) and the empty temporary file its name was
// made from, leaving the current directory in its parent.
void removeWorkDir();

// The empty temporary file the work directory was named after, while workDir is that directory;
// empty otherwise.
std::string workDirNameFilePath();

// Deletes the files of `dir` and removes its subdirectories, emptying them first, at every depth,
// when `recurse` (included files may lie in directories of any depth).
// Links (junctions, symbolic links, mount points) are removed themselves and never entered.
// `dir` itself stays. Nothing happens for an empty path, one that begins with ".", or a link.
void emptyDirectory(const std::string& dir, bool recurse);

}  // namespace qdr

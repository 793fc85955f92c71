// Whether the classes the launcher loads are in the archives it puts on the class path.
#pragma once

#include <string>
#include <vector>

#include "archives/module_info.h"
#include "writer.h"

namespace qdrpack {

// The class as a jar entry name: "com.example.Main" gives "com/example/Main.class".
std::string classEntryName(const std::string& className);

// What configured class path entries (configuration 121, "A1name;S0dir;") put on the class path
// from the work directory: entries whose name starts with a launcher variable of the work
// directory. Every other entry names a place outside the installer.
struct ConfiguredClassPath {
    std::vector<std::string> files;        // included file names, "\" separated
    std::vector<std::string> directories;  // work directory subdirectories scanned for archives
    bool outside = false;
};
ConfiguredClassPath parseConfiguredClassPath(const std::string& entries);

// The included archives on the class path: the jar and zip files that the launcher takes by itself
// (at the top of the work directory and in its "user" subdirectory) and those `configured` names.
std::vector<const payload::IncludedFile*> classPathArchives(const std::vector<payload::IncludedFile>& files,
                                                            const ConfiguredClassPath& configured);

struct ClassSearch {
    bool found = false;
    std::vector<std::string> unreadable;  // "NAME: reason" (no readable zip) or "PATH: reason" (unreadable file)
};

// Looks for `className` in `archives`.
ClassSearch findClass(const std::vector<const payload::IncludedFile*>& archives, const std::string& className);

// The included jars on the module path: those that configured module path entries (written as
// class path entries are) name, and the jars of the work directory subdirectories they name.
std::vector<const payload::IncludedFile*> modulePathArchives(const std::vector<payload::IncludedFile>& files,
                                                             const ConfiguredClassPath& configured);

struct ModuleSearch {
    const payload::IncludedFile* archive = nullptr;  // the jar that declares the module; null when none
    ModuleInfo module;
    std::vector<std::string> unreadable;  // "NAME: reason"
};

// Looks for the jar of `archives` that declares the module `moduleName`.
ModuleSearch findModule(const std::vector<const payload::IncludedFile*>& archives, const std::string& moduleName);

}  // namespace qdrpack

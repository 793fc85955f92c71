// Whether the classes the launcher loads are in the archives it puts on the class path.
#pragma once

#include <string>
#include <vector>

#include "writer.h"

namespace qdrpack {

// The class as a jar entry name: "com.example.Main" gives "com/example/Main.class".
std::string classEntryName(const std::string& className);

// The included files that the launcher puts on the class path by itself: the jar and zip files at
// the top of the work directory and in its "user" subdirectory.
std::vector<const payload::IncludedFile*> classPathArchives(const std::vector<payload::IncludedFile>& files);

struct ClassSearch {
    bool found = false;
    std::vector<std::string> unreadable;  // "NAME: reason" for archives that are no readable zip
};

// Looks for `className` in `archives`.
ClassSearch findClass(const std::vector<const payload::IncludedFile*>& archives, const std::string& className);

}  // namespace qdrpack

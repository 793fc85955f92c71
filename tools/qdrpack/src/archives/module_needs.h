// What an application's code needs of the Java platform: the platform modules other than java.base
// whose packages the constant pools of its classes name, and those that its modules require.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "writer.h"

namespace qdrpack {

// Included code to read: a jar or zip (each class in it, versioned ones under META-INF/versions/N/
// too), a jar on the module path (whose module-info.class's `requires` count as well), or a class
// file.
struct IncludedCode {
    enum class Kind { Archive, ModuleArchive, Class };
    const payload::IncludedFile* file = nullptr;
    Kind kind = Kind::Archive;
    // Whether an archive that cannot be read is told in PlatformNeeds::unreadable; another check
    // may already have told it.
    bool tellUnreadableArchive = true;
};

// The first class (or module) found that needs a module.
struct ModuleUser {
    std::string user;       // "com/example/Db.class in app.jar", "the module com.example.app (mods\app.jar)"
    std::string usedClass;  // "java/sql/SQLException"; empty for a module that requires it
};

struct PlatformNeeds {
    std::map<std::string, ModuleUser> modules;  // by module name
    // Code that could not be read, each told as "cannot tell which modules NAME needs: REASON".
    std::vector<std::string> unreadable;
    std::size_t classesRead = 0;
};

// Reads `code` in its order. A class that the application holds itself is not needed from the
// platform, also when its package is the platform's. Only the start of each class, up to the end
// of its constant pool, is inflated and read.
PlatformNeeds platformNeeds(const std::vector<IncludedCode>& code);

}  // namespace qdrpack

// The data of platform_modules_table.cpp, which tools/qdrpack/scripts/platform-modules.sh generates
// from a JDK 17; archives/platform_modules.h is how the builder asks it.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

namespace qdrpack::platform_table {

struct PackageModule {
    std::string_view package;  // "java/sql"
    std::string_view module;   // "java.sql"
};

extern const std::string_view kModules[];  // sorted
extern const std::size_t kModuleCount;
extern const PackageModule kPackages[];  // sorted by package; java.base's are left out
extern const std::size_t kPackageCount;

}  // namespace qdrpack::platform_table

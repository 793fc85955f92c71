/*
 * Answers the header's questions by binary search over the generated tables. The searches only
 * work while kPackages stays sorted by package and kModules stays sorted, both in
 * std::string_view's byte order.
 */
#include "archives/platform_modules.h"

#include <algorithm>

#include "archives/platform_modules_table.h"

namespace qdrpack {

using platform_table::kModuleCount;
using platform_table::kModules;
using platform_table::kPackageCount;
using platform_table::kPackages;
using platform_table::PackageModule;

std::optional<std::string_view> platformModuleOfPackage(std::string_view package) {
    const PackageModule* end = kPackages + kPackageCount;
    const PackageModule* found =
        std::lower_bound(kPackages, end, package,
                         [](const PackageModule& entry, std::string_view name) { return entry.package < name; });
    // lower_bound gives the first entry not less than the package, so only an exact match counts:
    // "java/sq" gives none.
    if (found == end || found->package != package) return std::nullopt;
    return found->module;
}

std::optional<std::string_view> platformModuleOfClass(std::string_view internalName) {
    // Everything before the last slash is the package: "java/sql/SQLException" gives "java/sql".
    const std::size_t slash = internalName.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    return platformModuleOfPackage(internalName.substr(0, slash));
}

bool isPlatformModule(std::string_view module) { return std::binary_search(kModules, kModules + kModuleCount, module); }

}  // namespace qdrpack

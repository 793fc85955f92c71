// The modules of the Java platform and the packages they hold, as JDK 17 has them (the table that
// tools/qdrpack/scripts/platform-modules.sh generates).
#pragma once

#include <optional>
#include <string_view>

namespace qdrpack {

// The platform module other than java.base that holds `package`, written as in class files
// ("java/sql" gives "java.sql", "sun/misc" "jdk.unsupported"); none for java.base's packages and
// for every package that is not the platform's.
std::optional<std::string_view> platformModuleOfPackage(std::string_view package);

// The platform module other than java.base that holds the class `internalName`
// ("java/sql/SQLException"); none as for platformModuleOfPackage, and for the unnamed package.
std::optional<std::string_view> platformModuleOfClass(std::string_view internalName);

// Whether `module` is a module of the JDK ("java.se", "jdk.httpserver").
bool isPlatformModule(std::string_view module);

}  // namespace qdrpack

// What a modular jar declares in its module-info.class: the module's name, its main class and the
// modules it requires.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "archives/zip_reader.h"

namespace qdrpack {

class ModuleInfoError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

struct ModuleInfo {
    std::string name;
    std::optional<std::string> mainClass;      // "com.example.Main", from the ModuleMainClass attribute
    std::vector<std::string> requiredModules;  // the modules it needs at run time (not those `requires static`)
};

// Reads a module-info.class. Every index and length is checked against the bytes; bytes that are no
// class file, or a class file without a Module attribute, throw ModuleInfoError with the reason.
ModuleInfo readModuleInfo(std::string_view classFile);

// The module a jar declares: module-info.class at its root, else the one under the highest
// META-INF/versions/N/; none for a jar without one. Throws ZipError or ModuleInfoError.
std::optional<ModuleInfo> jarModule(const ZipArchive& jar);

}  // namespace qdrpack

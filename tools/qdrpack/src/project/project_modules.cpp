#include <toml++/toml.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "archives/class_check.h"
#include "project/project_loader.h"

namespace qdrpack::project_loading {

namespace {

// A module or class name: dot-separated parts, none empty, no blank, slash or separator of lists.
bool isDottedName(const std::string& name) {
    if (name.empty() || name.front() == '.' || name.back() == '.' || name.find("..") != std::string::npos) return false;
    return std::none_of(name.begin(), name.end(), [](unsigned char c) {
        return c <= ' ' || c == '/' || c == ';' || c == '\\' || c == '"' || c == '\'';
    });
}

// The feature release of a version text: "1.8" and "8" give 8, "11.0.2" gives 11.
long featureRelease(const std::string& version) {
    char* end = nullptr;
    const long first = std::strtol(version.c_str(), &end, 10);
    if (first == 1 && *end != '\0') return std::strtol(end + 1, nullptr, 10);
    return first;
}

std::string jarList(const std::vector<const payload::IncludedFile*>& archives) {
    if (archives.empty()) return "there are none";
    std::string list;
    for (const payload::IncludedFile* archive : archives) list += (list.empty() ? "" : ", ") + archive->name;
    return list;
}

}  // namespace

// "module" or "module/class"; the class may come from application.main_class instead, not from both.
void ProjectLoader::loadMainModule(const toml::table& application) {
    const auto named = value<std::string>(&application, "main_module", "application.main_module");
    if (!named) return;
    const toml::node& node = *application.get("main_module");
    const std::size_t slash = named->find('/');
    const std::string module = named->substr(0, slash);
    const std::string mainClass = slash == std::string::npos ? "" : named->substr(slash + 1);
    if (!isDottedName(module) || (slash != std::string::npos && !isDottedName(mainClass)))
        fail(node.source(),
             "application.main_module must be a module name, \"com.example.app\", or a module and "
             "its main class, \"com.example.app/com.example.app.Main\"");
    if (application.contains("main_jar"))
        fail(node.source(),
             "application.main_jar and application.main_module exclude each other: a modular "
             "application's jar goes on java.module_path");
    if (!mainClass.empty() && application.contains("main_class"))
        fail(node.source(), "application.main_module names the class " + mainClass +
                                " and application.main_class names one too: name it in one of them, "
                                "application.main_module = \"" +
                                *named + "\" alone, or application.main_module = \"" + module +
                                "\" with application.main_class");
    setConfig(ids::kMainModuleId, *named, "application.main_module", node.source());
}

// The module path and the main module's root need Java 9; without a lower bound it becomes "9".
void ProjectLoader::checkModuleJavaVersion(const toml::table* application) {
    if (configValue(ids::kMainModuleId).empty()) return;
    const toml::node& node = *application->get("main_module");
    const std::string minimum = configValue(ids::kMinVersionId);
    if (minimum.empty()) {
        setConfig(ids::kMinVersionId, "9", "application.main_module", node.source());
        warn(node.source(), "application.main_module needs Java 9 or later; java.min_version is set to \"9\"");
    } else if (featureRelease(minimum) < 9) {
        fail(node.source(), "application.main_module needs Java 9 or later, but java.min_version is \"" + minimum +
                                "\": set java.min_version to \"9\" or later");
    }
}

// The main module must be declared by a jar on the module path, and its main class be in that jar,
// or else the installer fails only on the user's machine. Entries outside the installer may hold
// it: then a missing module is only a warning.
void ProjectLoader::checkMainModule(const toml::table* application) {
    const toml::node& node = *application->get("main_module");
    const std::string named = configValue(ids::kMainModuleId);
    const std::size_t slash = named.find('/');
    const std::string module = named.substr(0, slash);
    const ConfiguredClassPath configured = parseConfiguredClassPath(configValue(ids::kModulePathEntriesId));
    // A named directory of the installer is an exploded module or a folder of jars: only the jars
    // can be looked into.
    const bool outside =
        configured.outside || std::any_of(configured.files.begin(), configured.files.end(),
                                          [&](const std::string& name) { return includedDirectories_.contains(name); });
    const std::vector<const payload::IncludedFile*> archives = modulePathArchives(contents_.files, configured);
    const ModuleSearch search = findModule(archives, module);
    for (const std::string& problem : search.unreadable) warn(node.source(), "cannot look into " + problem);
    if (!search.archive) {
        const std::string problem =
            "the module " + module + " is declared by none of the jars on java.module_path (" + jarList(archives) + ")";
        if (!outside) fail(node.source(), problem);
        warn(node.source(),
             problem + "; the module path also names places outside the installer, so it may be found there");
        return;
    }
    std::string mainClass = slash == std::string::npos ? configValue(ids::kMainClassId) : named.substr(slash + 1);
    if (mainClass.empty()) mainClass = search.module.mainClass.value_or("");
    if (mainClass.empty())
        fail(node.source(), "the module " + module + " (" + search.archive->name +
                                ") names no main class in its descriptor: name it, application.main_module = \"" +
                                module + "/CLASS\"");
    if (!findClass({search.archive}, mainClass).found)
        fail(node.source(),
             "the class " + mainClass + " is not in the module " + module + " (" + search.archive->name + ")");
}

}  // namespace qdrpack::project_loading

/*
 * Checks that a bundled Java runtime holds every platform module that the packaged code uses.
 * checkRuntimeModules sorts each included file as a module-path archive, a class-path archive, any
 * other jar or a loose class file. It passes that list to platformNeeds and compares the modules
 * reported with the names of the runtime's modules. It reads the runtime from bundledModules_, and
 * the class and module paths from configuration values set earlier, so those must be loaded first.
 * A missing module is a warning, or one joined error when java.require_modules_present is true.
 */
#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "archives/class_check.h"
#include "archives/module_needs.h"
#include "project/project_loader.h"

namespace qdrpack::project_loading {

namespace {

// The test is case-insensitive on the name's side only: each name character is lowered and
// compared with the suffix as given. A suffix must therefore be written in lower case; "Main.JAR"
// matches ".jar".
bool endsWithFolded(const std::string& name, std::string_view suffix) {
    if (name.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// Compares addresses, so a file counts only when the vector points at this very element of
// contents_.files.
bool listed(const std::vector<const payload::IncludedFile*>& archives, const payload::IncludedFile& file) {
    return std::find(archives.begin(), archives.end(), &file) != archives.end();
}

// With no used class, the text cites a plain requirement ("... which X requires"); otherwise it
// names the class that pulls the module in ("... needs (it uses C)").
std::string lackText(const std::string& module, const ModuleUser& user) {
    const std::string start = "the module " + module + ", which " + user.user;
    if (user.usedClass.empty()) return start + " requires";
    return start + " needs (it uses " + user.usedClass + ")";
}

}  // namespace

// The classes of every included jar and class file (and of the zip files on the class path) are
// read for the platform classes they use; a platform module that holds one of them and that the
// bundled runtime does not have is missing from it. A warning, or with
// java.require_modules_present an error.
void ProjectLoader::checkRuntimeModules(const toml::table* java) {
    // Read before the runtime check, so that a flag set to true can still be reported when there
    // is no runtime to check.
    const auto require = value<bool>(java, "require_modules_present", "java.require_modules_present");
    if (!bundledModules_) {
        if (require.value_or(false))
            warn(java->get("require_modules_present")->source(),
                 "java.require_modules_present has no effect without java.jre_archive: only a bundled runtime is "
                 "checked");
        return;
    }
    const toml::node& runtimeNode = *java->get("jre_archive");
    // Errors point at require_modules_present when it is true, because that setting turns a lack
    // into a failure; warnings point at jre_archive.
    const toml::source_region& where =
        require.value_or(false) ? java->get("require_modules_present")->source() : runtimeNode.source();
    const RuntimeModules& runtime = *bundledModules_;
    if (runtime.state == RuntimeModules::State::NotModular) return;  // Java 8 or older: the whole platform
    // With the flag set, an unreadable module list is an error. Otherwise it is a warning, and no
    // module is checked.
    if (runtime.state == RuntimeModules::State::Unknown) {
        const std::string problem =
            "cannot tell which modules the bundled runtime has (" + runtime.source + "): " + runtime.problem;
        if (require.value_or(false)) fail(where, "java.require_modules_present: " + problem);
        warn(runtimeNode.source(), problem + "; the modules the application needs are not checked");
        return;
    }

    // The checks of the main class and the main module have told of archives they cannot read.
    const bool modular = !configValue(ids::kMainModuleId).empty();
    // Both paths are resolved to elements of contents_.files, so that listed can test membership
    // by pointer.
    const std::vector<const payload::IncludedFile*> classPath =
        classPathArchives(contents_.files, parseConfiguredClassPath(configValue(ids::kClassPathEntriesId)));
    const std::vector<const payload::IncludedFile*> modulePath =
        modulePathArchives(contents_.files, parseConfiguredClassPath(configValue(ids::kModulePathEntriesId)));
    // Each file gets at most one entry, in this order of priority: module path, class path, other
    // .jar, then .class; other files are skipped. The third field is !modular for module-path
    // archives, false for class-path archives and true for the rest.
    std::vector<IncludedCode> code;
    for (const payload::IncludedFile& file : contents_.files) {
        if (listed(modulePath, file))
            code.push_back({&file, IncludedCode::Kind::ModuleArchive, !modular});
        else if (listed(classPath, file))
            code.push_back({&file, IncludedCode::Kind::Archive, false});
        else if (endsWithFolded(file.name, ".jar"))
            code.push_back({&file, IncludedCode::Kind::Archive, true});
        else if (endsWithFolded(file.name, ".class"))
            code.push_back({&file, IncludedCode::Kind::Class, true});
    }
    const PlatformNeeds needs = platformNeeds(code);
    for (const std::string& problem : needs.unreadable) warn(runtimeNode.source(), problem);

    // needs.modules pairs each module with the user cited for it; only modules absent from
    // runtime.names produce a text.
    std::vector<std::string> lacked;
    for (const auto& [module, user] : needs.modules)
        if (!runtime.names.contains(module)) lacked.push_back(lackText(module, user));
    if (lacked.empty()) return;
    // Without the flag, each lack is its own warning at jre_archive.
    if (!require.value_or(false)) {
        for (const std::string& text : lacked) warn(runtimeNode.source(), "the bundled runtime lacks " + text);
        return;
    }
    // With the flag, all lacks are joined into one error. For example, two lacks give "... lacks 2
    // modules that the application needs: A; B".
    std::string message = "java.require_modules_present: the bundled runtime lacks ";
    if (lacked.size() == 1) {
        message += lacked.front();
    } else {
        message += std::to_string(lacked.size()) + " modules that the application needs: ";
        for (std::size_t i = 0; i < lacked.size(); ++i) message += (i == 0 ? "" : "; ") + lacked[i];
    }
    fail(where, message);
}

}  // namespace qdrpack::project_loading

/*
 * Reads the application's part of a project: its name and default messages, how the main class is
 * found, the log files, the launcher arguments with their command-line marker, and the stub's
 * icon, console flag and version resource. It also checks that the launcher's entry class and the
 * application's main class lie in archives on the launcher's class path. All of these are
 * ProjectLoader methods that share its state: configuration records go in through setConfig and
 * are read back with configValue and setBy_. For that reason checkClasses and the helpers at the
 * end only give right answers after load has run the loading steps.
 */
#include <toml++/toml.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archives/class_check.h"
#include "archives/zip_reader.h"
#include "image/icon_file.h"
#include "image/version_resource.h"
#include "messages_en.h"
#include "project/launcher_arguments.h"
#include "project/project_loader.h"

namespace qdrpack::project_loading {

namespace {

// The keys of [version_info] and the names of the strings they become, in the order written.
constexpr std::pair<std::string_view, std::string_view> kVersionStrings[] = {
    {"company_name", "CompanyName"}, {"description", "FileDescription"}, {"file_version", "FileVersion"},
    {"copyright", "LegalCopyright"}, {"product_name", "ProductName"},    {"product_version", "ProductVersion"},
};

// Joins the archive names with commas for the class-not-found message; with no archive on the
// class path it returns "there are none".
std::string archiveList(const std::vector<const payload::IncludedFile*>& archives) {
    if (archives.empty()) return "there are none";
    std::string list;
    for (const payload::IncludedFile* archive : archives) list += (list.empty() ? "" : ", ") + archive->name;
    return list;
}

}  // namespace

void ProjectLoader::loadApplication(const toml::table* application, const toml::table& root) {
    if (application) checkKeys(*application, "application");
    const std::optional<std::string> name = value<std::string>(application, "name", "application.name");
    // The error is placed at [application], or at the root when the table itself is absent; fail
    // throws, so the lines after may dereference `application`.
    if (!name) fail(application ? application->source() : root.source(), "application.name is required");
    if (name->empty()) fail(application->get("name")->source(), "application.name must not be empty");
    setConfig(ids::kApplicationNameId, *name, "application.name", application->get("name")->source());
    // The default messages are built from the name before loadMessageKeys replaces some of them,
    // so this order matters.
    contents_.messages = payload::defaultMessages(*name);
    loadMessageKeys(*application);

    if (const auto kind = value<std::string>(application, "launcher_kind", "application.launcher_kind")) {
        const toml::node& node = *application->get("launcher_kind");
        // Exactly one character: an empty kind is refused here, though the read limit of 1 alone
        // would let it through.
        if (kind->size() != 1) fail(node.source(), "application.launcher_kind must be one character");
        setConfig(ids::kLauncherKindId, *kind, "application.launcher_kind", node.source());
    }
    if (const auto check = value<bool>(application, "check_integrity", "application.check_integrity"))
        contents_.checkFlag = *check;
    if (const auto data = value<std::string>(application, "data", "application.data"))
        contents_.applicationDataFile = listReferenced(*application->get("data"), *data, "application.data");
    loadSettings("application", *application);
    loadMainModule(*application);
    // application.main_class, if given, was already set by loadSettings just above; loadMainJar
    // refuses the two together.
    loadMainJar(*application);
    loadLogFile(*application, "error_log", ids::kErrorLogEnabledId);
    loadLogFile(*application, "output_log", ids::kOutputLogEnabledId);
}

// Readable keys for the texts of the progress window, which replace the English defaults; a
// [messages] entry for the same id is then an error.
void ProjectLoader::loadMessageKeys(const toml::table& application) {
    // messageSetBy_ records which key set each message, so a later [messages] entry for the same
    // id can be reported against it.
    for (const auto& [key, id] : {std::pair{"progress_title", ids::kWizardTitleMessageId},
                                  std::pair{"progress_text", ids::kPreparingMessageId}}) {
        const std::string keyPath = "application." + std::string(key);
        const auto text = value<std::string>(&application, key, keyPath);
        if (!text) continue;
        overrideMessage({id, utf16(*application.get(key), *text)});
        messageSetBy_.emplace(id, keyPath);
    }
}

// The application's jar, whose manifest names the main class; it is included unless [[files]]
// includes the same file.
void ProjectLoader::loadMainJar(const toml::table& application) {
    const auto jar = value<std::string>(&application, "main_jar", "application.main_jar");
    if (!jar) return;
    const toml::node& node = *application.get("main_jar");
    // The clash is reported before the jar is read.
    if (application.contains("main_class"))
        fail(node.source(),
             "application.main_jar and application.main_class exclude each other: the jar's "
             "manifest names the main class");
    std::string bytes = readReferenced(node, *jar, "application.main_jar");
    std::optional<std::string> mainClass;
    try {
        // A jar with no manifest, or a manifest with no Main-Class, leaves mainClass empty and
        // fails below; a damaged zip fails here with the reader's message.
        const std::optional<std::string> manifest = ZipArchive(bytes).read("META-INF/MANIFEST.MF");
        if (manifest) mainClass = manifestMainClass(*manifest);
    } catch (const ZipError& error) {
        fail(node.source(), "application.main_jar: " + *jar + " is no readable jar: " + error.what());
    }
    if (!mainClass)
        fail(node.source(), "application.main_jar: the manifest of " + *jar +
                                " names no Main-Class; name the class with application.main_class instead");
    // The id is recorded as set by application.main_jar, so any later setConfig for the main class
    // names that key.
    setConfig(ids::kMainClassId, *mainClass, "application.main_jar", node.source());
    mainJar_ = MainJar{&node, resolve(node, *jar), std::move(bytes)};
}

// A log file key sets the flag `flagId` and the file name id after it.
void ProjectLoader::loadLogFile(const toml::table& application, std::string_view key, int flagId) {
    const std::string keyPath = "application." + std::string(key);
    const auto file = value<std::string>(&application, key, keyPath);
    if (!file) return;
    const toml::node& node = *application.get(key);
    if (file->empty()) fail(node.source(), keyPath + " must not be empty");
    // The file name goes to the id after the flag: error_log sets kErrorLogEnabledId to "1" and
    // kErrorLogEnabledId + 1 to the name, both recorded under the same key.
    setConfig(flagId, "1", keyPath, node.source());
    setConfig(flagId + 1, *file, keyPath, node.source());
}

// The configured arguments end with the marker that tells the Java side where the command line
// begins, unless [config] sets them raw.
void ProjectLoader::loadArguments(const toml::table* application, const toml::table* java) {
    // A raw [config] arguments id takes precedence and gets no marker.
    if (setBy_.contains(ids::kArgumentsId)) return;
    const bool keep =
        value<bool>(application, "keep_launcher_switches", "application.keep_launcher_switches").value_or(false);
    const std::string marker(keep ? kCommandLineAsGivenMarker : kCommandLineMarker);
    const std::string arguments = value<std::string>(java, "arguments", "java.arguments").value_or("");
    const toml::node* node = java ? java->get("arguments") : nullptr;
    const toml::source_region where = node ? node->source() : toml::source_region{};
    // Arguments "-Xmx1g" become "-Xmx1g" plus a space plus the marker; no arguments give the
    // marker alone.
    const std::string text = arguments.empty() ? marker : arguments + " " + marker;
    // The message counts marker.size() + 1 bytes, the marker and the space before it.
    if (text.size() > kMaxArgumentsLength)
        fail(where, "java.arguments is " + std::to_string(arguments.size()) + " bytes long; the launcher reads " +
                        std::to_string(kMaxArgumentsLength) + " bytes, of which the builder needs " +
                        std::to_string(marker.size() + 1) + " for the marker of the command line");
    // An unclosed quote would take the marker into the last argument, so the last argument, split
    // as the launcher splits it, must equal the marker.
    if (splitLikeTheLauncher(text).back() != marker) fail(where, "java.arguments has a quote that is not closed");
    setConfig(ids::kArgumentsId, text, "java.arguments", where);
}

// What the builder changes in the stub: icon, subsystem and version information.
void ProjectLoader::loadStubCustomization(const toml::table& application, const toml::table& root) {
    if (const auto icon = value<std::string>(&application, "icon", "application.icon")) {
        const toml::node& node = *application.get("icon");
        try {
            // Icon errors are reported at the application.icon key.
            stub_.icon = parseIconFile(readReferenced(node, *icon, "application.icon"));
        } catch (const IconError& error) {
            fail(node.source(), "application.icon: " + *icon + ": " + error.what());
        }
    }
    stub_.console = value<bool>(&application, "console", "application.console").value_or(false);
    if (const toml::table* table = get<toml::table>(root, "version_info", "version_info")) loadVersionInfo(*table);
}

// Each version number defaults to the other one, then to 0.0.0.0.
void ProjectLoader::loadVersionInfo(const toml::table& table) {
    checkKeys(table, "version_info");
    std::map<std::string_view, std::string> texts;
    for (const auto& [key, name] : kVersionStrings) {
        const std::string keyPath = "version_info." + std::string(key);
        const auto text = value<std::string>(&table, key, keyPath);
        if (!text) continue;
        const toml::node& node = *table.get(key);
        if (text->find('\0') != std::string::npos) fail(node.source(), keyPath + " must not contain NUL");
        // Only file_version and product_version end in "_version" and so must parse as version
        // numbers.
        if (key.ends_with("_version") && !parseVersionNumber(*text))
            fail(node.source(), keyPath + " must be 1, 1.2, 1.2.3 or 1.2.3.4 with parts up to 65535");
        texts[key] = *text;
    }
    for (const auto& [key, other] :
         {std::pair{"file_version", "product_version"}, std::pair{"product_version", "file_version"}})
        if (!texts.contains(key)) texts[key] = texts.contains(other) ? texts[other] : "0.0.0.0";
    VersionInfo info{*parseVersionNumber(texts["file_version"]), *parseVersionNumber(texts["product_version"]), {}};
    // Strings are added one at a time, and the size is checked after each, so the error names the
    // first key whose string takes the resource too far.
    for (const auto& [key, name] : kVersionStrings) {
        if (!texts.contains(key)) continue;
        info.strings.emplace_back(name, texts[key]);
        const toml::node* node = table.get(key);
        checkVersionLength(info, node ? *node : table, key);  // a defaulted version at the table
    }
    stub_.version = std::move(info);
}

// The version resource counts its lengths in 16 bits; the build adds OriginalFilename, the
// output's file name, of at most 255 characters. `node` is where the last string was set.
void ProjectLoader::checkVersionLength(const VersionInfo& info, const toml::node& node, std::string_view key) const {
    // Works on a copy that adds an OriginalFilename of 255 characters, the longest the build can
    // add; a FormatError from versionResource means some length went past 65535.
    VersionInfo longest = info;
    longest.strings.emplace_back("OriginalFilename", std::string(255, 'x'));
    try {
        versionResource(longest);
    } catch (const payload::FormatError&) {
        fail(node.source(), "version_info." + std::string(key) +
                                " takes the version information past the 65535 bytes its 16-bit lengths can count");
    }
}

// The launcher's entry class and the application's main class must be in the archives the
// launcher puts on the class path, or else the installer fails only on the user's machine.
// A class path that also names places outside the payload cannot be checked here.
void ProjectLoader::checkClasses(const toml::table* application, const toml::table& root) {
    const std::string mainClass = configValue(ids::kMainClassId);
    const toml::node* nameNode = application->get("name");
    // A non-empty main module id makes the application modular; then its module is checked, and a
    // main class is not required.
    const bool modular = !configValue(ids::kMainModuleId).empty();
    if (modular) checkMainModule(application);
    if (mainClass.empty() && !modular)
        fail(nameNode->source(),
             "the application has no main class: set application.main_class, or "
             "application.main_jar to a jar whose manifest names it");
    const ConfiguredClassPath configured = parseConfiguredClassPath(configValue(ids::kClassPathEntriesId));
    // The check becomes a warning when the class path may reach outside the payload: configured
    // entries outside it, a VM options file, or VM options that name a class path.
    const bool classPathOutside =
        configured.outside || setBy_.contains(ids::kVmOptionsFileId) || vmOptionsNameAClassPath();
    const std::vector<const payload::IncludedFile*> archives = classPathArchives(contents_.files, configured);
    // Kind 'q', which is also the default, selects one entry class, and any other kind selects the
    // other.
    const char* entryClass =
        launcherKind() == 'q' ? "com.quilder.runtime.launcher.WinLauncher" : "com.vantle.runtime.WinLauncher";
    std::vector<std::pair<std::string, const toml::node*>> wanted = {{entryClass, nameNode}};
    // A modular application's main class is looked for in its module instead.
    if (!modular) wanted.emplace_back(mainClass, mainClassNode(application, root));
    // `told` keeps each unreadable archive to one warning, though two classes may be searched.
    std::set<std::string> told;
    for (const auto& [className, node] : wanted) {
        const ClassSearch search = findClass(archives, className);
        for (const std::string& problem : search.unreadable)
            if (told.insert(problem).second) warn(node->source(), "cannot look into " + problem);
        if (search.found) continue;
        const std::string problem = "the class " + className + " is in none of the jar or zip files that the " +
                                    "launcher puts on the class path (" + archiveList(archives) + ")";
        if (classPathOutside)
            warn(node->source(), problem +
                                     "; the class path also names places outside the installer, so it "
                                     "may be found there");
        else
            fail(node->source(), problem);
    }
}

// VM options (configured, or for a Java version) that set or include a class path of their own.
bool ProjectLoader::vmOptionsNameAClassPath() const {
    return std::any_of(contents_.config.begin(), contents_.config.end(), [](const auto& record) {
        // The plain VM options id and every id above kVersionOptionCountId count as VM options; a
        // substring match for either switch is enough.
        const bool options = record.first == ids::kVmOptionsId || record.first > ids::kVersionOptionCountId;
        return options && (record.second.find("-classpath") != std::string::npos ||
                           record.second.find("-include-options") != std::string::npos);
    });
}

bool ProjectLoader::consoleLauncherType() const {
    // An absent or non-numeric launcher_type reads as 0 and so counts as console, which is why
    // load keeps the caller's directory when no launcher_type is given.
    return std::strtol(configValue(ids::kLauncherTypeId).c_str(), nullptr, 10) == 0;
}

char ProjectLoader::launcherKind() const {
    const std::string kind = configValue(ids::kLauncherKindId);
    // An unset kind reads as 'q', the same as the default that load adds.
    return kind.empty() ? 'q' : kind.front();
}

// Where the main class was named, for messages.
const toml::node* ProjectLoader::mainClassNode(const toml::table* application, const toml::table& root) const {
    // Looks at main_class, then main_jar, then a raw [config] entry for the main class id, and
    // falls back to the name key.
    for (const char* key : {"main_class", "main_jar"})
        if (const toml::node* node = application->get(key)) return node;
    if (const toml::node* node = root.at_path("config." + std::to_string(ids::kMainClassId)).node()) return node;
    return application->get("name");
}

}  // namespace qdrpack::project_loading

/*
 * Turns a parsed TOML project into the Project that the builder packs: configuration records keyed
 * by numeric id, messages, language blocks, included files, stub customization, and the list of
 * input files read. loadProject reads and parses the file, then ProjectLoader::load walks the
 * tables in a fixed order, because later steps read records that earlier ones stored, through
 * configValue and setBy_. Config records enter through setConfig, which refuses an id set twice or
 * a text longer than the launcher's buffer. Payload files enter through include, which refuses bad
 * names, names that repeat apart from case, and file/directory clashes. Errors throw ProjectError
 * in the form path:line:column, and warnings go into the caller's vector.
 */
#include "project.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "bundled_runtime.h"
#include "class_check.h"
#include "file_expansion.h"
#include "file_io.h"
#include "format.h"
#include "format_messages.h"
#include "icon_file.h"
#include "included_name.h"
#include "launcher_arguments.h"
#include "messages_en.h"
#include "project_loader.h"
#include "quoted.h"
#include "sha256.h"
#include "version_resource.h"
#include "zip_reader.h"

namespace qdrpack::project_loading {

namespace {

// Also the id that kSettings gives application.directory; it is named here so that
// launcherReadLimit can give it the 1999-byte limit.
constexpr int kApplicationDirectoryId = 10003;
// What the launcher searches when a project names no search sequence: the runtime the user chose,
// the runtimes that installers register today, then the older registry keys and the search path.
constexpr const char* kDefaultSearch = "EJAVA_HOME;V;Y;S;";
constexpr int kDownloadUrlId = 150;

// Readable settings that map one value to one configuration id.
enum class Form { Text, Integer, Flag };
// Says where a key lives (its table and key name), which configuration id it fills, and how its
// TOML value becomes text: Text as given, Integer in decimal, Flag as "1" or "0".
struct Setting {
    std::string_view table;
    std::string_view key;
    int id;
    Form form;
};
// loadSettings walks this array in order, so within one table the records are appended to
// contents_.config in this order. checkKeys accepts each key listed here for its table. Each id
// can be set only once across the whole project, because setConfig refuses repeats.
constexpr Setting kSettings[] = {
    {"application", "main_class", 122, Form::Text},
    {"application", "launcher_type", 107, Form::Integer},
    {"application", "working_dir", 146, Form::Text},
    {"application", "single_instance", 10005, Form::Flag},
    {"java", "min_version", 126, Form::Text},
    {"java", "max_version", 127, Form::Text},
    {"java", "vm_options", 123, Form::Text},
    {"java", "allow_prerelease", 130, Form::Flag},
    {"java", "require_jdk", 131, Form::Flag},
    {"application", "activate_running_instance", 10007, Form::Flag},
    {"application", "global_namespace", 158, Form::Flag},
    {"application", "no_java_window_timeout", 159, Form::Flag},
    {"java", "download_url", kDownloadUrlId, Form::Text},
    {"java", "download_without_asking", 157, Form::Flag},
    {"java", "download_window_only", 155, Form::Flag},
    {"java", "command_line_vm_options", 125, Form::Flag},
    {"java", "vm_options_file", 166, Form::Flag},
    {"java", "jvm_subdirectory", 152, Form::Text},
    {"java", "unpack200", 153, Form::Flag},
    {"java", "previous_installations_value", 160, Form::Text},
    {"java", "prefer_installed", 161, Form::Flag},
    {"java", "registry_located_only", 165, Form::Flag},
    {"application", "directory", 10003, Form::Text},
    {"application", "append_logs", 106, Form::Flag},
};

// Keys handled by their own code, beside those of kSettings.
const std::map<std::string_view, std::set<std::string_view>> kSpecialKeys = {
    {"", {"application", "java", "files", "messages", "languages", "config", "version_info"}},
    {"application",
     {"name", "launcher_kind", "check_integrity", "data", "main_jar", "include_runtime_jar", "keep_launcher_switches",
      "error_log", "output_log", "icon", "console"}},
    {"java",
     {"arguments", "search", "class_path", "version_options", "jre_archive", "download_sha256", "download_archive_copy",
      "native_library_dirs"}},
    {"files", {"source", "name"}},
    {"languages", {"key", "messages"}},
    {"version_options", {"prefix", "options"}},
    {"version_info", {"product_name", "product_version", "file_version", "company_name", "copyright", "description"}},
};

// How many bytes of a configuration text the launcher keeps: it reads most texts into buffers of
// 6000 bytes, a few into smaller ones; the terminating zero takes one byte.
std::size_t launcherReadLimit(int id) {
    // Each limit is the buffer size minus the terminating zero. For example, the launcher kind
    // allows 1 byte, so setConfig accepts "q" and rejects "qq".
    switch (id) {
        case kLauncherKindId:
            return 1;
        case kJvmSubdirectoryId:
            return 199;
        case kArgumentsId:
        case kApplicationDirectoryId:
        case 10111:  // the texts and colours of the splash lines
        case 10114:
        case 10118:
        case 10121:
            return 1999;
        default:
            return 5999;
    }
}

// Builds the suffix of unknown-key messages. Arrays of tables get double brackets, so "files"
// gives " in [[files]]". Version options are named by their dotted path, other tables get single
// brackets, and the top level gets nothing.
std::string placeName(std::string_view kind) {
    if (kind.empty()) return "";
    if (kind == "files" || kind == "languages") return " in [[" + std::string(kind) + "]]";
    if (kind == "version_options") return " in java.version_options";
    return " in [" + std::string(kind) + "]";
}

constexpr int kApplicationNameId = 101;
constexpr int kMainClassId = 122;
// kClassPathEntriesId and kClassPathId below hold the same id, 121. loadList fills it from
// java.class_path, and checkClasses reads it back.
constexpr int kClassPathEntriesId = 121;
constexpr int kVmOptionsId = 123;
constexpr int kVmOptionsFileId = 166;

// The keys of [version_info] and the names of the strings they become, in the order written.
constexpr std::pair<std::string_view, std::string_view> kVersionStrings[] = {
    {"company_name", "CompanyName"}, {"description", "FileDescription"}, {"file_version", "FileVersion"},
    {"copyright", "LegalCopyright"}, {"product_name", "ProductName"},    {"product_version", "ProductVersion"},
};

// Joins the names with commas for the missing-class message. An empty list reads "there are none",
// so the message stays a sentence.
std::string archiveList(const std::vector<const payload::IncludedFile*>& archives) {
    if (archives.empty()) return "there are none";
    std::string list;
    for (const payload::IncludedFile* archive : archives) list += (list.empty() ? "" : ", ") + archive->name;
    return list;
}

constexpr int kNativeLibraryDirsId = 10004;
constexpr int kClassPathId = 121;
// The fixed name under which loadJreArchive includes the runtime archive, whatever the source file
// is called.
constexpr const char* kJreArchiveName = "jre.tar.gz";
constexpr int kJreTarSizeId = 151;
constexpr int kLauncherTypeId = 107;
constexpr int kRequireJdkId = 131;

// The name that includeRuntimeJar checks and includes under. Because includedNames_ holds
// lower-cased names and this name is lower case, a [[files]] entry of this name in any case takes
// its place.
constexpr const char* kRuntimeJarName = "qdrruntime.jar";

// These overloads let include warn about an empty file whether its bytes are held in memory or
// only listed on disk with their size.
std::uint64_t byteCount(const std::string& data) { return data.size(); }
std::uint64_t byteCount(const payload::FileOnDisk& file) { return file.size; }

// Accepts 1 to 10 ASCII digits only, so no sign, blank or hex. Ten digits can reach 9999999999, so
// the text is read as long long and values above INT32_MAX are refused; for example "2147483648"
// gives nullopt. Leading zeros pass, so "0122" gives 122.
std::optional<int> parseId(std::string_view text) {
    if (text.empty() || text.size() > 10 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    const long long value = std::stoll(std::string(text));
    if (value > INT32_MAX) return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace

// Type names with their article, for "must be X, not Y" messages. Every type not listed falls to
// the default text.
std::string_view typeName(toml::node_type type) {
    switch (type) {
        case toml::node_type::table:
            return "a table";
        case toml::node_type::array:
            return "an array";
        case toml::node_type::string:
            return "a string";
        case toml::node_type::integer:
            return "an integer";
        case toml::node_type::floating_point:
            return "a floating-point number";
        case toml::node_type::boolean:
            return "a boolean";
        default:
            return "a date or time";
    }
}

// Copies the bytes into a u8string so that the path reads them as UTF-8. Every path named in the
// project is built through this.
fs::path pathFromUtf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

// Booleans become "1" or "0", both for kSettings flags and for booleans in [config].
std::string flagText(bool flag) { return flag ? "1" : "0"; }

// baseDir_ is the project file's directory, against which every referenced file is resolved.
// warnings_ is kept as a reference, so the caller's vector must outlive the loader.
ProjectLoader::ProjectLoader(std::string projectPath, const ProjectOptions& options, std::vector<std::string>& warnings)
    : projectPath_(std::move(projectPath)),
      baseDir_(pathFromUtf8(projectPath_).parent_path()),
      options_(options),
      warnings_(warnings) {}

Project ProjectLoader::load(const toml::table& root) {
    // Unknown top-level keys fail before anything is read.
    checkKeys(root, "");
    const toml::table* application = get<toml::table>(root, "application", "application");
    const toml::table* java = get<toml::table>(root, "java", "java");
    // Runs first because it replaces contents_.messages with the defaults built from the name; the
    // [messages] overrides further down must land on top of those.
    loadApplication(application, root);
    loadStubCustomization(*application, root);
    if (java) loadJava(*java);
    // Raw [config] is read after the named settings, so an id set both ways fails in setConfig,
    // which names the key that set it first.
    if (const toml::table* config = get<toml::table>(root, "config", "config")) loadRawConfig(*config);
    // These defaults apply only to ids that nothing set. They bypass setConfig, so they are not
    // entered in setBy_.
    if (!setBy_.contains(kLauncherKindId)) contents_.config.emplace_back(kLauncherKindId, "q");
    if (!setBy_.contains(kSearchId)) contents_.config.emplace_back(kSearchId, kDefaultSearch);
    // Runs after [config], so a raw arguments record is kept and no marker is appended.
    loadArguments(application, java);
    if (const toml::table* messages = get<toml::table>(root, "messages", "messages"))
        for (const payload::Message& message : readMessages(*messages, "messages")) overrideMessage(message);
    if (const toml::array* languages = get<toml::array>(root, "languages", "languages")) loadLanguages(*languages);
    if (const toml::array* files = get<toml::array>(root, "files", "files")) loadFiles(*files);
    // Runs after [[files]], so a [[files]] entry for the same jar makes this step skip it.
    includeMainJar();
    // Also runs after [[files]], so a copy of the runtime jar that the project includes replaces
    // the bundled one.
    includeRuntimeJar(application);
    // Runs after all settings, because runtimeNeeds reads the launcher type, the JDK requirement
    // and the JVM subdirectory from the config records.
    if (java) loadJreArchive(*java);
    // Needs every included file in place, since it searches the included archives.
    checkClasses(application, root);
    return {std::move(contents_), std::move(stub_), std::move(inputs_)};
}

// The compiler-style prefix "path:line:column: " that fail and warn share.
std::string ProjectLoader::place(const toml::source_region& where) const {
    return projectPath_ + ":" + std::to_string(where.begin.line) + ":" + std::to_string(where.begin.column) + ": ";
}

// Always throws. Callers go on after a fail call as if its condition held, so this must never
// return.
void ProjectLoader::fail(const toml::source_region& where, const std::string& message) const {
    throw ProjectError(place(where) + message);
}

void ProjectLoader::warn(const toml::source_region& where, const std::string& message) const {
    warnings_.push_back(place(where) + "warning: " + message);
}

// Every key of `table` must be known for the table named `kind` ("" for the top level).
void ProjectLoader::checkKeys(const toml::table& table, std::string_view kind) const {
    // A key is known if kSpecialKeys lists it for this table kind, or if kSettings has it with the
    // same table. The first unknown key throws at its own position.
    for (auto&& [key, node] : table) {
        const auto special = kSpecialKeys.find(kind);
        const bool known = (special != kSpecialKeys.end() && special->second.contains(key.str())) ||
                           std::any_of(std::begin(kSettings), std::end(kSettings), [&](const Setting& setting) {
                               return setting.table == kind && setting.key == key.str();
                           });
        if (!known) fail(key.source(), "unknown key \"" + std::string(key.str()) + "\"" + placeName(kind));
    }
}

void ProjectLoader::setConfig(int id, std::string text, const std::string& keyPath, const toml::source_region& where) {
    // A repeated id fails, including one set first by a named key and again in [config], and the
    // message names the key that set it first.
    if (const auto earlier = setBy_.find(id); earlier != setBy_.end())
        fail(where, keyPath + ": configuration id " + std::to_string(id) + " is already set by " + earlier->second);
    // Counts bytes of UTF-8. For example, a 6000-byte main class exceeds the default limit of
    // 5999.
    if (const std::size_t limit = launcherReadLimit(id); text.size() > limit)
        fail(where, keyPath + " is " + std::to_string(text.size()) + " bytes long; the launcher reads at most " +
                        std::to_string(limit) + " bytes of it (configuration id " + std::to_string(id) +
                        ") and would cut the rest");
    // setBy_ maps each id to its key path, for messages and for the contains checks in load,
    // loadArguments and loadJreArchive.
    setBy_.emplace(id, keyPath);
    contents_.config.emplace_back(id, std::move(text));
}

// Walks kSettings rather than the table, so the settings are applied in kSettings order. Keys
// absent from the table are skipped.
void ProjectLoader::loadSettings(std::string_view kind, const toml::table& table) {
    for (const Setting& setting : kSettings) {
        if (setting.table != kind) continue;
        const std::string keyPath = std::string(kind) + "." + std::string(setting.key);
        const toml::node* node = table.get(setting.key);
        if (!node) continue;
        std::string text;
        if (setting.form == Form::Text) {
            text = *value<std::string>(&table, setting.key, keyPath);
            if (setting.id == kArgumentsId && text.size() > kMaxArgumentsLength)
                fail(node->source(), keyPath + " is longer than " + std::to_string(kMaxArgumentsLength) + " bytes");
        } else if (setting.form == Form::Integer) {
            // Values outside 32 bits fail; for example launcher_type = 4294967296 fails. The rest
            // are stored in decimal.
            const std::int64_t number = *value<std::int64_t>(&table, setting.key, keyPath);
            if (number < INT32_MIN || number > INT32_MAX)
                fail(node->source(), keyPath + " does not fit in 32 bits");
            text = std::to_string(number);
        } else {
            text = flagText(*value<bool>(&table, setting.key, keyPath));
        }
        setConfig(setting.id, std::move(text), keyPath, node->source());
    }
}

// Returns the text of the first record with this id, or an empty text if there is none. setConfig
// forbids duplicates and load adds defaults only for unset ids, so the first record is the only
// one.
std::string ProjectLoader::configValue(int id) const {
    for (const auto& [known, text] : contents_.config)
        if (known == id) return text;
    return {};
}

void ProjectLoader::loadApplication(const toml::table* application, const toml::table& root) {
    if (application) checkKeys(*application, "application");
    const std::optional<std::string> name = value<std::string>(application, "name", "application.name");
    // If application.name is missing, the error points at the [application] table, or at the top
    // of the file when the table is absent.
    if (!name) fail(application ? application->source() : root.source(), "application.name is required");
    if (name->empty()) fail(application->get("name")->source(), "application.name must not be empty");
    setConfig(kApplicationNameId, *name, "application.name", application->get("name")->source());
    // Replaces the message list with the built-in texts for this name; [messages] overrides are
    // applied on top later.
    contents_.messages = payload::defaultMessages(*name);

    if (const auto kind = value<std::string>(application, "launcher_kind", "application.launcher_kind")) {
        const toml::node& node = *application->get("launcher_kind");
        if (kind->size() != 1) fail(node.source(), "application.launcher_kind must be one character");
        setConfig(kLauncherKindId, *kind, "application.launcher_kind", node.source());
    }
    // Stored as a field of the contents, not as a config record.
    if (const auto check = value<bool>(application, "check_integrity", "application.check_integrity"))
        contents_.checkFlag = *check;
    // The data file is only listed with its size here, not read into memory.
    if (const auto data = value<std::string>(application, "data", "application.data"))
        contents_.applicationDataFile = listReferenced(*application->get("data"), *data, "application.data");
    loadSettings("application", *application);
    // Runs after loadSettings, which may already have set main_class. loadMainJar refuses main_jar
    // next to main_class, which would otherwise surface only as a duplicate id.
    loadMainJar(*application);
    // The error log sets flag id 102 and file id 103; the output log sets 104 and 105.
    loadLogFile(*application, "error_log", 102);
    loadLogFile(*application, "output_log", 104);
}

// The application's jar, whose manifest names the main class; it is included unless [[files]]
// includes the same file.
void ProjectLoader::loadMainJar(const toml::table& application) {
    const auto jar = value<std::string>(&application, "main_jar", "application.main_jar");
    if (!jar) return;
    const toml::node& node = *application.get("main_jar");
    if (application.contains("main_class"))
        fail(node.source(), "application.main_jar and application.main_class exclude each other: the jar's "
                            "manifest names the main class");
    std::string bytes = readReferenced(node, *jar, "application.main_jar");
    std::optional<std::string> mainClass;
    try {
        // Only the manifest is read. A jar without a manifest leaves mainClass empty and fails
        // below, like a jar whose manifest names no Main-Class.
        const std::optional<std::string> manifest = ZipArchive(bytes).read("META-INF/MANIFEST.MF");
        if (manifest) mainClass = manifestMainClass(*manifest);
    } catch (const ZipError& error) {
        fail(node.source(), "application.main_jar: " + *jar + " is no readable jar: " + error.what());
    }
    if (!mainClass)
        fail(node.source(), "application.main_jar: the manifest of " + *jar +
                                " names no Main-Class; name the class with application.main_class instead");
    setConfig(kMainClassId, *mainClass, "application.main_jar", node.source());
    // Keeps the bytes already read, so includeMainJar need not read the file again. The path is
    // resolved against the project directory.
    mainJar_ = MainJar{&node, baseDir_ / pathFromUtf8(*jar), std::move(bytes)};
}

// A log file key sets the flag `flagId` and the file name id after it.
void ProjectLoader::loadLogFile(const toml::table& application, std::string_view key, int flagId) {
    const std::string keyPath = "application." + std::string(key);
    const auto file = value<std::string>(&application, key, keyPath);
    if (!file) return;
    const toml::node& node = *application.get(key);
    if (file->empty()) fail(node.source(), keyPath + " must not be empty");
    // The flag and the file name are both recorded under the same key path, so a [config] entry
    // for either id fails as a duplicate.
    setConfig(flagId, "1", keyPath, node.source());
    setConfig(flagId + 1, *file, keyPath, node.source());
}

// The configured arguments end with the marker that tells the Java side where the command line
// begins, unless [config] sets them raw.
void ProjectLoader::loadArguments(const toml::table* application, const toml::table* java) {
    // [config] set the arguments raw, so they are left untouched and get no marker.
    if (setBy_.contains(kArgumentsId)) return;
    const bool keep = value<bool>(application, "keep_launcher_switches", "application.keep_launcher_switches")
                          .value_or(false);
    const std::string marker(keep ? kCommandLineAsGivenMarker : kCommandLineMarker);
    const std::string arguments = value<std::string>(java, "arguments", "java.arguments").value_or("");
    const toml::node* node = java ? java->get("arguments") : nullptr;
    // Without java.arguments, messages use an empty source region.
    const toml::source_region where = node ? node->source() : toml::source_region{};
    // For example, "-Xmx1g" becomes "-Xmx1g", a blank, then the marker; empty arguments give the
    // marker alone.
    const std::string text = arguments.empty() ? marker : arguments + " " + marker;
    // The message reports the user's part in bytes, and how many bytes the marker takes with its
    // separating blank.
    if (text.size() > kMaxArgumentsLength)
        fail(where, "java.arguments is " + std::to_string(arguments.size()) + " bytes long; the launcher reads " +
                        std::to_string(kMaxArgumentsLength) + " bytes, of which the builder needs " +
                        std::to_string(marker.size() + 1) + " for the marker of the command line");
    // If a quote in the arguments is left open, splitting as the launcher does pulls the marker
    // into the last token, so the last token no longer equals the marker.
    if (splitLikeTheLauncher(text).back() != marker)
        fail(where, "java.arguments has a quote that is not closed");
    setConfig(kArgumentsId, text, "java.arguments", where);
}

// What the builder changes in the stub: icon, subsystem and version information.
void ProjectLoader::loadStubCustomization(const toml::table& application, const toml::table& root) {
    if (const auto icon = value<std::string>(&application, "icon", "application.icon")) {
        const toml::node& node = *application.get("icon");
        try {
            // The icon is read and parsed at load time; a parse error becomes a project error at
            // the icon key.
            stub_.icon = parseIconFile(readReferenced(node, *icon, "application.icon"));
        } catch (const IconError& error) {
            fail(node.source(), "application.icon: " + *icon + ": " + error.what());
        }
    }
    // The console subsystem is off unless asked for.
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
        // NUL is refused because the strings of a version resource end at a zero.
        if (text->find('\0') != std::string::npos) fail(node.source(), keyPath + " must not contain NUL");
        // Only the two *_version keys are parsed as numbers. For example, "1.2" passes, while
        // "1.2.3.4.5" and "70000" fail.
        if (key.ends_with("_version") && !parseVersionNumber(*text))
            fail(node.source(), keyPath + " must be 1, 1.2, 1.2.3 or 1.2.3.4 with parts up to 65535");
        texts[key] = *text;
    }
    for (const auto& [key, other] :
         {std::pair{"file_version", "product_version"}, std::pair{"product_version", "file_version"}})
        if (!texts.contains(key)) texts[key] = texts.contains(other) ? texts[other] : "0.0.0.0";
    VersionInfo info{*parseVersionNumber(texts["file_version"]), *parseVersionNumber(texts["product_version"]), {}};
    for (const auto& [key, name] : kVersionStrings) {
        if (!texts.contains(key)) continue;
        // Strings are added one at a time and the length is checked after each, so the error names
        // the key whose string first pushes the resource past the limit.
        info.strings.emplace_back(name, texts[key]);
        const toml::node* node = table.get(key);
        checkVersionLength(info, node ? *node : table, key);  // a defaulted version at the table
    }
    stub_.version = std::move(info);
}

// The version resource counts its lengths in 16 bits; the build adds OriginalFilename, the
// output's file name, of at most 255 characters. `node` is where the last string was set.
void ProjectLoader::checkVersionLength(const VersionInfo& info, const toml::node& node, std::string_view key) const {
    // Builds the resource with a worst-case 255-character OriginalFilename. A FormatError from
    // versionResource is taken to mean that a 16-bit length overflowed.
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
    // Holds the class from main_class, from main_jar's manifest, or from a raw [config] record
    // with the same id.
    const std::string mainClass = configValue(kMainClassId);
    const toml::node* nameNode = application->get("name");
    if (mainClass.empty())
        fail(nameNode->source(), "the application has no main class: set application.main_class, or "
                                 "application.main_jar to a jar whose manifest names it");
    const ConfiguredClassPath configured = parseConfiguredClassPath(configValue(kClassPathEntriesId));
    // Any of three things turns a missing class into a warning: an outside entry in the class
    // path, a VM options file, or VM options that set or include a class path.
    const bool classPathOutside = configured.outside || setBy_.contains(kVmOptionsFileId) || vmOptionsNameAClassPath();
    const std::vector<const payload::IncludedFile*> archives = classPathArchives(contents_.files, configured);
    // The entry class depends on the launcher kind; 'q', which is also the default, selects the
    // first name.
    const char* entryClass = launcherKind() == 'q' ? "com.quilder.runtime.launcher.WinLauncher"
                                                    : "com.vantle.runtime.WinLauncher";
    const std::pair<std::string, const toml::node*> wanted[] = {
        {entryClass, nameNode},
        {mainClass, mainClassNode(application, root)},
    };
    // An unreadable archive is reported once, even though both classes are searched in it.
    std::set<std::string> told;
    for (const auto& [className, node] : wanted) {
        const ClassSearch search = findClass(archives, className);
        for (const std::string& problem : search.unreadable)
            if (told.insert(problem).second) warn(node->source(), "cannot look into " + problem);
        if (search.found) continue;
        const std::string problem = "the class " + className + " is in none of the jar or zip files that the " +
                                    "launcher puts on the class path (" + archiveList(archives) + ")";
        if (classPathOutside)
            warn(node->source(), problem + "; the class path also names places outside the installer, so it "
                                           "may be found there");
        else
            fail(node->source(), problem);
    }
}

// VM options (configured, or for a Java version) that set or include a class path of their own.
bool ProjectLoader::vmOptionsNameAClassPath() const {
    // Counts the plain VM options, plus every record whose id lies above kVersionOptionCountId,
    // where loadVersionOptions writes its prefix/options lines. A match is any occurrence of
    // either substring in the text.
    return std::any_of(contents_.config.begin(), contents_.config.end(), [](const auto& record) {
        const bool options = record.first == kVmOptionsId || record.first > kVersionOptionCountId;
        return options && (record.second.find("-classpath") != std::string::npos ||
                           record.second.find("-include-options") != std::string::npos);
    });
}

// Returns the first character of the kind record, or 'q' when it is empty. load always adds a kind
// record, so the fallback covers an empty value set in [config].
char ProjectLoader::launcherKind() const {
    const std::string kind = configValue(kLauncherKindId);
    return kind.empty() ? 'q' : kind.front();
}

// Where the main class was named, for messages.
const toml::node* ProjectLoader::mainClassNode(const toml::table* application, const toml::table& root) const {
    for (const char* key : {"main_class", "main_jar"})
        if (const toml::node* node = application->get(key)) return node;
    if (const toml::node* node = root.at_path("config.122").node()) return node;
    return application->get("name");
}

void ProjectLoader::loadJava(const toml::table& java) {
    checkKeys(java, "java");
    loadSettings("java", java);
    loadDownload(java);
    // Type letters of the search sequence and kind letters of class path entries.
    loadList(java, "search", kSearchId, "ABERSVY", 1);
    loadList(java, "class_path", kClassPathId, "ADES", 3);
    loadNativeLibraryDirs(java);
    if (const toml::array* lines = get<toml::array>(java, "version_options", "java.version_options"))
        loadVersionOptions(*lines);
}

// The download address, and the digest the downloaded archive must have: given as hex digits
// or computed from a local copy of the archive.
void ProjectLoader::loadDownload(const toml::table& java) {
    // The address is checked knowing whether a digest is given either way.
    if (const toml::node* url = java.get("download_url"))
        checkDownloadAddress(*url, java.contains("download_sha256") || java.contains("download_archive_copy"));
    if (const auto digest = value<std::string>(&java, "download_sha256", "java.download_sha256")) {
        const toml::node& node = *java.get("download_sha256");
        // A SHA-256 digest in hex is exactly 64 digits.
        if (digest->size() != 64 || !std::all_of(digest->begin(), digest->end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c));
            }))
            fail(node.source(), "java.download_sha256 must be 64 hex digits");
        // Stored in lower case, so upper-case and lower-case digits give the same record.
        std::string lower = *digest;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        setConfig(payload::kDownloadSha256Id, lower, "java.download_sha256", node.source());
    }
    // The hash of a local copy fills the same id, so if both keys are given, setConfig fails on
    // this one.
    if (const auto copy = value<std::string>(&java, "download_archive_copy", "java.download_archive_copy")) {
        const toml::node& node = *java.get("download_archive_copy");
        setConfig(payload::kDownloadSha256Id, sha256Hex(readReferenced(node, *copy, "java.download_archive_copy")),
                  "java.download_archive_copy", node.source());
    }
}

// The runtime is fetched over https://; plain http:// only when a digest guards its bytes.
void ProjectLoader::checkDownloadAddress(const toml::node& url, bool digest) const {
    // value_or gives an empty text when the node is not a string.
    const std::string address = url.value_or<std::string>("");
    if (!address.empty() && (std::isspace(static_cast<unsigned char>(address.front())) ||
                             std::isspace(static_cast<unsigned char>(address.back()))))
        fail(url.source(), "java.download_url must not start or end with a blank");
    std::string scheme = address.substr(0, address.find("://") + 1);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme == "https:") return;
    if (scheme != "http:")
        fail(url.source(),
             "java.download_url must be an https:// address (or http:// with java.download_sha256 "
             "or java.download_archive_copy)");
    if (!digest)
        fail(url.source(),
             "java.download_url uses plain http://, so the runtime can be changed on its way; use https:// or set "
             "java.download_sha256 or java.download_archive_copy");
    // Plain http with a digest is accepted, but with a warning.
    warn(url.source(),
         "java.download_url uses plain http://: the digest guards the runtime's bytes, but anyone on the way can "
         "see or block the download; prefer https://");
}

// An array of entries, each "letter + argument", stored as "E1;E2;".
void ProjectLoader::loadList(const toml::table& java, std::string_view key, int id, std::string_view letters,
                             std::size_t minLength) {
    const std::string keyPath = "java." + std::string(key);
    const toml::array* entries = get<toml::array>(java, key, keyPath);
    if (!entries) return;
    std::string list;
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const toml::node& node = *entries->get(i);
        const std::string entryPath = keyPath + "[" + std::to_string(i) + "]";
        const auto* text = node.as<std::string>();
        if (!text) fail(node.source(), entryPath + " must be a string, not " + std::string(typeName(node.type())));
        const std::string& entry = text->get();
        // The length check comes first, and minLength is at least 1, so front() is never read on
        // an empty entry.
        if (entry.size() < minLength || letters.find(entry.front()) == std::string_view::npos)
            fail(node.source(), entryPath + " must start with one of the letters " + std::string(letters) +
                                    (minLength > 1 ? ", then a mandatory mark, then a name" : ""));
        // Each entry gets a trailing ";" below; for example, ["S", "V"] is stored as "S;V;".
        if (entry.find(';') != std::string::npos)
            fail(node.source(), entryPath + " must not contain \";\" (it separates the entries)");
        list += entry + ";";
    }
    // Errors about the whole list point at the array itself.
    setConfig(id, std::move(list), keyPath, entries->source());
}

void ProjectLoader::loadNativeLibraryDirs(const toml::table& java) {
    const toml::array* dirs = get<toml::array>(java, "native_library_dirs", "java.native_library_dirs");
    if (!dirs) return;
    std::string list;
    for (std::size_t i = 0; i < dirs->size(); ++i) {
        const toml::node& node = *dirs->get(i);
        const std::string entryPath = "java.native_library_dirs[" + std::to_string(i) + "]";
        const auto* text = node.as<std::string>();
        if (!text) fail(node.source(), entryPath + " must be a string, not " + std::string(typeName(node.type())));
        // Each name must be non-empty and free of ";". For example, ["lib", "bin"] is stored as
        // "lib;bin;".
        if (text->get().empty() || text->get().find(';') != std::string::npos)
            fail(node.source(), entryPath + " must be a directory name without \";\"");
        list += text->get() + ";";
    }
    setConfig(kNativeLibraryDirsId, std::move(list), "java.native_library_dirs", dirs->source());
}

void ProjectLoader::loadVersionOptions(const toml::array& lines) {
    // An empty array sets nothing, not even the count.
    if (lines.empty()) return;
    setConfig(kVersionOptionCountId, std::to_string(lines.size()), "java.version_options", lines.source());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string linePath = "java.version_options[" + std::to_string(i) + "]";
        const toml::node& node = *lines.get(i);
        const auto* line = node.as<toml::table>();
        if (!line) fail(node.source(), linePath + " must be a table, not " + std::string(typeName(node.type())));
        checkKeys(*line, "version_options");
        const int id = kVersionOptionCountId + 1 + 2 * static_cast<int>(i);
        for (const auto& [key, lineId] : {std::pair{"prefix", id}, std::pair{"options", id + 1}}) {
            const auto text = value<std::string>(line, key, linePath + "." + key);
            // Both prefix and options are required in every line.
            if (!text) fail(line->source(), linePath + "." + key + " is required");
            setConfig(lineId, *text, linePath + "." + key, line->get(key)->source());
        }
    }
}

// A Java home, .tar.gz or .zip, checked and packed as the launcher unpacks it. The launcher sizes
// its progress by 151, so it is set from the tar stream unless [config] sets it.
void ProjectLoader::loadJreArchive(const toml::table& java) {
    const auto archive = value<std::string>(&java, "jre_archive", "java.jre_archive");
    if (!archive) return;
    const toml::node& node = *java.get("jre_archive");
    CompressedTar jre;
    // The path goes into inputs_ first, and bundleRuntime reads it back from there.
    inputs_.push_back({baseDir_ / pathFromUtf8(*archive), "java.jre_archive"});
    try {
        // runtimeNeeds reads config records, so the settings that choose the runtime's files must
        // already be loaded.
        jre = bundleRuntime(inputs_.back().path, *archive, runtimeNeeds());
    } catch (const FileError& error) {
        fail(node.source(), std::string("java.jre_archive: ") + error.what());
    }
    // A value for this id set in [config] is kept over the measured tar size.
    if (!setBy_.contains(kJreTarSizeId))
        setConfig(kJreTarSizeId, std::to_string(jre.tarSize), "java.jre_archive", node.source());
    include(kJreArchiveName, node, "java.jre_archive", std::move(jre.gzip));
}

// The settings by which the launcher picks the runtime's files, read as it reads them.
RuntimeNeeds ProjectLoader::runtimeNeeds() const {
    // strtol reads an empty or non-numeric text as 0, so an unset launcher type is not 1 and an
    // unset JDK flag is false.
    const auto number = [&](int id) { return std::strtol(configValue(id).c_str(), nullptr, 10); };
    return {number(kLauncherTypeId) == 1, number(kRequireJdkId) != 0,
            configValue(kJvmSubdirectoryId)};
}

// Each entry's source may expand into several files. Each one is listed, not read, recorded as an
// input, and included under its expanded name.
void ProjectLoader::loadFiles(const toml::array& files) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string filePath = "files[" + std::to_string(i) + "]";
        const toml::node& node = *files.get(i);
        const auto* file = node.as<toml::table>();
        if (!file) fail(node.source(), filePath + " must be a table, not " + std::string(typeName(node.type())));
        checkKeys(*file, "files");
        const auto source = value<std::string>(file, "source", filePath + ".source");
        if (!source) fail(file->source(), filePath + ".source is required");
        const toml::node& sourceNode = *file->get("source");
        const auto name = value<std::string>(file, "name", filePath + ".name");
        // Without a name key, errors about the name point at the source key.
        const toml::node& nameNode = name ? *file->get("name") : sourceNode;
        std::vector<ExpandedFile> expanded;
        try {
            expanded = expandSource(baseDir_, *source, name.value_or(""));
        } catch (const ExpansionError& error) {
            fail(sourceNode.source(), filePath + ".source: " + error.what());
        }
        for (ExpandedFile& found : expanded) {
            payload::FileOnDisk listed;
            try {
                listed = listFile(found.source);
            } catch (const FileError& error) {
                fail(sourceNode.source(), filePath + ".source: " + error.what());
            }
            inputs_.push_back({found.source, filePath + ".source"});
            includeFrom(found.source, found.name, nameNode, filePath + ".name", std::move(listed));
        }
    }
}

template <typename Bytes>  // std::string in memory, or payload::FileOnDisk
void ProjectLoader::includeFrom(const fs::path& source, const std::string& name, const toml::node& where,
                                const std::string& keyPath, Bytes data) {
    std::error_code error;
    // Remembers the canonical source path so includeMainJar can recognize the same jar when
    // [[files]] names it. The error code is ignored, and whatever path comes back is stored.
    includedSources_.insert(fs::weakly_canonical(source, error));
    include(name, where, keyPath, std::move(data));
}

void ProjectLoader::includeMainJar() {
    if (!mainJar_) return;
    std::error_code error;
    // Paths are compared in canonical form, so the same jar reached by another relative path is
    // not included twice.
    if (includedSources_.contains(fs::weakly_canonical(mainJar_->path, error))) return;
    const std::u8string fileName = mainJar_->path.filename().u8string();
    // Included under its bare file name, with the bytes moved out of mainJar_.
    includeFrom(mainJar_->path, std::string(fileName.begin(), fileName.end()), *mainJar_->node,
                "application.main_jar", std::move(mainJar_->bytes));
}

// The Java side that the launcher calls goes with every installer, unless the project includes
// its own copy or says it brings the entry classes otherwise.
void ProjectLoader::includeRuntimeJar(const toml::table* application) {
    // Included unless the project turns it off; the default is on.
    if (!value<bool>(application, "include_runtime_jar", "application.include_runtime_jar").value_or(true)) return;
    if (includedNames_.contains(kRuntimeJarName)) return;
    const toml::node* where = application->get("name");
    // Without a runtime jar path in the options, the project must include the jar itself or turn
    // it off.
    if (!options_.runtimeJar)
        fail(where->source(), std::string(kRuntimeJarName) +
                                  ", the Java side that the launcher calls, was not found with qdrpack; include "
                                  "it in [[files]] or set application.include_runtime_jar = false");
    try {
        // The jar is only listed, not read. It is recorded as an input only after include has
        // accepted it.
        include(kRuntimeJarName, *where, "the Java side", listFile(*options_.runtimeJar));
        inputs_.push_back({*options_.runtimeJar, std::string("the Java side ") + kRuntimeJarName});
    } catch (const FileError& error) {
        fail(where->source(), std::string("cannot read the Java side ") + error.what());
    }
}

template <typename Bytes>  // std::string in memory, or payload::FileOnDisk
void ProjectLoader::include(const std::string& name, const toml::node& where, const std::string& keyPath, Bytes data) {
    if (const std::string problem = includedNameProblem(name); !problem.empty())
        fail(where.source(), keyPath + ": the included file name \"" + name + "\" " + problem);
    // Windows names ignore case, so two names differing only in case would overwrite each other.
    std::string folded = name;
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Names are compared folded to lower case; for example, "App.jar" and "app.jar" clash.
    if (!includedNames_.insert(folded).second)
        fail(where.source(), keyPath + ": the included file name \"" + name + "\" is used twice");
    const std::size_t separator = folded.find('\\');
    if (separator != std::string::npos) includedDirectories_.insert(folded.substr(0, separator));
    // Only the first path component counts as a directory. "lib\a.jar" records "lib", so a later
    // file named "lib" fails; and if "lib" came first, "lib\a.jar" fails.
    if (includedDirectories_.contains(folded) ||
        (separator != std::string::npos && includedNames_.contains(folded.substr(0, separator))))
        fail(where.source(), keyPath + ": the included file name \"" + name +
                                 "\" is used both for a file and for a directory");
    // Empty files are only warned about, and are still included.
    if (byteCount(data) == 0)
        warn(where.source(), keyPath + ": the included file \"" + name +
                                 "\" is empty; the launcher does not create empty files, so it will be "
                                 "missing from the work directory");
    // The name is stored as given, not folded.
    contents_.files.push_back({name, std::move(data)});
}

// The bytes of a file named in the project, relative to the project file's directory.
std::string ProjectLoader::readReferenced(const toml::node& node, const std::string& reference,
                                          const std::string& keyPath) const {
    try {
        // The path goes into inputs_ before the read. Because fail throws, nothing is returned
        // after a FileError.
        inputs_.push_back({baseDir_ / pathFromUtf8(reference), keyPath});
        return readFileBytes(inputs_.back().path);
    } catch (const FileError& error) {
        fail(node.source(), keyPath + ": " + error.what());
    }
}

// Such a file listed with its size, to be streamed into the installer.
payload::FileOnDisk ProjectLoader::listReferenced(const toml::node& node, const std::string& reference,
                                                  const std::string& keyPath) {
    try {
        // Same as readReferenced, except that the file is listed with its size instead of read.
        inputs_.push_back({baseDir_ / pathFromUtf8(reference), keyPath});
        return listFile(inputs_.back().path);
    } catch (const FileError& error) {
        fail(node.source(), keyPath + ": " + error.what());
    }
}

void ProjectLoader::loadRawConfig(const toml::table& config) {
    for (auto&& [key, node] : config) {
        const std::string keyPath = "config." + std::string(key.str());
        const std::optional<int> id = parseId(key.str());
        // The ids follow parseId's rules: 1 to 10 digits and at most INT32_MAX.
        if (!id) fail(key.source(), keyPath + ": a configuration id must be a decimal number below 2^31");
        // The included-file count and names come from the payload, so they cannot be set raw.
        if (*id == payload::kIncludedFileCountId || *id == payload::kIncludedFileNamesId)
            fail(key.source(), keyPath + ": ids 2002 and 2003 describe the included files and come from [[files]]");
        std::string text;
        // Strings, integers and booleans become text the same way as in the named settings, so
        // [config] can set any id that nothing has set yet.
        if (const auto* s = node.as<std::string>())
            text = s->get();
        else if (const auto* n = node.as<std::int64_t>())
            text = std::to_string(n->get());
        else if (const auto* b = node.as<bool>())
            text = flagText(b->get());
        else
            fail(node.source(),
                 keyPath + " must be a string, an integer or a boolean, not " + std::string(typeName(node.type())));
        // Errors here point at the key, not the value.
        setConfig(*id, std::move(text), keyPath, key.source());
    }
}

// A text value must be valid UTF-8; toml++ has checked that while parsing.
std::u16string ProjectLoader::utf16(const toml::node& node, const std::string& text) const {
    try {
        return payload::utf16FromUtf8(text);
    } catch (const payload::FormatError& error) {
        fail(node.source(), error.what());
    }
}

// Each key is a message id and each value a string. The string is checked against the launcher's
// argument format for that id and converted to UTF-16, and the result follows the table's order.
std::vector<payload::Message> ProjectLoader::readMessages(const toml::table& table,
                                                          const std::string& tablePath) const {
    std::vector<payload::Message> messages;
    for (auto&& [key, node] : table) {
        const std::string keyPath = tablePath + "." + std::string(key.str());
        const std::optional<int> id = parseId(key.str());
        if (!id) fail(key.source(), keyPath + ": a message id must be a decimal number below 2^31");
        const auto* text = node.as<std::string>();
        if (!text) fail(node.source(), keyPath + " must be a string, not " + std::string(typeName(node.type())));
        checkFormat(*id, text->get(), node, keyPath);
        messages.push_back({*id, utf16(node, text->get())});
    }
    return messages;
}

// The launcher fills some messages in with printf-style arguments: their texts must take the
// same arguments as the built-in ones, or the installer would read them as something else.
void ProjectLoader::checkFormat(int id, const std::string& text, const toml::node& node,
                                const std::string& keyPath) const {
    // Ids with no known format accept any text.
    const payload::MessageFormat* format = payload::findMessageFormat(id);
    if (format && !payload::fitsFormat(*format, text))
        fail(node.source(), keyPath + ": " + quoted(text) + " does not fit the launcher's format: it needs " +
                                payload::describeArguments(*format));
}

// Replaces the text of a message with the same id, or else appends it, so [messages] can both
// change built-in texts and add new ids.
void ProjectLoader::overrideMessage(const payload::Message& message) {
    auto& messages = contents_.messages;
    const auto same = std::find_if(messages.begin(), messages.end(),
                                   [&](const payload::Message& known) { return known.id == message.id; });
    if (same != messages.end())
        same->text = message.text;
    else
        messages.push_back(message);
}

void ProjectLoader::loadLanguages(const toml::array& languages) {
    for (std::size_t i = 0; i < languages.size(); ++i) {
        const std::string blockPath = "languages[" + std::to_string(i) + "]";
        const toml::node& node = *languages.get(i);
        const auto* block = node.as<toml::table>();
        if (!block) fail(node.source(), blockPath + " must be a table, not " + std::string(typeName(node.type())));
        checkKeys(*block, "languages");
        const auto key = value<std::string>(block, "key", blockPath + ".key");
        if (!key) fail(block->source(), blockPath + ".key is required");
        // Only letters and underscores are allowed; for example, "pt_BR" passes, while "pt-BR" and
        // "" fail.
        if (key->empty() || !std::all_of(key->begin(), key->end(), [](char c) {
                return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
            }))
            fail(block->get("key")->source(),
                 blockPath + ".key must be a locale name or its prefix, such as \"de\" or \"pt_BR\"");
        payload::LanguageBlock language{*key, {}};
        // Messages are optional, and a block without them adds a language with no entries. Unlike
        // [messages], these entries are not merged with the defaults.
        if (const toml::table* messages = get<toml::table>(*block, "messages", blockPath + ".messages"))
            language.entries = readMessages(*messages, blockPath + ".messages");
        contents_.languages.push_back(std::move(language));
    }
}

}  // namespace qdrpack::project_loading

namespace qdrpack {

// Reads the file's bytes and parses them with toml++. Parse errors are rethrown in the same
// path:line:column form that ProjectLoader uses, and then the project is loaded.
Project loadProject(const std::string& projectPath, const ProjectOptions& options,
                    std::vector<std::string>& warnings) {
    std::string text;
    try {
        text = readFileBytes(project_loading::pathFromUtf8(projectPath));
    } catch (const FileError& error) {
        throw ProjectError(std::string("cannot read the project file ") + error.what());
    }
    toml::table root;
    try {
        root = toml::parse(text, projectPath);
    } catch (const toml::parse_error& error) {
        throw ProjectError(projectPath + ":" + std::to_string(error.source().begin.line) + ":" +
                           std::to_string(error.source().begin.column) + ": " + std::string(error.description()));
    }
    Project project = project_loading::ProjectLoader(projectPath, options, warnings).load(root);
    // Puts the project file at the front of inputs, ahead of every file it references.
    project.inputs.insert(project.inputs.begin(), {project_loading::pathFromUtf8(projectPath), "the project file"});
    return project;
}

}  // namespace qdrpack

/*
 * Loads a TOML project file, with an optional overlay merged into it first, into a Project that
 * holds configuration records, stub changes, the input files and signing settings. loadProject
 * parses both files and merges them into one tree. It then runs ProjectLoader::load, which checks
 * every key against kSettings and kSpecialKeys and fills the loader's state in a fixed order, so
 * that later steps can read values set earlier through configValue and setBy_. setConfig records
 * which key set each id and refuses duplicates and texts the launcher would cut. Errors are thrown
 * as ProjectError with a "FILE:LINE:COLUMN: " prefix, and warnings are collected as strings.
 */
#include "project/project.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file_io.h"
#include "project/project_loader.h"

namespace qdrpack::project_loading {

namespace {

// What the launcher searches when a project names no search sequence: the runtime the user chose,
// the runtimes that installers register today, then the older registry keys and the search path.
constexpr const char* kDefaultSearch = "EJAVA_HOME;V;Y;S;";

// Readable settings that map one value to one configuration id.
enum class Form { Text, Integer, Flag };
// One row of kSettings: the key `key` of the table `table` becomes configuration id `id`, written
// as text, as a decimal integer, or as "1" or "0" for a flag.
struct Setting {
    std::string_view table;
    std::string_view key;
    int id;
    Form form;
};
// loadSettings walks these rows in order, so the order of rows decides the order of the records it
// appends for one table; isKnownKey and knownKeys also accept every key listed here.
constexpr Setting kSettings[] = {
    {"application", "main_class", ids::kMainClassId, Form::Text},
    {"application", "launcher_type", ids::kLauncherTypeId, Form::Integer},
    {"application", "working_dir", ids::kWorkingDirId, Form::Text},
    {"application", "single_instance", ids::kSingleInstanceId, Form::Flag},
    {"java", "min_version", ids::kMinVersionId, Form::Text},
    {"java", "max_version", ids::kMaxVersionId, Form::Text},
    {"java", "vm_options", ids::kVmOptionsId, Form::Text},
    {"java", "allow_prerelease", ids::kAllowPreReleaseId, Form::Flag},
    {"java", "require_jdk", ids::kRequireJdkId, Form::Flag},
    {"application", "activate_running_instance", ids::kActivateRunningInstanceId, Form::Flag},
    {"application", "global_namespace", ids::kGlobalNamespaceId, Form::Flag},
    {"application", "no_java_window_timeout", ids::kNoJavaWindowTimeoutId, Form::Flag},
    {"java", "download_url", ids::kDownloadUrlId, Form::Text},
    {"java", "download_without_asking", ids::kDownloadWithoutAskingId, Form::Flag},
    {"java", "download_window_only", ids::kDownloadWindowOnlyId, Form::Flag},
    {"java", "command_line_vm_options", ids::kCommandLineVmOptionsId, Form::Flag},
    {"java", "vm_options_file", ids::kVmOptionsFileId, Form::Flag},
    {"java", "jvm_subdirectory", ids::kJvmSubdirectoryId, Form::Text},
    {"java", "unpack200", ids::kUnpack200Id, Form::Flag},
    {"java", "previous_installations_value", ids::kPreviousInstallationsValueId, Form::Text},
    {"java", "prefer_installed", ids::kPreferInstalledId, Form::Flag},
    {"java", "registry_located_only", ids::kRegistryLocatedOnlyId, Form::Flag},
    {"application", "directory", ids::kApplicationDirectoryId, Form::Text},
    {"application", "append_logs", ids::kAppendLogsId, Form::Flag},
    {"application", "keep_caller_directory", ids::kKeepCallerDirectoryId, Form::Flag},
    {"application", "cache_runtime", ids::kCacheRuntimeId, Form::Flag},
};

// Keys handled by their own code, beside those of kSettings.
const std::map<std::string_view, std::set<std::string_view>> kSpecialKeys = {
    {"", {"application", "java", "files", "messages", "languages", "config", "version_info", "signing"}},
    {"application",
     {"name", "launcher_kind", "check_integrity", "data", "main_jar", "include_runtime_jar", "keep_launcher_switches",
      "error_log", "output_log", "icon", "console", "main_module", "progress_title", "progress_text"}},
    {"java",
     {"arguments", "search", "class_path", "version_options", "jre_archive", "download_sha256", "download_archive_copy",
      "native_library_dirs", "module_path", "require_modules_present"}},
    {"files", {"source", "name"}},
    {"languages", {"key", "messages"}},
    {"version_options", {"prefix", "options"}},
    {"version_info", {"product_name", "product_version", "file_version", "company_name", "copyright", "description"}},
    {"signing",
     {"pkcs12", "password_env", "pkcs11_module", "key", "certificate", "pin_env", "timestamp_urls", "description",
      "url"}},
};

// How many bytes of a configuration text the launcher keeps: it reads most texts into buffers of
// 6000 bytes, a few into smaller ones; the terminating zero takes one byte.
std::size_t launcherReadLimit(int id) {
    // setConfig compares text.size() with this limit, so a jvm_subdirectory of 200 bytes fails
    // while one of 199 bytes passes.
    switch (id) {
        case ids::kLauncherKindId:
            return 1;
        case ids::kJvmSubdirectoryId:
            return 199;
        case ids::kArgumentsId:
        case ids::kApplicationDirectoryId:
        case ids::kSplashLine1TextId:  // the texts and colours of the splash lines
        case ids::kSplashLine1ColourId:
        case ids::kSplashLine2TextId:
        case ids::kSplashLine2ColourId:
            return 1999;
        default:
            return 5999;
    }
}

// Suffix that tells where a key sits: empty at the top level, " in [[files]]" for the two arrays
// of tables, " in java.version_options" for that nested table, otherwise " in [java]" and so on.
std::string placeName(std::string_view kind) {
    if (kind.empty()) return "";
    if (kind == "files" || kind == "languages") return " in [[" + std::string(kind) + "]]";
    if (kind == "version_options") return " in java.version_options";
    return " in [" + std::string(kind) + "]";
}

// Collects every key accepted for `kind` from both kSpecialKeys and kSettings; a kind found in
// neither yields an empty list, and then no spelling hint is possible.
std::vector<std::string_view> knownKeys(std::string_view kind) {
    std::vector<std::string_view> keys;
    if (const auto special = kSpecialKeys.find(kind); special != kSpecialKeys.end())
        keys.assign(special->second.begin(), special->second.end());
    for (const Setting& setting : kSettings)
        if (setting.table == kind) keys.push_back(setting.key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// A key as a hint names it: "java.vm_options", "name in [[files]]", a table as "[java]".
std::string keyName(std::string_view kind, std::string_view key) {
    std::string name(key);
    // At the top level the key is itself a table, so it gets one pair of brackets, or two for the
    // arrays of tables.
    if (kind.empty()) {
        const bool array = key == "files" || key == "languages";
        name.insert(0, array ? "[[" : "[");
        name.append(array ? "]]" : "]");
    } else if (kind == "files" || kind == "languages" || kind == "version_options") {
        name.append(placeName(kind));
    } else {
        name.insert(0, std::string(kind) + ".");
    }
    return name;
}

// The edit distance of two keys, a swap of neighbours counting as one edit.
std::size_t editDistance(std::string_view a, std::string_view b) {
    // d[i][j] is the distance between the first i characters of a and the first j of b; row 0 and
    // column 0 count plain insertions and deletions.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // Adjacent swap: "mian" against "main" reaches d[3][3] = d[1][1] + 1 = 1 here, so the
            // whole distance is 1 rather than 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// "; did you mean ...?" for an unknown key of the table `kind`: the same key in other tables, or
// else the keys of its own table within two edits (and less than half the key's length, so that a
// short key is not matched with anything). Empty when there is nothing close.
std::string keyHint(std::string_view kind, std::string_view key) {
    std::vector<std::string> hints;
    // First choice: the same key in another table, so "vm_options" at the top level suggests
    // "java.vm_options". Only the kinds in kSpecialKeys are searched, and they include every table
    // of kSettings.
    for (const auto& [other, keys] : kSpecialKeys)
        if (other != kind && isKnownKey(other, key)) hints.push_back(keyName(other, key));
    if (hints.empty() && key.size() >= 3) {
        // Allowed distance: a key of 3 or 4 characters allows 1 edit, one of 5 or more allows 2;
        // keys under 3 characters get no spelling hint.
        std::size_t best = std::min<std::size_t>(2, (key.size() - 1) / 2);
        for (std::string_view known : knownKeys(kind)) {
            const std::size_t distance = editDistance(key, known);
            if (distance > best) continue;
            // A closer key drops every hint found so far, and an equal one is added, so the result
            // is all keys at the smallest distance found.
            if (distance < best) hints.clear();
            best = distance;
            hints.push_back(keyName(kind, known));
        }
    }
    if (hints.empty()) return {};
    std::sort(hints.begin(), hints.end());
    std::string text = "; did you mean ";
    for (std::size_t i = 0; i < hints.size(); ++i)
        text += (i == 0 ? "" : i + 1 == hints.size() ? " or " : ", ") + hints[i];
    return text + "?";
}

}  // namespace

// True when kSpecialKeys lists the key for `kind` or a kSettings row has that table and key; a
// kind that appears in neither accepts no key.
bool isKnownKey(std::string_view kind, std::string_view key) {
    const auto special = kSpecialKeys.find(kind);
    return (special != kSpecialKeys.end() && special->second.contains(key)) ||
           std::any_of(std::begin(kSettings), std::end(kSettings),
                       [&](const Setting& setting) { return setting.table == kind && setting.key == key; });
}

// Phrase with its article for type messages; any node type not listed falls to the default.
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

// How boolean settings are written into the configuration.
std::string flagText(bool flag) { return flag ? "1" : "0"; }

// baseDir_ is the project file's directory, used for references from nodes that carry no source
// path.
ProjectLoader::ProjectLoader(std::string projectPath, const ProjectOptions& options, std::vector<std::string>& warnings)
    : projectPath_(std::move(projectPath)),
      baseDir_(pathFromUtf8(projectPath_).parent_path()),
      options_(options),
      warnings_(warnings) {}

Project ProjectLoader::load(const toml::table& root) {
    // Top-level keys are checked first, so a misspelled table name fails before anything inside it
    // is read.
    checkKeys(root, "");
    const toml::table* application = get<toml::table>(root, "application", "application");
    const toml::table* java = get<toml::table>(root, "java", "java");
    loadApplication(application, root);
    // loadApplication throws when [application] or its name is missing, which is why `application`
    // can be dereferenced here.
    loadStubCustomization(*application, root);
    if (java) loadJava(*java);
    if (const toml::table* config = get<toml::table>(root, "config", "config")) loadRawConfig(*config);
    checkModuleJavaVersion(application);
    // Defaults are added only for ids that no key has set, and they go in directly rather than
    // through setConfig, so they are not entered into setBy_.
    if (!setBy_.contains(ids::kLauncherKindId)) contents_.config.emplace_back(ids::kLauncherKindId, "q");
    if (!setBy_.contains(ids::kSearchId)) contents_.config.emplace_back(ids::kSearchId, kDefaultSearch);
    // A console program is a command-line tool, whose user names files relative to where they stand.
    if (!setBy_.contains(ids::kKeepCallerDirectoryId))
        contents_.config.emplace_back(ids::kKeepCallerDirectoryId, flagText(consoleLauncherType()));
    // Runs after [config] so that a raw arguments id, already in setBy_, makes loadArguments leave
    // the text alone.
    loadArguments(application, java);
    if (const toml::table* messages = get<toml::table>(root, "messages", "messages")) loadMessages(*messages);
    if (const toml::array* languages = get<toml::array>(root, "languages", "languages")) loadLanguages(*languages);
    if (const toml::array* files = get<toml::array>(root, "files", "files")) loadFiles(*files);
    // Runs after [[files]], so the included files are known by the time the main jar is
    // considered.
    includeMainJar();
    includeRuntimeJar(application);
    if (java) loadJreArchive(*java);
    loadCachedRuntimeDigest(application, root);
    // The class checks need the full file list and the configured class path, so they come after
    // every include.
    checkClasses(application, root);
    checkRuntimeModules(java);
    loadSigningOnly(root);
    // The loader's members are moved into the result.
    return {std::move(contents_), std::move(stub_), std::move(inputs_), std::move(signing_)};
}

// Called alone by loadSigningSettings and as the last step of load; signing_ stays empty without a
// [signing] table.
std::optional<SigningSettings> ProjectLoader::loadSigningOnly(const toml::table& root) {
    if (const toml::table* signing = get<toml::table>(root, "signing", "signing")) loadSigning(*signing);
    return signing_;
}

// Builds the "FILE:LINE:COLUMN: " prefix from the node's own source path, which for nodes taken
// from the overlay names the overlay, or else from the project path as given.
std::string ProjectLoader::place(const toml::source_region& where) const {
    return (where.path ? *where.path : projectPath_) + ":" + std::to_string(where.begin.line) + ":" +
           std::to_string(where.begin.column) + ": ";
}

// References resolve against the directory of the file that wrote the node, so paths in an overlay
// are relative to the overlay.
fs::path ProjectLoader::directoryOf(const toml::node& node) const {
    return node.source().path ? pathFromUtf8(*node.source().path).parent_path() : baseDir_;
}

fs::path ProjectLoader::resolve(const toml::node& node, const std::string& reference) const {
    return directoryOf(node) / pathFromUtf8(reference);
}

// Always throws, so callers treat code after a fail call as unreachable.
void ProjectLoader::fail(const toml::source_region& where, const std::string& message) const {
    throw ProjectError(place(where) + message);
}

void ProjectLoader::warn(const toml::source_region& where, const std::string& message) const {
    warnings_.push_back(place(where) + "warning: " + message);
}

// Every key of `table` must be known for the table named `kind` ("" for the top level).
void ProjectLoader::checkKeys(const toml::table& table, std::string_view kind) const {
    // Stops at the first unknown key, since failUnknownKey throws.
    for (auto&& [key, node] : table)
        if (!isKnownKey(kind, key.str())) failUnknownKey(key, kind);
}

void ProjectLoader::failUnknownKey(const toml::key& key, std::string_view kind) const {
    // For example "main_clas" in [application] gives: unknown key "main_clas" in [application];
    // did you mean application.main_class?
    fail(key.source(), "unknown key \"" + std::string(key.str()) + "\"" + placeName(kind) + keyHint(kind, key.str()));
}

// A second set of the same id fails and names the key that set it first; the duplicate check runs
// before the length check.
void ProjectLoader::setConfig(int id, std::string text, const std::string& keyPath, const toml::source_region& where) {
    if (const auto earlier = setBy_.find(id); earlier != setBy_.end())
        fail(where, keyPath + ": configuration id " + std::to_string(id) + " is already set by " + earlier->second);
    if (const std::size_t limit = launcherReadLimit(id); text.size() > limit)
        fail(where, keyPath + " is " + std::to_string(text.size()) + " bytes long; the launcher reads at most " +
                        std::to_string(limit) + " bytes of it (configuration id " + std::to_string(id) +
                        ") and would cut the rest");
    setBy_.emplace(id, keyPath);
    contents_.config.emplace_back(id, std::move(text));
}

// Walks kSettings rather than the table, so only the rows of `kind` are read and absent keys are
// skipped; unknown keys are left to checkKeys.
void ProjectLoader::loadSettings(std::string_view kind, const toml::table& table) {
    for (const Setting& setting : kSettings) {
        if (setting.table != kind) continue;
        const std::string keyPath = std::string(kind) + "." + std::string(setting.key);
        const toml::node* node = table.get(setting.key);
        if (!node) continue;
        std::string text;
        if (setting.form == Form::Text) {
            text = *value<std::string>(&table, setting.key, keyPath);
            if (setting.id == ids::kArgumentsId && text.size() > kMaxArgumentsLength)
                fail(node->source(), keyPath + " is longer than " + std::to_string(kMaxArgumentsLength) + " bytes");
        } else if (setting.form == Form::Integer) {
            const std::int64_t number = *value<std::int64_t>(&table, setting.key, keyPath);
            // The TOML integer has 64 bits: 2147483648 fails here, while -2147483648 passes.
            if (number < INT32_MIN || number > INT32_MAX) fail(node->source(), keyPath + " does not fit in 32 bits");
            text = std::to_string(number);
        } else {
            text = flagText(*value<bool>(&table, setting.key, keyPath));
        }
        setConfig(setting.id, std::move(text), keyPath, node->source());
    }
}

// Linear search that returns the text of the first record with `id`, or an empty string when there
// is none.
std::string ProjectLoader::configValue(int id) const {
    for (const auto& [known, text] : contents_.config)
        if (known == id) return text;
    return {};
}

}  // namespace qdrpack::project_loading

namespace qdrpack {

namespace {

// Reads the bytes and passes projectPath as the source path, so every node's source().path names
// this file for place and directoryOf.
toml::table parseProjectFile(const std::string& projectPath, const std::string& role = "project file") {
    std::string text;
    try {
        text = readFileBytes(pathFromUtf8(projectPath));
    } catch (const FileError& error) {
        throw ProjectError("cannot read the " + role + " " + error.what());
    }
    try {
        return toml::parse(text, projectPath);
    } catch (const toml::parse_error& error) {
        // Parse errors get the same "FILE:LINE:COLUMN: " form as the loader's own errors.
        throw ProjectError(projectPath + ":" + std::to_string(error.source().begin.line) + ":" +
                           std::to_string(error.source().begin.column) + ": " + std::string(error.description()));
    }
}

// Nodes are moved, not copied: only a move keeps their place in the overlay for messages.
void layOver(toml::table& base, toml::table&& overlay) {
    for (auto&& [key, node] : overlay) {
        toml::node* present = base.get(key);
        // Tables present on both sides are merged key by key, recursively.
        if (present && present->is_table() && node.is_table()) {
            layOver(*present->as_table(), std::move(*node.as_table()));
        } else if (present && present->is_array_of_tables() && node.is_array_of_tables()) {
            for (toml::node& element : *node.as_array()) present->as_array()->push_back(std::move(element));
        } else {
            // In any other case the overlay node replaces the base node, even one of another type.
            base.insert_or_assign(key, std::move(node));
        }
    }
}

}  // namespace

Project loadProject(const std::string& projectPath, const ProjectOptions& options, std::vector<std::string>& warnings,
                    const std::optional<std::string>& overlayPath) {
    // The overlay is merged before loading, so the loader checks one tree.
    toml::table root = parseProjectFile(projectPath);
    if (overlayPath) layOver(root, parseProjectFile(*overlayPath, "overlay"));
    Project project = project_loading::ProjectLoader(projectPath, options, warnings).load(root);
    // The project file is put first in inputs and the overlay second, ahead of every path the
    // loader listed.
    project.inputs.insert(project.inputs.begin(), {pathFromUtf8(projectPath), "the project file"});
    if (overlayPath) project.inputs.insert(project.inputs.begin() + 1, {pathFromUtf8(*overlayPath), "the overlay"});
    return project;
}

std::optional<SigningSettings> loadSigningSettings(const std::string& projectPath) {
    // Uses default options; the warnings of a signing-only load go into a local vector and are
    // dropped.
    std::vector<std::string> warnings;
    return project_loading::ProjectLoader(projectPath, {}, warnings).loadSigningOnly(parseProjectFile(projectPath));
}

}  // namespace qdrpack

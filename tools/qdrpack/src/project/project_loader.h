// The reader of a project file, shared by the units that read its tables; only they include it.
#pragma once

#include <toml++/toml.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "archives/runtime_layout.h"
#include "archives/runtime_modules.h"
#include "ids.h"
#include "image/stub_customization.h"
#include "platform/utf8_path.h"
#include "project/project.h"
#include "writer.h"

namespace qdrpack::project_loading {

namespace fs = std::filesystem;

// The launcher reads at most 2000 bytes of the arguments, its terminator included.
inline constexpr std::size_t kMaxArgumentsLength = 1999;

// Whether `key` is a key of the table named `kind` ("" for the top level, "files" for [[files]],
// "version_options" for a line of java.version_options).
bool isKnownKey(std::string_view kind, std::string_view key);

// How a TOML node's type is named in messages ("a string", "an array" ...).
std::string_view typeName(toml::node_type type);

template <typename T>
std::string_view wantedName() {
    if constexpr (std::is_same_v<T, std::string>) return "a string";
    if constexpr (std::is_same_v<T, std::int64_t>) return "an integer";
    if constexpr (std::is_same_v<T, bool>) return "a boolean";
    if constexpr (std::is_same_v<T, toml::table>) return "a table";
    if constexpr (std::is_same_v<T, toml::array>) return "an array";
}

// A flag as the launcher reads it, "1" or "0". Returned rather than assigned as a literal where it
// is used: GCC 12 at -O3 warns falsely (-Wrestrict) about that assignment once it is inlined.
std::string flagText(bool flag);

// Reads one project file's tables into a Project; a mistake throws ProjectError with its place.
// Its members are defined in the units named below: the core (checks, configuration ids) in
// project.cpp, and each group of tables in a unit of its own.
class ProjectLoader {
   public:
    ProjectLoader(std::string projectPath, const ProjectOptions& options, std::vector<std::string>& warnings);

    Project load(const toml::table& root);
    // Only the [signing] table, for signing an installer that exists.
    std::optional<SigningSettings> loadSigningOnly(const toml::table& root);

   private:
    // project.cpp: places and mistakes, known keys, configuration ids and the readable settings.
    std::string place(const toml::source_region& where) const;
    // Paths are relative to the directory of the file that names them: the project file, or an
    // overlay laid over it.
    fs::path directoryOf(const toml::node& node) const;
    fs::path resolve(const toml::node& node, const std::string& reference) const;
    [[noreturn]] void fail(const toml::source_region& where, const std::string& message) const;
    void warn(const toml::source_region& where, const std::string& message) const;
    void checkKeys(const toml::table& table, std::string_view kind) const;
    // "unknown key ... in [TABLE]", with a hint at a key of that name in another table or at a
    // near miss in the same one.
    [[noreturn]] void failUnknownKey(const toml::key& key, std::string_view kind) const;
    void setConfig(int id, std::string text, const std::string& keyPath, const toml::source_region& where);
    void loadSettings(std::string_view kind, const toml::table& table);
    std::string configValue(int id) const;

    // The node of `key` as T, or null when absent; any other type is an error naming `keyPath`.
    template <typename T>
    using Typed = decltype(std::declval<const toml::node&>().as<T>());

    template <typename T>
    Typed<T> get(const toml::table& table, std::string_view key, const std::string& keyPath) const {
        const toml::node* node = table.get(key);
        if (!node) return nullptr;
        const auto* typed = node->as<T>();
        if (!typed)
            fail(node->source(),
                 keyPath + " must be " + std::string(wantedName<T>()) + ", not " + std::string(typeName(node->type())));
        return typed;
    }

    template <typename T>
    std::optional<T> value(const toml::table* table, std::string_view key, const std::string& keyPath) const {
        if (!table) return std::nullopt;
        const auto* node = get<T>(*table, key, keyPath);
        if (!node) return std::nullopt;
        return node->get();
    }

    // project_application.cpp: [application], the stub's icon and [version_info], the classes started.
    void loadApplication(const toml::table* application, const toml::table& root);
    void loadMessageKeys(const toml::table& application);
    void loadMainJar(const toml::table& application);
    void loadMainModule(const toml::table& application);
    void checkModuleJavaVersion(const toml::table* application);
    void checkMainModule(const toml::table* application);
    void loadLogFile(const toml::table& application, std::string_view key, int flagId);
    void loadArguments(const toml::table* application, const toml::table* java);
    void loadStubCustomization(const toml::table& application, const toml::table& root);
    void loadVersionInfo(const toml::table& table);
    void checkVersionLength(const VersionInfo& info, const toml::node& node, std::string_view key) const;
    void checkClasses(const toml::table* application, const toml::table& root);
    bool vmOptionsNameAClassPath() const;
    char launcherKind() const;
    // Launcher type 0 or none, as the launcher reads 107.
    bool consoleLauncherType() const;
    const toml::node* mainClassNode(const toml::table* application, const toml::table& root) const;

    // project_java.cpp: [java] and the bundled runtime.
    void loadJava(const toml::table& java);
    void loadDownload(const toml::table& java);
    void checkDownloadAddress(const toml::node& url, bool digest) const;
    void loadList(const toml::table& java, std::string_view key, int id, std::string_view letters,
                  std::size_t minLength);
    void loadNativeLibraryDirs(const toml::table& java);
    void loadVersionOptions(const toml::array& lines);
    void loadJreArchive(const toml::table& java);
    void loadCachedRuntimeDigest(const toml::table* application, const toml::table& root);
    RuntimeNeeds runtimeNeeds() const;

    // project_runtime_modules.cpp: the platform modules the application needs and the bundled
    // runtime lacks.
    void checkRuntimeModules(const toml::table* java);

    // project_files.cpp: [[files]], the main jar, the Java side, and files the project refers to.
    void loadFiles(const toml::array& files);
    template <typename Bytes>
    void includeFrom(const fs::path& source, const std::string& name, const toml::node& where,
                     const std::string& keyPath, Bytes data);
    void includeMainJar();
    void includeRuntimeJar(const toml::table* application);
    // Defined for std::string (in memory) and payload::FileOnDisk.
    template <typename Bytes>
    void include(const std::string& name, const toml::node& where, const std::string& keyPath, Bytes data);
    std::string readReferenced(const toml::node& node, const std::string& reference, const std::string& keyPath) const;
    payload::FileOnDisk listReferenced(const toml::node& node, const std::string& reference,
                                       const std::string& keyPath);

    // project_signing.cpp: [signing].
    void loadSigning(const toml::table& signing);

    // project_messages.cpp: the raw [config], [messages] and [[languages]].
    void loadRawConfig(const toml::table& config);
    std::u16string utf16(const toml::node& node, const std::string& text) const;
    std::vector<payload::Message> readMessages(const toml::table& table, const std::string& tablePath) const;
    void checkFormat(int id, const std::string& text, const toml::node& node, const std::string& keyPath) const;
    void loadMessages(const toml::table& messages);
    void overrideMessage(const payload::Message& message);
    void loadLanguages(const toml::array& languages);

    struct MainJar {
        const toml::node* node;
        fs::path path;
        std::string bytes;
    };

    std::string projectPath_;
    fs::path baseDir_;
    const ProjectOptions& options_;
    std::optional<MainJar> mainJar_;
    std::set<fs::path> includedSources_;
    payload::Contents contents_;
    StubCustomization stub_;
    std::optional<SigningSettings> signing_;
    std::optional<RuntimeModules> bundledModules_;  // of java.jre_archive
    std::map<int, std::string> setBy_;              // configuration id -> the key that set it
    std::map<int, std::string> messageSetBy_;       // message id -> the readable key that set it
    std::set<std::string> includedNames_;           // folded to lower case
    std::set<std::string> includedDirectories_;     // the same, of every directory above an included file
    std::vector<std::string>& warnings_;
    mutable std::vector<ProjectInput> inputs_;  // also noted by the readers that change nothing else
};

}  // namespace qdrpack::project_loading

/*
 * Reads the [java] table into launcher configuration ids through setConfig, and bundles a local
 * runtime. Most keys become one text each: the download digest is checked and lowered or computed
 * from a local archive copy, letter-prefixed lists and native library directories are joined with
 * ";", and each version_options line takes two consecutive ids. loadJreArchive packs the archive
 * choosing files by runtimeNeeds, so the settings that function reads must be set first; it fills
 * the tar size and version unless already set, includes the archive and keeps its module list.
 * loadCachedRuntimeDigest then finds that included archive and stores the digest of its unpacked
 * tree.
 */
#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "archives/bundled_runtime.h"
#include "archives/runtime_digest.h"
#include "archives/sha256.h"
#include "file_io.h"
#include "project/project_loader.h"

namespace qdrpack::project_loading {

void ProjectLoader::loadJava(const toml::table& java) {
    checkKeys(java, "java");
    loadSettings("java", java);
    loadDownload(java);
    // Type letters of the search sequence and kind letters of class path entries.
    loadList(java, "search", ids::kSearchId, "ABERSVY", 1);
    loadList(java, "class_path", ids::kClassPathEntriesId, "ADES", 3);
    loadList(java, "module_path", ids::kModulePathEntriesId, "ADES", 3);
    loadNativeLibraryDirs(java);
    if (const toml::array* lines = get<toml::array>(java, "version_options", "java.version_options"))
        loadVersionOptions(*lines);
}

// The download address, and the digest the downloaded archive must have: given as hex digits
// or computed from a local copy of the archive.
void ProjectLoader::loadDownload(const toml::table& java) {
    // The digest flag only says whether either key is present; their values are checked below.
    if (const toml::node* url = java.get("download_url"))
        checkDownloadAddress(*url, java.contains("download_sha256") || java.contains("download_archive_copy"));
    if (const auto digest = value<std::string>(&java, "download_sha256", "java.download_sha256")) {
        const toml::node& node = *java.get("download_sha256");
        // A digest must be exactly 64 hex digits, of either case.
        if (digest->size() != 64 || !std::all_of(digest->begin(), digest->end(),
                                                 [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
            fail(node.source(), "java.download_sha256 must be 64 hex digits");
        // Stored in lower case so the text does not depend on how the project spelled it.
        std::string lower = *digest;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        setConfig(ids::kDownloadSha256Id, lower, "java.download_sha256", node.source());
    }
    if (const auto copy = value<std::string>(&java, "download_archive_copy", "java.download_archive_copy")) {
        const toml::node& node = *java.get("download_archive_copy");
        // The whole copy is read into memory through readReferenced, which also notes it as an
        // input; its digest goes under the same id as download_sha256.
        setConfig(ids::kDownloadSha256Id, sha256Hex(readReferenced(node, *copy, "java.download_archive_copy")),
                  "java.download_archive_copy", node.source());
    }
}

// The runtime is fetched over https://; plain http:// only when a digest guards its bytes.
void ProjectLoader::checkDownloadAddress(const toml::node& url, bool digest) const {
    // A value that is not a string reads as empty, which then fails below for having no scheme.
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
    warn(url.source(),
         "java.download_url uses plain http://: the digest guards the runtime's bytes, but anyone on the way can "
         "see or block the download; prefer https://");
}

// An array of entries, each "letter + argument", stored as "E1;E2;".
void ProjectLoader::loadList(const toml::table& java, std::string_view key, int id, std::string_view letters,
                             std::size_t minLength) {
    const std::string keyPath = "java." + std::string(key);
    const toml::array* entries = get<toml::array>(java, key, keyPath);
    // An absent key sets nothing, while an empty array sets an empty list.
    if (!entries) return;
    std::string list;
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const toml::node& node = *entries->get(i);
        const std::string entryPath = keyPath + "[" + std::to_string(i) + "]";
        const auto* text = node.as<std::string>();
        if (!text) fail(node.source(), entryPath + " must be a string, not " + std::string(typeName(node.type())));
        const std::string& entry = text->get();
        // front() cannot read past the end, because each call in loadJava passes a minLength of at
        // least 1.
        if (entry.size() < minLength || letters.find(entry.front()) == std::string_view::npos)
            fail(node.source(), entryPath + " must start with one of the letters " + std::string(letters) +
                                    (minLength > 1 ? ", then a mandatory mark, then a name" : ""));
        // A ";" inside an entry would be taken as the end of that entry.
        if (entry.find(';') != std::string::npos)
            fail(node.source(), entryPath + " must not contain \";\" (it separates the entries)");
        // For ["Afoo", "Sbar"] the list becomes "Afoo;Sbar;", each entry followed by its
        // separator.
        list += entry + ";";
    }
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
        // Empty names are rejected as well as those holding ";", the list separator.
        if (text->get().empty() || text->get().find(';') != std::string::npos)
            fail(node.source(), entryPath + " must be a directory name without \";\"");
        list += text->get() + ";";
    }
    setConfig(ids::kNativeLibraryDirsId, std::move(list), "java.native_library_dirs", dirs->source());
}

void ProjectLoader::loadVersionOptions(const toml::array& lines) {
    // An empty array sets neither the count nor any line.
    if (lines.empty()) return;
    setConfig(ids::kVersionOptionCountId, std::to_string(lines.size()), "java.version_options", lines.source());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string linePath = "java.version_options[" + std::to_string(i) + "]";
        const toml::node& node = *lines.get(i);
        const auto* line = node.as<toml::table>();
        if (!line) fail(node.source(), linePath + " must be a table, not " + std::string(typeName(node.type())));
        checkKeys(*line, "version_options");
        const int id = ids::kVersionOptionPrefixId + 2 * static_cast<int>(i);
        for (const auto& [key, lineId] : {std::pair{"prefix", id}, std::pair{"options", id + 1}}) {
            const auto text = value<std::string>(line, key, linePath + "." + key);
            // Both keys are required in every line, so line->get(key) below cannot be null.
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
    BundledRuntime jre;
    // The archive is noted as an input before bundling, so it is listed even when bundling fails.
    inputs_.push_back({resolve(node, *archive), "java.jre_archive"});
    try {
        // Which files are packed depends on runtimeNeeds, read from the configuration ids already
        // set.
        jre = bundleRuntime(inputs_.back().path, *archive, runtimeNeeds());
    } catch (const FileError& error) {
        fail(node.source(), std::string("java.jre_archive: ") + error.what());
    }
    // A tar size from [config] wins over the one measured here, which holds only if [config] was
    // applied before this runs.
    if (!setBy_.contains(ids::kJreTarSizeId))
        setConfig(ids::kJreTarSizeId, std::to_string(jre.archive.tarSize), "java.jre_archive", node.source());
    // An empty version from the archive sets nothing.
    if (!jre.version.empty() && !setBy_.contains(ids::kBundledRuntimeVersionId))
        setConfig(ids::kBundledRuntimeVersionId, jre.version, "java.jre_archive", node.source());
    // The gzip stream becomes an included file under the fixed bundled name, passing the same name
    // checks as [[files]].
    include(ids::kBundledJreArchiveName, node, "java.jre_archive", std::move(jre.archive.gzip));
    // Kept for checkRuntimeModules, which compares them with the platform modules the application
    // needs.
    bundledModules_ = std::move(jre.modules);
}

// A runtime kept in the user's cache is known by the digest of the tree it unpacks to, which the
// launcher checks the cached one against on every start.
void ProjectLoader::loadCachedRuntimeDigest(const toml::table* application, const toml::table& root) {
    // strtol reads text that is not a number as 0, so caching stays off unless the value starts
    // with a nonzero number; a digest already set in [config] is kept as it is.
    if (std::strtol(configValue(ids::kCacheRuntimeId).c_str(), nullptr, 10) == 0 ||
        setBy_.contains(ids::kCachedRuntimeDigestId))
        return;
    // Messages name the key that turned caching on, whether in [application] or in [config].
    const std::string keyPath = setBy_.at(ids::kCacheRuntimeId);
    // The place for messages: the application key, else the [config] entry of that id, else
    // application.name.
    const toml::node* node = application->get("cache_runtime");
    if (!node) node = root.at_path("config." + std::to_string(ids::kCacheRuntimeId)).node();
    if (!node) node = application->get("name");
    if (std::strtol(configValue(ids::kUnpack200Id).c_str(), nullptr, 10) != 0)
        fail(node->source(), keyPath +
                                 " and java.unpack200 exclude each other: unpack200 changes the runtime after it is "
                                 "unpacked, so a cached one could not be checked against the installer");
    // The bundled archive is found by name in any case, so this must run after loadJreArchive has
    // included it.
    const auto archive = std::find_if(contents_.files.begin(), contents_.files.end(), [](const auto& file) {
        std::string name = file.name;
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return name == ids::kBundledJreArchiveName;
    });
    if (archive == contents_.files.end())
        fail(node->source(), keyPath + " needs a bundled runtime: set java.jre_archive");
    std::string digest;
    try {
        // A listed file is read whole from disk; an in-memory archive is used as it is.
        digest = unpackedRuntimeDigest(archive->file ? readFileBytes(archive->file->path) : archive->data);
    } catch (const FileError& error) {
        fail(node->source(), keyPath + ": " + std::string(ids::kBundledJreArchiveName) + ": " + error.what());
    }
    // The digest is recorded under the key that turned caching on.
    setConfig(ids::kCachedRuntimeDigestId, digest, keyPath, node->source());
}

// The settings by which the launcher picks the runtime's files, read as it reads them.
RuntimeNeeds ProjectLoader::runtimeNeeds() const {
    // Numbers are read with strtol, so text that is not a number counts as 0.
    const auto number = [&](int id) { return std::strtol(configValue(id).c_str(), nullptr, 10); };
    // Launcher type exactly 1, any nonzero require-JDK value, and the JVM subdirectory text as
    // given.
    return {number(ids::kLauncherTypeId) == 1, number(ids::kRequireJdkId) != 0, configValue(ids::kJvmSubdirectoryId)};
}

}  // namespace qdrpack::project_loading

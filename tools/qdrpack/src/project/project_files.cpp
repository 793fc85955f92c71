/*
 * Turns the [[files]] tables, the main jar and the launcher's Java side into entries of
 * contents_.files, after checking each name as the launcher will need to create it. loadFiles
 * expands each source, lists the files with their sizes, notes them in inputs_ and passes them
 * through includeFrom, which remembers the canonical source path before calling include.
 * includeMainJar relies on that set, so it must run after loadFiles to skip a main jar that
 * [[files]] already brought. include is the one place that checks names, warns on empty files and
 * appends. readReferenced and listReferenced resolve other paths the project names and record them
 * as inputs.
 */
#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "file_io.h"
#include "project/file_expansion.h"
#include "project/included_name.h"
#include "project/project_loader.h"

namespace qdrpack::project_loading {

namespace {

// Lets include warn on an empty file whether its bytes are held in memory or only listed on disk
// with a size.
std::uint64_t byteCount(const std::string& data) { return data.size(); }
std::uint64_t byteCount(const payload::FileOnDisk& file) { return file.size; }

}  // namespace

void ProjectLoader::loadFiles(const toml::array& files) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        // The key path used in every message about this entry, such as "files[2]".
        const std::string filePath = "files[" + std::to_string(i) + "]";
        const toml::node& node = *files.get(i);
        const auto* file = node.as<toml::table>();
        if (!file) fail(node.source(), filePath + " must be a table, not " + std::string(typeName(node.type())));
        checkKeys(*file, "files");
        const auto source = value<std::string>(file, "source", filePath + ".source");
        if (!source) fail(file->source(), filePath + ".source is required");
        const toml::node& sourceNode = *file->get("source");
        const auto name = value<std::string>(file, "name", filePath + ".name");
        // Without a name key, mistakes in the derived names are reported at the source key.
        const toml::node& nameNode = name ? *file->get("name") : sourceNode;
        std::vector<ExpandedFile> expanded;
        try {
            // The source is expanded relative to the directory of the file that names it, so one
            // entry may yield several files; an expansion error becomes a failure at the source
            // key.
            expanded = expandSource(directoryOf(sourceNode), *source, name);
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
    // The canonical form lets includeMainJar recognize the same file under another spelling; the
    // error_code overload keeps an unresolvable path from throwing.
    includedSources_.insert(fs::weakly_canonical(source, error));
    include(name, where, keyPath, std::move(data));
}

void ProjectLoader::includeMainJar() {
    if (!mainJar_) return;
    std::error_code error;
    // A main jar already included through [[files]] is not added again, which include would
    // otherwise reject as a name used twice.
    if (includedSources_.contains(fs::weakly_canonical(mainJar_->path, error))) return;
    const std::u8string fileName = mainJar_->path.filename().u8string();
    // The jar goes in under its own file name, and its bytes are moved out of mainJar_.
    includeFrom(mainJar_->path, std::string(fileName.begin(), fileName.end()), *mainJar_->node, "application.main_jar",
                std::move(mainJar_->bytes));
}

// The Java side that the launcher calls goes with every installer, unless the project includes
// its own copy or says it brings the entry classes otherwise.
void ProjectLoader::includeRuntimeJar(const toml::table* application) {
    if (!value<bool>(application, "include_runtime_jar", "application.include_runtime_jar").value_or(true)) return;
    if (includedNames_.contains(ids::kRuntimeJarName)) return;
    // The Java side has no key of its own, so its mistakes are reported at application.name.
    const toml::node* where = application->get("name");
    if (!options_.runtimeJar)
        fail(where->source(), std::string(ids::kRuntimeJarName) +
                                  ", the Java side that the launcher calls, was not found with qdrpack; include "
                                  "it in [[files]] or set application.include_runtime_jar = false");
    try {
        // The input is noted only after listFile and include both succeed.
        include(ids::kRuntimeJarName, *where, "the Java side", listFile(*options_.runtimeJar));
        inputs_.push_back({*options_.runtimeJar, std::string("the Java side ") + ids::kRuntimeJarName});
    } catch (const FileError& error) {
        fail(where->source(), std::string("cannot read the Java side ") + error.what());
    }
}

template <typename Bytes>  // std::string in memory, or payload::FileOnDisk
void ProjectLoader::include(const std::string& name, const toml::node& where, const std::string& keyPath, Bytes data) {
    // A name the launcher cannot use fails at once; the next two checks measure it against the
    // shortest work directory, which is fatal, and a usual one, which only warns.
    if (const std::string problem = includedNameProblem(name); !problem.empty())
        fail(where.source(), keyPath + ": the included file name \"" + name + "\" " + problem);
    if (const std::string problem = includedPathLengthProblem(name, kShortestWorkDir); !problem.empty())
        fail(where.source(), keyPath + ": the included file name \"" + name + "\" " + problem +
                                 ", so the launcher cannot create it in any work directory");
    if (const std::string problem = includedPathLengthProblem(name, kUsualWorkDir); !problem.empty())
        warn(where.source(), keyPath + ": the included file name \"" + name + "\" " + problem +
                                 " (as in a user's usual temporary directory), where the launcher would fail to "
                                 "create it; shorten it");
    // Windows names ignore case, so two names differing only in case would overwrite each other.
    std::string folded = name;
    // ASCII folding makes "Lib\A.jar" and "lib\a.jar" the same key, so the second fails as used
    // twice.
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!includedNames_.insert(folded).second)
        fail(where.source(), keyPath + ": the included file name \"" + name + "\" is used twice");
    // Every directory above the file, "a" and "a\b" for "a\b\c.txt".
    bool fileAsDirectory = includedDirectories_.contains(folded);
    for (std::size_t separator = folded.find('\\'); separator != std::string::npos;
         separator = folded.find('\\', separator + 1)) {
        includedDirectories_.insert(folded.substr(0, separator));
        fileAsDirectory = fileAsDirectory || includedNames_.contains(folded.substr(0, separator));
    }
    if (fileAsDirectory)
        fail(where.source(),
             keyPath + ": the included file name \"" + name + "\" is used both for a file and for a directory");
    if (byteCount(data) == 0)
        warn(where.source(), keyPath + ": the included file \"" + name +
                                 "\" is empty; the launcher does not create empty files, so it will be "
                                 "missing from the work directory");
    // The stored name keeps its case; only the bookkeeping sets are folded.
    contents_.files.push_back({name, std::move(data)});
}

// The template is defined only here, so these instantiations let other units, such as the [java]
// reader, include bytes of either kind.
template void ProjectLoader::include(const std::string&, const toml::node&, const std::string&, std::string);
template void ProjectLoader::include(const std::string&, const toml::node&, const std::string&, payload::FileOnDisk);

// The bytes of a file named in the project, relative to the project file's directory.
std::string ProjectLoader::readReferenced(const toml::node& node, const std::string& reference,
                                          const std::string& keyPath) const {
    try {
        // The path is noted before reading, so it is listed even when reading fails; fail never
        // returns, so no value is needed after the catch.
        inputs_.push_back({resolve(node, reference), keyPath});
        return readFileBytes(inputs_.back().path);
    } catch (const FileError& error) {
        fail(node.source(), keyPath + ": " + error.what());
    }
}

// Such a file listed with its size, to be streamed into the installer.
payload::FileOnDisk ProjectLoader::listReferenced(const toml::node& node, const std::string& reference,
                                                  const std::string& keyPath) {
    try {
        inputs_.push_back({resolve(node, reference), keyPath});
        // Like readReferenced, but only the size is taken and the bytes stay on disk to be
        // streamed.
        return listFile(inputs_.back().path);
    } catch (const FileError& error) {
        fail(node.source(), keyPath + ": " + error.what());
    }
}

}  // namespace qdrpack::project_loading

/*
 * Decides which included files the launcher would put on its class path or module path, and
 * searches those files for a class entry or a module declaration. parseConfiguredClassPath turns
 * the configured string into file and directory names. classPathArchives or modulePathArchives
 * then pick pointers into the included file list, and findClass or findModule search what those
 * pointers name. Each archive is read whole, from disk or memory, parsed as a zip and dropped
 * before the next one. A zip or file error is collected as a message rather than ending the
 * search, and names are compared in lower case.
 */
#include "archives/class_check.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "archives/zip_reader.h"
#include "file_io.h"

namespace qdrpack {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// An archive's bytes; archives stay on disk until the installer is written, one at a time is read
// whole here.
std::string bytesOf(const payload::IncludedFile& archive) {
    // An included file with `file` set is read from its path on disk; otherwise its bytes are
    // already held in `data`.
    return archive.file ? readFileBytes(archive.file->path) : archive.data;
}

}  // namespace

// Only dots are replaced, so a '$' in a nested class name stays as it is.
std::string classEntryName(const std::string& className) {
    std::string entry = className;
    std::replace(entry.begin(), entry.end(), '.', '/');
    return entry + ".class";
}

// Entries are split at ';'. For each one, the first character is the kind, the second is skipped,
// and the name starts at the third. For example, "A1%VANTLE_TEMPDIR%\lib\a.jar;S0dir;" adds
// "lib\a.jar" to files and sets outside for "dir". The empty piece after the trailing ';' is
// shorter than 3 characters and is skipped.
ConfiguredClassPath parseConfiguredClassPath(const std::string& entries) {
    constexpr std::string_view kWorkDirVariables[] = {"%VANTLE_TEMPDIR%", "%QUILDER_TEMPDIR%", "${VANTLE_TEMPDIR}",
                                                      "${QUILDER_TEMPDIR}", "${launcher:sys.launcherTempDirectory}"};
    ConfiguredClassPath configured;
    std::size_t at = 0;
    while (at < entries.size()) {
        std::size_t end = entries.find(';', at);
        if (end == std::string::npos) end = entries.size();
        const std::string entry = entries.substr(at, end - at);
        at = end + 1;
        if (entry.size() < 3) continue;
        const std::string name = entry.substr(2);
        std::optional<std::string> inside;
        for (std::string_view variable : kWorkDirVariables)
            if (name.starts_with(variable)) inside = name.substr(variable.size());
        // Only one leading backslash is removed, so a name inside the work directory matches the
        // included names, which have no leading separator.
        if (inside && inside->starts_with("\\")) inside = inside->substr(1);
        const char kind = entry.front();
        // Kinds A and D both name files, and S names a directory. Any other kind, or a name that
        // starts with no work directory variable, only sets outside.
        if (!inside || (kind != 'A' && kind != 'D' && kind != 'S'))
            configured.outside = true;
        else if (kind == 'S')
            configured.directories.push_back(lower(*inside));
        else
            configured.files.push_back(lower(*inside));
    }
    return configured;
}

std::vector<const payload::IncludedFile*> classPathArchives(const std::vector<payload::IncludedFile>& files,
                                                            const ConfiguredClassPath& configured) {
    std::vector<const payload::IncludedFile*> archives;
    for (const payload::IncludedFile& file : files) {
        const std::string name = lower(file.name);
        const bool archive = name.ends_with(".jar") || name.ends_with(".zip");
        const std::size_t separator = name.find('\\');
        const std::string directory = separator == std::string::npos ? "" : name.substr(0, separator);
        // Only the part before the first backslash is compared. So "user\x\a.jar" is taken like
        // "user\a.jar", and a file with no backslash lies at the top of the work directory.
        const bool taken = separator == std::string::npos || directory == "user" ||
                           std::find(configured.directories.begin(), configured.directories.end(), directory) !=
                               configured.directories.end();
        const bool named = std::find(configured.files.begin(), configured.files.end(), name) != configured.files.end();
        // A configured file name is taken whatever its extension; otherwise only .jar and .zip
        // files are taken.
        if ((archive && taken) || named) archives.push_back(&file);
    }
    return archives;
}

ClassSearch findClass(const std::vector<const payload::IncludedFile*>& archives, const std::string& className) {
    ClassSearch search;
    const std::string entry = classEntryName(className);
    // The search goes on after a match, so unreadable lists every archive that could not be read.
    for (const payload::IncludedFile* archive : archives) {
        try {
            if (ZipArchive(bytesOf(*archive)).contains(entry)) search.found = true;
        } catch (const ZipError& error) {
            search.unreadable.push_back(archive->name + ": " + error.what());
        } catch (const FileError& error) {
            search.unreadable.push_back(error.what());
        }
    }
    return search;
}

std::vector<const payload::IncludedFile*> modulePathArchives(const std::vector<payload::IncludedFile>& files,
                                                             const ConfiguredClassPath& configured) {
    std::vector<const payload::IncludedFile*> archives;
    for (const payload::IncludedFile& file : files) {
        const std::string name = lower(file.name);
        const std::size_t separator = name.find('\\');
        // Unlike the class path, only .jar files count here. Neither the top of the work directory
        // nor "user" is taken by itself.
        const bool inNamedDirectory = separator != std::string::npos && name.ends_with(".jar") &&
                                      std::find(configured.directories.begin(), configured.directories.end(),
                                                name.substr(0, separator)) != configured.directories.end();
        const bool named = std::find(configured.files.begin(), configured.files.end(), name) != configured.files.end();
        if (inNamedDirectory || named) archives.push_back(&file);
    }
    return archives;
}

ModuleSearch findModule(const std::vector<const payload::IncludedFile*>& archives, const std::string& moduleName) {
    ModuleSearch search;
    for (const payload::IncludedFile* archive : archives) {
        try {
            const std::optional<ModuleInfo> module = jarModule(ZipArchive(bytesOf(*archive)));
            // The module name must match exactly, case included.
            if (module && module->name == moduleName) {
                search.archive = archive;
                search.module = *module;
                // The search stops at the first matching jar, so unreadable lists only the
                // failures met before it.
                return search;
            }
        } catch (const ZipError& error) {
            search.unreadable.push_back(archive->name + ": " + error.what());
        } catch (const ModuleInfoError& error) {
            search.unreadable.push_back(archive->name + ": its module-info.class cannot be read: " + error.what());
        } catch (const FileError& error) {
            search.unreadable.push_back(error.what());
        }
    }
    return search;
}

}  // namespace qdrpack

/*
 * Decides whether a class is present in the jar and zip files the launcher puts on its class path.
 * A dotted class name is turned into an entry path, the archives are picked by file name and top
 * directory, and each is opened as a ZipArchive. An archive that fails to open is recorded with
 * its reason, and the search goes on.
 */
#include "class_check.h"

#include <algorithm>
#include <cctype>

#include "zip_reader.h"

namespace qdrpack {

namespace {

std::string lower(std::string text) {
    // Each byte passes through unsigned char, because std::tolower accepts only that range or EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::string classEntryName(const std::string& className) {
    std::string entry = className;
    // Only dots are replaced: "a.b.C" gives "a/b/C.class".
    std::replace(entry.begin(), entry.end(), '.', '/');
    return entry + ".class";
}

std::vector<const payload::IncludedFile*> classPathArchives(const std::vector<payload::IncludedFile>& files) {
    std::vector<const payload::IncludedFile*> archives;
    for (const payload::IncludedFile& file : files) {
        // Matching is done on the lowered name, so "App.JAR" and "USER\x.jar" both qualify.
        const std::string name = lower(file.name);
        const bool archive = name.ends_with(".jar") || name.ends_with(".zip");
        const std::size_t separator = name.find('\\');
        // Only the first path component is checked, so "user\deep\x.jar" counts but "lib\x.jar"
        // does not.
        const bool onClassPath = separator == std::string::npos || name.substr(0, separator) == "user";
        if (archive && onClassPath) archives.push_back(&file);
    }
    return archives;
}

ClassSearch findClass(const std::vector<const payload::IncludedFile*>& archives, const std::string& className) {
    ClassSearch search;
    const std::string entry = classEntryName(className);
    for (const payload::IncludedFile* archive : archives) {
        try {
            // The loop does not stop at a hit, so every unreadable archive is still reported.
            if (ZipArchive(archive->data).contains(entry)) search.found = true;
        } catch (const ZipError& error) {
            search.unreadable.push_back(archive->name + ": " + error.what());
        }
    }
    return search;
}

}  // namespace qdrpack

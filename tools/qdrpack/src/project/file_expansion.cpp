/*
 * Turns one source entry, written relative to a base directory, into pairs of a work-directory
 * name and the file it comes from. expandSource takes one of three paths. If the last segment is a
 * pattern, it is matched against the sorted entries of the parent directory. If the source is a
 * directory, its contents go under a folder name. Anything else becomes a single entry. Expander
 * collects the results, descending into directories and joining name segments with "\". All
 * listing goes through sortedEntries, so the output order depends only on UTF-8 names.
 */
#include "project/file_expansion.h"

#include <algorithm>

#include "platform/utf8_path.h"
#include "project/name_pattern.h"

namespace qdrpack {

namespace fs = std::filesystem;

namespace {

std::string utf8(const fs::path& path) {
    // u8string yields UTF-8 whatever the system's native path encoding is; the bytes are copied
    // into a std::string so names compare and join as plain bytes.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string joined(const std::string& prefix, const std::string& segment) {
    // An empty prefix puts the segment at the top: joined("", "a.txt") is "a.txt", joined("lib",
    // "a.txt") is "lib\a.txt".
    return prefix.empty() ? segment : prefix + "\\" + segment;
}

// The last segment of a "/"-separated source as written ("lib" for "dist/lib/"); "." or ".." when
// it names the directory only through them.
std::string ownName(std::string portable) {
    while (portable.size() > 1 && portable.back() == '/') portable.pop_back();
    // With the trailing slashes gone, "dist/lib/" becomes "dist/lib" and yields "lib"; a lone "/"
    // is kept by the size check and yields "", which expandSource refuses.
    const std::size_t slash = portable.rfind('/');
    return slash == std::string::npos ? portable : portable.substr(slash + 1);
}

// The entries of `dir` in byte order of their UTF-8 names, so that a build depends neither on the
// order in which the file system lists them nor on the system's path encoding.
std::vector<fs::directory_entry> sortedEntries(const fs::path& dir) {
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    // Iterating with an error_code and throwing below turns a listing failure into an
    // ExpansionError that names the directory.
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) entries.push_back(*it);
    if (error) throw ExpansionError(utf8(dir) + ": " + error.message());
    std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
        return utf8(a.path().filename()) < utf8(b.path().filename());
    });
    return entries;
}

class Expander {
   public:
    std::vector<ExpandedFile> files;

    void add(const fs::path& path, const std::string& name) {
        std::error_code error;
        // With an error_code, is_directory returns false when the path cannot be examined, so such
        // a path is added as a file.
        if (fs::is_directory(path, error)) {
            for (const fs::directory_entry& entry : sortedEntries(path))
                add(entry.path(), joined(name, utf8(entry.path().filename())));
        } else {
            files.push_back({name, path});
        }
    }
};

}  // namespace

bool isPattern(const std::string& source) {
    const std::size_t last = source.find_last_of("/\\");
    return source.find_first_of("*?", last == std::string::npos ? 0 : last + 1) != std::string::npos;
}

std::vector<ExpandedFile> expandSource(const fs::path& baseDir, const std::string& source,
                                       const std::optional<std::string>& name) {
    std::string portable = source;
    std::replace(portable.begin(), portable.end(), '\\', '/');
    // Backslashes become "/" before anything else, so that isPattern, ownName and filename split
    // segments the same way on every system.
    const fs::path path = baseDir / pathFromUtf8(portable);
    Expander expander;
    std::error_code error;
    if (isPattern(portable)) {
        const std::string pattern = utf8(path.filename());
        for (const fs::directory_entry& entry : sortedEntries(path.parent_path())) {
            const std::string found = utf8(entry.path().filename());
            // A match may be a directory, and add then expands it under the match's name.
            if (matchesNamePattern(pattern, found)) expander.add(entry.path(), joined(name.value_or(""), found));
        }
        if (expander.files.empty()) throw ExpansionError(source + " matches no file");
    } else if (fs::is_directory(path, error)) {
        const std::string folder = name ? *name : ownName(portable);
        // Only a missing name is checked; an explicit "" passes and makes joined put the
        // directory's contents at the top.
        if (!name && (folder.empty() || folder == "." || folder == ".."))
            throw ExpansionError(source +
                                 " is a directory without a name of its own; give the subdirectory its files go to "
                                 "as name (name = \"\" for the top of the work directory)");
        for (const fs::directory_entry& entry : sortedEntries(path))
            expander.add(entry.path(), joined(folder, utf8(entry.path().filename())));
        // A directory that holds only empty subdirectories also ends up here.
        if (expander.files.empty()) throw ExpansionError(source + " is a directory without files");
    } else {
        // An empty name counts as none here, so a plain file keeps its own file name.
        expander.files.push_back({name && !name->empty() ? *name : utf8(path.filename()), path});
    }
    return std::move(expander.files);
}

}  // namespace qdrpack

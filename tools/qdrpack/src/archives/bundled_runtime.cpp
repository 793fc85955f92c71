#include "archives/bundled_runtime.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "archives/pulled_bytes.h"
#include "archives/tar_reader.h"
#include "archives/zip_reader.h"
#include "file_io.h"

namespace qdrpack {

namespace fs = std::filesystem;

namespace {

// A sentence about the runtime as a whole, passed on as it is.
class RuntimeRefused : public FileError {
   public:
    using FileError::FileError;
};

struct Listed {
    std::string raw;   // as the archive names it
    std::string name;  // normalised, see normalisedEntryName
    bool directory = false;
    std::string problem;  // why the launcher cannot unpack it; empty when it can
};

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// "a/", "a/b/" for "a/b/c" or "a/b/c/".
std::vector<std::string> foldersAbove(const std::string& name) {
    std::vector<std::string> folders;
    for (std::size_t slash = name.find('/'); slash != std::string::npos && slash + 1 < name.size();
         slash = name.find('/', slash + 1))
        folders.push_back(name.substr(0, slash + 1));
    return folders;
}

std::string parentOf(const std::string& name) {
    const std::vector<std::string> folders = foldersAbove(name);
    return folders.empty() ? std::string() : folders.back();
}

std::string noList(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "no " : i + 1 == items.size() ? " and no " : ", no ") + items[i];
    return text;
}

// The start of the files that tell a runtime's platform, by their normalised names.
using ClueContents = std::map<std::string, std::string>;

// Whether a file of this normalised name may be one of those, at the root or below a top folder.
bool mayBeClue(const std::string& name) {
    const std::size_t slash = name.find('/');
    return isPlatformClueFile(name) || (slash != std::string::npos && isPlatformClueFile(name.substr(slash + 1)));
}

// A sink that keeps the first kPlatformClueBytes of what it is handed.
std::function<void(std::string_view)> clueSink(std::string& kept) {
    return [&kept](std::string_view piece) {
        if (kept.size() < kPlatformClueBytes) kept.append(piece.substr(0, kPlatformClueBytes - kept.size()));
    };
}

// A runtime for another system or processor is refused first, before anything else is said about
// it: its links or names would otherwise make a message that misleads.
void refuseForeignRuntime(const std::vector<std::string>& names, const std::vector<std::string>& files,
                          const ClueContents& contents, const std::string& shown) {
    const std::string top = topFolder(names);
    PlatformClues clues;
    for (const std::string& file : files)
        if (file.size() > top.size()) clues.files.push_back(file.substr(top.size()));
    for (const auto& [name, bytes] : contents)
        if (name.starts_with(top)) clues.contents.emplace(lowered(name.substr(top.size())), bytes);
    if (const std::string platform = foreignPlatform(clues, top); !platform.empty())
        throw RuntimeRefused("\"" + shown + "\": this is a Java runtime for " + platform +
                             "; an installer needs a Windows x64 runtime (bin\\java.exe, bin\\server\\jvm.dll)");
}

// Checks what the launcher needs and gives the top folder below which the home lies ("" for none).
std::string checkLayout(const std::vector<Listed>& entries, const std::string& shown, const RuntimeNeeds& needs,
                        const ClueContents& contents) {
    std::vector<std::string> names, files;
    for (const Listed& entry : entries)
        if (!entry.name.empty()) names.push_back(entry.name);
    const std::string top = topFolder(names);
    for (const Listed& entry : entries)
        if (!entry.directory) files.push_back(entry.name);
    refuseForeignRuntime(names, files, contents, shown);
    std::vector<std::string> homeFiles;
    for (const std::string& file : files) homeFiles.push_back(file.substr(top.size()));
    const std::vector<std::string> missing = missingRuntimeParts(homeFiles, needs, top);
    if (!missing.empty()) {
        const bool anyJavaExe = std::any_of(files.begin(), files.end(), [](const std::string& file) {
            const std::string name = lowered(file);
            return name == "bin/java.exe" || name.ends_with("/bin/java.exe");
        });
        if (const std::string foreign = foreignJavaExecutable(files); !anyJavaExe && !foreign.empty())
            throw RuntimeRefused(shown + " is a runtime for another platform: it has " + foreign + " but no " + top +
                                 "bin/java.exe, and the installer needs a Java runtime for Windows");
        throw RuntimeRefused(shown + " is no Java runtime that the installer can start: it has " + noList(missing));
    }
    for (const Listed& entry : entries)
        if (!entry.problem.empty()) throw FileError("the entry \"" + entry.raw + "\" " + entry.problem);
    return top;
}

// The name the launcher would create is the normalised one, apart from a leading "./".
bool plainName(std::string raw, const std::string& name, bool directory) {
    if (raw.starts_with("./")) raw.erase(0, 2);
    if (directory && !raw.empty() && !raw.ends_with("/")) raw += '/';
    return raw == name && raw.size() <= kMaxTarNameLength;
}

std::string tarProblem(char type) {
    if (type == '0' || type == '5') return {};
    if (type == '1' || type == '2') return "is a link, which the launcher does not unpack";
    return std::string("is neither a regular file nor a folder (tar type '") + type + "')";
}

// The files of the home that list its modules; a release file is read up to this size.
constexpr const char* kRelease = "release";
constexpr const char* kJimage = "lib/modules";
constexpr std::size_t kMaxReleaseSize = 1 << 20;

// The start of what `source` gives, up to `limit` bytes.
std::string startOfSource(const ByteSource& source, std::size_t limit) {
    PulledBytes bytes(source);
    bytes.have(limit);
    return std::string(bytes.bytes().substr(0, limit));
}

// The modules as the release file (when there is one) lists them, else as `jimage` (when there is
// one) holds them; `top` is put before the name of the file they were read from.
RuntimeModules listedModules(const std::optional<std::string>& release,
                             const std::function<std::optional<RuntimeModules>()>& jimage, const std::string& top) {
    RuntimeModules modules;
    if (release) modules = modulesFromRelease(*release);
    if (modules.state == RuntimeModules::State::NotModular) {
        if (std::optional<RuntimeModules> held = jimage()) modules = std::move(*held);
    }
    if (!modules.source.empty()) modules.source = top + modules.source;
    return modules;
}

std::string versionOf(const std::optional<std::string>& release) {
    return release ? releaseJavaVersion(*release) : std::string();
}

// The index of the file among `entries` named `name`, ignoring case, as Windows finds it; of two of
// that name the later, which unpacking leaves.
std::optional<std::size_t> findFile(const std::vector<Listed>& entries, const std::string& name) {
    for (std::size_t i = entries.size(); i-- > 0;)
        if (!entries[i].directory && lowered(entries[i].name) == lowered(name)) return i;
    return std::nullopt;
}

// A file's bytes, piece by piece.
ByteSource fileSource(const fs::path& path) {
    auto in = std::make_shared<std::ifstream>(path, std::ios::binary);
    if (!*in) throw FileError(path.string() + ": cannot be read");
    auto piece = std::make_shared<std::string>();
    return [in, piece]() -> std::string_view {
        piece->resize(1 << 20);
        in->read(piece->data(), static_cast<std::streamsize>(piece->size()));
        piece->resize(static_cast<std::size_t>(in->gcount()));
        return *piece;
    };
}

// A home is looked at as it lies, links not followed, before it is listed for packing: a runtime
// of another system may hold links that the packing refuses (Debian's conf/ leads to /etc).
void refuseForeignDirectory(const fs::path& root, const std::string& shown) {
    std::vector<std::string> names, files;
    ClueContents contents;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        const std::u8string relative = it->path().lexically_relative(root).generic_u8string();
        const std::string name(relative.begin(), relative.end());
        std::error_code kind;
        const bool directory = it->is_directory(kind) && !it->is_symlink(kind);
        names.push_back(directory ? name + "/" : name);
        if (directory) continue;
        files.push_back(name);
        if (!mayBeClue(name)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::string start(kPlatformClueBytes, '\0');
        in.read(start.data(), static_cast<std::streamsize>(start.size()));
        start.resize(static_cast<std::size_t>(in.gcount()));
        contents.emplace(name, std::move(start));
    }
    refuseForeignRuntime(names, files, contents, shown);
}

BundledRuntime bundleDirectory(const fs::path& root, const std::string& shown, const RuntimeNeeds& needs) {
    refuseForeignDirectory(root, shown);
    std::vector<Listed> entries;
    const std::vector<TreeEntry> tree = listDirectory(root);
    for (const TreeEntry& entry : tree)
        entries.push_back({entry.name, normalisedEntryName(entry.name, entry.directory), entry.directory, {}});
    const std::string top = checkLayout(entries, shown, needs, {});
    std::optional<std::string> release;
    if (const std::optional<std::size_t> found = findFile(entries, top + kRelease))
        release = startOfSource(fileSource(tree[*found].source), kMaxReleaseSize);
    RuntimeModules modules = listedModules(
        release,
        [&]() -> std::optional<RuntimeModules> {
            const std::optional<std::size_t> found = findFile(entries, top + kJimage);
            if (!found) return std::nullopt;
            return modulesFromJimage(fileSource(tree[*found].source));
        },
        top);
    return {packDirectory(top.empty() ? root : root / top.substr(0, top.size() - 1)), std::move(modules),
            versionOf(release)};
}

// Zip entries are read in any order, so they are written sorted, as a packed home is.
BundledRuntime bundleZip(const fs::path& path, const std::string& shown, const RuntimeNeeds& needs) {
    const std::string bytes = readFileBytes(path);
    try {
        const ZipArchive zip(bytes);
        std::vector<Listed> entries;
        for (const ZipArchive::Entry& entry : zip.entries()) {
            const bool directory = entry.name.ends_with('/') || entry.name.ends_with('\\');
            entries.push_back({entry.name, normalisedEntryName(entry.name, directory), directory,
                               entry.symbolicLink ? "is a symbolic link, which the launcher does not unpack" : ""});
        }
        ClueContents contents;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].directory || !mayBeClue(entries[i].name)) continue;
            try {
                zip.copy(zip.entries()[i], clueSink(contents[entries[i].name]));
            } catch (const ZipError&) {
                // A damaged entry is named by the checks after this one, when the runtime is for Windows.
            }
        }
        const std::string top = checkLayout(entries, shown, needs, contents);
        const auto entrySource = [&](std::size_t index) {
            auto reader = std::make_shared<ZipEntryReader>(zip, zip.entries()[index]);
            return ByteSource([reader] { return reader->next(64 * 1024); });
        };
        std::optional<std::string> release;
        if (const std::optional<std::size_t> found = findFile(entries, top + kRelease))
            release = startOfSource(entrySource(*found), kMaxReleaseSize);
        RuntimeModules modules = listedModules(
            release,
            [&]() -> std::optional<RuntimeModules> {
                const std::optional<std::size_t> found = findFile(entries, top + kJimage);
                if (!found) return std::nullopt;
                return modulesFromJimage(entrySource(*found));
            },
            top);
        std::map<std::string, const ZipArchive::Entry*> plan;  // a folder maps to none
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].name.size() <= top.size()) continue;  // the top folder itself
            const std::string name = entries[i].name.substr(top.size());
            for (const std::string& folder : foldersAbove(name)) plan.emplace(folder, nullptr);
            if (entries[i].directory)
                plan.emplace(name, nullptr);
            else
                plan[name] = &zip.entries()[i];  // of two entries of one name the later wins, as unpacking gives
        }
        TarGzWriter tar;
        for (const auto& [name, entry] : plan) {
            if (entry)
                tar.file(name, entry->size, [&](const auto& sink) { zip.copy(*entry, sink); });
            else
                tar.directory(name);
        }
        return {tar.finish(), std::move(modules), versionOf(release)};
    } catch (const ZipError& error) {
        throw FileError(error.what());
    }
}

// A tar stream is read twice, without holding it: once to list and check it, once to repack it
// in its own order, each folder written before the first entry inside it.
BundledRuntime bundleTarGz(const fs::path& path, const std::string& shown, const RuntimeNeeds& needs) {
    std::vector<Listed> entries;
    ClueContents contents;
    bool asIs = true;
    std::uint64_t tarSize = 0;
    // The files that list the modules, read on the first pass wherever the home may lie (at the
    // root or in a top folder, which is known only at the end), by that folder in lower case.
    std::map<std::string, std::string> releases;
    std::map<std::string, RuntimeModules> jimages;
    {
        TarGzReader reader(path);
        std::set<std::string> folders = {""};  // ignoring case, as Windows finds them
        while (const std::optional<TarMember> member = reader.next()) {
            const bool directory = member->type == '5';
            Listed entry{member->name, normalisedEntryName(member->name, directory), directory,
                         tarProblem(member->type)};
            asIs = asIs && member->launcherReadsAlike && plainName(member->name, entry.name, directory) &&
                   folders.contains(lowered(parentOf(entry.name)));
            if (directory) folders.insert(lowered(entry.name));
            const std::string name = lowered(entry.name);
            const std::size_t slash = name.find('/');
            const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
            const ByteSource data = [&reader] { return reader.nextData(); };
            const bool clue = member->type == '0' && mayBeClue(entry.name);
            if (!directory && (name == kRelease || name == folder + kRelease)) {
                std::string release = startOfSource(data, kMaxReleaseSize);
                if (clue) contents[entry.name] = release.substr(0, kPlatformClueBytes);
                releases[name.substr(0, name.size() - std::string_view(kRelease).size())] = std::move(release);
            } else if (!directory && (name == kJimage || name == folder + kJimage)) {
                jimages[name.substr(0, name.size() - std::string_view(kJimage).size())] = modulesFromJimage(data);
            } else if (clue) {
                reader.copyData(clueSink(contents[entry.name]));
            }
            entries.push_back(std::move(entry));
        }
        tarSize = reader.drain();
    }
    const std::string top = checkLayout(entries, shown, needs, contents);
    const auto found = releases.find(lowered(top));
    const std::optional<std::string> release =
        found == releases.end() ? std::nullopt : std::optional(found->second);
    RuntimeModules modules = listedModules(
        release,
        [&]() -> std::optional<RuntimeModules> {
            const auto jimage = jimages.find(lowered(top));
            if (jimage == jimages.end()) return std::nullopt;
            return jimage->second;
        },
        top);
    if (asIs && top.empty()) return {{readFileBytes(path), tarSize}, std::move(modules), versionOf(release)};

    TarGzWriter tar;
    std::set<std::string> written;
    TarGzReader reader(path);
    for (const Listed& entry : entries) {
        const std::optional<TarMember> member = reader.next();
        if (!member) throw FileError("it changed while being packed");
        if (entry.name.size() <= top.size()) continue;  // the root or the top folder itself
        const std::string name = entry.name.substr(top.size());
        for (const std::string& folder : foldersAbove(name))
            if (written.insert(folder).second) tar.directory(folder);
        if (!entry.directory)
            tar.file(name, member->size, [&](const auto& sink) { reader.copyData(sink); });
        else if (written.insert(name).second)
            tar.directory(name);
    }
    return {tar.finish(), std::move(modules), versionOf(release)};
}

// The first bytes of the file, fewer when it is shorter.
std::string startOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FileError("cannot be read");
    char start[4] = {};
    in.read(start, sizeof start);
    return std::string(start, static_cast<std::size_t>(in.gcount()));
}

}  // namespace

BundledRuntime bundleRuntime(const fs::path& source, const std::string& shown, const RuntimeNeeds& needs) {
    try {
        std::error_code error;
        if (fs::is_directory(source, error)) return bundleDirectory(source, shown, needs);
        if (!fs::exists(source, error)) throw FileError("no such file");
        const std::string start = startOf(source);
        if (start.starts_with("\x1F\x8B")) return bundleTarGz(source, shown, needs);
        if (start.starts_with("PK\x03\x04") || start.starts_with("PK\x05\x06")) return bundleZip(source, shown, needs);
        throw RuntimeRefused(shown + " is neither a Java home folder, a .tar.gz nor a .zip of one");
    } catch (const RuntimeRefused&) {
        throw;
    } catch (const FileError& error) {
        throw FileError(shown + ": " + error.what());
    }
}

}  // namespace qdrpack

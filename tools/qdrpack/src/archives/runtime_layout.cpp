#include "archives/runtime_layout.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "file_io.h"

namespace qdrpack {

namespace {

// The launcher's fixed list, tried after the configured directory.
constexpr const char* kJvmVariants[] = {"hotspot", "client", "server", "classic", "jrockit"};

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::vector<std::string> segments(std::string_view path) {
    std::vector<std::string> parts;
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t end = std::min(path.find_first_of("/\\", at), path.size());
        parts.emplace_back(path.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// `path` with "." and ".." segments worked out, as Windows does with the paths the launcher forms.
std::string lexical(std::string_view path) {
    std::vector<std::string> kept;
    for (std::string& part : segments(path)) {
        if (part == "..") {
            if (!kept.empty()) kept.pop_back();
        } else if (!part.empty() && part != ".") {
            kept.push_back(std::move(part));
        }
    }
    std::string joined;
    for (const std::string& part : kept) joined += (joined.empty() ? "" : "/") + part;
    return joined;
}

std::string orList(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") + items[i];
    return text;
}

}  // namespace

std::string normalisedEntryName(std::string_view raw, bool directory) {
    const std::string shown = "the entry \"" + std::string(raw) + "\" ";
    if (raw.starts_with("/") || raw.starts_with("\\")) throw FileError(shown + "is an absolute path");
    std::string name;
    for (const std::string& part : segments(raw)) {
        if (part == "..") throw FileError(shown + "leaves the runtime's folder");
        if (part.find(':') != std::string::npos) throw FileError(shown + "names a drive or a stream");
        if (!part.empty() && part != ".") name += (name.empty() ? "" : "/") + part;
    }
    return directory && !name.empty() ? name + "/" : name;
}

std::string topFolder(const std::vector<std::string>& names) {
    std::string top;
    for (const std::string& name : names) {
        const std::size_t slash = name.find('/');
        if (slash == std::string::npos) return {};  // a file at the root
        const std::string first = name.substr(0, slash + 1);
        if (!top.empty() && first != top) return {};
        top = first;
    }
    return lowered(top) == "bin/" ? std::string() : top;
}

std::vector<std::string> missingRuntimeParts(const std::vector<std::string>& files, const RuntimeNeeds& needs,
                                             const std::string& shownHome) {
    std::set<std::string> present;
    for (const std::string& file : files) present.insert(lowered(file));
    const auto has = [&](const std::string& name) { return present.contains(lowered(lexical(name))); };

    // The home's executable, and the bin folder whose variant folders hold jvm.dll.
    const std::string exe = needs.developmentKit || has("jre/bin/java.exe") ? "jre/bin/java.exe" : "bin/java.exe";
    const std::string bin = exe.substr(0, exe.rfind('/'));
    std::vector<std::string> missing;
    if (!has(exe)) missing.push_back(shownHome + exe);
    if (needs.windowed && !has(bin + "/javaw.exe"))
        missing.push_back(shownHome + bin +
                          "/javaw.exe (a windowed launcher, application.launcher_type = 1, starts it)");
    if (needs.developmentKit && !has("lib/tools.jar"))
        missing.push_back(shownHome + "lib/tools.jar (java.require_jdk asks for a development kit)");

    std::vector<std::string> variants;
    if (!needs.jvmSubdirectory.empty()) variants.push_back(needs.jvmSubdirectory);
    variants.insert(variants.end(), std::begin(kJvmVariants), std::end(kJvmVariants));
    // A development kit whose own bin has no jvm.dll lends it from its embedded runtime.
    const std::string bins[] = {bin, lexical(bin + "/../jre/bin")};
    const bool jvmFound = std::any_of(std::begin(bins), std::end(bins), [&](const std::string& dir) {
        return std::any_of(variants.begin(), variants.end(),
                           [&](const std::string& variant) { return has(dir + "/" + variant + "/jvm.dll"); });
    });
    if (!jvmFound) {
        std::vector<std::string> places;
        for (const std::string& variant : variants) places.push_back(shownHome + lexical(bin + "/" + variant));
        missing.push_back("jvm.dll in " + orList(places));
    }
    return missing;
}

std::string foreignJavaExecutable(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        const std::string name = lowered(file);
        if (name == "bin/java" || name.ends_with("/bin/java")) return file;
    }
    return {};
}

}  // namespace qdrpack

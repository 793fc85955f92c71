/*
 * Checks a bundled runtime's file names against what the launcher looks for, and tells the
 * platform of a runtime that is not for Windows x64. normalisedEntryName and topFolder work on
 * archive entry names. The other checks take names relative to the home and compare them without
 * regard to case. foreignPlatform first reads the release file's keys through releaseValue, then
 * falls back to the file layout and the header of bin/java.
 */
#include "archives/runtime_layout.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "file_io.h"

namespace qdrpack {

namespace {

// The launcher's fixed list, tried after the configured directory.
constexpr const char* kJvmVariants[] = {"hotspot", "client", "server", "classic", "jrockit"};

// Casts through unsigned char so that bytes above 127 are valid arguments to std::tolower.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Splits on "/" and "\" alike and keeps empty parts: "a//b/" gives "a", "", "b", "". An empty path
// gives one empty part.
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
    // A ".." at the top is dropped rather than kept, so "bin/../../jre/bin" gives "jre/bin". Empty
    // and "." parts vanish, and the result never starts or ends with "/".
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

// Each part is checked before it is kept, so any "..", or any ":" within a part, throws. As a
// directory, "./jdk\bin//" gives "jdk/bin/".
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

// Takes each name's first segment with its slash. It gives up at the first name that has no slash
// or a different first segment, and an empty list gives empty. A shared "bin/", in any case, means
// the entries are the home itself, so no folder is stripped.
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
    // Each looked-up name is made lexical and lowered before the search, so
    // "jre/bin/../../lib/tools.jar" and "LIB/Tools.jar" find the same file.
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
    // jvm.dll counts under any variant of either folder. For "jre/bin/java.exe" the second folder
    // is "jre/jre/bin"; for "bin/java.exe" it is "jre/bin".
    const bool jvmFound = std::any_of(std::begin(bins), std::end(bins), [&](const std::string& dir) {
        return std::any_of(variants.begin(), variants.end(),
                           [&](const std::string& variant) { return has(dir + "/" + variant + "/jvm.dll"); });
    });
    if (!jvmFound) {
        std::vector<std::string> places;
        // The message names only the variant folders under the executable's own bin, in the order
        // they were tried.
        for (const std::string& variant : variants) places.push_back(shownHome + lexical(bin + "/" + variant));
        missing.push_back("jvm.dll in " + orList(places));
    }
    return missing;
}

// Returns the first match in the order of `files`, in its original spelling. "bin/java" matches at
// the root or below any folder; "bin/javac" does not.
std::string foreignJavaExecutable(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        const std::string name = lowered(file);
        if (name == "bin/java" || name.ends_with("/bin/java")) return file;
    }
    return {};
}

}  // namespace qdrpack

namespace qdrpack {

namespace {

// Lower-case names relative to the home, the second of each pair as in a macOS bundle.
// foreignPlatform tries them in this order.
constexpr std::string_view kReleaseFiles[] = {"release", "contents/home/release"};
constexpr std::string_view kJavaFiles[] = {"bin/java", "contents/home/bin/java"};

// Maps OS_NAME to the name shown, ignoring case: "Windows 10" gives "Windows", and an unknown name
// is shown as given.
std::string systemName(const std::string& osName) {
    const std::string lower = lowered(osName);
    if (lower == "linux") return "Linux";
    if (lower == "darwin" || lower == "mac os x" || lower == "macos") return "macOS";
    if (lower == "sunos") return "Solaris";
    if (lower.starts_with("windows")) return "Windows";
    return osName;
}

bool isX64(const std::string& arch) {
    const std::string lower = lowered(arch);
    return lower == "x86_64" || lower == "amd64" || lower == "x64";
}

std::string withArch(const std::string& system, const std::string& arch) {
    return arch.empty() ? system : system + " (" + arch + ")";
}

unsigned byteAt(std::string_view bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

// The system and architecture an executable's header names; empty for neither ELF nor Mach-O.
std::string executablePlatform(std::string_view start) {
    // Byte 5 sets the byte order of the two-byte machine field at offsets 18 and 19. Byte 7 picks
    // the system name, with Linux for every value not listed. A machine not in the table leaves
    // the system name alone.
    if (start.size() >= 20 && start.starts_with("\177ELF")) {
        const bool bigEndian = byteAt(start, 5) == 2;
        const unsigned machine =
            bigEndian ? byteAt(start, 18) << 8 | byteAt(start, 19) : byteAt(start, 19) << 8 | byteAt(start, 18);
        const std::map<unsigned, std::string> machines = {{0x3E, "x86_64"},  {0xB7, "aarch64"}, {0x03, "x86"},
                                                          {0x28, "arm"},     {0x15, "ppc64"},   {0x16, "s390x"},
                                                          {0xF3, "riscv64"}, {0x2B, "sparcv9"}};
        const unsigned abi = byteAt(start, 7);
        const std::string system = abi == 9 ? "FreeBSD" : abi == 6 ? "Solaris" : "Linux";
        const auto found = machines.find(machine);
        return withArch(system, found == machines.end() ? "" : found->second);
    }
    // For these two starts, the CPU field at offsets 4 to 7 is read little-endian, and only the
    // two listed values give an architecture.
    if (start.size() >= 8 && (start.starts_with("\xCF\xFA\xED\xFE") || start.starts_with("\xCE\xFA\xED\xFE"))) {
        const unsigned cpu = byteAt(start, 4) | byteAt(start, 5) << 8 | byteAt(start, 6) << 16 | byteAt(start, 7) << 24;
        return withArch("macOS", cpu == 0x01000007 ? "x86_64" : cpu == 0x0100000C ? "aarch64" : "");
    }
    if (start.starts_with("\xCA\xFE\xBA\xBE") || start.starts_with("\xFE\xED\xFA\xCF")) return "macOS";
    return {};
}

}  // namespace

bool isPlatformClueFile(std::string_view name) {
    const std::string lower = lowered(std::string(name));
    return std::find(std::begin(kReleaseFiles), std::end(kReleaseFiles), lower) != std::end(kReleaseFiles) ||
           std::find(std::begin(kJavaFiles), std::end(kJavaFiles), lower) != std::end(kJavaFiles);
}

// The first release file with an OS_NAME decides, even against the layout. Windows with no OS_ARCH
// or an x64 one gives empty; anything else gives the system and arch, as "Linux (aarch64)".
std::string foreignPlatform(const PlatformClues& clues, const std::string& shownHome) {
    const auto content = [&](std::string_view name) -> const std::string* {
        const auto found = clues.contents.find(std::string(name));
        return found == clues.contents.end() ? nullptr : &found->second;
    };
    for (std::string_view name : kReleaseFiles) {
        const std::string* release = content(name);
        if (!release) continue;
        const std::string system = releaseValue(*release, "OS_NAME");
        if (system.empty()) continue;
        const std::string arch = releaseValue(*release, "OS_ARCH");
        if (systemName(system) == "Windows" && (arch.empty() || isX64(arch))) return {};
        return withArch(systemName(system), arch);
    }
    std::set<std::string> present;
    for (const std::string& file : clues.files) present.insert(lowered(file));
    // Without such a file, a java.exe in bin or jre/bin marks a Windows runtime before any other
    // clue is read.
    if (present.contains("bin/java.exe") || present.contains("jre/bin/java.exe")) return {};
    for (std::string_view name : kJavaFiles)
        if (const std::string* start = content(name))
            if (std::string platform = executablePlatform(*start); !platform.empty()) return platform;
    // present is sorted, so the first qualifying name in sorted order decides; any name under
    // contents/home/ means a macOS bundle.
    for (const std::string& file : present) {
        if (file.ends_with("libjvm.dylib") || file.starts_with("contents/home/")) return "macOS";
        if (file.ends_with("libjvm.so")) return "Linux";
    }
    if (present.contains("bin/java"))
        return "another platform (it has " + shownHome + "bin/java but no " + shownHome + "bin/java.exe)";
    return {};
}

// Lines end at a newline, with trailing carriage returns and spaces removed. The key must open the
// line and be followed directly by "=", so the key OS never matches OS_NAME=. The first match
// wins, and quotes are stripped only when both ends have one: OS_ARCH="x86_64" gives x86_64.
std::string releaseValue(std::string_view release, std::string_view key) {
    for (std::size_t at = 0; at < release.size();) {
        std::size_t end = release.find('\n', at);
        if (end == std::string_view::npos) end = release.size();
        std::string_view line = release.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') continue;
        line.remove_prefix(key.size() + 1);
        if (line.size() >= 2 && line.front() == '"' && line.back() == '"') line = line.substr(1, line.size() - 2);
        return std::string(line);
    }
    return {};
}

std::string releaseJavaVersion(std::string_view release) {
    const std::string version = releaseValue(release, "JAVA_VERSION");
    // "v17" fails the leading digit, and a value with an inner space fails the character test, so
    // both give empty.
    const bool looksLikeVersion =
        !version.empty() && version.size() <= 64 && std::isdigit(static_cast<unsigned char>(version[0])) &&
        std::all_of(version.begin(), version.end(), [](unsigned char c) { return std::isalnum(c) || std::string_view("._-+").find(static_cast<char>(c)) != std::string_view::npos;
        });
    return looksLikeVersion ? version : std::string();
}

}  // namespace qdrpack

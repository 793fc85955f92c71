// What the launcher needs to find at the root of a bundled Java runtime, and the names of the
// archive entries that make one up.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qdrpack {

// The settings that decide which files of a runtime the launcher uses.
struct RuntimeNeeds {
    bool windowed = false;        // 107 = 1: javaw.exe must stand beside java.exe
    bool developmentKit = false;  // 131: the home's lib/tools.jar, and the executable of its jre
    std::string jvmSubdirectory;  // 152: tried before the usual variant directories
};

// `raw` as a relative "/"-separated name without empty or "." segments, a directory's ending with
// "/" (empty for the archive's root itself); "\" separates like "/". Throws FileError naming
// `raw` when it would leave the runtime's directory: "..", an absolute path, a drive or a stream.
std::string normalisedEntryName(std::string_view raw, bool directory);

// The one folder that holds every entry ("jdk-17.0.9+9-jre/"), so that the runtime's home is
// below it; empty when the entries lie at the root. A lone "bin" is the home's own folder.
std::string topFolder(const std::vector<std::string>& names);

// The pieces the launcher needs that `files` (names relative to the home) lack, each as a short
// phrase ("bin/java.exe", "jvm.dll in bin/hotspot, ... or bin/jrockit"), with `shownHome` in front
// of every name; empty when the launcher can start the runtime. Names are compared ignoring case,
// as Windows does.
std::vector<std::string> missingRuntimeParts(const std::vector<std::string>& files, const RuntimeNeeds& needs,
                                             const std::string& shownHome);

// A "bin/java" without ".exe" anywhere in `files`: the executable of a runtime for another
// platform. Empty when there is none.
std::string foreignJavaExecutable(const std::vector<std::string>& files);

// What tells a runtime's platform: the names of its files relative to its home, and the first
// bytes of the few files that say more (see isPlatformClueFile), by their lower-case names.
struct PlatformClues {
    std::vector<std::string> files;
    std::map<std::string, std::string> contents;
};

// Whether `name` (relative to the home, any case) is read for PlatformClues::contents: the
// "release" file and the "bin/java" executable, also below "Contents/Home" as in a macOS bundle.
bool isPlatformClueFile(std::string_view name);

// How much of such a file is kept: the release file is small, and an executable's header is at
// its start.
inline constexpr std::size_t kPlatformClueBytes = 65536;

// The platform of a runtime that is not one for Windows x64, as "Linux (x86_64)", "macOS
// (aarch64)", "Windows (x86)", or "another platform (it has bin/java but no bin/java.exe)" with
// `shownHome` before the names; empty when nothing says so. The release file's OS_NAME and
// OS_ARCH decide when it has them; otherwise the layout does: a bin/java.exe makes it a Windows
// runtime, the header of bin/java (ELF or Mach-O) or a libjvm.so or libjvm.dylib another one.
std::string foreignPlatform(const PlatformClues& clues, const std::string& shownHome);

// The value of KEY="VALUE" (or KEY=VALUE) in the text of a release file; empty when absent.
std::string releaseValue(std::string_view release, std::string_view key);

// The runtime's version as its release file's JAVA_VERSION gives it ("17.0.13", "1.8.0_392",
// "21-ea"), which is what "java -version" prints between its quotes; empty when the file has none
// or one that does not look like a version (a digit first, then letters, digits, ".", "_", "-",
// "+", at most 64 characters).
std::string releaseJavaVersion(std::string_view release);

}  // namespace qdrpack

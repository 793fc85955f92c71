// What the launcher needs to find at the root of a bundled Java runtime, and the names of the
// archive entries that make one up.
#pragma once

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

}  // namespace qdrpack

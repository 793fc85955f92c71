/*
 * Checks a proposed work-directory name against the Windows and launcher rules. Each check returns
 * a fragment explaining the first problem found, or an empty string when there is none.
 * includedNameProblem tests the whole name, then each byte, then each "\"-separated segment
 * through segmentProblem. includedPathLengthProblem separately tests the resulting path lengths
 * for a given work-directory length.
 */
#include "project/included_name.h"

#include "device_names.h"

namespace qdrpack {

namespace {

std::string segmentProblem(std::string_view segment) {
    if (segment.empty()) return "has an empty segment";
    // A name such as "a\..\b" would step outside the directory the launcher creates the file in.
    if (segment == "." || segment == "..") return "has a \"" + std::string(segment) + "\" segment";
    // Windows drops them, so "a.txt." and "a.txt" would be one file, and "..." would climb.
    if (segment.back() == '.' || segment.back() == ' ')
        return "has a segment that ends with a dot or a blank, which Windows drops";
    if (isReservedDeviceName(std::string(segment)))
        return "has the segment \"" + std::string(segment) + "\", which Windows takes for a device (such as NUL or COM1)";
    return {};
}

}  // namespace

std::string includedNameProblem(std::string_view name) {
    if (name.empty()) return "is empty";
    // This runs before the byte loop, so "C:x" gets its own message instead of "reserved character
    // ':'".
    if (name.size() >= 2 && name[1] == ':') return "has a drive letter";
    if (name.front() == '\\') return "is absolute";
    // ";" ends a name in the list the launcher splits; "/" would be a second separator to Windows.
    for (char c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // The byte range excludes every byte of a multi-byte UTF-8 character, so any non-ASCII
        // name is refused here.
        if (byte < 0x20 || byte >= 0x7F) return "has a character that is not printable ASCII";
        if (std::string_view("/:*?\"<>|;").find(c) != std::string_view::npos)
            return std::string("has the reserved character '") + c + "'";
    }
    for (std::size_t at = 0;;) {
        const std::size_t end = name.find('\\', at);
        // For the last segment end is npos, so end - at takes the rest: "a\b\" yields "a", "b" and
        // then "", reported as an empty segment.
        if (std::string problem = segmentProblem(name.substr(at, end - at)); !problem.empty()) return problem;
        if (end == std::string_view::npos) return {};
        at = end + 1;
    }
}

std::string includedPathLengthProblem(std::string_view name, std::size_t workDirLength) {
    // The path is the work directory, one "\" and the name. For a work directory of 74 and
    // "lib\x.dll", file is 84 and directory is 74 + 1 + 3 = 78.
    const std::size_t file = workDirLength + 1 + name.size();
    const std::size_t last = name.rfind('\\');
    // A name without "\" has no directory of its own to create, so only the file limit applies.
    const std::size_t directory = last == std::string_view::npos ? 0 : workDirLength + 1 + last;
    const std::string where = " in a work directory of " + std::to_string(workDirLength) + " characters";
    if (directory > kMaxIncludedDirectoryPath)
        return "has the directory \"" + std::string(name.substr(0, last)) + "\", whose path would be " +
               std::to_string(directory) + " characters long" + where + ", more than the " +
               std::to_string(kMaxIncludedDirectoryPath) + " that Windows allows a directory";
    if (file > kMaxIncludedFilePath)
        return "would make a path of " + std::to_string(file) + " characters" + where + ", more than the " +
               std::to_string(kMaxIncludedFilePath) + " that Windows allows a file";
    return {};
}

}  // namespace qdrpack

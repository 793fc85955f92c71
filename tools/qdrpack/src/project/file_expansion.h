// What one [[files]] entry stands for: a file, every file of a directory, or the files and
// directories that a pattern in its last segment matches.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qdrpack {

struct ExpandedFile {
    std::string name;  // its name in the work directory, "\" between the segments
    std::filesystem::path source;
};

// Why an entry cannot be expanded; the message names the file and the reason.
class ExpansionError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

// True when the last segment of `source` has "*" or "?".
bool isPattern(const std::string& source);

// Expands `source` (as written, "/" or "\" separated, relative to `baseDir`). A plain file keeps
// `name`, or else its own file name. A directory gives its files named by their place inside it,
// at any depth, and a pattern the files and directories it matches, in the order of their names;
// they go to the subdirectory `name`, or to the top of the work directory when `name` is empty.
// Without `name`, a directory keeps its own name (the last segment of `source`, which must then
// be a name, not "." or "..") and a pattern's matches go to the top. A pattern or directory
// without files is an ExpansionError.
std::vector<ExpandedFile> expandSource(const std::filesystem::path& baseDir, const std::string& source,
                                       const std::optional<std::string>& name);

}  // namespace qdrpack

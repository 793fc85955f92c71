// What one [[files]] entry stands for: a file, every file of a directory, or the files and
// directories that a pattern in its last segment matches.
#pragma once

#include <filesystem>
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
// and a pattern the files and directories it matches, in the order of their names; `name`, when not
// empty, is then the subdirectory they go to. The launcher creates only first-level subdirectories,
// so a file that would lie deeper is an ExpansionError, as is a pattern or directory without files.
std::vector<ExpandedFile> expandSource(const std::filesystem::path& baseDir, const std::string& source,
                                       const std::string& name);

}  // namespace qdrpack

// The end of a run whose JVM was created: the JVM of this process holds its runtime's libraries
// and the jars it opened until the process has gone, so what the launcher cannot delete of its
// work directory is handed to the deletion mode of a new launcher process.
#pragma once

#include <string>
#include <vector>

namespace qdr {

// What remains of a directory tree, for a deletion list: its files, and its directories deepest
// first. Links are listed, never entered: a link to a directory among the directories, since
// removing it as a directory takes the link away.
struct TreeItems {
    std::vector<std::wstring> files;
    std::vector<std::wstring> directories;
};
TreeItems listTree(const std::wstring& root);

// Empties and removes the work directory and its name file (nothing when there is no work
// directory). When a JVM was created in this process, the application's main has not ended and
// something remains, it is written to a deletion list in the temporary directory and the launcher
// is started in its deletion mode on it, which waits until this process has ended.
void removeWorkDirOrHandOver();

}  // namespace qdr

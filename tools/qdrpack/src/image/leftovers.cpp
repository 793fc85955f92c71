/*
 * Keeps process-wide lists of paths that an interrupted or failed run must remove. The signal
 * handlers reach them through removeRecordedLeftovers, so each change to the lists is made while
 * LeftoverSignalsBlocked holds interruptions off. Paths are stored in native form, so removal can
 * pass c_str() straight to the system. Constructing Leftovers installs the handlers, and
 * destroying it removes what is still listed and restores the previous handlers.
 */
#include "image/leftovers.h"

#include <algorithm>
#include <vector>

#include "image/leftovers_platform.h"
#include "platform/native_files.h"

namespace qdrpack {

namespace {

using NativePath = std::filesystem::path::string_type;

// Changed only while the removal is held off, so the handler never sees them half written.
std::vector<NativePath> leftoverFiles;
std::vector<NativePath> leftoverDirectories;

}  // namespace

void removeRecordedLeftovers() {
    // Files go first, so the directories that held them are empty when their turn comes;
    // directories go in reverse order, so a nested one added later is removed before its parent.
    for (const NativePath& file : leftoverFiles) native::removeFileNow(file.c_str());
    for (auto directory = leftoverDirectories.rbegin(); directory != leftoverDirectories.rend(); ++directory)
        native::removeDirectoryNow(directory->c_str());
}

Leftovers::Leftovers() {
    const LeftoverSignalsBlocked blocked;
    leftovers_platform::installHandlers();
}

// Whatever is still listed is removed here, so a path that became the result must be forgotten
// before this runs.
Leftovers::~Leftovers() {
    const LeftoverSignalsBlocked blocked;
    removeRecordedLeftovers();
    leftoverFiles.clear();
    leftoverDirectories.clear();
    leftovers_platform::restoreHandlers();
}

void Leftovers::addFile(const std::filesystem::path& path) {
    // The copy is made before signals are held off, so only the push_back runs with them blocked.
    NativePath text = path.native();
    const LeftoverSignalsBlocked blocked;
    leftoverFiles.push_back(std::move(text));
}

void Leftovers::addDirectory(const std::filesystem::path& path) {
    NativePath text = path.native();
    const LeftoverSignalsBlocked blocked;
    leftoverDirectories.push_back(std::move(text));
}

void Leftovers::forget(const std::filesystem::path& path) {
    const NativePath& text = path.native();
    const LeftoverSignalsBlocked blocked;
    // Every equal entry goes from both lists; the match is on native text, so a path spelled
    // differently stays listed.
    std::erase(leftoverFiles, text);
    std::erase(leftoverDirectories, text);
}

void Leftovers::removeAll() {
    // The lists are emptied but the handlers stay installed until destruction.
    const LeftoverSignalsBlocked blocked;
    removeRecordedLeftovers();
    leftoverFiles.clear();
    leftoverDirectories.clear();
}

}  // namespace qdrpack

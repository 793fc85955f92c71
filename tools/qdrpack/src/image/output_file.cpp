/*
 * Writes an installer all or nothing. The constructor makes any missing parent directories and a
 * temporary file beside the target, recording each in leftovers_ so that the destructor, or an
 * interruption, removes them. Bytes reach that file through writeAt at explicit offsets, and
 * append keeps the running size. commit closes the file, lets an optional finisher produce the
 * final file and moves it over the target, then forgets what now belongs to the target and removes
 * the rest.
 */
#include "image/output_file.h"

#include <random>
#include <string>

#include "file_io.h"

namespace qdrpack {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& path, const std::string& reason) { throw FileError(path.string(), reason); }

}  // namespace

// When both paths exist, equivalent compares file identity, so two spellings of one file match;
// otherwise, as for a target not yet written, only the normalized spelled paths are compared, so
// a/./b and a/b still match.
bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code error;
    if (fs::exists(a, error) && fs::exists(b, error)) return fs::equivalent(a, b, error);
    return fs::absolute(a, error).lexically_normal() == fs::absolute(b, error).lexically_normal();
}

// A constructor that throws runs no destructor, so the catch removes whatever directories or
// temporary file were already made before passing the error on.
InstallerOutput::InstallerOutput(fs::path target) : target_(std::move(target)) {
    std::error_code error;
    if (fs::is_directory(target_, error)) fail(target_, "is a directory; name the installer file with -o");
    try {
        createMissingDirectories();
        createTemporary();
    } catch (...) {
        removeLeftovers();
        throw;
    }
}

InstallerOutput::~InstallerOutput() { removeLeftovers(); }

void InstallerOutput::createMissingDirectories() {
    std::vector<fs::path> missing;
    std::error_code error;
    // Walks up from the parent to the first directory that exists: for a/b/c/out.exe with only a
    // present it collects a/b/c, then a/b, and the reversed loop creates a/b first. The break
    // stops at a root, whose parent is itself.
    for (fs::path directory = target_.parent_path(); !directory.empty() && !fs::exists(directory, error);
         directory = directory.parent_path()) {
        missing.push_back(directory);
        if (directory == directory.parent_path()) break;
    }
    for (auto directory = missing.rbegin(); directory != missing.rend(); ++directory) {
        if (!native::createDirectory(*directory))
            fail(target_, "cannot create its directory " + directory->string() + ": " + native::lastErrorReason());
        // Recorded in leftovers_ so that a failure removes it, and in createdDirectories_ so that
        // commit can keep it once it holds the target.
        leftovers_.addDirectory(*directory);
        createdDirectories_.push_back(*directory);
    }
}

// A fresh name beside the target; creating it refuses a name that exists.
void InstallerOutput::createTemporary() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path created = target_;
        // Names look like out.exe.tmp48213; a name that is already taken just draws again, up to
        // 100 times.
        created += ".tmp" + std::to_string(random() % 1000000);
        // Held from creating the file until it is recorded, so an interruption cannot run the
        // removal while the file exists but is not yet on the list.
        const LeftoverSignalsBlocked blocked;
        if (file_.create(created, native::Access::usual)) {
            temporary_ = created;
            leftovers_.addFile(created);
            return;
        }
        if (!native::lastErrorWasNameTaken()) fail(target_, "cannot be written: " + native::lastErrorReason());
    }
    fail(target_, "no free temporary name beside it");
}

void InstallerOutput::append(std::string_view bytes) {
    writeAt(size_, bytes);
    // size_ advances only after writeAt returns, because a failed write throws first.
    size_ += bytes.size();
}

void InstallerOutput::overwrite(std::uint64_t at, std::string_view bytes) { writeAt(at, bytes); }

void InstallerOutput::writeAt(std::uint64_t at, std::string_view bytes) {
    if (!file_.writeAt(at, bytes)) fail(target_, "cannot be written: " + native::lastErrorReason());
}

void InstallerOutput::commit(const Finisher& finish) {
    if (!file_.close()) fail(target_, "cannot be written: " + native::lastErrorReason());
    const fs::path result = finish ? finish(temporary_) : temporary_;
    // An installer is a program: let it be started directly where the file system allows it.
    native::allowStarting(result);
    // Held through the replacement and the forgetting, so an interruption cannot delete
    // directories that now hold target. removeAll then takes only what was never put in place,
    // such as temporary_ when a finisher returned a different file.
    const LeftoverSignalsBlocked blocked;
    if (!native::replaceFile(result, target_)) fail(target_, "cannot be replaced: " + native::lastErrorReason());
    leftovers_.forget(result);
    for (const fs::path& directory : createdDirectories_) leftovers_.forget(directory);
    leftovers_.removeAll();
}

void InstallerOutput::removeLeftovers() {
    file_.close();
    leftovers_.removeAll();
}

}  // namespace qdrpack

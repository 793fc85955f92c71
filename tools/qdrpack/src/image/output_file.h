// The installer file being written: all or nothing, also when the build is interrupted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "image/leftovers.h"
#include "platform/native_files.h"
#include "writer.h"

namespace qdrpack {

// Whether `a` and `b` name the same file: the same file system object when both exist, else the
// same absolute, lexically normal path.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Bytes go to a new temporary file beside `target`; commit() renames it over `target`. Until then,
// a failure (the destructor) or an interruption (SIGINT, SIGTERM, SIGHUP; on Windows Ctrl-C,
// Ctrl-Break or the console being closed) removes the temporary file, every directory created for
// it and whatever else is added to leftovers(), so a failed build leaves nothing behind. Errors are FileError naming
// `target`, never the temporary file. One output at a time.
class InstallerOutput : public payload::ByteSink {
   public:
    explicit InstallerOutput(std::filesystem::path target);
    InstallerOutput(const InstallerOutput&) = delete;
    InstallerOutput& operator=(const InstallerOutput&) = delete;
    ~InstallerOutput() override;

    void append(std::string_view bytes) override;
    void overwrite(std::uint64_t at, std::string_view bytes) override;
    std::uint64_t size() const override { return size_; }

    // Turns the written file into the finished one, at another path beside `target` that it
    // returns (signing does, for example); its temporary files go into leftovers().
    using Finisher = std::function<std::filesystem::path(const std::filesystem::path& written)>;

    // Closes the file, finishes it when `finish` is given, lets the result be started as a program
    // and puts it in place of `target`.
    void commit(const Finisher& finish = {});

    Leftovers& leftovers() { return leftovers_; }

   private:
    void createMissingDirectories();
    void createTemporary();
    void writeAt(std::uint64_t at, std::string_view bytes);
    void removeLeftovers();

    Leftovers leftovers_;
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::vector<std::filesystem::path> createdDirectories_;
    native::NewFile file_;
    std::uint64_t size_ = 0;
};

}  // namespace qdrpack

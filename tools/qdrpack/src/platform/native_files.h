// What qdrpack needs from the file system beyond the standard library: files created exclusively,
// written at positions, readable by their owner only; directories only their owner can enter;
// renames over an existing file. One interface; native_files_posix.cpp and native_files_windows.cpp
// implement it, the build takes the one for its system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qdrpack::native {

// The reason the last system call of this thread failed (errno, GetLastError), starting in lower
// case to follow a colon.
std::string lastErrorReason();

// Whether the last failure was that the name is taken already.
bool lastErrorWasNameTaken();

// A regular file open for reading. Throws FileError "PATH: reason" when `path` cannot be opened or
// is a directory, a device or a pipe (opening a named pipe does not wait for a writer).
class ReadableFile {
   public:
    explicit ReadableFile(const std::filesystem::path& path);
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;
    ~ReadableFile();

    std::uint64_t size() const { return size_; }
    // The whole file; throws FileError when it cannot be read or became shorter.
    std::string readAll() const;

   private:
    std::filesystem::path path_;
    std::intptr_t handle_;  // descriptor or HANDLE
    std::uint64_t size_ = 0;
};

enum class Access {
    usual,      // as files of this user are usually made (umask, or the directory's inherited ACL)
    ownerOnly,  // this user alone may read and write it
};

// A file that this process created, open for writing; closed with the holder.
class NewFile {
   public:
    NewFile() = default;
    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&& other) noexcept;
    ~NewFile();

    // Creates `path`, which must not exist. False when it cannot (lastErrorWasNameTaken tells
    // whether the name exists); the file is not inherited by child processes.
    bool create(const std::filesystem::path& path, Access access);
    // Writes all of `bytes` at offset `at`; false when that fails.
    bool writeAt(std::uint64_t at, std::string_view bytes);
    // Closes the file; false when the system reports that written bytes were lost.
    bool close();

   private:
    std::intptr_t handle_ = -1;
};

// Creates the directory `path` with the usual access; false when it cannot.
bool createDirectory(const std::filesystem::path& path);

// Creates a new directory in `parent` (the current one when empty) named `prefix` followed by
// random characters, that only this user can enter, list or change. On Windows, where anyone may
// pass through a directory to a file he knows the name of, the files made in it keep their own
// access: create a secret with Access::ownerOnly. Nullopt when none can be made.
std::optional<std::filesystem::path> createPrivateDirectory(const std::filesystem::path& parent,
                                                            const std::string& prefix);

// Puts `from` in the place of `to`, replacing a file that is there, in one step; `from` must be on
// the same volume. False when it cannot be moved.
bool replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Lets `path` be started as a program where the file system keeps that in its mode (POSIX: the
// execute bits; Windows decides by the name's extension, so nothing changes there).
void allowStarting(const std::filesystem::path& path);

// Gives `to` the permission bits of `from` where files have them (POSIX); nothing on Windows.
void copyPermissions(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a file or an empty directory with a single system call, fit for a signal handler;
// errors are ignored.
void removeFileNow(const std::filesystem::path::value_type* path);
void removeDirectoryNow(const std::filesystem::path::value_type* path);

}  // namespace qdrpack::native

// What the deletion mode may delete: a listed path of a plain form, reached through no link.
#pragma once

#include <windows.h>

#include <string>

namespace qdr {

// Why the deletion mode refuses a listed path before opening anything, or nullptr when it may try
// it: only a drive path "X:\..." of non-empty segments separated by single backslashes, without a
// NUL, "/" or a ":" after the drive, a "." or ".." segment, or a segment that names a device.
const wchar_t* refusedPathForm(const std::wstring& path);

// The long forms of listed paths, to compare them with where a handle leads (a temporary directory
// may be named in short 8.3 form). The directory last looked up is kept: a list names the items of
// one directory together.
class LongNames {
   public:
    // Whether `finalPath` (without "\\?\") is `path`, as listed or in long form, ignoring case.
    bool same(const std::wstring& path, const std::wstring& finalPath);

   private:
    std::wstring directory_;
    std::wstring longDirectory_;
};

// Where the handle leads, as a drive path without the "\\?\" prefix (long names, as stored); empty
// when that cannot be read.
std::wstring finalPathOf(HANDLE item);

enum class DeletionOutcome {
    Gone,     // deleted, or not there
    Resists,  // there, but it could not be deleted now (held, or a directory not yet empty)
    Refused,  // its path leads elsewhere through a link; left alone, with a log line
};

// Deletes the file or (empty) directory at `path` through a handle opened on the item itself, never
// through a link at its end (a link is removed, not followed), once that handle's final path shows
// that no link or junction on the way led elsewhere.
DeletionOutcome deleteListedItem(const std::wstring& path, bool directory, LongNames& names);

}  // namespace qdr

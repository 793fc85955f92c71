// The payload's integrity check and the extraction of the included files into the work directory.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qdr {

// File offset just after the last included file; 0 until an extraction has finished.
extern long long unextractedPosition;

// Result codes of the extraction routines.
constexpr int kExtractOk = 0;
constexpr int kExtractReadFailed = 1;
constexpr int kExtractWriteFailed = 2;

// The standard CRC-32 (zlib's crc32) in three steps.
std::uint32_t crc32Begin();
std::uint32_t crc32Update(std::uint32_t state, const void* bytes, std::size_t size);
std::uint32_t crc32End(std::uint32_t state);

// Checks the payload's CRC-32 over its covered range (unless switched off by "-nocheck" or the
// header's check flag), moving the progress bar (control 1001) of `progressWindow` when given.
// Returns only when the payload is intact or the check is off; otherwise shows message 20016 in a
// box owned by `progressWindow` and ends the process with exit code 1. A read error ends it with
// message 1009 and "34".
void verifyPayloadIntegrity(HWND progressWindow);

// Where an included file's bytes lie in the payload file, as they are stored there (scrambled).
struct IncludedFileRange {
    long long offset = -1;  // -1: no file
    long long length = 0;
};

// Writes the included files (configuration 2002 and 2003) into workDir, all but `skipped` (a name,
// compared ignoring case). When `kept` is given, the skipped file stays in the payload to be read
// from there (see keepFile). Creates the directories their names pass through. A name that would land outside the work
// directory, or whose path leads through a link (a junction, symbolic link or mount point, also one that was there
// before the run), fails the extraction like a damaged payload (kExtractReadFailed); nothing is written through such a
// link. A path too long for the ANSI file functions (see includedPathTooLong) ends the process with message 1009 and
// code "11", as a file that cannot be created does.
int extractIncludedFiles(const char* skipped = nullptr, IncludedFileRange* kept = nullptr);

// One file record at the handle's position, to `target`; zero-length files are not created.
int extractFile(HANDLE payload, const std::string& target);
// Passes over one file record at the handle's position.
void skipFile(HANDLE payload, const std::string& target);
// Passes over one file record at the handle's position, leaving its bytes in the payload: their
// range goes to `kept` once found to lie within the file (a zero-length file, never created, leaves
// `kept` as it is). A file cut short fails as its writing would (kExtractReadFailed).
int keepFile(HANDLE payload, const std::string& target, IncludedFileRange& kept);

// Copies `count` bytes, unscrambling them; 1 when the source ends early, 2 when a write fails.
int copyPayloadBytes(HANDLE source, HANDLE target, long long count);
// Turns an included file's bytes as the payload holds them back into the file's bytes, in place.
void unscramblePayloadBytes(unsigned char* bytes, DWORD size);

// Whether an included file name stays inside the work directory: relative, no drive, no "..", no
// device name in any segment.
bool isSafeIncludedName(const std::string& name);

// The directories an included file name passes through, relative to the work directory and
// outermost first, with "\" between their segments: "a", "a\b" for "a\b\c.txt" (or "a/b/c.txt").
// Empty segments are passed over.
std::vector<std::string> includedDirectories(const std::string& name);

// The longest paths the launcher creates with the ANSI file functions, which take no "\\?\" form:
// a file's path below MAX_PATH, a directory's below MAX_PATH - 12 (Windows keeps room for an 8.3
// name).
constexpr std::size_t kMaxIncludedFilePath = MAX_PATH - 1;
constexpr std::size_t kMaxIncludedDirectoryPath = MAX_PATH - 13;

// The path of the file `name` below `workDir`, or of a directory above it, that is longer than
// those limits; empty when every path fits.
std::string includedPathTooLong(const std::string& workDir, const std::string& name);

// Whether an item opened on itself (FILE_FLAG_OPEN_REPARSE_POINT) is reached through a link: its
// attributes cannot be read or name a reparse point, or its final path (as
// GetFinalPathNameByHandle gives it, when it could be read) is not `expected`, ignoring case. Wine
// follows a Unix link even so, and only the final path shows where it led.
bool reachedThroughLink(DWORD attributes, const std::wstring& finalPath, const std::wstring& expected);

}  // namespace qdr

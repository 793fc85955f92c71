// The Java runtime shipped in the payload as "jre.tar.gz": unpacking it into "jre" and using it.
#pragma once

#include <windows.h>

#include <string>

#include "jre/inflated_archive.h"
#include "setup/included_files.h"

namespace qdr {

// The runtime archive downloaded in this run, open since its first byte was written (see
// downloadJre); INVALID_HANDLE_VALUE when none was.
extern HANDLE downloadedJreArchive;

// The bundled archive's bytes when extractIncludedFiles left them in the payload (see keepFile), to
// be unpacked from there; offset -1 when it did not.
extern IncludedFileRange bundledJreInPayload;

// Whether the payload holds the bundled archive left there (a file of at least one byte).
bool bundledJreLeftInPayload();

// Unpacks the downloaded archive, else the bundled one left in the payload, else "jre.tar.gz" of
// the current directory (then deleted), into "jre"; expands packed libraries (configuration 153)
// and continues with useIncludedJre. The bundled archive goes into the user's runtime cache instead
// when that applies, and nothing is unpacked when the cache holds the runtime already (see
// jre/runtime_cache.h). Returns only with a runtime loaded.
void extractIncludedJre(HWND progressWindow);
// Loads the cached runtime, else the one in "jre", without version bounds, else the one the search
// finds; otherwise ends the process. A runtime from the installer's own payload (not a downloaded
// one) has the version the builder recorded, when it did (configuration 20126).
void useIncludedJre(bool fromOwnPayload);
// "jre.tar.gz" of the current directory, shared with other processes for reading only and deleted
// when the handle closes; INVALID_HANDLE_VALUE when it cannot be opened.
HANDLE openIncludedJreArchive();
// Unpacks the ustar entries of a gzip-compressed tar archive, read from `archive`, into
// `targetDir`, moving the progress bar of `progressWindow` (when given) as the tar's `total` bytes
// pass. True when the archive ended regularly after at least one file. Entry names that would
// leave `targetDir` fail the archive; an archive whose file is INVALID_HANDLE_VALUE fails too.
bool untarGz(const JreArchiveSource& archive, const std::string& targetDir, HWND progressWindow, long long total);
// Whether a tar entry name stays inside the target directory and names an ordinary file there:
// relative, no drive or stream, no segment that climbs (".." and the ". ." that Windows reads as
// such), no device name such as "NUL" or "com1.txt". "." segments are accepted.
bool isSafeRuntimeEntryName(const std::string& name);
// The octal size field of a tar header: leading blanks and zeros skipped, digits up to a blank, a
// zero byte or the field's end.
long long parseTarSize(const char* field, std::size_t length);

}  // namespace qdr

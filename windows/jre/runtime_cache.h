// The user's runtime cache: the runtime bundled as "jre.tar.gz" is unpacked once per user and per
// runtime into %LOCALAPPDATA%\quilder\runtimes and started from there by later runs (configuration
// 20124), after checking it against the digest the installer records (20125) on every start.
//
// An entry is named after the application (a digest of configuration 101) and the runtime's digest,
// so installers of other runtimes or of other applications never share one, and a new version of
// the application removes its older versions' entries. Entries are unpacked beside the others
// under a name of their own and renamed into place, so none is ever seen half-written; of two
// instances unpacking at once, the one that renames second uses the first one's entry.
#pragma once

#include <windows.h>

#include <string>

#include "jre/inflated_archive.h"

namespace qdr {

// Whether this run keeps the bundled runtime in the cache: configuration 20124 with a digest in
// 20125, outside the extract-and-exit mode and without pack200 files (153) to expand.
bool runtimeCacheApplies();

// The runtime directory of this installer's entry once found intact or unpacked; empty before.
const std::string& cachedRuntime();

// Looks for this installer's entry when the cache applies. An intact one becomes cachedRuntime and
// stays held for the life of the process, so that nothing can change, rename or remove its files;
// the entries of the application's other versions are then removed. A damaged entry (changed,
// half-removed) is moved out of the way and removed, to be unpacked again.
void lookUpCachedRuntime();

enum class CacheUnpacking { Cached, NotCached, ArchiveDamaged };
// Unpacks `archive` (the bundled "jre.tar.gz", from the payload or the work directory) into a new
// entry and puts it in place, or takes the entry another instance put there first; then as
// lookUpCachedRuntime. NotCached when the cache cannot take it (the caller unpacks into the work
// directory); ArchiveDamaged when the archive cannot be unpacked.
CacheUnpacking unpackIntoCache(const JreArchiveSource& archive, HWND progressWindow);

}  // namespace qdr

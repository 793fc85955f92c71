// The digest by which the launcher recognises the runtime it keeps unpacked in its cache
// (configuration 20125), computed from the archive before anything is unpacked.
#pragma once

#include <string>
#include <string_view>

namespace qdrpack {

// Reads `gzip`, a gzip-compressed tar archive, entry by entry as the launcher's own reader does,
// and gives the SHA-256 digest (64 lower-case hex digits) of the tree that unpacking it leaves:
// one line per folder, "D path\n", and per file, "F path size sha256\n", sorted by path. A path
// is relative, "/"-separated, without "." segments, and spelled as its first entry spelled it,
// since Windows takes names that differ only in case for the same; a later file of a name
// replaces the earlier one. The launcher computes the same lines from the folder it unpacked
// (windows/jre/runtime_digest.cpp). Throws FileError when the gzip data is damaged or cut short.
std::string unpackedRuntimeDigest(std::string_view gzip);

}  // namespace qdrpack

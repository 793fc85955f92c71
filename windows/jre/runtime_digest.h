// The digest by which the launcher recognises the runtime in its cache: the one qdrpack records
// as configuration 20125 (tools/qdrpack/src/archives/runtime_digest.h), here computed from the
// folder the runtime was unpacked into.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "holders.h"

namespace qdr {

// The SHA-256 digest (64 lower-case hex digits) of the tree below `root`, a full path: one line per
// folder, "D path\n", and per file, "F path size sha256\n", sorted by the "/"-separated path in
// UTF-8. Every folder and file is opened so that no other process may write, rename or delete it
// while the digest is made; with `held`, those handles are moved there and keep it so for as long
// as the caller keeps them. Empty (with a log line) when the tree holds a link or something
// cannot be opened or read.
std::string unpackedRuntimeDigest(const std::string& root, std::vector<qdr::UniqueFile>* held = nullptr);

}  // namespace qdr

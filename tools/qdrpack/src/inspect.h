// qdrpack inspect: what an installer carries, whether its checksum holds, and who signed it.
#pragma once

#include <ostream>
#include <string>

#include "reader.h"

namespace qdrpack {

// Writes the report of `installer`, ending with the line "checksum holds" or
// "checksum does not hold".
void printPayload(const payload::InstallerPayload& installer, std::ostream& out);

// Writes the Authenticode signatures of `image`: "signature: none", or for each its signer,
// issuer, digest algorithm (for SHA-256 whether it matches the file) and timestamp, or
// "signature: unreadable (REASON)". Returns false when a signature cannot be read or its digest
// does not match the file.
bool printSignatures(const std::string& image, std::ostream& out);

// Reads and reports the installer at `path`: its payload, then its signatures. Returns 0 when its
// checksum holds and its signatures can be read and match it; 1 otherwise, and when the file or
// its payload cannot be read (the reason goes to `err`).
int inspectCommand(const std::string& path, std::ostream& out, std::ostream& err);

}  // namespace qdrpack

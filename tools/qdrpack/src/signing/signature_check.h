// What a signed installer must show before it takes the place of the output.
#pragma once

#include <filesystem>
#include <string>

namespace qdrpack {

// Checks the signed installer at `path`: its payload is intact and its checksum holds, it carries
// one SHA-256 signature whose file digest matches the file, by a certificate for code signing,
// timestamped when `timestamped`. Returns the signer's subject; throws SigningError.
std::string checkSignedInstaller(const std::filesystem::path& path, bool timestamped);

}  // namespace qdrpack

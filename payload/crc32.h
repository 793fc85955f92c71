// The container's checksum: zlib's CRC-32 (the one of zip and PNG), fast enough to keep up with a
// disk on payloads of gigabytes.
#pragma once

#include <cstdint>
#include <string_view>

namespace payload {

// zlib's CRC-32 of `bytes` continued from `crc` (0 to start), for any length (zlib takes at most
// 4 GiB per call). Where the processor multiplies without carries, 64 bytes are folded at a time,
// several times faster than zlib's tables; the result is the same.
std::uint32_t updateCrc32(std::uint32_t crc, std::string_view bytes);

}  // namespace payload

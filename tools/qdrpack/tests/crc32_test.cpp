// The container's checksum against zlib's own: folding covers whole 64-byte and 16-byte steps and
// leaves the rest to zlib, so lengths around those steps, any alignment of the start and a checksum
// continued from an earlier piece are where it can go wrong.
#include "crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

std::string noise(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t state = 0x2545F491u;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

std::uint32_t zlibCrc32(std::uint32_t crc, std::string_view bytes) {
    return static_cast<std::uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

TEST(Crc32, EqualsZlibAtEveryLengthAlignmentAndStart) {
    const std::string bytes = noise(400);
    for (const std::uint32_t start : {0u, 0xFFFFFFFFu, 0x1D0C5E3Au}) {
        for (std::size_t offset = 0; offset < 16; ++offset) {
            for (std::size_t length = 0; offset + length <= 320; ++length) {
                const std::string_view piece = std::string_view(bytes).substr(offset, length);
                ASSERT_EQ(payload::updateCrc32(start, piece), zlibCrc32(start, piece))
                    << "start " << start << ", offset " << offset << ", length " << length;
            }
        }
    }
}

TEST(Crc32, PiecesOfAnySizeGiveTheChecksumOfTheWhole) {
    const std::string bytes = noise((std::size_t{1} << 20) + 77);
    const std::uint32_t whole = zlibCrc32(0, bytes);
    EXPECT_EQ(payload::updateCrc32(0, bytes), whole);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{65}, std::size_t{4099}}) {
        SCOPED_TRACE(piece);
        std::uint32_t crc = 0;
        for (std::size_t done = 0; done < bytes.size(); done += piece)
            crc = payload::updateCrc32(crc, std::string_view(bytes).substr(done, piece));
        EXPECT_EQ(crc, whole);
    }
}

}  // namespace

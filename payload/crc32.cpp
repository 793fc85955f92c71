#include "crc32.h"

#include <zlib.h>

#include <algorithm>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define PAYLOAD_CRC32_FOLDS 1
#endif

namespace payload {

namespace {

std::uint32_t tableCrc32(std::uint32_t crc, const unsigned char* bytes, std::size_t size) {
    constexpr std::size_t kMaxPiece = std::size_t{1} << 30;
    for (std::size_t done = 0; done < size;) {
        const std::size_t piece = std::min(size - done, kMaxPiece);
        crc = static_cast<std::uint32_t>(crc32(crc, bytes + done, static_cast<uInt>(piece)));
        done += piece;
    }
    return crc;
}

#ifdef PAYLOAD_CRC32_FOLDS

#define PAYLOAD_CRC32_FOLDING __attribute__((target("pclmul,sse4.1")))

PAYLOAD_CRC32_FOLDING __m128i load(const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// `lane` moved ahead by the distance that the constants `k` stand for, and `next` added.
PAYLOAD_CRC32_FOLDING __m128i fold(__m128i lane, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x00), _mm_clmulepi64_si128(lane, k, 0x11)), next);
}

// Folding by carry-less multiplication, after Gopal et al., "Fast CRC Computation for Generic
// Polynomials Using PCLMULQDQ Instruction" (Intel, 2009), with the constants of the bit-reflected
// polynomial 0x04C11DB7: four lanes of 16 bytes are folded 64 bytes ahead, then into one lane, then
// reduced to 32 bits. `size` is at least 64 and a multiple of 16; `crc` and the result are inverted,
// as inside zlib.
PAYLOAD_CRC32_FOLDING std::uint32_t foldedCrc32(std::uint32_t crc, const unsigned char* bytes, std::size_t size) {
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i polynomial = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

    __m128i x1 = _mm_xor_si128(load(bytes), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load(bytes + 16);
    __m128i x3 = load(bytes + 32);
    __m128i x4 = load(bytes + 48);
    bytes += 64;
    size -= 64;
    for (; size >= 64; bytes += 64, size -= 64) {
        x1 = fold(x1, k1k2, load(bytes));
        x2 = fold(x2, k1k2, load(bytes + 16));
        x3 = fold(x3, k1k2, load(bytes + 32));
        x4 = fold(x4, k1k2, load(bytes + 48));
    }
    x1 = fold(x1, k3k4, x2);
    x1 = fold(x1, k3k4, x3);
    x1 = fold(x1, k3k4, x4);
    for (; size >= 16; bytes += 16, size -= 16) x1 = fold(x1, k3k4, load(bytes));

    // 128 bits to 64, then Barrett reduction to 32.
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00), _mm_srli_si128(x1, 4));
    __m128i reduced = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), polynomial, 0x10);
    reduced = _mm_clmulepi64_si128(_mm_and_si128(reduced, low32), polynomial, 0x00);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, reduced), 1));
}

bool canFold() {
    static const bool supported = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return supported;
}

#endif

}  // namespace

std::uint32_t updateCrc32(std::uint32_t crc, std::string_view bytes) {
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t size = bytes.size();
#ifdef PAYLOAD_CRC32_FOLDS
    if (size >= 64 && canFold()) {
        const std::size_t folded = size & ~std::size_t{15};
        crc = ~foldedCrc32(~crc, data, folded);
        data += folded;
        size -= folded;
    }
#endif
    return tableCrc32(crc, data, size);
}

}  // namespace payload

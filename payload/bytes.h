// Little-endian integer helpers for the container.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace payload {

// Appends the low `size` bytes of `value`, least significant first: 0x0102 with size 2 appends 02
// then 01.
inline void putLe(std::string& out, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Reads from the last byte back to the first, shifting each in, so bytes 02 01 give 0x0102;
// callers check the bounds.
inline std::uint64_t getLe(std::string_view in, std::size_t at, int size) {
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(in[at + i]);
    return value;
}

}  // namespace payload

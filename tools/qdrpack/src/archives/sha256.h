// SHA-256, for the digest that the launcher checks a downloaded runtime against and for the
// Authenticode digest of a signed installer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qdrpack {

// A digest fed in pieces: the pieces hash as their concatenation would.
class Sha256 {
   public:
    Sha256();
    void update(std::string_view data);
    // The 32 raw bytes of the digest of everything fed so far; more may be fed afterwards.
    std::string digest() const;

   private:
    std::array<std::uint32_t, 8> state_;
    std::string pending_;  // the bytes of a block not yet complete
    std::uint64_t length_ = 0;
};

// The digest of `data` as 64 lower-case hex digits.
std::string sha256Hex(std::string_view data);

}  // namespace qdrpack

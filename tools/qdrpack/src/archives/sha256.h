// SHA-256 of a byte string, for the digest that the launcher checks a downloaded runtime against.
#pragma once

#include <string>
#include <string_view>

namespace qdrpack {

// The digest as 64 lower-case hex digits.
std::string sha256Hex(std::string_view data);

}  // namespace qdrpack

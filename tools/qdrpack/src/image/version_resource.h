// The version resource (RT_VERSION) that Explorer and GetFileVersionInfo read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qdrpack {

using VersionNumber = std::array<std::uint16_t, 4>;

struct VersionInfo {
    VersionNumber fileVersion{};
    VersionNumber productVersion{};
    // StringFileInfo entries such as {"CompanyName", "Example Ltd"}, UTF-8, written in this order.
    std::vector<std::pair<std::string, std::string>> strings;
};

// "1", "1.2", "1.2.3" or "1.2.3.4", each part a decimal number up to 65535; missing parts are 0.
std::optional<VersionNumber> parseVersionNumber(std::string_view text);

// VS_VERSIONINFO with the fixed file information, the strings in the table for US English and
// Unicode ("040904B0") and the matching translation. Throws payload::FormatError when a string
// is not valid UTF-8 or when the strings take a block past the 65535 bytes its lengths can count.
std::string versionResource(const VersionInfo& info);

}  // namespace qdrpack

// .ico files: the images they hold, and the icon group resource that lists them.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qdrpack {

// An .ico file that cannot be used; what() is the reason, without the file's name.
class IconError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

struct IconImage {
    std::uint8_t width = 0;  // 0 means 256
    std::uint8_t height = 0;
    std::uint8_t colorCount = 0;
    std::uint16_t planes = 0;
    std::uint16_t bitCount = 0;
    std::string data;  // a DIB (header, XOR and AND masks) or a PNG file
};

// Reads an .ico file: its header, then every image, each of which must lie inside the file and
// be a bitmap or a PNG image. A bit count the file leaves at 0 is taken from the image, since
// Windows chooses among the images by it. Throws IconError.
std::vector<IconImage> parseIconFile(const std::string& bytes);

// The RT_GROUP_ICON resource for `images`, whose RT_ICON resources have the ids `ids`.
std::string iconGroupResource(const std::vector<IconImage>& images, const std::vector<std::uint16_t>& ids);

// The RT_ICON ids that an RT_GROUP_ICON resource lists. Throws IconError when it is cut short.
std::vector<std::uint16_t> iconGroupIds(const std::string& group);

}  // namespace qdrpack

/*
 * Parses an .ico file into IconImage values. It checks the directory header and each entry's
 * bounds, requires each image to be a PNG with IHDR or a DIB with a known header size, and fills
 * in a zero bit count or plane count. It can also write an RT_GROUP_ICON resource, in which
 * 14-byte entries carry a resource id in place of the file's offset, and read those ids back. All
 * multi-byte fields are little-endian through getLe and putLe.
 */
#include "image/icon_file.h"

#include "bytes.h"

namespace qdrpack {

namespace {

constexpr std::size_t kIconDirSize = 6;
constexpr std::size_t kIconDirEntrySize = 16;
// A group entry is the 16-byte directory entry with its 4-byte offset replaced by a 2-byte id.
constexpr std::size_t kGroupEntrySize = 14;
constexpr std::uint32_t kBitmapInfoHeaderSize = 40;
const std::string kPngSignature("\x89PNG\r\n\x1A\n", 8);

std::uint32_t field(const std::string& bytes, std::size_t at, int width) {
    return static_cast<std::uint32_t>(payload::getLe(bytes, at, width));
}

// Bits per pixel of a PNG image from its IHDR chunk: bit depth times the channels of its colour type.
std::uint16_t pngBitCount(const std::string& png) {
    // 33 bytes cover the 8-byte signature, the 4-byte length, the "IHDR" type at offset 12, 13
    // bytes of data and the CRC. Bit depth sits at byte 24 and colour type at byte 25.
    if (png.size() < 33 || png.compare(12, 4, "IHDR") != 0) return 0;
    const unsigned depth = static_cast<unsigned char>(png[24]);
    // Indexed by PNG colour type: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA. Types 1 and
    // 5 are undefined and give 0, so type 6 at depth 8 gives 32 but type 5 gives 0.
    const unsigned channels[] = {1, 0, 3, 1, 2, 0, 4};
    const unsigned type = static_cast<unsigned char>(png[25]);
    return static_cast<std::uint16_t>(type < 7 ? depth * channels[type] : 0);
}

std::string imageProblem(const IconImage& image) {
    if (image.data.starts_with(kPngSignature)) return pngBitCount(image.data) == 0 ? "is a PNG image without IHDR" : "";
    // BITMAPINFOHEADER, BITMAPV4HEADER or BITMAPV5HEADER
    const std::uint32_t header = image.data.size() < kBitmapInfoHeaderSize ? 0 : field(image.data, 0, 4);
    if (header != kBitmapInfoHeaderSize && header != 108 && header != 124) return "is neither a bitmap nor a PNG image";
    return "";
}

}  // namespace

std::vector<IconImage> parseIconFile(const std::string& bytes) {
    // The reserved word must be 0 and the type must be 1, which is an icon.
    if (bytes.size() < kIconDirSize || field(bytes, 0, 2) != 0 || field(bytes, 2, 2) != 1)
        throw IconError("not an icon file (no icon directory header)");
    const std::size_t count = field(bytes, 4, 2);
    if (count == 0) throw IconError("the icon file holds no images");
    // With count at most 65535 the product cannot overflow, and every 16-byte entry then lies
    // inside the file.
    if (kIconDirSize + kIconDirEntrySize * count > bytes.size())
        throw IconError("the icon directory runs past the end of the file");
    std::vector<IconImage> images;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = kIconDirSize + kIconDirEntrySize * i;
        const std::string which = "image " + std::to_string(i + 1) + " of " + std::to_string(count);
        // Widening to 64 bits keeps offset plus size from wrapping, so a large offset cannot pass
        // the bound check.
        const std::uint64_t size = field(bytes, entry + 8, 4), offset = field(bytes, entry + 12, 4);
        if (size == 0 || offset + size > bytes.size()) throw IconError(which + " runs past the end of the file");
        // Bytes 0 to 2 are width, height and colour count. Byte 3 is reserved and skipped, and
        // planes and bit count are at offsets 4 and 6.
        IconImage image{static_cast<std::uint8_t>(bytes[entry]),
                        static_cast<std::uint8_t>(bytes[entry + 1]),
                        static_cast<std::uint8_t>(bytes[entry + 2]),
                        static_cast<std::uint16_t>(field(bytes, entry + 4, 2)),
                        static_cast<std::uint16_t>(field(bytes, entry + 6, 2)),
                        bytes.substr(offset, size)};
        if (const std::string problem = imageProblem(image); !problem.empty()) throw IconError(which + " " + problem);
        if (image.bitCount == 0)
            image.bitCount = image.data.starts_with(kPngSignature)
                                 ? pngBitCount(image.data)
                                 : static_cast<std::uint16_t>(field(image.data, 14, 2));
        if (image.planes == 0) image.planes = 1;
        images.push_back(std::move(image));
    }
    return images;
}

std::string iconGroupResource(const std::vector<IconImage>& images, const std::vector<std::uint16_t>& ids) {
    std::string group;
    payload::putLe(group, 0, 2);
    payload::putLe(group, 1, 2);  // icons, not cursors
    payload::putLe(group, images.size(), 2);
    for (std::size_t i = 0; i < images.size(); ++i) {
        const IconImage& image = images[i];
        group += static_cast<char>(image.width);
        group += static_cast<char>(image.height);
        group += static_cast<char>(image.colorCount);
        // The reserved byte is written as 0 whatever the file held.
        group += '\0';
        payload::putLe(group, image.planes, 2);
        payload::putLe(group, image.bitCount, 2);
        payload::putLe(group, image.data.size(), 4);
        // ids.at throws std::out_of_range when there are fewer ids than images.
        payload::putLe(group, ids.at(i), 2);
    }
    return group;
}

std::vector<std::uint16_t> iconGroupIds(const std::string& group) {
    if (group.size() < kIconDirSize) throw IconError("an icon group is cut short");
    const std::size_t count = field(group, 4, 2);
    if (kIconDirSize + kGroupEntrySize * count > group.size()) throw IconError("an icon group is cut short");
    std::vector<std::uint16_t> ids;
    for (std::size_t i = 0; i < count; ++i)
        ids.push_back(static_cast<std::uint16_t>(field(group, kIconDirSize + kGroupEntrySize * i + 12, 2)));
    return ids;
}

}  // namespace qdrpack

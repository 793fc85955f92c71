// The resource directory of a PE image as a tree of type, name and language, read from and
// written to the bytes of a resource section.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace qdrpack {

constexpr std::uint16_t kRtIcon = 3;
constexpr std::uint16_t kRtDialog = 5;
constexpr std::uint16_t kRtGroupIcon = 14;
constexpr std::uint16_t kRtVersion = 16;
constexpr std::uint16_t kRtManifest = 24;

// A directory entry's key: a number, or a name. Windows wants the named entries of a directory
// first, then the numbered ones in ascending order, which is this ordering.
struct ResourceKey {
    bool named = false;
    std::u16string name;
    std::uint16_t id = 0;

    static ResourceKey number(std::uint16_t id) { return {false, {}, id}; }
    std::strong_ordering operator<=>(const ResourceKey& other) const {
        if (named != other.named) return named ? std::strong_ordering::less : std::strong_ordering::greater;
        return named ? name <=> other.name : id <=> other.id;
    }
    bool operator==(const ResourceKey&) const = default;
};

struct ResourceData {
    std::string bytes;
    std::uint32_t codePage = 0;
    bool operator==(const ResourceData&) const = default;
};

using ResourceLanguages = std::map<ResourceKey, ResourceData>;
using ResourceNames = std::map<ResourceKey, ResourceLanguages>;
using ResourceTree = std::map<ResourceKey, ResourceNames>;

// Maps an RVA and a length to the file offset of those bytes, or returns SIZE_MAX when they are
// not wholly inside the file's section data.
using RvaReader = std::function<std::size_t(std::uint32_t rva, std::uint32_t size)>;

// Reads the three-level directory whose root sits at file offset `rootOffset` of `image`, within
// `directorySize` bytes; data entries are located through `locate`. Throws payload::FormatError
// naming what is wrong (an entry outside the directory, a loop, data outside the image).
ResourceTree readResourceTree(const std::string& image, std::size_t rootOffset, std::uint32_t directorySize,
                              const RvaReader& locate);

// The bytes of a resource section holding `tree`, to be mapped at `sectionRva`: directories,
// data entries, names, then the data, each item aligned as the loader expects.
std::string writeResourceTree(const ResourceTree& tree, std::uint32_t sectionRva);

}  // namespace qdrpack

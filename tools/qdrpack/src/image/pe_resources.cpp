/*
 * Reads and builds the three-level resource directory of a PE resource section. TreeReader walks
 * the type, name and language directories from the root and bounds every field read by the
 * directory's size. It rejects any directory reached twice and resolves each leaf's data entry to
 * bytes through the caller's RvaReader. writeResourceTree works in two passes: it first gives
 * every directory, data entry, name string and data block an offset keyed by the address of its
 * tree node, then writes each item at that place.
 */
#include "image/pe_resources.h"

#include <set>
#include <vector>

#include "bytes.h"
#include "writer.h"

namespace qdrpack {

namespace {

// In an entry's target field this bit marks a subdirectory; in its name field it marks an offset
// to a name string instead of an id.
constexpr std::uint32_t kSubdirectoryBit = 0x80000000;
// A directory is a 16-byte header, with 16-bit counts of named and of numbered entries at 12 and
// 14, followed by 8-byte entries; a data entry holds an RVA, a size, a code page and a reserved
// word.
constexpr std::size_t kDirectoryHeaderSize = 16;
constexpr std::size_t kEntrySize = 8;
constexpr std::size_t kDataEntrySize = 16;

[[noreturn]] void damaged(const std::string& what) {
    throw payload::FormatError("the stub's resource directory is damaged: " + what);
}

class TreeReader {
   public:
    TreeReader(const std::string& image, std::size_t root, std::uint32_t size, const RvaReader& locate)
        : image_(image), root_(root), size_(size), locate_(locate) {
        // Written as a subtraction so that a huge root plus size cannot wrap around and pass the
        // check.
        if (root > image.size() || size > image.size() - root) damaged("it runs past the end of the file");
    }

    ResourceTree read() {
        ResourceTree tree;
        for (const auto& [type, typeDir] : subdirectories(0))
            for (const auto& [name, nameDir] : subdirectories(typeDir))
                for (const auto& [language, entry] : entries(nameDir, false)) tree[type][name][language] = data(entry);
        return tree;
    }

   private:
    // Offsets are relative to the root and summed in 64 bits, so every read, names and data
    // entries included, stays inside the declared directory.
    std::uint32_t field(std::uint64_t offset, int width) const {
        if (offset + width > size_) damaged("an entry lies outside the directory");
        return static_cast<std::uint32_t>(payload::getLe(image_, root_ + offset, width));
    }

    // The entries of the directory at `offset`; each must lead to a subdirectory or to data, as
    // `subdirectories` says. A directory reached twice would make the tree a loop or a lattice.
    std::vector<std::pair<ResourceKey, std::uint32_t>> entries(std::uint32_t offset, bool subdirectories) {
        if (!visited_.insert(offset).second) damaged("a directory is reached twice");
        // Named and numbered entries lie in one run, so their counts are added; the directory then
        // needs 16 + 8 × count bytes, for example 40 for three entries.
        const std::uint32_t count = field(offset + 12, 2) + field(offset + 14, 2);
        if (offset + kDirectoryHeaderSize + kEntrySize * count > size_)
            damaged("a directory's entries run past its end");
        std::vector<std::pair<ResourceKey, std::uint32_t>> result;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint64_t at = offset + kDirectoryHeaderSize + kEntrySize * i;
            const std::uint32_t target = field(at + 4, 4);
            if (((target & kSubdirectoryBit) != 0) != subdirectories)
                damaged(subdirectories ? "a type or name entry leads to data"
                                       : "a language entry leads to a directory");
            result.emplace_back(key(field(at, 4)), target & ~kSubdirectoryBit);
        }
        return result;
    }

    std::vector<std::pair<ResourceKey, std::uint32_t>> subdirectories(std::uint32_t offset) {
        return entries(offset, true);
    }

    ResourceKey key(std::uint32_t nameField) const {
        // A clear top bit means a numeric id, which must fit in 16 bits; otherwise the low 31 bits
        // give the offset of a 16-bit length followed by that many UTF-16 units.
        if ((nameField & kSubdirectoryBit) == 0) {
            if (nameField > 0xFFFF) damaged("an id is larger than 65535");
            return ResourceKey::number(static_cast<std::uint16_t>(nameField));
        }
        const std::uint32_t at = nameField & ~kSubdirectoryBit;
        const std::uint32_t length = field(at, 2);
        ResourceKey key{true, {}, 0};
        for (std::uint32_t i = 0; i < length; ++i)
            key.name.push_back(static_cast<char16_t>(field(at + 2 + 2ull * i, 2)));
        return key;
    }

    ResourceData data(std::uint32_t entry) const {
        const std::uint32_t rva = field(entry, 4), size = field(entry + 4, 4);
        // The data entry gives an RVA, not a file offset, so the caller's locate maps it into the
        // image; the code page is the entry's third field.
        const std::size_t offset = locate_(rva, size);
        if (offset == SIZE_MAX) damaged("resource data lies outside the image");
        return {image_.substr(offset, size), field(entry + 8, 4)};
    }

    const std::string& image_;
    std::size_t root_;
    std::uint32_t size_;
    const RvaReader& locate_;
    std::set<std::uint32_t> visited_;
};

std::size_t directorySize(std::size_t entries) { return kDirectoryHeaderSize + kEntrySize * entries; }

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
std::size_t align8(std::size_t value) { return (value + 7) & ~std::size_t{7}; }

// Little-endian, keeping only the low width bytes of value.
void put(std::string& out, std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out[at + i] = static_cast<char>(value >> (8 * i));
}

}  // namespace

ResourceTree readResourceTree(const std::string& image, std::size_t rootOffset, std::uint32_t directorySize,
                              const RvaReader& locate) {
    return TreeReader(image, rootOffset, directorySize, locate).read();
}

std::string writeResourceTree(const ResourceTree& tree, std::uint32_t sectionRva) {
    // First the place of every item, in the order directories, data entries, names, data.
    std::map<const void*, std::size_t> at;  // directory, data entry or name -> offset
    // The root comes first. For example, one type holding one name with one numbered language and
    // 5 data bytes places the type directory at 24, the name directory at 48, the data entry at 72
    // and the data at 88, for 96 bytes in all.
    std::size_t next = directorySize(tree.size());
    for (const auto& [type, names] : tree) {
        at[&names] = next;
        next += directorySize(names.size());
    }
    for (const auto& [type, names] : tree)
        for (const auto& [name, languages] : names) {
            at[&languages] = next;
            next += directorySize(languages.size());
        }
    for (const auto& [type, names] : tree)
        for (const auto& [name, languages] : names)
            for (const auto& [language, data] : languages) {
                at[&data] = next;
                next += kDataEntrySize;
            }
    // Only named keys take space: a 2-byte length plus 2 bytes per UTF-16 unit, with no
    // terminator.
    auto placeName = [&](const ResourceKey& key) {
        if (!key.named) return;
        at[&key] = next;
        next += 2 + 2 * key.name.size();
    };
    for (const auto& [type, names] : tree) {
        placeName(type);
        for (const auto& [name, languages] : names) {
            placeName(name);
            for (const auto& [language, data] : languages) placeName(language);
        }
    }
    std::map<const ResourceData*, std::size_t> dataAt;
    for (const auto& [type, names] : tree)
        for (const auto& [name, languages] : names)
            for (const auto& [language, data] : languages) {
                // Each data block starts on an 8-byte boundary, which also realigns after name
                // strings of odd length.
                next = align8(next);
                dataAt[&data] = next;
                next += data.bytes.size();
            }

    std::string out(align8(next), '\0');
    auto writeDirectory = [&](std::size_t offset, const auto& children, auto targetOf) {
        std::size_t named = 0;
        // The map order of ResourceKey puts named keys before numbered ones, so the named count
        // written here matches the first entries written below.
        for (const auto& [key, child] : children) named += key.named ? 1 : 0;
        put(out, offset + 12, named, 2);
        put(out, offset + 14, children.size() - named, 2);
        std::size_t entry = offset + kDirectoryHeaderSize;
        for (const auto& [key, child] : children) {
            // A named key stores the top bit plus its string's offset; a numbered key stores its
            // id.
            put(out, entry, key.named ? (kSubdirectoryBit | at.at(&key)) : key.id, 4);
            put(out, entry + 4, targetOf(child), 4);
            entry += kEntrySize;
        }
    };
    // Type and name entries point to directories with the top bit set; language entries use the
    // lambda below, which gives the plain offset of the data entry.
    auto subdirectory = [&](const auto& child) { return kSubdirectoryBit | at.at(&child); };
    writeDirectory(0, tree, subdirectory);
    for (const auto& [type, names] : tree) {
        writeDirectory(at.at(&names), names, subdirectory);
        for (const auto& [name, languages] : names) {
            writeDirectory(at.at(&languages), languages, [&](const ResourceData& data) { return at.at(&data); });
            for (const auto& [language, data] : languages) {
                const std::size_t entry = at.at(&data);
                // Data is addressed by RVA, so the bytes are right only when mapped at sectionRva;
                // the fourth, reserved field keeps the zero from the initial fill.
                put(out, entry, sectionRva + dataAt.at(&data), 4);
                put(out, entry + 4, data.bytes.size(), 4);
                put(out, entry + 8, data.codePage, 4);
                out.replace(dataAt.at(&data), data.bytes.size(), data.bytes);
            }
        }
    }
    // Name offsets were fixed in the first pass, so the strings can be filled in after the entries
    // that point to them.
    auto writeName = [&](const ResourceKey& key) {
        if (!key.named) return;
        const std::size_t offset = at.at(&key);
        put(out, offset, key.name.size(), 2);
        for (std::size_t i = 0; i < key.name.size(); ++i) put(out, offset + 2 + 2 * i, key.name[i], 2);
    };
    for (const auto& [type, names] : tree) {
        writeName(type);
        for (const auto& [name, languages] : names) {
            writeName(name);
            for (const auto& [language, data] : languages) writeName(language);
        }
    }
    return out;
}

}  // namespace qdrpack

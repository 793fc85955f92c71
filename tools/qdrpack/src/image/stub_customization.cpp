/*
 * Applies an icon, version information and the console subsystem to the installer stub's PE image.
 * PeFile reads the headers and section table once and keeps the sections in a vector that callers
 * edit; commitSections writes them back and recomputes SizeOfImage. replaceResources reads the
 * resource tree, swaps in the launcher icon group and the version resource, then writes the tree
 * back. It either rewrites the resource section in place, moving a trailing base relocation
 * section, or appends a new .rsrc section and points the resource directory at it. customizeStub
 * clears the checksum after any change.
 */
#include "image/stub_customization.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "../../../resources/resource.h"
#include "bytes.h"
#include "image/pe_resources.h"
#include "pe_image.h"
#include "writer.h"

namespace qdrpack {

namespace {

constexpr std::uint16_t kLauncherIconGroup = IDI_LAUNCHER;
constexpr std::uint16_t kVersionResourceId = 1;
constexpr std::uint16_t kConsoleSubsystem = 3;  // IMAGE_SUBSYSTEM_WINDOWS_CUI
constexpr std::size_t kSectionHeaderSize = 40;
// Indexes into the optional header's data directories, for the resources and the base relocations.
constexpr std::uint32_t kResourceDirectory = 2, kBaseRelocationDirectory = 5;
constexpr std::uint32_t kInitializedReadable = 0x40000040;  // CNT_INITIALIZED_DATA | MEM_READ

constexpr std::uint32_t kMinFileAlignment = 512, kMaxFileAlignment = 64 * 1024;

// Rounds up to a multiple of alignment: alignUp(1000, 512) is 1024 and alignUp(1024, 512) stays
// 1024; the result is cut to 32 bits.
std::uint32_t alignUp(std::uint64_t value, std::uint32_t alignment) {
    return static_cast<std::uint32_t>((value + alignment - 1) / alignment * alignment);
}

std::string hex(std::uint32_t value) {
    char text[11];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

struct Section {
    std::size_t header;  // file offset of its section header
    std::uint32_t virtualSize, rva, rawSize, rawOffset;
    // The section's extent in memory is the larger of its virtual and raw sizes, so whatever
    // follows must start past both.
    std::uint32_t mappedSize() const { return std::max(virtualSize, rawSize); }
};

// The headers of a PE image, changed in place in `image`.
class PeFile {
   public:
    // The optional header follows the 4-byte signature and the 20-byte file header. Its magic
    // 0x20B marks PE32+, whose data directories start at 112 instead of 96, right after the
    // directory count.
    explicit PeFile(std::string image) : image_(std::move(image)), layout_(payload::readPeLayout(image_)) {
        optional_ = layout_.peOffset + 24;
        const bool pe32Plus = get(optional_, 2) == 0x20B;
        directories_ = optional_ + (pe32Plus ? 112 : 96);
        directoryCount_ = get(directories_ - 4, 4);
        // Only up to 16 directories are checked against the header. directoryRva and directorySize
        // give 0 for any index not below the count, so an absent directory reads as empty.
        if (directories_ - optional_ + 8ull * std::min<std::uint32_t>(directoryCount_, 16) > layout_.optionalHeaderSize)
            throw payload::FormatError("stub is not a PE image: its data directories run past the optional header");
        for (std::size_t i = 0; i < layout_.sectionCount; ++i) {
            // Each 40-byte header holds VirtualSize at 8, VirtualAddress at 12, SizeOfRawData at
            // 16 and PointerToRawData at 20, the four fields commitSections writes back.
            const std::size_t header = sectionTable() + kSectionHeaderSize * i;
            sections_.push_back(
                {header, get(header + 8, 4), get(header + 12, 4), get(header + 16, 4), get(header + 20, 4)});
        }
        checkAlignments();
    }

    std::uint32_t get(std::size_t at, int width) const {
        // Every header read is bounded by the image, so a truncated stub gives a FormatError
        // instead of reading past the string.
        if (at + width > image_.size()) throw payload::FormatError("stub is not a PE image: headers run past its end");
        return static_cast<std::uint32_t>(payload::getLe(image_, at, width));
    }
    // The get call checks that the bytes exist; value is then written little-endian.
    void set(std::size_t at, std::uint64_t value, int width) {
        get(at, width);
        for (int i = 0; i < width; ++i) image_[at + i] = static_cast<char>(value >> (8 * i));
    }

    std::uint32_t directoryRva(std::uint32_t index) const {
        return index < directoryCount_ ? get(directories_ + 8 * index, 4) : 0;
    }
    std::uint32_t directorySize(std::uint32_t index) const {
        return index < directoryCount_ ? get(directories_ + 8 * index + 4, 4) : 0;
    }
    void setDirectory(std::uint32_t index, std::uint32_t rva, std::uint32_t size) {
        set(directories_ + 8 * index, rva, 4);
        set(directories_ + 8 * index + 4, size, 4);
    }

    // File offset of `size` bytes at `rva`, or SIZE_MAX when they are not in one section's file data.
    std::size_t locate(std::uint32_t rva, std::uint32_t size) const {
        // Uses the raw size, not the virtual size, so bytes that exist only in memory are never
        // located; the section's raw data must also lie wholly inside the file.
        for (const Section& section : sections_)
            if (rva >= section.rva && std::uint64_t{rva} + size <= std::uint64_t{section.rva} + section.rawSize &&
                std::uint64_t{section.rawOffset} + section.rawSize <= image_.size())
                return section.rawOffset + (rva - section.rva);
        return SIZE_MAX;
    }

    std::size_t sectionTable() const { return optional_ + layout_.optionalHeaderSize; }
    std::size_t optional() const { return optional_; }
    // Fixed optional header offsets: SizeOfInitializedData at 8, SectionAlignment at 32,
    // FileAlignment at 36, SizeOfImage at 56, SizeOfHeaders at 60, CheckSum at 64 and Subsystem at
    // 68.
    std::uint32_t sectionAlignment() const { return get(optional_ + 32, 4); }
    std::uint32_t fileAlignment() const { return get(optional_ + 36, 4); }
    std::vector<Section>& sections() { return sections_; }
    std::string& image() { return image_; }

    // Writes the section headers back and derives SizeOfImage from them.
    void commitSections() {
        set(layout_.peOffset + 6, sections_.size(), 2);
        // NumberOfSections sits 6 bytes into the PE header. SizeOfImage becomes the highest mapped
        // end, rounded up: a section at 0x5000 of 0x1234 bytes with alignment 0x1000 gives 0x7000.
        std::uint64_t end = 0;
        for (const Section& section : sections_) {
            set(section.header + 8, section.virtualSize, 4);
            set(section.header + 12, section.rva, 4);
            set(section.header + 16, section.rawSize, 4);
            set(section.header + 20, section.rawOffset, 4);
            end = std::max<std::uint64_t>(end, std::uint64_t{section.rva} + section.mappedSize());
        }
        set(optional_ + 56, alignUp(end, sectionAlignment()), 4);
    }

    // delta is negative when a section shrinks; the sum is cut to 32 bits on writing.
    void addInitializedData(std::int64_t delta) { set(optional_ + 8, get(optional_ + 8, 4) + delta, 4); }

   private:
    // Sections are padded to these alignments; a damaged value would make the padding huge.
    void checkAlignments() const {
        const std::uint32_t file = fileAlignment(), section = sectionAlignment();
        // A power of two has a single bit set, so file & (file - 1) is zero only then: 0x300 is
        // inside the range but fails this test.
        if (file < kMinFileAlignment || file > kMaxFileAlignment || (file & (file - 1)) != 0)
            throw payload::FormatError("stub is not a PE image: its FileAlignment " + hex(file) +
                                       " is not a power of two from 512 to 65536");
        if (section < file)
            throw payload::FormatError("stub is not a PE image: its SectionAlignment " + hex(section) +
                                       " is below its FileAlignment " + hex(file));
    }

    std::string image_;
    payload::PeLayout layout_;
    std::size_t optional_ = 0;
    std::size_t directories_ = 0;
    std::uint32_t directoryCount_ = 0;
    std::vector<Section> sections_;
};

void replaceIconGroup(ResourceTree& tree, const std::vector<IconImage>& images) {
    const ResourceKey groupKey = ResourceKey::number(kLauncherIconGroup);
    ResourceNames& groups = tree[ResourceKey::number(kRtGroupIcon)];
    // contains is checked first, so the operator[] that follows never adds an empty group.
    if (!groups.contains(groupKey) || groups[groupKey].empty())
        throw payload::FormatError("the stub has no icon group 1001 to replace");
    // replaced collects the image ids that the launcher group lists in any language, and shared
    // collects those that any other group lists.
    std::set<std::uint16_t> replaced, shared;
    try {
        for (const auto& [name, languages] : groups)
            for (const auto& [language, data] : languages)
                for (std::uint16_t id : iconGroupIds(data.bytes)) (name == groupKey ? replaced : shared).insert(id);
    } catch (const IconError& error) {
        // A damaged group's IconError becomes a FormatError, so callers see one error type for a
        // bad stub.
        throw payload::FormatError(std::string("the stub's resources are damaged: ") + error.what());
    }
    ResourceNames& icons = tree[ResourceKey::number(kRtIcon)];
    // Images that another group lists stay with it.
    for (std::uint16_t id : replaced)
        if (!shared.contains(id)) icons.erase(ResourceKey::number(id));

    ResourceLanguages& group = groups[groupKey];
    // The first language in key order supplies the language and the code page for the new entries;
    // the structured binding copies the pair, so it survives the group being reassigned below.
    const auto [language, old] = *group.begin();
    std::vector<std::uint16_t> ids;
    // Takes the lowest ids not in use: with ids 1 and 3 still present and two images, it picks 2
    // and 4. An id past 65535 throws.
    for (std::uint32_t id = 1; ids.size() < images.size(); ++id) {
        if (id > 0xFFFF) throw payload::FormatError("the stub has no free icon ids left");
        if (!icons.contains(ResourceKey::number(static_cast<std::uint16_t>(id))))
            ids.push_back(static_cast<std::uint16_t>(id));
    }
    for (std::size_t i = 0; i < images.size(); ++i)
        icons[ResourceKey::number(ids[i])][language] = {images[i].data, old.codePage};
    // The group keeps one language only; any other languages it had are dropped.
    group = {{language, {iconGroupResource(images, ids), old.codePage}}};
}

// True when a base relocation patches something at or above `rva`; a section there cannot move
// without its contents changing. A damaged table counts as such a reference.
bool relocationsReach(const PeFile& pe, std::uint32_t rva) {
    // Without a relocation directory nothing is patched, so nothing blocks the move.
    const std::uint32_t size = pe.directorySize(kBaseRelocationDirectory);
    if (size == 0) return false;
    const std::size_t table = pe.locate(pe.directoryRva(kBaseRelocationDirectory), size);
    if (table == SIZE_MAX) return true;
    // Each block is an 8-byte header, holding the page RVA and the block size including the
    // header, followed by 2-byte entries; the walk stops once fewer than 8 bytes remain.
    for (std::uint32_t block = 0; block + 8 <= size;) {
        const std::uint32_t page = pe.get(table + block, 4), blockSize = pe.get(table + block + 4, 4);
        // A block size under 8 could fail to advance the walk, and one past the table would read
        // outside it, so both count as a reference.
        if (blockSize < 8 || blockSize > size - block) return true;
        for (std::uint32_t entry = block + 8; entry + 2 <= block + blockSize; entry += 2) {
            const std::uint32_t value = pe.get(table + entry, 2);
            // The top 4 bits are the type and the low 12 are the offset in the page: page 0x4000
            // with entry 0xA010 patches 0x4010.
            if ((value >> 12) != 0 && page + (value & 0xFFF) >= rva) return true;  // type 0 only pads
        }
        block += blockSize;
    }
    return false;
}

// The resources can be rewritten where they are when their directory fills a section of its own
// and only the base relocations follow: the loader finds those through their directory entry
// alone, so they can move, while code may address any other section directly.
bool rewritableInPlace(PeFile& pe, std::size_t index) {
    const std::vector<Section>& sections = pe.sections();
    // The directory must begin exactly at the section's start, because the rewritten tree is
    // placed there and addressed from that RVA.
    if (sections[index].rva != pe.directoryRva(kResourceDirectory)) return false;
    // Allows either no later section or exactly one, the last, holding the base relocations.
    for (std::size_t later = index + 1; later < sections.size(); ++later)
        if (sections[later].rva != pe.directoryRva(kBaseRelocationDirectory) || later + 1 != sections.size())
            return false;
    // The resource bytes change and whatever follows moves, so no relocation may patch anything at
    // or above the section's start.
    return !relocationsReach(pe, sections[index].rva);
}

void rewriteInPlace(PeFile& pe, std::size_t index, std::string resources) {
    std::vector<Section>& sections = pe.sections();
    // A copy taken before the header edits below, from which the file data is rebuilt.
    const std::string old = pe.image();
    Section& rsrc = sections[index];
    // For example, 0x9A0 bytes of resources with FileAlignment 0x200 take 0xA00 raw bytes; against
    // an old raw size of 0x600, SizeOfInitializedData grows by 0x400. The delta is taken before
    // rsrc.rawSize is overwritten.
    const std::uint32_t rawSize = alignUp(resources.size(), pe.fileAlignment());
    pe.addInitializedData(std::int64_t{rawSize} - rsrc.rawSize);
    // The directory size and the virtual size are the exact length; only the raw size is padded.
    pe.setDirectory(kResourceDirectory, rsrc.rva, static_cast<std::uint32_t>(resources.size()));
    rsrc.virtualSize = static_cast<std::uint32_t>(resources.size());
    rsrc.rawSize = rawSize;
    resources.resize(rawSize, '\0');
    // Everything before the resource data is kept, then come the new padded resources at an
    // unchanged raw offset.
    std::string image = old.substr(0, rsrc.rawOffset) + resources;
    // Later sections follow the new end of the resources at the section alignment; the relocation
    // directory moves with its section and keeps its size.
    std::uint32_t rva = alignUp(std::uint64_t{rsrc.rva} + rsrc.mappedSize(), pe.sectionAlignment());
    for (std::size_t later = index + 1; later < sections.size(); ++later) {
        Section& section = sections[later];
        if (pe.directoryRva(kBaseRelocationDirectory) == section.rva)
            pe.setDirectory(kBaseRelocationDirectory, rva, pe.directorySize(kBaseRelocationDirectory));
        // A section without file data gets a new RVA but keeps its raw offset.
        if (section.rawSize != 0) {
            image += old.substr(section.rawOffset, section.rawSize);
            section.rawOffset = static_cast<std::uint32_t>(image.size() - section.rawSize);
        }
        section.rva = rva;
        rva = alignUp(std::uint64_t{rva} + section.mappedSize(), pe.sectionAlignment());
    }
    // image took its headers from old, from before the directory and size edits, so these are
    // copied back; commitSections then writes the section headers and SizeOfImage into the new
    // image.
    image.replace(0, rsrc.rawOffset, pe.image(), 0, rsrc.rawOffset);  // the changed headers
    pe.image() = std::move(image);
    pe.commitSections();
}

void appendSection(PeFile& pe, std::string resources) {
    std::vector<Section>& sections = pe.sections();
    // The new header goes right after the last one and must end before the lower of SizeOfHeaders
    // and the first section's file data.
    const std::size_t header = pe.sectionTable() + kSectionHeaderSize * sections.size();
    std::uint64_t firstData = pe.get(pe.optional() + 60, 4);  // SizeOfHeaders
    std::uint64_t end = 0;
    for (const Section& section : sections) {
        if (section.rawSize != 0) firstData = std::min<std::uint64_t>(firstData, section.rawOffset);
        end = std::max<std::uint64_t>(end, std::uint64_t{section.rva} + section.mappedSize());
    }
    if (header + kSectionHeaderSize > firstData)
        throw payload::FormatError("the stub has no room for another section header");
    std::string& image = pe.image();
    // Padding the file to FileAlignment first makes the new section's raw offset, the current
    // size, aligned.
    image.resize(alignUp(image.size(), pe.fileAlignment()), '\0');
    // Placed past every mapped section, at the same RVA that replaceResources passed to
    // writeResourceTree; the virtual size is exact and the raw size padded.
    const Section added{header, static_cast<std::uint32_t>(resources.size()), alignUp(end, pe.sectionAlignment()),
                        alignUp(resources.size(), pe.fileAlignment()), static_cast<std::uint32_t>(image.size())};
    // The 8-byte name field is padded with NULs and offset 36 holds the characteristics;
    // commitSections fills in the sizes and offsets from added.
    image.replace(header, 8, std::string(".rsrc\0\0\0", 8));
    pe.set(header + 36, kInitializedReadable, 4);
    resources.resize(added.rawSize, '\0');
    image += resources;
    sections.push_back(added);
    // The old resource bytes stay where they were; only the directory points to the new section.
    pe.setDirectory(kResourceDirectory, added.rva, added.virtualSize);
    pe.addInitializedData(added.rawSize);
    pe.commitSections();
}

void replaceResources(PeFile& pe, const StubCustomization& customization) {
    const std::uint32_t rva = pe.directoryRva(kResourceDirectory), size = pe.directorySize(kResourceDirectory);
    if (rva == 0 || size == 0)
        throw payload::FormatError(
            "the stub has no resource section, so its icon and version information cannot be set");
    // The root is located like any other data, so a directory outside every section's file data is
    // refused.
    const std::size_t root = pe.locate(rva, size);
    if (root == SIZE_MAX) throw payload::FormatError("the stub's resource directory lies outside its sections");
    ResourceTree tree = readResourceTree(
        pe.image(), root, size, [&pe](std::uint32_t at, std::uint32_t length) { return pe.locate(at, length); });
    if (!customization.icon.empty()) replaceIconGroup(tree, customization.icon);
    // The whole version type is replaced by one entry, id 1 in language 0 with code page 0, so any
    // earlier version entries are dropped.
    if (customization.version)
        // Neutral, like the stub's other resources.
        tree[ResourceKey::number(kRtVersion)] = {
            {ResourceKey::number(kVersionResourceId),
             {{ResourceKey::number(0), {versionResource(*customization.version), 0}}}}};

    const std::vector<Section>& sections = pe.sections();
    // Finds the section whose mapped range contains the directory; when none does, holder is end
    // and the resources are appended.
    const auto holder = std::find_if(sections.begin(), sections.end(), [rva](const Section& section) {
        return rva >= section.rva && rva - section.rva < section.mappedSize();
    });
    const std::size_t index = static_cast<std::size_t>(holder - sections.begin());
    if (holder != sections.end() && rewritableInPlace(pe, index)) {
        // rewritableInPlace has confirmed that the directory starts at the section's RVA, so the
        // tree is written for that address.
        rewriteInPlace(pe, index, writeResourceTree(tree, holder->rva));
    } else {
        // Computed just as appendSection computes it, so the data entries' RVAs match where the
        // new section is placed.
        std::uint64_t end = 0;
        for (const Section& section : sections)
            end = std::max<std::uint64_t>(end, std::uint64_t{section.rva} + section.mappedSize());
        appendSection(pe, writeResourceTree(tree, alignUp(end, pe.sectionAlignment())));
    }
}

}  // namespace

std::string customizeStub(const std::string& exeBytes, const StubCustomization& customization) {
    PeFile pe(payload::stubImage(exeBytes));
    // With nothing to change, the image is returned as read, checksum included.
    if (customization.icon.empty() && !customization.console && !customization.version) return std::move(pe.image());
    if (!customization.icon.empty() || customization.version) replaceResources(pe, customization);
    // The Subsystem field at 68 selects a console program.
    if (customization.console) pe.set(pe.optional() + 68, kConsoleSubsystem, 2);
    // The bytes have changed, so the old checksum no longer matches; zero is written instead of a
    // new sum.
    pe.set(pe.optional() + 64, 0, 4);  // CheckSum
    return std::move(pe.image());
}

}  // namespace qdrpack

// The stub's icon, version information and subsystem as the builder changes them: the parts on
// their own, and the rewritten image of the real launcher stub checked field by field.
#include "image/stub_customization.h"

#include <gtest/gtest.h>

#include "bytes.h"
#include "image/icon_file.h"
#include "image/pe_resources.h"
#include "pe_image.h"
#include "project/project.h"
#include "test_support.h"
#include "writer.h"

namespace {

using qdrpack::ResourceKey;

// Narrows payload::getLe's result to 32 bits; every field read in this file is at most 4 bytes
// wide.
std::uint32_t le(const std::string& image, std::size_t at, int width) {
    return static_cast<std::uint32_t>(payload::getLe(image, at, width));
}

// Writes the low `width` bytes of value in little-endian order, in place, to damage chosen fields.
// operator[] does no bounds check, so the image must already hold at + width bytes.
void putLe(std::string& image, std::size_t at, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) image[at + i] = static_cast<char>(value >> (8 * i));
}

// The headers of a PE32+ image, read independently of the code under test.
struct Section {
    // The name is cut at its first NUL by the constructor in Headers, so a zero-padded ".rsrc"
    // compares equal to ".rsrc".
    std::string name;
    // VirtualSize, VirtualAddress, SizeOfRawData and PointerToRawData, read from 8, 12, 16 and 20
    // bytes into each 40-byte section header.
    std::uint32_t virtualSize, rva, rawSize, rawOffset;
};

struct Headers {
    explicit Headers(const std::string& image) {
        // e_lfanew at 0x3C locates the PE signature. The 4-byte signature and the 20-byte COFF
        // header put the optional header at pe + 24.
        const std::size_t pe = le(image, 0x3C, 4);
        optional = pe + 24;
        for (std::size_t i = 0, count = le(image, pe + 6, 2); i < count; ++i) {
            // NumberOfSections is at pe + 6. The section table follows the optional header, whose
            // length SizeOfOptionalHeader is at pe + 20.
            const std::size_t at = optional + le(image, pe + 20, 2) + 40 * i;
            sections.push_back({image.substr(at, 8).c_str(), le(image, at + 8, 4), le(image, at + 12, 4),
                                le(image, at + 16, 4), le(image, at + 20, 4)});
        }
        // These are offsets in the PE32+ optional header: SizeOfInitializedData 8,
        // SectionAlignment 32, FileAlignment 36, SizeOfImage 56, CheckSum 64 and Subsystem 68.
        initializedData = le(image, optional + 8, 4);
        sectionAlignment = le(image, optional + 32, 4);
        fileAlignment = le(image, optional + 36, 4);
        sizeOfImage = le(image, optional + 56, 4);
        checksum = le(image, optional + 64, 4);
        subsystem = le(image, optional + 68, 2);
        // In PE32+, the 16 data directories start at offset 112, 8 bytes each. Index 2 is the
        // resource directory and index 5 the base relocations.
        for (int i = 0; i < 16; ++i)
            directories.emplace_back(le(image, optional + 112 + 8 * i, 4), le(image, optional + 116 + 8 * i, 4));
    }
    const Section& named(const std::string& name) const {
        for (const Section& section : sections)
            if (section.name == name) return section;
        throw std::runtime_error("no section " + name);
    }
    // Maps an RVA through the section that holds it within its raw bytes. For example, 0x5010 in a
    // section at RVA 0x5000 with raw offset 0x3000 gives 0x3010. An RVA in a section's zero-filled
    // tail, beyond rawSize, throws.
    std::size_t fileOffset(std::uint32_t rva) const {
        for (const Section& section : sections)
            if (rva >= section.rva && rva < section.rva + section.rawSize) return section.rawOffset + rva - section.rva;
        throw std::runtime_error("RVA outside the sections");
    }
    // The file offset of the optional header.
    std::size_t optional = 0;
    std::vector<Section> sections;
    std::uint32_t initializedData, sectionAlignment, fileAlignment, sizeOfImage, checksum, subsystem;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> directories;  // RVA, size
};

qdrpack::ResourceTree resourcesOf(const std::string& image) {
    const Headers headers(image);
    // Data directory 2 gives the root of the resource tree. Every data RVA that readResourceTree
    // meets is mapped through the same section lookup; the callback ignores its second argument.
    const auto [rva, size] = headers.directories[2];
    return qdrpack::readResourceTree(image, headers.fileOffset(rva), size,
                                     [&](std::uint32_t at, std::uint32_t) { return headers.fileOffset(at); });
}

const qdrpack::ResourceNames& typeOf(const qdrpack::ResourceTree& tree, std::uint16_t type) {
    // at() throws std::out_of_range when the tree has no such type, which fails the test at that
    // point.
    return tree.at(ResourceKey::number(type));
}

qdrpack::StubCustomization redIconAndVersion() {
    qdrpack::StubCustomization customization;
    // One red image, two version numbers and one version string; several tests use this
    // customization so their results can be compared.
    customization.icon = qdrpack::parseIconFile(qdrtest::plainIcon(0xFF0000));
    customization.version = qdrpack::VersionInfo{{1, 2, 3, 4}, {2, 0, 0, 0}, {{"CompanyName", "Example Ltd"}}};
    return customization;
}

class RealStubCustomizationTest : public ::testing::Test {
   protected:
    void SetUp() override {
        if (qdrtest::configuredStub().empty()) GTEST_SKIP() << "qdrpack was built without QDR_STUB";
        // SetUp skips when no stub is configured; payload::stubImage gives the image that the
        // tests change.
        stub_ = payload::stubImage(qdrtest::readFile(qdrtest::configuredStub()));
    }

    // File offset of entry `index` of the resource directory at `directory` (offsets from the root).
    std::size_t entry(std::size_t directory, std::size_t index) const { return root() + directory + 16 + 8 * index; }
    // entry() adds 16 for the resource directory's header and 8 for each entry before `index`.
    // root() rebuilds Headers from stub_ on each call, so it sees any edit a test has made to
    // stub_.
    std::size_t root() const { return Headers(stub_).fileOffset(Headers(stub_).directories[2].first); }
    // The high bit of an entry's second field marks a subdirectory. Masking it off leaves that
    // subdirectory's offset from the root, which is what entry() expects.
    std::uint32_t subdirectory(std::size_t entryOffset) const { return le(stub_, entryOffset + 4, 4) & 0x7FFFFFFF; }

    std::string stub_;
};

TEST_F(RealStubCustomizationTest, IconAndVersionReplaceOnlyTheirResources) {
    const qdrpack::StubCustomization customization = redIconAndVersion();
    const std::string changed = qdrpack::customizeStub(stub_, customization);
    const qdrpack::ResourceTree before = resourcesOf(stub_), after = resourcesOf(changed);

    // The manifest and the dialogs come through byte for byte, like every other resource.
    ASSERT_TRUE(typeOf(before, qdrpack::kRtManifest).contains(ResourceKey::number(1)));
    for (std::uint16_t dialog : {101, 103, 104})
        ASSERT_TRUE(typeOf(before, qdrpack::kRtDialog).contains(ResourceKey::number(dialog))) << dialog;
    // Only types present before the change are compared, each by its whole map of names and
    // languages. Icons and icon groups are left out because the customization replaces them.
    for (const auto& [type, names] : before)
        if (type != ResourceKey::number(qdrpack::kRtIcon) && type != ResourceKey::number(qdrpack::kRtGroupIcon)) {
            EXPECT_EQ(after.at(type), names) << "type " << type.id;
        }

    // Group 1001 lists the new image only, under the group's language, and the old images are gone.
    const qdrpack::ResourceLanguages& group = typeOf(after, qdrpack::kRtGroupIcon).at(ResourceKey::number(1001));
    ASSERT_EQ(group.size(), 1u);
    // iconGroupIds reads the icon ids that the group's entries refer to.
    const std::vector<std::uint16_t> ids = qdrpack::iconGroupIds(group.begin()->second.bytes);
    ASSERT_EQ(ids.size(), 1u);
    const qdrpack::ResourceNames& icons = typeOf(after, qdrpack::kRtIcon);
    ASSERT_EQ(icons.size(), 1u);
    // The single icon resource carries the id the group names and the group's language, and it
    // holds the image's bytes unchanged.
    EXPECT_EQ(icons.at(ResourceKey::number(ids[0])).at(group.begin()->first).bytes, customization.icon[0].data);
    EXPECT_EQ(group.begin()->second.bytes, qdrpack::iconGroupResource(customization.icon, ids));
    // The version resource is expected under name 1, language 0.
    EXPECT_EQ(typeOf(after, qdrpack::kRtVersion).at(ResourceKey::number(1)).at(ResourceKey::number(0)).bytes,
              qdrpack::versionResource(*customization.version));
}

TEST_F(RealStubCustomizationTest, ResourceSectionIsRewrittenInPlaceAndTheRelocationsMoveBehindIt) {
    qdrpack::StubCustomization customization = redIconAndVersion();
    // Setting console must switch the subsystem to 3, the Windows console subsystem, which is
    // checked below.
    customization.console = true;
    const std::string changed = qdrpack::customizeStub(stub_, customization);
    const Headers old(stub_), now(changed);
    ASSERT_EQ(now.sections.size(), old.sections.size());
    // The index-based checks below assume .rsrc is second to last and .reloc is last; with another
    // layout they would compare the wrong sections.
    ASSERT_EQ(old.sections[old.sections.size() - 2].name, ".rsrc") << "the stub's layout changed; adapt this test";
    ASSERT_EQ(old.sections.back().name, ".reloc");

    // Everything before the resources is unchanged, headers and bytes.
    const Section& oldRsrc = old.named(".rsrc");
    const Section& rsrc = now.named(".rsrc");
    // i + 2 < size covers every section before .rsrc.
    for (std::size_t i = 0; i + 2 < now.sections.size(); ++i)
        EXPECT_EQ(changed.substr(now.sections[i].rawOffset, now.sections[i].rawSize),
                  stub_.substr(old.sections[i].rawOffset, old.sections[i].rawSize))
            << now.sections[i].name;
    EXPECT_EQ(rsrc.rva, oldRsrc.rva);
    EXPECT_EQ(rsrc.rawOffset, oldRsrc.rawOffset);

    // Sizes and alignment: the resources, then the relocations on the next aligned page and offset.
    EXPECT_EQ(now.directories[2], std::make_pair(rsrc.rva, rsrc.virtualSize));
    EXPECT_EQ(rsrc.rawSize % now.fileAlignment, 0u);
    EXPECT_GE(rsrc.rawSize, rsrc.virtualSize);
    const Section& reloc = now.named(".reloc");
    const Section& oldReloc = old.named(".reloc");
    // The RVA is rounded up to SectionAlignment. For example, .rsrc at 0x6000 with 0x1200 raw
    // bytes and an alignment of 0x1000 puts .reloc at 0x8000.
    EXPECT_EQ(reloc.rva,
              (rsrc.rva + rsrc.rawSize + now.sectionAlignment - 1) / now.sectionAlignment * now.sectionAlignment);
    // .reloc's raw bytes follow .rsrc directly, since .rsrc's rawSize is already a multiple of
    // FileAlignment.
    EXPECT_EQ(reloc.rawOffset, rsrc.rawOffset + rsrc.rawSize);
    // Only the relocation directory's RVA moves; its size and the relocation bytes stay the same.
    EXPECT_EQ(now.directories[5], std::make_pair(reloc.rva, old.directories[5].second));
    EXPECT_EQ(changed.substr(reloc.rawOffset, reloc.rawSize), stub_.substr(oldReloc.rawOffset, oldReloc.rawSize));
    EXPECT_EQ(now.sizeOfImage,
              (reloc.rva + reloc.virtualSize + now.sectionAlignment - 1) / now.sectionAlignment * now.sectionAlignment);
    // The value changes by the growth of .rsrc. For example, raw sizes of 0x800 before and 0x1200
    // after raise it by 0xA00.
    EXPECT_EQ(now.initializedData, old.initializedData - oldRsrc.rawSize + rsrc.rawSize);
    for (std::size_t i = 0; i < 16; ++i)
        if (i != 2 && i != 5) {
            EXPECT_EQ(now.directories[i], old.directories[i]) << "directory " << i;
        }

    EXPECT_EQ(now.subsystem, 3u);
    // The checksum is expected to be zero.
    EXPECT_EQ(now.checksum, 0u);
    // The payload still goes right after the last section.
    EXPECT_EQ(payload::readPeLayout(changed).lastSectionEnd, changed.size());
    payload::Contents contents;
    contents.files = {{"a.txt", "a"}};
    // An installer built from the changed stub must have its payload start exactly at the stub's
    // size.
    EXPECT_EQ(payload::readInstaller(payload::buildInstaller(changed, contents)).offset, changed.size());
}

TEST_F(RealStubCustomizationTest, RelocationsIntoTheResourcesKeepThemAndAddASectionAtTheEnd) {
    // Point the first relocation block at the resource section's page: moving the sections
    // behind it would then break that pointer.
    const Headers old(stub_);
    // The first 4 bytes of a base relocation block hold its page RVA. Setting them to .rsrc's RVA
    // makes relocations apply inside the resource section, so that section and the ones behind it
    // must stay where they are.
    putLe(stub_, old.fileOffset(old.directories[5].first), old.named(".rsrc").rva, 4);
    const qdrpack::StubCustomization customization = redIconAndVersion();
    const std::string changed = qdrpack::customizeStub(stub_, customization);
    const Headers now(changed);
    // The old sections stay at their RVAs with their bytes unchanged, and one section is added.
    ASSERT_EQ(now.sections.size(), old.sections.size() + 1);
    for (std::size_t i = 0; i < old.sections.size(); ++i) {
        EXPECT_EQ(now.sections[i].rva, old.sections[i].rva) << old.sections[i].name;
        EXPECT_EQ(changed.substr(now.sections[i].rawOffset, now.sections[i].rawSize),
                  stub_.substr(old.sections[i].rawOffset, old.sections[i].rawSize))
            << old.sections[i].name;
    }
    const Section& added = now.sections.back();
    EXPECT_EQ(added.name, ".rsrc");
    EXPECT_EQ(added.rva % now.sectionAlignment, 0u);
    // The new section lies beyond the old image and at the old end of the file.
    EXPECT_GE(added.rva, old.sizeOfImage);
    EXPECT_EQ(added.rawOffset, stub_.size());
    EXPECT_EQ(now.directories[2], std::make_pair(added.rva, added.virtualSize));
    // Nothing moved, so the relocation directory is unchanged.
    EXPECT_EQ(now.directories[5], old.directories[5]);
    // For example, with an alignment of 0x1000, a section at 0x9000 whose virtual size is 0x1200
    // gives a SizeOfImage of 0xB000.
    EXPECT_EQ(now.sizeOfImage,
              added.rva + (added.virtualSize + now.sectionAlignment - 1) / now.sectionAlignment * now.sectionAlignment);
    EXPECT_EQ(now.initializedData, old.initializedData + added.rawSize);
    EXPECT_EQ(changed.size(), added.rawOffset + added.rawSize);
    // The section table starts at optional + 240, the size of a PE32+ optional header. The new
    // header is at index old.sections.size(), and its Characteristics field is 36 bytes into it.
    const std::size_t headerFlags = now.optional + 240 + 40 * old.sections.size() + 36;
    EXPECT_EQ(le(changed, headerFlags, 4), 0x40000040u);  // initialized, readable data
    const qdrpack::ResourceTree tree = resourcesOf(changed);
    // The icon is read from the new section through data directory 2.
    EXPECT_EQ(typeOf(tree, qdrpack::kRtIcon).begin()->second.begin()->second.bytes, customization.icon[0].data);
}

TEST_F(RealStubCustomizationTest, DamagedResourcesAreReportedNotFollowed) {
    const std::size_t firstType = entry(0, 0);
    const std::size_t firstName = entry(subdirectory(firstType), 0);
    // Following subdirectories from the root's first entry leads to the first name entry and then
    // its first language entry. That entry's offset field points at a data entry, whose first 4
    // bytes hold the data's RVA.
    const std::size_t firstData = root() + le(stub_, entry(subdirectory(firstName), 0) + 4, 4);
    std::size_t groupIcon = entry(0, 0);
    // Scans the root's entries until one whose whole 4-byte name field equals the group icon type.
    for (std::size_t i = 0; le(stub_, groupIcon, 4) != qdrpack::kRtGroupIcon;) groupIcon = entry(0, ++i);
    const std::size_t group1001 = entry(subdirectory(groupIcon), 0);
    // The group's first name must be 1001 for the last case to rename it.
    ASSERT_EQ(le(stub_, group1001, 4), 1001u);
    // Each case damages one field: the root's NumberOfIdEntries (at root + 14), an entry's offset
    // field (with and without the subdirectory bit), a data RVA, a name field marked as a string,
    // and the launcher group's id.
    const struct {
        const char* label;
        std::size_t at;
        std::uint32_t value;
        int width;
        const char* message;
    } cases[] = {
        {"too many entries", root() + 14, 0xFFFF, 2,
         "the stub's resource directory is damaged: a directory's entries run past its end"},
        {"a loop back to the root", firstType + 4, 0x80000000, 4, "a directory is reached twice"},
        {"a type leading to data", firstType + 4, 0x00000010, 4, "a type or name entry leads to data"},
        {"data outside the image", firstData, 0x7FFFFFF0, 4, "resource data lies outside the image"},
        {"a name that does not exist", firstType, 0x8000FFF0, 4, "an entry lies outside the directory"},
        {"no launcher icon group", group1001, 1002, 4, "the stub has no icon group 1001 to replace"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh copy for each case keeps one damage from combining with another.
        std::string damaged = stub_;
        putLe(damaged, c.at, c.value, c.width);
        try {
            // Only payload::FormatError is caught; any other exception type fails the test.
            qdrpack::customizeStub(damaged, redIconAndVersion());
            ADD_FAILURE() << "no error";
        } catch (const payload::FormatError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

TEST(StubCustomizationTest, AStubWithoutResourcesTakesTheConsoleFlavourButNoIcon) {
    qdrpack::StubCustomization console;
    console.console = true;
    // On a stub with no resources, a console-only change only rewrites the subsystem, so the size
    // stays kMinimalPeSize.
    const std::string changed = qdrpack::customizeStub(qdrtest::minimalPe(), console);
    EXPECT_EQ(Headers(changed).subsystem, 3u);
    EXPECT_EQ(changed.size(), qdrtest::kMinimalPeSize);
    // The icon alone and the version alone must each be refused, with the same message.
    for (bool version : {false, true}) {
        qdrpack::StubCustomization customization = redIconAndVersion();
        if (!version) customization.version.reset();
        if (version) customization.icon.clear();
        try {
            qdrpack::customizeStub(qdrtest::minimalPe(), customization);
            ADD_FAILURE() << "no error";
        } catch (const payload::FormatError& error) {
            EXPECT_STREQ(error.what(),
                         "the stub has no resource section, so its icon and version information cannot be set");
        }
    }
}

// Sections are padded to the alignments; damaged values must not be used to pad.
TEST(StubCustomizationTest, AlignmentsOutsideTheirRangeAreRefused) {
    // These offsets assume minimalPe's PE header at 0x40: plus 24 reaches the optional header,
    // plus 32 its SectionAlignment, and FileAlignment follows 4 bytes later.
    constexpr std::size_t kSectionAlignment = 0x40 + 24 + 32, kFileAlignment = kSectionAlignment + 4;
    const struct {
        const char* label;
        std::uint32_t section, file;
        const char* error;
    } cases[] = {
        {"file alignment far too large", 0x74000000, 0x74000000,
         "stub is not a PE image: its FileAlignment 0x74000000 is not a power of two from 512 to 65536"},
        {"file alignment 0", 0x1000, 0,
         "stub is not a PE image: its FileAlignment 0x0 is not a power of two from 512 to 65536"},
        {"file alignment below 512", 0x1000, 0x100,
         "stub is not a PE image: its FileAlignment 0x100 is not a power of two from 512 to 65536"},
        {"file alignment above 64 KiB", 0x20000, 0x20000,
         "stub is not a PE image: its FileAlignment 0x20000 is not a power of two from 512 to 65536"},
        {"file alignment no power of two", 0x1000, 0x600,
         "stub is not a PE image: its FileAlignment 0x600 is not a power of two from 512 to 65536"},
        {"section alignment below the file alignment", 0x200, 0x400,
         "stub is not a PE image: its SectionAlignment 0x200 is below its FileAlignment 0x400"},
    };
    qdrpack::StubCustomization console;
    console.console = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string stub = qdrtest::minimalPe();
        putLe(stub, kSectionAlignment, c.section, 4);
        putLe(stub, kFileAlignment, c.file, 4);
        // Even the empty customization, which changes nothing, must check the alignments, as must
        // the console one.
        for (const qdrpack::StubCustomization& customization : {qdrpack::StubCustomization{}, console}) {
            try {
                qdrpack::customizeStub(stub, customization);
                ADD_FAILURE() << "accepted";
            } catch (const payload::FormatError& error) {
                EXPECT_STREQ(error.what(), c.error);
            }
        }
    }
    // The bounds 512 and 65536 themselves are accepted with a SectionAlignment of 0x10000, and the
    // console change keeps the size.
    for (const std::uint32_t file : {0x200u, 0x10000u}) {
        std::string stub = qdrtest::minimalPe();
        putLe(stub, kSectionAlignment, 0x10000, 4);
        putLe(stub, kFileAlignment, file, 4);
        EXPECT_EQ(qdrpack::customizeStub(stub, console).size(), qdrtest::kMinimalPeSize) << file;
    }
}

TEST(IconFileTest, ReadsBitmapAndPngImages) {
    const std::string bitmap = qdrtest::plainIcon(0x00FF00, 16);
    // A PNG signature and an IHDR chunk whose big-endian width and height are 256, with bit depth
    // 8 and colour type 6, followed by four filler bytes.
    std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + std::string("\0\0\0\x0DIHDR", 8) +
                      std::string("\0\0\1\0\0\0\1\0\x08\x06\0\0\0", 13) + "rest";
    // The icon directory header: reserved 0, type 1 and two images.
    std::string icon = std::string("\0\0\1\0\2\0", 6);
    // Appends a 16-byte directory entry: the 8-byte header given, then the image's size and
    // offset, each as 4 little-endian bytes.
    auto entry = [&icon](const std::string& header, std::size_t size, std::size_t offset) {
        icon += header;
        for (std::size_t value : {size, offset})
            for (int i = 0; i < 4; ++i) icon += static_cast<char>(value >> (8 * i));
    };
    // plainIcon's file has a 6-byte header and one 16-byte entry, so its image data starts at 22.
    const std::string bitmapImage = bitmap.substr(22);
    // The images start at 38 = 6 + 2 * 16, after both entries; this entry gives 16 by 16 pixels, 1
    // plane and 32 bits.
    entry(std::string("\x10\x10\0\0\1\0\x20\0", 8), bitmapImage.size(), 38);
    entry(std::string("\0\0\0\0\0\0\0\0", 8), png.size(), 38 + bitmapImage.size());  // planes, bits left at 0
    icon += bitmapImage + png;
    const std::vector<qdrpack::IconImage> images = qdrpack::parseIconFile(icon);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].width, 16);
    EXPECT_EQ(images[0].bitCount, 32);
    EXPECT_EQ(images[0].data, bitmapImage);
    EXPECT_EQ(images[1].width, 0);  // 256
    // With planes and bits left at 0 in the entry, both values are derived from the PNG header.
    EXPECT_EQ(images[1].planes, 1);
    EXPECT_EQ(images[1].bitCount, 32);  // 8 bits, RGBA
    EXPECT_EQ(images[1].data, png);
    const std::string group = qdrpack::iconGroupResource(images, {7, 9});
    // A group resource has a 6-byte header and 14-byte entries.
    EXPECT_EQ(group.size(), 6u + 2 * 14);
    EXPECT_EQ(qdrpack::iconGroupIds(group), (std::vector<std::uint16_t>{7, 9}));
    // Offset 6 + 14 + 6 skips the header, the first entry, and the second entry's width, height,
    // colour count, reserved byte and 2-byte planes, which reaches its bit count.
    EXPECT_EQ(le(group, 6 + 14 + 6, 2), 32u) << "the derived bit count is written";
}

TEST(IconFileTest, RejectsFilesThatAreNoIcons) {
    const std::string good = qdrtest::plainIcon(0xFF0000);
    // Returns a copy of the good icon with `bytes` written over it at `at`. Offsets 2, 14, 18 and
    // 22 are the type field, the first entry's byte count, its image offset and the image's start.
    auto changed = [&good](std::size_t at, const std::string& bytes) {
        std::string icon = good;
        icon.replace(at, bytes.size(), bytes);
        return icon;
    };
    const struct {
        const char* label;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"empty", "", "not an icon file (no icon directory header)"},
        {"a cursor", changed(2, std::string("\2\0", 2)), "not an icon file (no icon directory header)"},
        {"a PNG file", std::string("\x89PNG\r\n\x1A\n", 8), "not an icon file (no icon directory header)"},
        {"no images", std::string("\0\0\1\0\0\0", 6), "the icon file holds no images"},
        {"directory cut short", good.substr(0, 20), "the icon directory runs past the end of the file"},
        {"image cut short", good.substr(0, good.size() - 1), "image 1 of 1 runs past the end of the file"},
        {"empty image", changed(14, std::string(4, '\0')), "image 1 of 1 runs past the end of the file"},
        {"offset far out", changed(18, "\xff\xff\xff\xff"), "image 1 of 1 runs past the end of the file"},
        {"neither bitmap nor PNG", changed(22, "GIF89a"), "image 1 of 1 is neither a bitmap nor a PNG image"},
        {"PNG without header chunk", changed(22, std::string("\x89PNG\r\n\x1A\n", 8)),
         "image 1 of 1 is a PNG image without IHDR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            qdrpack::parseIconFile(c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const qdrpack::IconError& error) {
            EXPECT_STREQ(error.what(), c.reason);
        }
    }
}

TEST(VersionNumberTest, OneToFourPartsUpTo65535) {
    const struct {
        const char* text;
        std::optional<qdrpack::VersionNumber> expected;
    } cases[] = {
        {"1", qdrpack::VersionNumber{1, 0, 0, 0}},
        {"1.2", qdrpack::VersionNumber{1, 2, 0, 0}},
        {"1.2.3", qdrpack::VersionNumber{1, 2, 3, 0}},
        {"65535.0.7.00012", qdrpack::VersionNumber{65535, 0, 7, 12}},
        {"", std::nullopt},
        {"1.", std::nullopt},
        {".1", std::nullopt},
        {"1..2", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"65536", std::nullopt},
        {"100000", std::nullopt},
        {"1.a", std::nullopt},
        {"-1", std::nullopt},
        {" 1", std::nullopt},
    };
    // Comparing the optionals checks both presence and value, so every malformed text must give
    // std::nullopt.
    for (const auto& c : cases) EXPECT_EQ(qdrpack::parseVersionNumber(c.text), c.expected) << '"' << c.text << '"';
}

TEST(VersionResourceTest, BlocksAreSizedAndAligned) {
    const std::string resource = qdrpack::versionResource({{1, 2, 3, 4}, {5, 6, 7, 8}, {{"ProductName", "Ab"}}});
    // wLength counts the whole resource.
    EXPECT_EQ(le(resource, 0, 2), resource.size());
    // wValueLength is 52, the size of the fixed information.
    EXPECT_EQ(le(resource, 2, 2), 52u);  // VS_FIXEDFILEINFO
    // "VS_VERSION_INFO" and its terminator end at 6 + 32 = 38; the fixed information starts at 40.
    EXPECT_EQ(le(resource, 40, 4), 0xFEEF04BDu);
    EXPECT_EQ(le(resource, 48, 4), 0x00010002u);
    EXPECT_EQ(le(resource, 52, 4), 0x00030004u);
    EXPECT_EQ(le(resource, 56, 4), 0x00050006u);
    EXPECT_EQ(le(resource, 60, 4), 0x00070008u);
    // The key in UTF-16LE with its terminator: 12 characters, 24 bytes.
    const std::string string = std::string("P\0r\0o\0d\0u\0c\0t\0N\0a\0m\0e\0\0\0", 24);
    const std::size_t key = resource.find(string);
    ASSERT_NE(key, std::string::npos);
    // The string block's 6-byte header sits just before the key. Its wLength is 38: the header,
    // the 24-byte key, 2 bytes of padding to a 4-byte boundary, and the 6-byte value with its
    // terminator.
    EXPECT_EQ(le(resource, key - 6, 2), 6u + 24 + 2 + 6) << "header, key, padding, \"Ab\" and its terminator";
    EXPECT_EQ(le(resource, key - 4, 2), 3u) << "the value's length counts characters";
    // The block starts on a 4-byte boundary.
    EXPECT_EQ((key - 6) % 4, 0u);
    EXPECT_EQ(resource.substr(key + 24 + 2, 6), std::string("A\0b\0\0\0", 6));
    EXPECT_EQ(resource.substr(resource.size() - 4), std::string("\x09\x04\xB0\x04", 4)) << "translation 0409, 1200";
}

TEST(VersionResourceTest, StringsPastTheSixteenBitLengthsAreRefused) {
    // The lengths are 16-bit byte counts of UTF-16 text, so roughly 32,700 characters is the
    // limit. 32000 is accepted with wLength equal to the size, while 40000 and 70000 must throw.
    for (const std::size_t length : {std::size_t{32000}, std::size_t{40000}, std::size_t{70000}}) {
        SCOPED_TRACE(length);
        const qdrpack::VersionInfo info{{1, 0, 0, 0}, {1, 0, 0, 0}, {{"Comments", std::string(length, 'x')}}};
        try {
            EXPECT_EQ(le(qdrpack::versionResource(info), 0, 2), qdrpack::versionResource(info).size());
            EXPECT_LT(length, 32700u) << "accepted";
        } catch (const payload::FormatError& error) {
            EXPECT_GT(length, 32700u);
            EXPECT_STREQ(error.what(), "the version information is longer than its 16-bit lengths can count");
        }
    }
}

}  // namespace

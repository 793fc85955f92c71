// The jar reading of the builder: damaged archives give a reason, never a crash or a huge read.
#include "archives/zip_reader.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using qdrpack::ZipArchive;
using qdrpack::ZipError;

// Each storage method gets the same two entries. A lookup of an absent name gives nullopt rather
// than throwing.
TEST(ZipReader, ReadsStoredAndDeflatedEntries) {
    const std::string text(5000, 'x');
    for (bool deflate : {false, true}) {
        const std::string zip = qdrtest::zipOf({{"a/B.class", "cafe"}, {"t.txt", text}}, deflate);
        const ZipArchive archive(zip);
        // The expected names are in the order that was given to zipOf.
        EXPECT_EQ(archive.names(), (std::vector<std::string>{"a/B.class", "t.txt"}));
        EXPECT_TRUE(archive.contains("a/B.class"));
        // contains matches whole names only, so a prefix of an entry name is not found.
        EXPECT_FALSE(archive.contains("a/B"));
        EXPECT_EQ(archive.read("t.txt"), text);
        EXPECT_EQ(archive.read("absent"), std::nullopt);
    }
}

// Each case patches the bytes of a one-entry deflated zip at standard field offsets. These offsets
// count from the central directory record (PK\x01\x02) or from the end-of-central-directory record
// (PK\x05\x06).
TEST(ZipReader, DamagedArchivesAreErrorsWithAReason) {
    const std::string good = qdrtest::zipOf({{"a.txt", "hello"}}, true);
    const std::size_t directory = good.find("PK\x01\x02");
    const std::size_t end = good.find("PK\x05\x06");
    // Overwrites bytes.size() bytes of a copy starting at `at`, so the file length stays the same.
    auto changed = [&](std::size_t at, const std::string& bytes) {
        std::string copy = good;
        copy.replace(at, bytes.size(), bytes);
        return copy;
    };
    // Patches are little-endian. \xF0\xFF\xFF\x7F is 0x7FFFFFF0, far past the end of the small
    // file, and \x09\x00 claims nine entries. 0xFFFFFFFF as the directory offset marks zip64, and
    // 0x80000000 = 2147483648 is the size the message quotes. \x0E\x00 is method 14, and \x01\x00
    // sets the encryption bit of the general-purpose flags.
    const struct {
        const char* label;
        std::string zip;
        bool atOpen;  // fails when opened, else when the entry is read
        const char* reason;
    } cases[] = {
        {"empty", "", true, "too short"},
        {"text", std::string(100, 't'), true, "no zip directory"},
        {"directory offset outside", changed(end + 16, "\xF0\xFF\xFF\x7F"), true, "outside the file"},
        {"directory size outside", changed(end + 12, "\xF0\xFF\xFF\x7F"), true, "outside the file"},
        {"more entries than there are", changed(end + 10, "\x09\x00"), true, "outside the file"},
        {"name length past the end", changed(directory + 28, "\xFF\xFF"), true, "outside the file"},
        {"zip64", changed(end + 16, "\xFF\xFF\xFF\xFF"), true, "zip64"},
        {"local header outside", changed(directory + 42, "\xF0\xFF\xFF\x7F"), false, "outside the file"},
        {"compressed size outside", changed(directory + 20, "\xF0\xFF\xFF\x7F"), false, "outside the file"},
        // A size the data does not inflate to, and a huge one that must not be allocated.
        {"wrong size", changed(directory + 24, "\x06\x00\x00\x00"), false, "recorded size"},
        {"huge size", changed(directory + 24, "\xFF\xFF\xFF\xFF"), false, "too large"},
        {"size its data cannot hold", changed(directory + 24, std::string("\0\0\0\x80", 4)), false,
         "the zip entry a.txt records 2147483648 bytes, more than its"},
        {"unknown method", changed(directory + 10, "\x0E\x00"), false, "method 14"},
        {"data not matching its CRC-32", changed(directory + 16, std::string(4, '\0')), false, "CRC-32 does not match"},
        {"encrypted", changed(directory + 8, "\x01\x00"), false, "a.txt is encrypted"},
    };
    // An atOpen case must throw from the constructor; any other case must open and then throw on
    // read. Reaching ADD_FAILURE means no ZipError came, and any other exception type escapes and
    // fails the test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            const ZipArchive archive(c.zip);
            // Inside the loop, ASSERT returns from the whole test, so an unexpected open skips the
            // cases after it.
            ASSERT_FALSE(c.atOpen) << "opened";
            archive.read("a.txt");
            ADD_FAILURE() << "read";
        } catch (const ZipError& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
    }
}

// Entries of a zipped runtime are larger than any jar's and are copied through in pieces.
TEST(ZipReader, CopiesAnEntryInPieces) {
    // 300000 bytes is enough that copy delivers more than one piece, stored or deflated, which
    // EXPECT_GT checks.
    std::string data(300000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 % 253);
    for (bool deflate : {false, true}) {
        SCOPED_TRACE(deflate ? "deflated" : "stored");
        const std::string zip = qdrtest::zipOf({{"lib/modules", data}}, deflate);
        const ZipArchive archive(zip);
        std::string copied;
        std::size_t pieces = 0;
        archive.copy(archive.entries().at(0), [&](std::string_view piece) {
            copied += piece;
            ++pieces;
        });
        // Comparing with == under EXPECT_TRUE keeps a failure from printing both 300000-byte
        // strings.
        EXPECT_TRUE(copied == data);
        EXPECT_GT(pieces, 1u);
    }
}

// Readers of a class's constant pool or a jimage's index pull an entry's start and stop there.
TEST(ZipReader, PullsAnEntryPieceByPiece) {
    std::string data(300000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 % 251);
    for (bool deflate : {false, true}) {
        SCOPED_TRACE(deflate ? "deflated" : "stored");
        // The second, empty entry checks that a reader of zero bytes returns an empty piece at
        // once.
        const std::string zip = qdrtest::zipOf({{"lib/modules", data}, {"empty", ""}}, deflate);
        const ZipArchive archive(zip);
        qdrpack::ZipEntryReader reader(archive, archive.entries().at(0));
        std::string pulled;
        // An empty piece marks the end, and no piece may exceed the 1000 bytes asked for.
        for (std::string_view piece = reader.next(1000); !piece.empty(); piece = reader.next(1000)) {
            EXPECT_LE(piece.size(), 1000u);
            pulled += piece;
        }
        EXPECT_TRUE(pulled == data);
        // Once the end is reached, later calls with the default size keep returning empty.
        EXPECT_TRUE(reader.next().empty());
        qdrpack::ZipEntryReader empty(archive, archive.entries().at(1));
        EXPECT_TRUE(empty.next().empty());
        // A reader may stop anywhere.
        EXPECT_EQ(qdrpack::ZipEntryReader(archive, archive.entries().at(0)).next(10), data.substr(0, 10));
    }

    const std::string good = qdrtest::zipOf({{"a.txt", "hello hello hello"}}, true);
    const std::size_t directory = good.find("PK\x01\x02");
    // The first "a.txt" in the file is the name in the local header, so 5 bytes past it is the
    // start of the deflated data.
    const std::size_t deflated = good.find("a.txt") + 5;  // after the local header's name
    auto changed = [&](std::size_t at, const std::string& bytes) {
        std::string copy = good;
        copy.replace(at, bytes.size(), bytes);
        return copy;
    };
    // An empty reason means the case must read to the end and yield the original text.
    // \xFF\xFF\xFF\x0F sets the recorded size to 0x0FFFFFFF.
    const struct {
        const char* label;
        std::string zip;
        const char* reason;  // empty: read without complaint
    } cases[] = {
        {"a size it does not inflate to", changed(directory + 24, "\x06\x00\x00\x00"), "recorded size"},
        {"a size its data cannot hold", changed(directory + 24, "\xFF\xFF\xFF\x0F"), "more than its"},
        {"local header outside", changed(directory + 42, "\xF0\xFF\xFF\x7F"), "outside the file"},
        {"unknown method", changed(directory + 10, "\x0E\x00"), "method 14"},
        {"encrypted", changed(directory + 8, "\x01\x00"), "a.txt is encrypted"},
        {"deflated data damaged", changed(deflated, "\xFF\xFF\xFF"), "a.txt is damaged"},
        // The CRC-32 covers the whole entry, which a reader that stops early never sees.
        {"its CRC-32 not matching", changed(directory + 16, std::string(4, '\0')), ""},
    };
    // A case with an empty reason fails if it throws, and one with a reason fails if it reads to
    // the end. So each case must end exactly the way its reason says.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            const ZipArchive archive(c.zip);
            qdrpack::ZipEntryReader reader(archive, archive.entries().at(0));
            std::string pulled;
            // Pulling 4 bytes at a time makes damage show up partway through the entry, not only
            // at its end.
            for (std::string_view piece = reader.next(4); !piece.empty(); piece = reader.next(4)) pulled += piece;
            EXPECT_EQ(std::string(c.reason), "") << "read " << pulled;
            EXPECT_EQ(pulled, "hello hello hello");
        } catch (const ZipError& error) {
            EXPECT_NE(std::string(c.reason), "");
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
    }
}

// Name matching ignores case and the value is trimmed. A continuation line is joined after
// dropping the line break and its one leading blank. A Main-Class after the blank line belongs to
// a per-entry section, so it does not count. A line with no line break still counts.
TEST(ZipReader, MainClassOfAManifest) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"Manifest-Version: 1.0\r\nMain-Class: a.B\r\n", "a.B"},
        {"Manifest-Version: 1.0\nmain-class:   a.B  \n", "a.B"},
        // Lines are wrapped at 72 bytes; a line that starts with a blank continues the one before.
        {"Main-Class: org.example.very.long.packa\r\n ge.Main\r\n", "org.example.very.long.package.Main"},
        {"Main-Class: a.B", "a.B"},
        {"Manifest-Version: 1.0\r\n\r\nName: x\r\nMain-Class: a.B\r\n", std::nullopt},
        {"Main-Class:\r\n", std::nullopt},
        {"Main-Classes: a.B\r\n", std::nullopt},
        {"", std::nullopt},
    };
    // Each case prints its manifest on failure, so the failing input is visible.
    for (const auto& [manifest, expected] : cases) EXPECT_EQ(qdrpack::manifestMainClass(manifest), expected) << manifest;
}

}  // namespace

// The builder's SHA-256, against published values and against the system's sha256sum around the
// block boundaries where the padding changes shape.
#include "archives/sha256.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_support.h"

namespace {

// These are published SHA-256 values: the empty input, "abc", a 56-byte message that pads into two
// blocks, and a million letters a.
TEST(Sha256, PublishedValues) {
    const struct {
        const char* name;
        std::string data;
        const char* digest;
    } cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"a million a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qdrpack::sha256Hex(c.data), c.digest);
    }
}

TEST(Sha256, AgreesWithSha256sumAroundTheBlockBoundaries) {
    qdrtest::TempDir dir;
    // 55 bytes plus the 0x80 byte and the 8-byte length fill one 64-byte block exactly, while 56
    // bytes need a second block. 119 and 120 are the same edge for two blocks.
    for (std::size_t size : {1u, 54u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 127u, 128u, 129u}) {
        SCOPED_TRACE(size);
        std::string data(size, '\0');
        // i * 37 + 11, cut to a byte, makes neighbouring bytes differ, so a byte hashed out of
        // place changes the digest.
        for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 37 + 11);
        qdrtest::writeFile(dir / "data.bin", data);
        const qdrtest::RunResult tool = qdrtest::run({"sha256sum", (dir / "data.bin").string()});
        ASSERT_EQ(tool.exitCode, 0) << tool.output;
        // sha256sum prints the 64 hex digits first, then the file name.
        EXPECT_EQ(qdrpack::sha256Hex(data), tool.output.substr(0, 64));
    }
}

TEST(Sha256, PiecesHashAsTheirConcatenation) {
    std::string data(300, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 53 + 7);
    qdrpack::Sha256 whole;
    whole.update(data);
    // digest() gives the 32 raw bytes, not hex.
    const std::string expected = whole.digest();
    ASSERT_EQ(expected.size(), 32u);
    // Cuts inside a block, at its end, and pieces that fill a begun block and go on past it.
    const std::vector<std::vector<std::size_t>> cuts = {{0},  {1},      {63},           {64},
                                                        {65}, {10, 20}, {30, 100, 101}, {64, 128, 299}};
    for (const auto& at : cuts) {
        SCOPED_TRACE(::testing::PrintToString(at));
        qdrpack::Sha256 pieces;
        std::size_t from = 0;
        for (std::size_t cut : at) {
            // The cuts rise, so cut - from is never negative. {64, 128, 299} hashes pieces of 64,
            // 64, 171 and 1 bytes, and {0} starts with an empty update.
            pieces.update(std::string_view(data).substr(from, cut - from));
            from = cut;
        }
        pieces.update(std::string_view(data).substr(from));
        EXPECT_EQ(pieces.digest(), expected);
    }
}

}  // namespace

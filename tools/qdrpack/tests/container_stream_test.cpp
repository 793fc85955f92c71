// The container writer with included files and application data left on disk: the same bytes as
// from memory, a checksum over any length, and files that change under it refused.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <zlib.h>

#include "test_support.h"
#include "writer.h"

namespace {

namespace fs = qdrtest::fs;

std::string pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xFF);
    return bytes;
}

// An anonymous mapping: its untouched pages all share the zero page, so a huge range costs nothing.
class ZeroMapping {
   public:
    explicit ZeroMapping(std::size_t size)
        : size_(size),
          bytes_(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)) {}
    ~ZeroMapping() {
        if (bytes_ != MAP_FAILED) munmap(bytes_, size_);
    }
    ZeroMapping(const ZeroMapping&) = delete;
    ZeroMapping& operator=(const ZeroMapping&) = delete;
    bool mapped() const { return bytes_ != MAP_FAILED; }
    char* data() const { return static_cast<char*>(bytes_); }

   private:
    std::size_t size_;
    void* bytes_;
};

// The CRC-32 of `count` zero bytes, put together from CRCs of 1 MiB blocks.
uLong crcOfZeros(std::uint64_t count) {
    const std::string block(1 << 20, '\0');
    const uLong blockCrc = crc32(0L, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(block.size()));
    uLong crc = crc32(0L, Z_NULL, 0);
    for (; count >= block.size(); count -= block.size()) crc = crc32_combine(crc, blockCrc, block.size());
    return crc32(crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(count));
}

TEST(ContainerChecksum, CoversMoreThanFourGibibytesInOneCall) {
    constexpr std::size_t kHead = 4096;
    constexpr std::size_t kSize = (std::size_t{4} << 30) + kHead + 3;
    ZeroMapping range(kSize);
    ASSERT_TRUE(range.mapped());
    const std::string head = pattern(kHead, 1);
    std::copy(head.begin(), head.end(), range.data());
    const uLong headCrc = crc32(0L, reinterpret_cast<const Bytef*>(head.data()), kHead);
    const uLong expected = crc32_combine(headCrc, crcOfZeros(kSize - kHead), static_cast<z_off_t>(kSize - kHead));
    EXPECT_EQ(payload::updateCrc32(0, std::string_view(range.data(), kSize)), expected);
}

class ContainerOnDisk : public ::testing::Test {
   protected:
    // `bytes` as a file listed for the writer.
    payload::FileOnDisk onDisk(const std::string& name, const std::string& bytes) const {
        qdrtest::writeFile(dir_ / name, bytes);
        return {dir_ / name, bytes.size()};
    }

    qdrtest::TempDir dir_;
};

TEST_F(ContainerOnDisk, GivesTheBytesOfTheSameContentsInMemory) {
    constexpr std::size_t kPiece = std::size_t{256} << 10;  // the writer's block
    const std::size_t sizes[] = {0, 1, kPiece - 1, kPiece, kPiece + 1, 3 * kPiece + 5};
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        payload::Contents inMemory;
        inMemory.config = {{101, "A"}};
        inMemory.messages = {{20001, u"text"}};
        inMemory.files = {{"first.bin", pattern(size, 1)}, {"small.txt", "small"}, {"lib\\last.bin", pattern(size, 2)}};
        inMemory.applicationData = pattern(size, 3);
        payload::Contents mixed = inMemory;
        mixed.files[0] = {"first.bin", onDisk("first.bin", inMemory.files[0].data)};
        mixed.files[2] = {"lib\\last.bin", onDisk("last.bin", inMemory.files[2].data)};
        mixed.applicationDataFile = onDisk("data.bin", inMemory.applicationData);
        mixed.applicationData = "not used when the file is given";
        EXPECT_EQ(payload::serializeContainer(mixed), payload::serializeContainer(inMemory));
    }
}

// Read back by the reader, whose unscrambling and checksum are its own: what was scrambled and
// checksummed in blocks (files on disk behind records of odd length, so that blocks and words fall
// anywhere in them) comes back whole, under a checksum that holds.
TEST_F(ContainerOnDisk, ReadsBackWholeAcrossBlockBoundaries) {
    constexpr std::size_t kBlock = std::size_t{256} << 10;  // the writer's block
    const std::size_t sizes[] = {0, 1, 7, kBlock - 1, kBlock, kBlock + 1, 3 * kBlock + 5};
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        payload::Contents contents;
        contents.config = {{101, "odd"}};
        contents.files = {{"first.bin", onDisk("first.bin", pattern(size, 1))},
                          {"second.bin", onDisk("second.bin", pattern(size + 3, 2))}};
        contents.applicationDataFile = onDisk("data.bin", pattern(size, 3));
        const payload::InstallerPayload read =
            payload::readInstaller(payload::buildInstaller(qdrtest::minimalPe(), contents));
        EXPECT_TRUE(read.checksumHolds());
        ASSERT_EQ(read.contents.files.size(), 2u);
        EXPECT_EQ(read.contents.files[0].data, pattern(size, 1));
        EXPECT_EQ(read.contents.files[1].data, pattern(size + 3, 2));
        EXPECT_EQ(read.contents.applicationData, pattern(size, 3));
    }
}

// A sink that fails after a few blocks, as a full disk does.
class FailingSink : public payload::ByteSink {
   public:
    explicit FailingSink(std::uint64_t limit) : limit_(limit) {}
    void append(std::string_view bytes) override {
        if (size_ + bytes.size() > limit_) throw std::runtime_error("no space left on device");
        size_ += bytes.size();
    }
    void overwrite(std::uint64_t, std::string_view) override {}
    std::uint64_t size() const override { return size_; }

   private:
    std::uint64_t limit_;
    std::uint64_t size_ = 0;
};

// The thread that reads ahead is stopped, not left waiting for room, and the sink's error comes out.
TEST_F(ContainerOnDisk, ASinkThatFailsMidwayStopsTheWholeWrite) {
    payload::Contents contents;
    contents.files = {{"large.bin", onDisk("large.bin", pattern(std::size_t{32} << 20, 1))}};
    for (const std::uint64_t limit : {std::uint64_t{1} << 20, std::uint64_t{3} << 20}) {
        SCOPED_TRACE(limit);
        FailingSink sink(limit);
        try {
            payload::writeContainer(sink, contents);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "no space left on device");
        }
    }
}

TEST_F(ContainerOnDisk, AFileThatNoLongerMatchesItsListingIsRefusedByPath) {
    struct Case {
        const char* label;
        std::string bytes;  // on disk when written; "absent" removes the file
        std::uint64_t listedSize;
        std::string reason;
    };
    const Case cases[] = {
        {"shorter", "12345", 10, "changed while the installer was being written (it had 10 bytes when it was listed)"},
        {"longer", std::string(3 << 20, 'x'), 5,
         "changed while the installer was being written (it had 5 bytes when it was listed)"},
        {"shorter after several blocks", std::string((3 << 20) + 5, 'x'), (3 << 20) + 10,
         "changed while the installer was being written (it had 3145738 bytes when it was listed)"},
        {"removed", "absent", 5, "cannot be read: no such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        payload::FileOnDisk file = onDisk("changing.bin", c.bytes);
        file.size = c.listedSize;
        if (c.bytes == "absent") fs::remove(file.path);
        for (const bool asApplicationData : {false, true}) {
            payload::Contents contents;
            if (asApplicationData)
                contents.applicationDataFile = file;
            else
                contents.files = {{"changing.bin", file}};
            try {
                payload::serializeContainer(contents);
                ADD_FAILURE() << "no error";
            } catch (const payload::SourceError& error) {
                EXPECT_EQ(std::string(error.what()), file.path.string() + ": " + c.reason);
            }
        }
    }
}

TEST_F(ContainerOnDisk, AFileLargerThanItsLengthFieldIsRefused) {
    payload::Contents contents;
    contents.files = {{"huge.bin", payload::FileOnDisk{dir_ / "huge.bin", std::uint64_t{1} << 63}}};
    try {
        payload::serializeContainer(contents);
        ADD_FAILURE() << "no error";
    } catch (const payload::FormatError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "the included file huge.bin has 9223372036854775808 bytes, more than the 9223372036854775807 that "
                  "its length field holds");
    }
}

}  // namespace

// The Java runtime an installer carries as jre.tar.gz: a Java home packed by qdrpack, read back
// with a tar reader of the test's own, and a ready archive taken as it is.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>

#include "archives/directory_tar.h"
#include "file_io.h"
#include "ids.h"
#include "reader.h"
#include "test_support.h"

namespace {

namespace fs = qdrtest::fs;

// Headers take one block, and data is padded with zeros to a whole number of blocks.
constexpr std::size_t kBlock = 512;
// The key lands on line 5.
const std::string kProjectStart = qdrtest::kApplication + "[java]\n";

// Inflates a single gzip member and fails the test if the stream does not end or bytes follow it.
// An archive written as several members, or with trailing bytes, is therefore caught here.
std::string gunzip(const std::string& gzip) {
    z_stream stream{};
    // A window of 15 bits plus 16 makes zlib expect a gzip wrapper rather than raw zlib data.
    EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
    stream.avail_in = static_cast<uInt>(gzip.size());
    std::string out;
    int result = Z_OK;
    // inflate returns Z_OK while it makes progress. Z_STREAM_END ends the loop after the member's
    // last bytes are appended, and a damaged or cut stream ends it with another code, which the
    // check below reports.
    while (result == Z_OK) {
        char chunk[16384];
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        // Only the part of the chunk that inflate filled is appended: the chunk size less what is
        // left in avail_out.
        out.append(chunk, sizeof chunk - stream.avail_out);
    }
    EXPECT_EQ(result, Z_STREAM_END) << "the gzip stream does not end regularly";
    EXPECT_EQ(stream.avail_in, 0u) << "bytes after the gzip stream";
    inflateEnd(&stream);
    return out;
}

// Appends one gzip member holding `bytes` to `path`.
void appendGzipMember(const fs::path& path, const std::string& bytes) {
    // Mode "ab" appends, so each call adds a new gzip member after any that are already in the
    // file.
    gzFile file = gzopen(path.c_str(), "ab");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
    ASSERT_EQ(gzclose(file), Z_OK);
}

// The bytes change from one position to the next, so data at a wrong offset or cut short does not
// compare equal by chance. Positions 0, 1 and 2 hold 0, 7 and 14, and position 37 holds 259 % 251
// = 8.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    return bytes;
}

// Reads a tar number field as octal digits followed by exactly one zero byte. For example,
// "0000017" and a zero byte give 15; any other layout fails the test.
std::uint64_t octalField(std::string_view field) {
    EXPECT_EQ(field.back(), '\0') << "field not closed by a zero byte";
    std::uint64_t value = 0;
    for (char digit : field.substr(0, field.size() - 1)) {
        EXPECT_TRUE(digit >= '0' && digit <= '7') << "not an octal digit: " << static_cast<int>(digit);
        value = value * 8 + static_cast<std::uint64_t>(digit - '0');
    }
    return value;
}

struct Header {
    std::string name;  // of the name field
    char type = 0;
    std::uint64_t size = 0;
};

// Checks the checksum and magic every header must carry and gives its fields.
Header readHeader(std::string_view block) {
    // The checksum is the sum of all 512 bytes, with the checksum's own 8 bytes counted as blanks.
    unsigned sum = 0;
    for (std::size_t i = 0; i < kBlock; ++i) sum += i >= 148 && i < 156 ? ' ' : static_cast<unsigned char>(block[i]);
    // The checksum field is 6 octal digits, a zero byte and a blank. octalField reads the first 7
    // bytes and needs the zero byte at offset 154; the blank sits at offset 155.
    EXPECT_EQ(block[155], ' ');
    EXPECT_EQ(octalField(block.substr(148, 7)), sum) << "checksum";
    EXPECT_EQ(block.substr(257, 6), std::string_view("ustar", 6)) << "magic with its zero byte";
    EXPECT_EQ(block.substr(263, 2), "00") << "version";
    // The modification time at offset 136 must be zero so that two builds of the same files give
    // the same bytes.
    EXPECT_EQ(octalField(block.substr(136, 12)), 0u) << "a time would make two builds differ";
    // The name runs up to its first zero byte, or over all 100 bytes. The type is the byte at
    // offset 156, and the size is the octal field at offset 124.
    return {std::string(block.data(), strnlen(block.data(), 100)), block[156], octalField(block.substr(124, 12))};
}

// One entry as readTar gives it, with any long name already joined to the entry it names.
struct Item {
    std::string name;
    char type = 0;
    std::string data;
    bool longName = false;  // the name came from a preceding 'L' entry

    // Defaulted equality lets whole lists of items be compared; operator<< prints them when they
    // differ.
    bool operator==(const Item&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Item& item) {
    return out << "{" << item.name << ", '" << item.type << "', " << item.data.size() << " bytes"
               << (item.longName ? ", long name" : "") << "}";
}

// The entries of a tar stream, which must end with exactly two zero blocks.
std::vector<Item> readTar(std::string_view tar) {
    std::vector<Item> items;
    std::optional<std::string> longName;
    const std::string zeroBlock(kBlock, '\0');
    // Each step needs a full block. A zero block where a header would be must be the first of
    // exactly two that end the stream.
    for (std::size_t at = 0;;) {
        if (at + kBlock > tar.size()) {
            ADD_FAILURE() << "the stream ends without the closing zero blocks";
            return items;
        }
        if (tar.substr(at, kBlock) == zeroBlock) {
            // Comparing the whole rest of the stream with two zero blocks rejects a single closing
            // block, a third one, or bytes after them.
            EXPECT_EQ(tar.substr(at), zeroBlock + zeroBlock) << "the closing blocks at " << at;
            EXPECT_FALSE(longName) << "a long name names no entry";
            return items;
        }
        const Header header = readHeader(tar.substr(at, kBlock));
        at += kBlock;
        // Data is rounded up to whole blocks: 3000 bytes take 3072, 512 take 512, and 0 take none.
        const std::size_t padded = (header.size + kBlock - 1) / kBlock * kBlock;
        if (at + padded > tar.size()) {
            ADD_FAILURE() << header.name << ": data runs past the end";
            return items;
        }
        const std::string data(tar.substr(at, header.size));
        EXPECT_EQ(tar.substr(at + header.size, padded - header.size), std::string(padded - header.size, '\0'))
            << header.name << ": padding";
        at += padded;
        // A GNU 'L' entry carries the next entry's full name as its data, ended by its only zero
        // byte. It is not an item of its own.
        if (header.type == 'L') {
            EXPECT_EQ(header.name, "././@LongLink");
            EXPECT_EQ(data.find('\0'), data.size() - 1) << "a long name ends with its only zero byte";
            longName = data.substr(0, data.size() - 1);
            continue;
        }
        Item item{header.name, header.type, data, false};
        if (longName) {
            // The entry after an 'L' entry must still hold the first 100 bytes of the long name in
            // its own name field.
            EXPECT_EQ(header.name, longName->substr(0, 100)) << "name field of a long-named entry";
            item.name = *longName;
            item.longName = true;
            longName.reset();
        }
        items.push_back(item);
    }
}

// A "/"-separated path of `length` bytes, ending in "/" for a directory.
std::string pathOfLength(std::size_t length, bool directory) {
    std::string path;
    while (path.size() < length) path += path.size() % 50 == 49 ? '/' : 'p';
    // Every 50th byte is "/", so segments stay 49 bytes long, and the last byte becomes "/" or
    // "f". For example, length 101 gives slashes at positions 49 and 99 and "f" at position 100.
    path.back() = directory ? '/' : 'f';
    return path;
}

// The launcher reads a long name and its zero byte into 6000 bytes.
TEST(TarEntryHeaders, NamesUpToTheLauncherLimitReadBack) {
    struct Case {
        const char* label;
        std::size_t length;
        bool directory;
        bool longName;
    };
    // A name of exactly 100 bytes still fits the header's name field, and one byte more needs an
    // 'L' entry, counting a directory's closing "/". 5998 bytes is the longest name either kind
    // may have.
    const Case cases[] = {
        {"file filling the name field", 100, false, false},
        {"file one byte past the field", 101, false, true},
        {"directory filling the field with its slash", 100, true, false},
        {"directory whose slash passes the field", 101, true, true},
        {"longest file name", 5998, false, true},
        {"longest directory name", 5998, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string name = pathOfLength(c.length, c.directory);
        // entryHeaders gives only the headers of an entry without data, so two zero blocks are
        // added to make a stream that readTar accepts.
        const std::string tar = qdrpack::entryHeaders({name, {}, c.directory, 0}) + std::string(2 * kBlock, '\0');
        const std::vector<Item> expected{{name, c.directory ? '5' : '0', "", c.longName}};
        EXPECT_EQ(readTar(tar), expected);
    }
}

TEST(TarEntryHeaders, TheSizeFieldHoldsElevenOctalDigits) {
    // 2^33 - 1 is 8589934591, which is eleven octal 7s: the largest size the 12-byte field holds
    // with its zero byte. The next size up is refused in the test below.
    constexpr std::uint64_t largest = (std::uint64_t{1} << 33) - 1;
    EXPECT_EQ(readHeader(qdrpack::entryHeaders({"big.bin", {}, false, largest})).size, largest);
}

TEST(TarEntryHeaders, RefusesWhatTheLauncherCannotRead) {
    // Each case expects a FileError whose text contains the part. 5999 bytes is one past the
    // longest name accepted above, for files and directories alike.
    const std::pair<qdrpack::TreeEntry, std::string> cases[] = {
        {{pathOfLength(5999, false), {}, false, 0}, "path of 5999 bytes"},
        {{pathOfLength(5999, true), {}, true, 0}, "path of 5999 bytes"},
        {{"big.bin", {}, false, std::uint64_t{1} << 33}, "big.bin: a file of 8589934592 bytes is too large"},
    };
    for (const auto& [entry, expected] : cases) {
        SCOPED_TRACE(expected);
        try {
            qdrpack::entryHeaders(entry);
            // Reached only when entryHeaders returns, which counts as a failure.
            ADD_FAILURE() << "accepted";
        } catch (const qdrpack::FileError& error) {
            EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
        }
    }
}

class JreArchiveTest : public qdrtest::ProjectBuildTest {
   protected:
    // The folder that a project's jre_archive = "home" refers to.
    fs::path home() const { return dir_ / "home"; }

    // Writes the two files a Windows runtime must have, bin/java.exe and bin/server/jvm.dll, with
    // short contents.
    void makeMinimalHome() const {
        qdrtest::writeFile(home() / "bin" / "java.exe", "MZ java");
        qdrtest::writeFile(home() / "bin" / "server" / "jvm.dll", "MZ jvm");
    }

    // The included jre.tar.gz and configuration of the build's installer.
    std::pair<std::string, std::map<int, std::string>> builtJre() const {
        // Reads the built installer back and checks its checksum before anything is taken from it.
        const payload::InstallerPayload installer = payload::readInstaller(qdrtest::readFile(output()));
        EXPECT_TRUE(installer.checksumHolds());
        const std::map<int, std::string> config = configOf(installer);
        // jre.tar.gz is third in the list of included files, which is why its data is taken from
        // index 2 of the installer's files.
        EXPECT_EQ(config.at(ids::kIncludedFileNamesId), "app.jar;qdrruntime.jar;jre.tar.gz;");
        return {installer.contents.files.at(2).data, config};
    }
};

// The home mixes a long directory name, a link to a file, a link to a directory, an empty file and
// an empty directory. Links are packed as what they lead to: javaw.exe holds java.exe's bytes, and
// lib/server repeats jvm.dll.
TEST_F(JreArchiveTest, AJavaHomeIsPackedAsATarOfItsContents) {
    const std::string b60(60, 'b'), c60(60, 'c');
    // "lib/a/" plus two 60-byte segments and their slashes makes 128 bytes, past the 100-byte name
    // field. So this directory and the file in it need long names, while "lib/a/" plus the first
    // segment (67 bytes) does not.
    const std::string deepDir = "lib/a/" + b60 + "/" + c60 + "/";
    const std::string jvm = pattern(3000), block = pattern(kBlock);
    makeMinimalHome();
    qdrtest::writeFile(home() / "bin" / "server" / "jvm.dll", jvm);
    qdrtest::writeFile(home() / deepDir / "deep.txt", "deep");
    qdrtest::writeFile(home() / "lib" / "block.bin", block);
    qdrtest::writeFile(home() / "lib" / "empty.txt", "");
    fs::create_directories(home() / "include");
    fs::create_symlink("java.exe", home() / "bin" / "javaw.exe");
    fs::create_directory_symlink("../bin/server", home() / "lib" / "server");

    const qdrtest::RunResult result = build(kProjectStart + "jre_archive = \"home\"\n");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const auto [gzip, config] = builtJre();
    const std::string tar = gunzip(gzip);
    // Entries come in the byte order of their names, each directory before what it holds, and the
    // empty include/ is kept.
    const std::vector<Item> expected = {
        {"bin/", '5', "", false},
        {"bin/java.exe", '0', "MZ java", false},
        {"bin/javaw.exe", '0', "MZ java", false},
        {"bin/server/", '5', "", false},
        {"bin/server/jvm.dll", '0', jvm, false},
        {"include/", '5', "", false},
        {"lib/", '5', "", false},
        {"lib/a/", '5', "", false},
        {"lib/a/" + b60 + "/", '5', "", false},
        {deepDir, '5', "", true},
        {deepDir + "deep.txt", '0', "deep", true},
        {"lib/block.bin", '0', block, false},
        {"lib/empty.txt", '0', "", false},
        {"lib/server/", '5', "", false},
        {"lib/server/jvm.dll", '0', jvm, false},
    };
    EXPECT_EQ(readTar(tar), expected);
    // Configuration 151 holds the size of the inflated tar, not the size of the gzip data.
    EXPECT_EQ(config.at(151), std::to_string(tar.size()));
    EXPECT_FALSE(config.contains(ids::kBundledRuntimeVersionId)) << "no release file, so the launcher asks java.exe";
}

TEST_F(JreArchiveTest, PackingTheSameHomeTwiceGivesTheSameBytes) {
    makeMinimalHome();
    qdrtest::writeFile(home() / "lib" / "modules", pattern(100000));
    const std::string project = kProjectStart + "jre_archive = \"home\"\n";
    ASSERT_EQ(build(project).exitCode, 0);
    const std::string first = qdrtest::readFile(output());
    // Times must not reach the archive.
    fs::last_write_time(home() / "lib" / "modules", fs::file_time_type::clock::now() - std::chrono::hours(30));
    fs::last_write_time(home() / "bin", fs::file_time_type::clock::now() - std::chrono::hours(50));
    ASSERT_EQ(build(project).exitCode, 0);
    // EXPECT_TRUE instead of EXPECT_EQ keeps the installer's bytes out of the failure message.
    EXPECT_TRUE(qdrtest::readFile(output()) == first);
}

TEST_F(JreArchiveTest, UnusableRuntimesFailWithTheirLineAndLeaveNoOutput) {
    struct Case {
        const char* label;
        std::function<void()> prepare;
        std::string archive;
        std::vector<std::string> expected;  // parts of the message
    };
    const Case cases[] = {
        {"directory of a runtime for another platform",
         [&] { qdrtest::writeFile(home() / "bin" / "java", "ELF"); },
         "home",
         {"java.jre_archive: \"home\": this is a Java runtime for another platform (it has bin/java but no "
          "bin/java.exe); an installer needs a Windows x64 runtime (bin\\java.exe, bin\\server\\jvm.dll)"}},
        {"link to a file outside the home",
         [&] {
             makeMinimalHome();
             qdrtest::writeFile(dir_ / "elsewhere.txt", "x");
             fs::create_symlink(dir_ / "elsewhere.txt", home() / "bin" / "outside");
         },
         "home",
         {"bin/outside: is a symbolic link to", "elsewhere.txt, outside"}},
        {"link leading nowhere",
         [&] {
             makeMinimalHome();
             fs::create_symlink("gone", home() / "bin" / "dangling");
         },
         "home",
         {"bin/dangling: is a symbolic link that leads nowhere"}},
        {"link back to a containing directory",
         [&] {
             makeMinimalHome();
             fs::create_directory_symlink("..", home() / "bin" / "up");
         },
         "home",
         {"bin/up: leads back to a directory that contains it"}},
        {"named pipe",
         [&] {
             makeMinimalHome();
             ASSERT_EQ(mkfifo((home() / "bin" / "pipe").c_str(), 0644), 0);
         },
         "home",
         {"bin/pipe: is neither a regular file nor a directory"}},
        {"ready archive cut short",
         [&] {
             // One member of 20000 varying bytes, cut in the middle of its compressed data, so the
             // end of the stream is missing.
             appendGzipMember(dir_ / "whole.tgz", pattern(20000));
             const std::string whole = qdrtest::readFile(dir_ / "whole.tgz");
             qdrtest::writeFile(dir_ / "jre.tgz", whole.substr(0, whole.size() / 2));
         },
         "jre.tgz",
         {"java.jre_archive: jre.tgz: the gzip data is damaged or cut short"}},
        {"ready archive with a damaged stream",
         [&] { qdrtest::writeFile(dir_ / "jre.tgz", std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03 not deflate", 22)); },
         "jre.tgz",
         {"java.jre_archive: jre.tgz: the gzip data is damaged or cut short"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The home is removed before each case so that files from one case do not reach the next.
        fs::remove_all(home());
        c.prepare();
        const qdrtest::RunResult result = build(kProjectStart + "jre_archive = \"" + c.archive + "\"\n");
        EXPECT_EQ(result.exitCode, 2) << result.output;
        EXPECT_NE(result.output.find("project.toml:5:"), std::string::npos) << result.output;
        for (const std::string& part : c.expected)
            EXPECT_NE(result.output.find(part), std::string::npos)
                << "expected \"" << part << "\" in: " << result.output;
        EXPECT_EQ(qdrtest::listDirectory(dir_ / "out"), std::vector<std::string>{});
    }
}

// 151 counts every member, as the launcher's gzread reads them all, and what follows the tar's end.
TEST_F(JreArchiveTest, AReadyArchiveIsIncludedAsItIsWithItsInflatedSize) {
    // The tar is followed by "tail" after its closing blocks and split in the middle into two gzip
    // members. The file must reach the installer byte for byte, and 151 must count both members
    // and the tail.
    const std::string tar =
        qdrtest::tarOf(
            {{"bin/", ""}, {"bin/java.exe", "MZ"}, {"bin/server/", ""}, {"bin/server/jvm.dll", pattern(70000)}}) +
        "tail";
    const std::size_t half = tar.size() / 2;
    qdrtest::writeFile(dir_ / "jre.tgz", qdrtest::gzipOf(tar.substr(0, half)) + qdrtest::gzipOf(tar.substr(half)));
    const qdrtest::RunResult result = build(kProjectStart + "jre_archive = \"jre.tgz\"\n");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const auto [gzip, config] = builtJre();
    EXPECT_TRUE(gzip == qdrtest::readFile(dir_ / "jre.tgz"));
    EXPECT_EQ(config.at(151), std::to_string(tar.size()));
}

// The files of a small runtime and the folders above them, in the order of their names.
const std::vector<std::pair<std::string, std::string>>& runtimeFiles() {
    // Built once and kept, so every caller sees the same names and data. The notice's name is 16 +
    // 90 + 3 = 109 bytes long.
    static const std::vector<std::pair<std::string, std::string>> files = {
        {"bin/", ""},
        {"bin/java.exe", "MZ java"},
        {"bin/javaw.exe", "MZ javaw"},
        {"bin/server/", ""},
        {"bin/server/jvm.dll", pattern(3000)},
        {"legal/", ""},
        {"legal/java.base/", ""},
        {"legal/java.base/" + std::string(90, 'n') + ".md", "notice"},  // a name over 100 bytes
        {"lib/", ""},
        {"lib/modules", pattern(70000)},
        {"release", "IMPLEMENTOR=\"Eclipse Adoptium\"\nJAVA_VERSION=\"17.0.9\"\n"},
    };
    return files;
}

// The runtime's entries below `top` ("" or a folder ending in "/"), with or without folder entries.
std::vector<std::pair<std::string, std::string>> runtimeEntries(const std::string& top, bool folders) {
    // With folders, a non-empty top comes first as its own entry and every name ending in "/" is
    // kept; without folders, only files remain. For example, runtimeEntries("jdk/", false) gives
    // "jdk/bin/java.exe" and the other files, but neither "jdk/" nor "jdk/bin/".
    std::vector<std::pair<std::string, std::string>> entries;
    if (folders && !top.empty()) entries.emplace_back(top, "");
    for (const auto& [name, data] : runtimeFiles())
        if (folders || !name.ends_with('/')) entries.emplace_back(top + name, data);
    return entries;
}

std::vector<qdrtest::TarEntry> tarEntries(const std::vector<std::pair<std::string, std::string>>& entries,
                                          std::optional<char> fileType = std::nullopt) {
    std::vector<qdrtest::TarEntry> tar;
    // The type is set on files only, so directory entries keep the directory type of the tar form.
    for (const auto& [name, data] : entries) tar.push_back({name, data, name.ends_with('/') ? std::nullopt : fileType});
    return tar;
}

// What the launcher unpacks from every form of the runtime: its names at the root.
std::vector<Item> unpackedRuntime() {
    std::vector<Item> items;
    for (const auto& [name, data] : runtimeFiles())
        items.push_back({name, name.ends_with('/') ? '5' : '0', data, name.size() > 100});
    return items;
}

// A form is taken as it is when it already has the layout the launcher unpacks; otherwise it is
// repacked into the builder's own tar. Either way, the version comes from the release file and 151
// is the inflated size.
TEST_F(JreArchiveTest, PublishedFormsAreRepackedWithTheirNamesAtTheRoot) {
    const std::string top = "jdk-17.0.9+9-jre/";
    const auto tgz = [](const std::vector<qdrtest::TarEntry>& entries, qdrtest::TarForm form) {
        return qdrtest::gzipOf(qdrtest::tarOf(entries, form));
    };
    std::vector<std::pair<std::string, std::string>> backslashed = runtimeEntries("", false);
    // Every "/" becomes a backslash.
    for (auto& [name, data] : backslashed) std::replace(name.begin(), name.end(), '/', '\\');
    std::vector<std::pair<std::string, std::string>> dotted = {{"./", ""}};
    // The layout tar gives with "." as its root: "./" first, then every name with "./" before it.
    for (const auto& [name, data] : runtimeEntries("", true)) dotted.emplace_back("./" + name, data);
    using qdrtest::TarForm;
    const struct {
        const char* label;
        std::string file;
        std::string bytes;  // none: a folder
        bool asIs;
    } cases[] = {
        {"zip with a top folder, deflated", "jre.zip", qdrtest::zipOf(runtimeEntries(top, false), true), false},
        {"zip with folder entries, stored", "jre.zip", qdrtest::zipOf(runtimeEntries("", true)), false},
        {"zip written with backslashes", "jre.zip", qdrtest::zipOf(backslashed, true), false},
        {"tar.gz with a top folder", "jre.tgz", tgz(tarEntries(runtimeEntries(top, true)), TarForm::Gnu), false},
        {"tar.gz without folder entries", "jre.tgz", tgz(tarEntries(runtimeEntries("", false)), TarForm::Gnu), false},
        {"tar.gz of the POSIX form with a prefix", "jre.tgz",
         tgz(tarEntries(runtimeEntries("", true)), TarForm::PosixPrefix), false},
        {"tar.gz of the POSIX form with a pax name", "jre.tgz", tgz(tarEntries(runtimeEntries("", true)), TarForm::Pax),
         false},
        {"tar.gz of contiguous files", "jre.tgz", tgz(tarEntries(runtimeEntries("", true), '7'), TarForm::Gnu), false},
        {"tar.gz the launcher reads", "jre.tgz", tgz(tarEntries(runtimeEntries("", true)), TarForm::Gnu), true},
        {"tar.gz as tar czf -C home . writes it", "jre.tgz", tgz(tarEntries(dotted), TarForm::Gnu), true},
        {"folder with a top folder", "unpacked", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The folder is removed first so that an earlier case leaves nothing in it.
        fs::remove_all(dir_ / "unpacked");
        // An empty bytes field marks the folder case, which writes the runtime's files below its
        // top folder into dir_/unpacked.
        if (c.bytes.empty()) {
            for (const auto& [name, data] : runtimeEntries(top, false))
                qdrtest::writeFile(dir_ / "unpacked" / name, data);
        } else {
            qdrtest::writeFile(dir_ / c.file, c.bytes);
        }
        const qdrtest::RunResult result = build(kProjectStart + "jre_archive = \"" + c.file + "\"\n");
        ASSERT_EQ(result.exitCode, 0) << result.output;
        const auto [gzip, config] = builtJre();
        const std::string tar = gunzip(gzip);
        EXPECT_EQ(config.at(151), std::to_string(tar.size()));
        EXPECT_EQ(config.at(ids::kBundledRuntimeVersionId), "17.0.9") << "read from the release file";
        if (c.asIs) {
            // A ready archive that is taken as it is must be the very bytes written. Every other
            // form is compared with the entries the launcher should unpack.
            EXPECT_TRUE(gzip == c.bytes) << "the ready archive was changed";
        } else {
            EXPECT_EQ(readTar(tar), unpackedRuntime());
        }
    }
}

// A runtime whose JVM sits only in a folder of its own name is taken when java.jvm_subdirectory
// names that folder, which the launcher then loads; without it the runtime has no JVM to offer.
TEST_F(JreArchiveTest, TheConfiguredJvmFolderServesAsAVariant) {
    // The only jvm.dll is in bin/custom, not in a folder the runtime check knows by itself.
    qdrtest::writeFile(dir_ / "jre.zip", qdrtest::zipOf({{"bin/java.exe", "MZ"}, {"bin/custom/jvm.dll", "MZ"}}));
    const qdrtest::RunResult named =
        build(kProjectStart + "jre_archive = \"jre.zip\"\njvm_subdirectory = \"custom\"\n");
    ASSERT_EQ(named.exitCode, 0) << named.output;
    const auto [gzip, config] = builtJre();
    // 152 carries the named folder into the installer's configuration.
    EXPECT_EQ(config.at(152), "custom");
    const std::vector<Item> items = readTar(gunzip(gzip));
    EXPECT_TRUE(std::any_of(items.begin(), items.end(), [](const Item& item) { return item.name == "bin/custom/jvm.dll"; }));

    // Without the key, the same runtime is refused, and the message names jvm.dll.
    const qdrtest::RunResult unnamed = build(kProjectStart + "jre_archive = \"jre.zip\"\n");
    EXPECT_NE(unnamed.exitCode, 0) << unnamed.output;
    EXPECT_NE(unnamed.output.find("jvm.dll"), std::string::npos) << unnamed.output;
}

// Marks the zip's entry `name` as a symbolic link, as a Unix zipper records one.
std::string withSymbolicLink(std::string zip, const std::string& name) {
    // Walks every central directory header, found by its signature. The name length sits
    // little-endian at offsets 28 and 29 of the header, and the name itself starts at offset 46.
    for (std::size_t at = zip.find("PK\x01\x02"); at != std::string::npos; at = zip.find("PK\x01\x02", at + 4)) {
        const std::size_t nameLength =
            static_cast<unsigned char>(zip[at + 28]) | static_cast<unsigned char>(zip[at + 29]) << 8;
        // Only the central header of the named entry changes; its local header and data stay as
        // they were.
        if (zip.compare(at + 46, nameLength, name) != 0) continue;
        zip[at + 5] = 3;                                          // made on Unix
        zip.replace(at + 38, 4, std::string("\0\0\xFF\xA1", 4));  // mode 0120777
    }
    return zip;
}

// `tar` with the size field of the header at `header` in base-256, as tar tools write sizes that
// octal cannot hold, and the header's checksum made anew.
std::string withBase256Size(std::string tar, std::size_t header, std::uint64_t size) {
    // A base-256 field starts with a byte whose top bit is set. The size then fills the last 8
    // bytes, most significant first, and bytes 1 to 3 stay zero.
    std::string field(12, '\0');
    field[0] = '\x80';
    for (int i = 0; i < 8; ++i) field[11 - i] = static_cast<char>(size >> (8 * i));
    tar.replace(header + 124, field.size(), field);
    // The checksum field counts as 8 blanks while the sum is taken, as in readHeader.
    tar.replace(header + 148, 8, 8, ' ');
    unsigned sum = 0;
    for (std::size_t i = 0; i < kBlock; ++i) sum += static_cast<unsigned char>(tar[header + i]);
    char checksum[8];
    // The checksum is written as 6 octal digits, a zero byte and a blank, the layout readHeader
    // expects.
    std::snprintf(checksum, sizeof checksum, "%06o", sum);
    tar.replace(header + 148, 8, std::string(checksum, 6) + std::string("\0 ", 2));
    return tar;
}

// Each case writes one file (or none) and builds a project that names it. It must exit with code
// 2, give a project.toml position and the listed text, and leave out empty; the file is then
// removed so it does not reach the next case.
TEST_F(JreArchiveTest, ArchivesThatAreNoRuntimeForThisInstallerAreRefused) {
    const auto root = runtimeEntries("", true);
    const auto plus = [&](std::vector<qdrtest::TarEntry> extra) {
        std::vector<qdrtest::TarEntry> entries = tarEntries(root);
        entries.insert(entries.end(), extra.begin(), extra.end());
        return qdrtest::gzipOf(qdrtest::tarOf(entries));
    };
    const std::string rootTar = qdrtest::tarOf(tarEntries(root));
    std::string damagedHeader = rootTar;
    // Flipping one bit of the second header's name breaks its checksum. The message then gives
    // that header's offset, 512.
    damagedHeader[512 + 10] ^= 1;  // in the name of the second entry
    // A member whose size wraps the stream's offset would hide the member after it in its data.
    std::vector<qdrtest::TarEntry> hiding = tarEntries(root);
    // cover.bin is empty, so hidden.exe's header follows cover.bin's header directly; cover.bin's
    // size is then replaced with values that wrap.
    hiding.insert(hiding.end(), {{"bin/cover.bin", ""}, {"bin/hidden.exe", "MZ"}});
    const std::string hidingTar = qdrtest::tarOf(hiding);
    // The name is the first field of a header, so its offset in the tar is the header's offset.
    const std::size_t cover = hidingTar.find("bin/cover.bin");
    // UINT64_MAX wraps when rounded up to a whole block, and UINT64_MAX - 511
    // (18446744073709551104) wraps when added to the offset. Both cases expect the message that
    // the size is more than the archive can hold.
    const std::string wrapped = "jre.tgz: the tar header at byte " + std::to_string(cover) + " gives the size ";
    std::string storedZip = qdrtest::zipOf(root);
    // zipOf without its second argument stores the data as it is, so the 3000 pattern bytes appear
    // unchanged. The first match is jvm.dll, which comes before lib/modules, and one flipped bit
    // there breaks its CRC-32.
    storedZip[storedZip.find(pattern(3000)) + 100] ^= 1;  // in the data of jvm.dll
    const std::string noJvm =
        "no jvm.dll in jdk/bin/hotspot, jdk/bin/client, jdk/bin/server, jdk/bin/classic or "
        "jdk/bin/jrockit";
    const struct {
        const char* label;
        std::string file;
        std::string bytes;        // none: no such file
        std::string application;  // more keys of [application]
        std::string tail;         // after the jre_archive key
        std::string expected;
    } cases[] = {
        {"zip without java.exe", "jre.zip", qdrtest::zipOf({{"bin/javaw.exe", "MZ"}, {"bin/server/jvm.dll", "MZ"}}), "",
         "", "jre.zip is no Java runtime that the installer can start: it has no bin/java.exe"},
        {"windowed, in a top folder", "jre.zip", qdrtest::zipOf({{"jdk/bin/java.exe", "MZ"}}), "launcher_type = 1\n",
         "",
         "jre.zip is no Java runtime that the installer can start: it has no jdk/bin/javaw.exe (a windowed launcher, "
         "application.launcher_type = 1, starts it) and " +
             noJvm},
        {"windowed by [config]", "jre.zip", qdrtest::zipOf({{"bin/java.exe", "MZ"}, {"bin/server/jvm.dll", "MZ"}}), "",
         "[config]\n107 = 1\n", "it has no bin/javaw.exe"},
        {"runtime for Linux", "jre.tgz",
         qdrtest::gzipOf(qdrtest::tarOf({{"jdk-17/", ""},
                                         {"jdk-17/bin/", ""},
                                         {"jdk-17/bin/java", "ELF"},
                                         {"jdk-17/lib/server/libjvm.so", "ELF"},
                                         {"jdk-17/legal/LICENSE", "", '2'}})),
         "", "", "\"jre.tgz\": this is a Java runtime for Linux; an installer needs a Windows x64 runtime"},
        {"gzip of text", "notes.gz", qdrtest::gzipOf(std::string(2000, 't')), "", "",
         "java.jre_archive: notes.gz: it holds no tar archive"},
        {"text", "notes.txt", "some notes", "", "",
         "java.jre_archive: notes.txt is neither a Java home folder, a .tar.gz nor a .zip of one"},
        {"absent", "gone.zip", "", "", "", "java.jre_archive: gone.zip: no such file"},
        {"zip entry leaving the folder", "jre.zip", qdrtest::zipOf({{"bin/java.exe", "MZ"}, {"../evil.dll", "MZ"}}), "",
         "", "jre.zip: the entry \"../evil.dll\" leaves the runtime's folder"},
        {"zip entry on a drive", "jre.zip", qdrtest::zipOf({{"C:/evil.dll", "MZ"}}), "", "",
         "jre.zip: the entry \"C:/evil.dll\" names a drive or a stream"},
        {"tar entry with an absolute name", "jre.tgz", plus({{"/etc/evil", "x"}}), "", "",
         "jre.tgz: the entry \"/etc/evil\" is an absolute path"},
        {"tar with a link", "jre.tgz", plus({{"bin/javac.exe", "", '1'}}), "", "",
         "jre.tgz: the entry \"bin/javac.exe\" is a link, which the launcher does not unpack"},
        {"zip with a symbolic link", "jre.zip",
         withSymbolicLink(qdrtest::zipOf({{"bin/java.exe", "MZ"}, {"bin/server/jvm.dll", "MZ"}, {"lib/l", "x"}}),
                          "lib/l"),
         "", "", "jre.zip: the entry \"lib/l\" is a symbolic link, which the launcher does not unpack"},
        {"zip entry damaged", "jre.zip", storedZip, "", "",
         "jre.zip: the zip entry bin/server/jvm.dll is damaged (its CRC-32 does not match)"},
        {"tar cut inside an entry", "jre.tgz", qdrtest::gzipOf(rootTar.substr(0, rootTar.size() - 20000)), "", "",
         "jre.tgz: the tar data ends inside an entry's data"},
        {"tar header damaged", "jre.tgz", qdrtest::gzipOf(damagedHeader), "", "",
         "jre.tgz: the tar header at byte 512 is damaged"},
        {"tar size wrapping with its padding", "jre.tgz",
         qdrtest::gzipOf(withBase256Size(hidingTar, cover, UINT64_MAX)), "", "",
         wrapped + "18446744073709551615, more than the archive can hold"},
        {"tar size wrapping the offset", "jre.tgz",
         qdrtest::gzipOf(withBase256Size(hidingTar, cover, UINT64_MAX - 511)), "", "",
         wrapped + "18446744073709551104, more than the archive can hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // An empty bytes field leaves the file absent, as the "absent" case needs.
        if (!c.bytes.empty()) qdrtest::writeFile(dir_ / c.file, c.bytes);
        const std::string project =
            qdrtest::kApplication + c.application + "[java]\njre_archive = \"" + c.file + "\"\n" + c.tail;
        const qdrtest::RunResult result = build(project);
        EXPECT_EQ(result.exitCode, 2) << result.output;
        EXPECT_NE(result.output.find("project.toml:"), std::string::npos) << result.output;
        EXPECT_NE(result.output.find(c.expected), std::string::npos)
            << "expected \"" << c.expected << "\" in: " << result.output;
        EXPECT_EQ(qdrtest::listDirectory(dir_ / "out"), std::vector<std::string>{});
        fs::remove(dir_ / c.file);
    }
}

// An ELF header of a 64-bit executable for `machine`, as far as the platform check reads it.
std::string elfStart(unsigned machine) {
    std::string header =
        "\x7F"
        "ELF"
        "\x02\x01\x01";
    // A 64-bit ELF header is 64 bytes long. Everything after the first seven bytes is zero except
    // the machine field.
    header.resize(64, '\0');
    // The machine field is at offsets 18 and 19, low byte first.
    header[18] = static_cast<char>(machine & 0xFF);
    header[19] = static_cast<char>(machine >> 8);
    return header;
}

std::string machOStart(std::uint32_t cpu) {
    std::string header = "\xCF\xFA\xED\xFE";
    // The CPU type follows the 4-byte magic, low byte first, and the header is padded with zeros
    // to 32 bytes.
    for (int i = 0; i < 4; ++i) header += static_cast<char>((cpu >> (8 * i)) & 0xFF);
    header.resize(32, '\0');
    return header;
}

// Runtimes for another system or processor are told apart by their release file or, without one,
// by their layout, in every form a runtime is given in, and refused before anything else is said.
TEST_F(JreArchiveTest, RuntimesForAnotherPlatformAreRefusedFirstNamingIt) {
    const std::string needs = "; an installer needs a Windows x64 runtime (bin\\java.exe, bin\\server\\jvm.dll)";
    const std::vector<qdrtest::TarEntry> windowsParts = {{"bin/java.exe", "MZ"}, {"bin/server/jvm.dll", "MZ"}};
    const struct {
        const char* label;
        std::vector<qdrtest::TarEntry> entries;  // below the top folder "jdk/"
        std::string platform;                    // empty: accepted
    } cases[] = {
        {"release of Linux",
         {{"release", "JAVA_VERSION=\"17\"\nOS_NAME=\"Linux\"\nOS_ARCH=\"x86_64\"\n"},
          {"bin/java", "#!"},
          {"conf/link", "", '2'}},
         "Linux (x86_64)"},
        {"release of macOS on ARM", {{"release", "OS_ARCH=\"aarch64\"\r\nOS_NAME=\"Darwin\"\r\n"}}, "macOS (aarch64)"},
        {"release of a 32-bit Windows runtime",
         {{"release", "OS_NAME=\"Windows\"\nOS_ARCH=\"x86\"\n"}},
         "Windows (x86)"},
        {"release in a macOS bundle",
         {{"Contents/Home/release", "OS_NAME=Darwin\nOS_ARCH=x86_64\n"}},
         "macOS (x86_64)"},
        {"ELF executable for x86-64", {{"bin/java", elfStart(0x3E)}, {"lib/modules", "m"}}, "Linux (x86_64)"},
        {"ELF executable for ARM", {{"bin/java", elfStart(0xB7)}}, "Linux (aarch64)"},
        {"Mach-O executable", {{"bin/java", machOStart(0x0100000C)}}, "macOS (aarch64)"},
        {"the JVM library of Linux", {{"lib/server/libjvm.so", "x"}, {"bin/jrunscript", "x"}}, "Linux"},
        {"the JVM library of an old Linux kit", {{"jre/lib/amd64/server/libjvm.so", "x"}}, "Linux"},
        {"the JVM library of macOS", {{"lib/server/libjvm.dylib", "x"}}, "macOS"},
        {"a bare bin/java",
         {{"bin/java", "#!/bin/sh"}},
         "another platform (it has jdk/bin/java but no jdk/bin/java.exe)"},
        // What a Windows x64 runtime says of itself is believed; its other checks follow.
        {"release of Windows x64", {{"release", "OS_NAME=\"Windows\"\nOS_ARCH=\"x86_64\"\n"}}, ""},
        {"release of an old Windows kit", {{"release", "OS_NAME=\"Windows\"\nOS_ARCH=\"amd64\"\n"}}, ""},
        {"java.exe beside a stray bin/java", {{"bin/java", elfStart(0x3E)}}, ""},
    };
    for (const auto& c : cases) {
        for (const char* form : {"home", "jre.tgz", "jre.zip"}) {
            SCOPED_TRACE(std::string(c.label) + " as " + form);
            // Every case is tried as a folder, a tar.gz and a zip, all below the top folder
            // "jdk/". Accepted cases also get the Windows files, so that they pass the checks that
            // follow.
            std::vector<qdrtest::TarEntry> entries = {{"jdk/", ""}};
            for (const qdrtest::TarEntry& entry : c.entries)
                entries.push_back({"jdk/" + entry.name, entry.data, entry.type});
            if (c.platform.empty())
                for (const qdrtest::TarEntry& entry : windowsParts)
                    entries.push_back({"jdk/" + entry.name, entry.data});
            // All three forms are removed first so that none is left over from the previous form
            // or case.
            fs::remove_all(home());
            fs::remove(dir_ / "jre.tgz");
            fs::remove(dir_ / "jre.zip");
            const std::string form_(form);
            if (form_ == "home") {
                for (const qdrtest::TarEntry& entry : entries) {
                    // Folders are not written one by one; writeFile makes them along with the
                    // files.
                    if (entry.name.ends_with("/")) continue;
                    if (entry.type == '2') {
                        fs::create_directories((home() / entry.name).parent_path());
                        // Type '2' entries become symbolic links, which the zip form below leaves
                        // out along with folders.
                        fs::create_symlink("/etc", home() / entry.name);  // as Debian's conf/ leads to /etc
                    } else {
                        qdrtest::writeFile(home() / entry.name, entry.data);
                    }
                }
            } else if (form_ == "jre.tgz") {
                qdrtest::writeFile(dir_ / form_, qdrtest::gzipOf(qdrtest::tarOf(entries)));
            } else {
                std::vector<std::pair<std::string, std::string>> zipped;
                for (const qdrtest::TarEntry& entry : entries)
                    if (!entry.name.ends_with("/") && entry.type != '2') zipped.emplace_back(entry.name, entry.data);
                qdrtest::writeFile(dir_ / form_, qdrtest::zipOf(zipped));
            }
            const qdrtest::RunResult result = build(kProjectStart + "jre_archive = \"" + form_ + "\"\n");
            if (c.platform.empty()) {
                EXPECT_EQ(result.exitCode, 0) << result.output;
                continue;
            }
            EXPECT_EQ(result.exitCode, 2) << result.output;
            // Column 15 is the opening quote, since "jre_archive = " is 14 characters long.
            const std::string expected = "project.toml:5:15: java.jre_archive: \"" + form_ +
                                         "\": this is a Java runtime for " + c.platform + needs + "\n";
            // std::min keeps substr from throwing when "project.toml:" is missing; the text
            // compared is then empty and the check fails.
            EXPECT_EQ(result.output.substr(std::min(result.output.find("project.toml:"), result.output.size())),
                      expected);
        }
    }
}

// A 151 written in [config] wins over the size the build computes from the packed home.
TEST_F(JreArchiveTest, ConfigTableKeepsItsOwnSizeForAPackedHome) {
    makeMinimalHome();
    const qdrtest::RunResult result =
        build(kProjectStart + "jre_archive = \"home\"\n[config]\n151 = 99\n");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(builtJre().second.at(151), "99");
}

}  // namespace

// The reader of the bundled runtime archive: ustar headers, long names, skipped entry kinds, the
// regular and the damaged ends, and names that would leave the target directory.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>

#include "format.h"
#include "holders.h"
#include "jre/jre_bundle.h"
#include "ownlog.h"
#include "testsupport.h"

using namespace qdr;

using namespace testing_support;

namespace {

// Deterministic filler: the same seed always yields the same bytes, each byte being the low 8 bits
// of one 32-bit draw, so a case can keep the string and compare the unpacked file against it.
std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

// XORs every byte with payload::kScrambleKey; XOR is its own inverse, so scrambling twice gives
// the input back, and the payload test uses it to store the archive in the form the included-file
// source has to undo.
std::string scrambled(std::string bytes) {
    for (char& byte : bytes) byte = static_cast<char>(byte ^ payload::kScrambleKey);
    return bytes;
}

// Each test gets a fresh TempDir with a "jre" target inside it; unpack writes the archive bytes to
// jre.tar.gz next to the target and hands that file to untarGz, so a test states only bytes and
// then checks the files that come out.
class Untar : public ::testing::Test {
   protected:
    // The target directory is made before every test; the result of CreateDirectoryW is not
    // checked.
    void SetUp() override { CreateDirectoryW(target().c_str(), nullptr); }
    std::wstring target() const { return dir.file(L"jre"); }
    // jre.tar.gz is overwritten on each call, so every case in a loop reads only its own bytes.
    bool unpack(const std::string& archiveBytes) {
        writeFile(dir.file(L"jre.tar.gz"), archiveBytes);
        return unpackFile();
    }
    // The archive file as it stands, or none when it is missing.
    bool unpackFile() {
        HANDLE archive = CreateFileW(dir.file(L"jre.tar.gz").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
        // A missing file leaves archive at INVALID_HANDLE_VALUE, which is still handed to
        // wholeFileSource; the "missing archive" case expects untarGz to fail then, logging "Could
        // not open gz-file".
        const bool unpacked = untarGz(wholeFileSource(archive), narrow(target()), nullptr, 0);
        // Only a handle that actually opened is closed.
        if (archive != INVALID_HANDLE_VALUE) CloseHandle(archive);
        return unpacked;
    }
    TempDir dir;
};

TEST_F(Untar, RegularArchiveWithLongNamesAndSkippedKinds) {
    // 4 + 60 + 1 + 60 + 1 + 8 = 134 characters, beyond the 100 bytes of a ustar name field, so
    // this entry goes through the reader's long-name handling; each of its parent directories is
    // listed as its own '5' entry before it.
    const std::string deep = "lib/" + std::string(60, 'a') + "/" + std::string(60, 'b') + "/deep.txt";
    // The working directory before unpacking, compared at the end with the one after it.
    char current[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, current);
    // since() on this mark returns only what was logged after it, so the success line found below
    // belongs to this unpack.
    const LogMark mark;
    // '5' entries are directories and '0' regular files; the '1', '2' and '\0' entries are
    // expected to be skipped. blanks.txt has the size field " 0000001750 ": octal 1750 is 512 +
    // 448 + 40 = 1000, matching its 1000 bytes. deep.txt's 1300 bytes fill two 512-byte blocks and
    // 276 bytes of a third.
    ASSERT_TRUE(unpack(gzipOf(tarOf({
        {"bin/", "", '5'},
        {"bin/java.exe", "MZ fake", '0'},
        {"lib/", "", '5'},
        {"lib/" + std::string(60, 'a') + "/", "", '5'},
        {"lib/" + std::string(60, 'a') + "/" + std::string(60, 'b') + "/", "", '5'},
        {deep, std::string(1300, 'd'), '0'},
        {"bin/hard", "link data", '1'},
        {"bin/soft", "", '2'},
        {"bin/old", "old-style regular", '\0'},
        {"bin/blanks.txt", std::string(1000, 'x'), '0', " 0000001750 "},
        {"bin/empty.txt", "", '0'},
    }))));
    EXPECT_EQ(readFile(target() + L"\\bin\\java.exe"), "MZ fake");
    EXPECT_EQ(readFile(target() + L"\\" + widen(deep)), std::string(1300, 'd'));
    EXPECT_EQ(readFile(target() + L"\\bin\\blanks.txt"), std::string(1000, 'x'));
    // An entry of size zero still yields a file.
    EXPECT_TRUE(pathPresent(target() + L"\\bin\\empty.txt"));
    // The '\0' entry is checked together with the links: this reader writes none of the three.
    for (const wchar_t* skipped : {L"\\bin\\hard", L"\\bin\\soft", L"\\bin\\old"})
        EXPECT_FALSE(pathPresent(target() + skipped)) << narrow(skipped);
    EXPECT_NE(mark.since().find("untaring JRE was successful"), std::string::npos);
    char after[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, after);
    EXPECT_STREQ(after, current) << "the reader goes back to the directory it started in";
}

TEST_F(Untar, EndsOfTheArchive) {
    // Each case holds an archive, or none for a missing file, the result untarGz must give, and a
    // text that must appear in the log since the mark. An archive that yields only a directory
    // fails both with and without closing blocks, with different log lines, while one whole
    // regular entry without closing blocks succeeds.
    const struct {
        const char* name;
        std::optional<std::string> archive;  // none: no archive file at all
        bool success;
        const char* logLine;
    } cases[] = {
        {"no closing zero blocks", gzipOf(tarOf({TarEntry{"a.txt", "a", '0'}}, TarForm::Gnu, false)), true,
         "untaring JRE was successful"},
        {"only directories", gzipOf(tarOf({TarEntry{"d/", "", '5'}})), false, "ERROR: no magic number"},
        {"only directories, no closing blocks", gzipOf(tarOf({TarEntry{"d/", "", '5'}}, TarForm::Gnu, false)), false,
         "ERROR: unexpected eof"},
        {"empty stream", gzipOf(""), false, "ERROR: unexpected eof"},
        {"not gzip, not tar", std::string(4000, '\x17'), false, "untaring JRE was unsuccessful"},
        {"size beyond the stream",
         gzipOf(tarOf({TarEntry{"big.bin", "short", '0', "77777777777"}}, TarForm::Gnu, false)), false,
         "ERROR: sizes don't match"},
        {"size beyond the stream, skipped kind",
         gzipOf(tarOf({TarEntry{"a.txt", "a", '0'}, {"link", "", '1', "77777777777"}}, TarForm::Gnu, false)), false,
         "ERROR: gzseek 2 failed"},
        {"header cut short", gzipOf(tarOf({TarEntry{"a.txt", "a", '0'}}, TarForm::Gnu, false) + std::string(300, 'h')), false,
         "ERROR: gzread failed"},
        {"long name of 6000 bytes", gzipOf(tarOf({TarEntry{std::string(6000, 'n'), "x", '0'}})), false,
         "long file name"},
        {"missing archive", std::nullopt, false, "ERROR: Could not open gz-file"},
    };
    // The size field 77777777777 is 8589934591 bytes (see the TarSize cases) against 5 bytes of
    // data: for a regular entry the reader fails when it compares sizes, for a skipped '1' entry
    // when it seeks past the data. The 300 'h' bytes are less than one 512-byte header, so the
    // next header read comes up short.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LogMark mark;
        // Deleting first leaves no file at all for the "missing archive" case; every other case
        // writes its own.
        DeleteFileW(dir.file(L"jre.tar.gz").c_str());
        // unpackFile is called directly only when there is no archive, since unpack would create
        // the file.
        EXPECT_EQ(c.archive ? unpack(*c.archive) : unpackFile(), c.success);
        EXPECT_NE(mark.since().find(c.logLine), std::string::npos) << mark.since();
    }
}

// The archive is inflated ahead of the writing in blocks of a fixed size: files that start in one
// block and end in another, blocks of many small files, and several gzip members in a row must come
// out whole.
TEST_F(Untar, FilesAcrossTheInflatedBlocksComeOutWhole) {
    std::vector<TarEntry> large = {{"big/", "", '5'}};
    // Seeds equal the sizes so every file has different bytes; 1048000 and 1049000 sit 576 below
    // and 424 above 1048576, 2100000 spans more than two such lengths, 1 leaves 511 bytes of
    // padding and 513 is one byte past a 512-byte tar block.
    for (const std::size_t size : {1048000, 1049000, 700000, 1, 2100000, 513})
        large.push_back({"big/" + std::to_string(size) + ".bin", randomBytes(size, static_cast<unsigned>(size)), '0'});
    std::vector<TarEntry> tiny;
    // 3000 files spread over 30 folders d0 to d29; while i is below 30, i % 30 equals i, so each
    // folder entry comes just before that folder's first file. Sizes run from 0 to 699 bytes by i
    // % 700, and the fill letter cycles from a to z.
    for (int i = 0; i < 3000; ++i) {
        const std::string folder = "d" + std::to_string(i % 30) + "/";
        if (i < 30) tiny.push_back({folder, "", '5'});
        tiny.push_back({folder + "f" + std::to_string(i), std::string(i % 700, static_cast<char>('a' + i % 26)), '0'});
    }
    // The split falls after the directory and the first two files; the first member is built with
    // false as tarOf's third argument, and the tar stream ends only in the second member, so the
    // reader must carry on across the member boundary.
    const std::vector<TarEntry> firstHalf(large.begin(), large.begin() + 3);
    const std::vector<TarEntry> secondHalf(large.begin() + 3, large.end());
    const struct {
        const char* name;
        std::string archive;
        // A reference is enough here: large and tiny live until the loop ends.
        const std::vector<TarEntry>& entries;
    } cases[] = {
        {"large files across block ends", gzipOf(tarOf(large)), large},
        {"thousands of tiny files", gzipOf(tarOf(tiny)), tiny},
        {"two gzip members in a row", gzipOf(tarOf(firstHalf, TarForm::Gnu, false)) + gzipOf(tarOf(secondHalf)), large},
        {"bytes after the last member", gzipOf(tarOf(large)) + "not gzip", large},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(unpack(c.archive));
        for (const TarEntry& entry : c.entries) {
            // Directory entries carry no data to compare.
            if (entry.type == '5') continue;
            std::wstring path = target() + L"\\" + widen(entry.name);
            ASSERT_EQ(readFile(path), entry.data) << entry.name;
        }
        // Clearing and remaking the target keeps the files of one case from passing the checks of
        // the next.
        removeTree(target());
        CreateDirectoryW(target().c_str(), nullptr);
    }
}

// The bundled archive read from the payload: the included file's range, unscrambled; nothing
// before or after it is read, so a range that ends early fails even where the file goes on.
TEST_F(Untar, APayloadRangeIsReadUnscrambledAndNoFurther) {
    const std::string archive = gzipOf(tarOf({{"bin/", "", '5'},
                                              {"bin/java.exe", "MZ fake", '0'},
                                              {"lib/", "", '5'},
                                              {"lib/modules", randomBytes(300000, 9), '0'}}));
    // 777 random bytes come before the scrambled archive and 5000 scrambled random bytes after it,
    // so a range that reads too little or too much lands in bytes that are not the archive.
    const std::string prefix = randomBytes(777, 8);
    writeFile(dir.file(L"setup.exe"), prefix + scrambled(archive) + scrambled(randomBytes(5000, 7)));
    // Only the exact range succeeds: half the length cuts the gzip stream although the file has
    // more bytes after it, a length of zero gives nothing to read, and an offset of prefix.size()
    // - 1 = 776 makes the first byte read a prefix byte instead of the archive's first.
    const struct {
        const char* name;
        long long offset;
        long long length;
        bool success;
    } cases[] = {
        {"the included file's range", static_cast<long long>(prefix.size()), static_cast<long long>(archive.size()),
         true},
        {"a range that ends in the middle of the archive", static_cast<long long>(prefix.size()),
         static_cast<long long>(archive.size() / 2), false},
        {"an empty range", static_cast<long long>(prefix.size()), 0, false},
        {"a range that starts one byte early", static_cast<long long>(prefix.size()) - 1,
         static_cast<long long>(archive.size()), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The payload is reopened for each case, and UniqueFile closes it when the case ends.
        const qdr::UniqueFile payload(CreateFileW(dir.file(L"setup.exe").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                  nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(payload);
        EXPECT_EQ(untarGz(includedFileSource(payload.get(), c.offset, c.length), narrow(target()), nullptr, 0),
                  c.success);
        // Only the first case succeeds, so the target is not cleared between cases.
        if (c.success) {
            EXPECT_EQ(readFile(target() + L"\\bin\\java.exe"), "MZ fake");
        }
    }
}

TEST_F(Untar, TruncatedArchiveFailsWithoutHanging) {
    const std::string whole = gzipOf(tarOf({TarEntry{"a.bin", std::string(200000, 'a'), '0'}, {"b.bin", "b", '0'}}));
    // Three cut points: half the stream, all but its last 30 bytes, and just 40 bytes; each must
    // end with false.
    for (const std::size_t keep : {whole.size() / 2, whole.size() - 30, std::size_t{40}}) {
        SCOPED_TRACE(keep);
        EXPECT_FALSE(unpack(whole.substr(0, keep)));
    }
}

TEST_F(Untar, NamesOutsideTheTargetAreRefused) {
    const std::string outside = narrow(dir.file(L"outside.txt"));
    // 90 + 7 + 20 + 18 = 135 characters, so this name goes through the long-name handling; its
    // first ".." returns to the target and the second already leaves it.
    const std::string climbing = std::string(90, 'c') + "/../../" + std::string(20, 'd') + "/../../outside.txt";
    // The names cover a parent step, a leading slash, a drive, climbing after a real directory, a
    // segment of a dot and a blank, the long climbing name, the absolute path of the file itself,
    // and a device name.
    for (const std::string& name : {std::string("../outside.txt"), std::string("/outside.txt"),
                                    std::string("C:/outside.txt"), std::string("bin/../../outside.txt"),
                                    std::string("./. ./outside.txt"), climbing, outside, std::string("nul.txt")}) {
        SCOPED_TRACE(name);
        const LogMark mark;
        // ok.txt comes first, so a good entry ahead of the refused one does not make the archive
        // pass.
        EXPECT_FALSE(unpack(gzipOf(tarOf({TarEntry{"ok.txt", "fine", '0'}, {name, "escaped", '0'}}))));
        // The escaped data must not appear at dir\outside.txt, beside the target.
        EXPECT_FALSE(pathPresent(dir.file(L"outside.txt")));
        EXPECT_NE(mark.since().find("ERROR: tar entry outside the JRE directory"), std::string::npos) << mark.since();
    }
}

// What "tar czf jre.tar.gz -C home ." writes: every name starts with "./", the first entry is "./".
TEST_F(Untar, NamesWithDotSegmentsStayInTheTarget) {
    // The dot segments drop out: "./jdk/./lib/modules" lands at jdk\lib\modules, and the leading
    // "./" entry is the target itself.
    ASSERT_TRUE(unpack(gzipOf(tarOf({
        {"./", "", '5'},
        {"./bin/", "", '5'},
        {"./bin/java.exe", "MZ fake", '0'},
        {"./jdk/", "", '5'},
        {"./jdk/./lib/", "", '5'},
        {"./jdk/./lib/modules", "modules", '0'},
    }))));
    EXPECT_EQ(readFile(target() + L"\\bin\\java.exe"), "MZ fake");
    EXPECT_EQ(readFile(target() + L"\\jdk\\lib\\modules"), "modules");
}

TEST(RuntimeEntryName, DotSegmentsPassWhileClimbingAndDevicesAreRefused) {
    const struct {
        const char* name;
        bool safe;
    } cases[] = {
        {"./", true},
        {".", true},
        {"./bin/java.exe", true},
        {".\\bin\\java.exe", true},
        {"jdk/./lib", true},
        {"bin/", true},
        {".hidden/a..b", true},
        {"bin/nullable.dll", true},
        {"console.txt", true},
        {"com10", true},
        {"lpt0.txt", true},
        {"auxiliary/com", true},
        {"", false},
        {"..", false},
        {"../x", false},
        {"./../x", false},
        {"bin/../../x", false},
        {". ./x", false},
        {".. /x", false},
        {"bin/.../x", false},
        {"bin/ /x", false},
        {"/x", false},
        {"\\x", false},
        {"C:x", false},
        {"C:/x", false},
        {"bin/java.exe:stream", false},
        {"NUL", false},
        {"nul.txt", false},
        {"bin/Con", false},
        {"./aux .log", false},
        {"bin/COM1", false},
        {"lpt9.dll/x", false},
        {"prn.", false},
        {"CON ", false},
        {"com1.tar.gz", false},
    };
    // The table shows the rule: "." segments and names that merely begin like a device pass, with
    // "com10" and "lpt0.txt" passing because only numbers 1 to 9 count. Refused are the empty
    // name, "..", "...", segments that are only blanks or dots followed by a blank, a leading
    // slash or backslash, any colon, and a device name in any case and any segment, alone or
    // before a dot or a trailing blank, as "com1.tar.gz" and "CON " show.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isSafeRuntimeEntryName(c.name), c.safe);
    }
}

TEST(TarSize, OctalFieldWithLeadingBlanksAndZeros) {
    const struct {
        const char* field;
        long long size;
    } cases[] = {{"00000001750 ", 1000}, {"  0000001750", 1000}, {"1750\0\0\0\0\0\0\0\0", 1000},
                 {"00000000000\0", 0},   {"            ", 0},     {"77777777777\0", 8589934591LL},
                 {"12 34", 10}};
    // The field is read as octal after leading blanks and zeros, up to the first blank or NUL: "12
    // 34" gives octal 12 = 10, "1750" gives 1000, eleven sevens give 8^11 - 1 = 8589934591, and
    // twelve blanks give 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        // The length 12 is passed explicitly, so a literal with embedded NULs is read over all 12
        // bytes and not cut at its first NUL.
        EXPECT_EQ(parseTarSize(c.field, 12), c.size);
    }
}

}  // namespace

// The digest of the tree a bundled runtime unpacks to, which the launcher checks its cached
// runtime against: the lines it is made of, read from archives as the launcher reads them.
#include "archives/runtime_digest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archives/sha256.h"
#include "file_io.h"
#include "test_support.h"

namespace {

using qdrtest::gzipOf;
using qdrtest::TarEntry;
using qdrtest::TarForm;
using qdrtest::tarOf;

// This is the line the digest holds for a file: "F", its path, its size in bytes and the SHA-256
// hex of its contents. For example, fileLine("bin/java.exe", "MZ") gives "F bin/java.exe 2 ", then
// the hex, then a newline.
std::string fileLine(const std::string& path, const std::string& contents) {
    return "F " + path + " " + std::to_string(contents.size()) + " " + qdrpack::sha256Hex(contents) + "\n";
}

// The lines are joined in the order given and hashed once. Each case must therefore list them in
// the order the digest takes them, with folders as "D name" and no trailing slash.
std::string digestOfLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line;
    return qdrpack::sha256Hex(text);
}

TEST(UnpackedRuntimeDigest, IsTheDigestOfTheSortedLinesOfTheTreeUnpackingLeaves) {
    // The name is 129 characters long, more than the 100 bytes of a tar header's name field.
    const std::string longName = "legal/" + std::string(120, 'n') + ".md";
    const struct {
        const char* label;
        std::string gzip;
        std::vector<std::string> lines;  // in their order
    } cases[] = {
        {"folders and files, sorted by path",
         gzipOf(tarOf({{"lib/", ""}, {"lib/modules", "abc"}, {"bin/", ""}, {"bin/java.exe", "MZ"}})),
         {"D bin\n", fileLine("bin/java.exe", "MZ"), "D lib\n", fileLine("lib/modules", "abc")}},
        {"names made by tar -C home .",
         gzipOf(tarOf({{"./", ""}, {"./bin/", ""}, {"./bin/java.exe", "MZ"}})),
         {"D bin\n", fileLine("bin/java.exe", "MZ")}},
        {"a long name", gzipOf(tarOf({{"legal/", ""}, {longName, "text"}})), {"D legal\n", fileLine(longName, "text")}},
        {"a later file of a name replaces the earlier one",
         gzipOf(tarOf({{"release", "one"}, {"release", "three"}})),
         {fileLine("release", "three")}},
        {"names that differ in case are one, spelled as first made",
         gzipOf(tarOf({{"Bin/", ""}, {"bin/java.exe", "MZ"}, {"BIN/JAVA.EXE", "ZM"}})),
         {"D Bin\n", fileLine("Bin/java.exe", "ZM")}},
        {"links and other entries are not unpacked",
         gzipOf(tarOf({{"bin/", ""},
                       {"bin/link", "", '2'},
                       {"bin/fifo", "", '6'},
                       {"bin/odd", "data", 'x'},
                       {"bin/java.exe", "MZ"}})),
         {"D bin\n", fileLine("bin/java.exe", "MZ")}},
        {"every gzip member is read",
         gzipOf(tarOf({{"bin/", ""}}, TarForm::Gnu, false)) + gzipOf(tarOf({{"bin/java.exe", "MZ"}})),
         {"D bin\n", fileLine("bin/java.exe", "MZ")}},
        {"a header without the ustar magic ends the archive",
         gzipOf(tarOf({{"bin/", ""}}, TarForm::Gnu, false) + tarOf({{"bin/java.exe", "MZ"}}, TarForm::Old)),
         {"D bin\n"}},
        {"what follows the last gzip member is no part of it",
         gzipOf(tarOf({{"bin/", ""}})) + "trailing bytes",
         {"D bin\n"}},
    };
    // The cases match the tree left on disk. The "./" prefix is dropped and a later file replaces
    // an earlier one. Names that differ only in case keep the first spelling but the last
    // contents. Entries that are neither files nor folders leave no line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(qdrpack::unpackedRuntimeDigest(c.gzip), digestOfLines(c.lines));
    }
}

TEST(UnpackedRuntimeDigest, DamagedOrCutGzipDataIsAnError) {
    const std::string gzip = gzipOf(tarOf({{"bin/", ""}, {"bin/java.exe", std::string(5000, 'x')}}));
    // Both damaged streams must throw: one cut in half, and one with bytes before its first
    // member. Bytes after the last member, as in the last case above, are ignored instead.
    for (const std::string& damaged : {gzip.substr(0, gzip.size() / 2), "no gzip at all" + gzip}) {
        EXPECT_THROW(qdrpack::unpackedRuntimeDigest(damaged), qdrpack::FileError);
    }
}

}  // namespace

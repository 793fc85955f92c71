// Which names an included file may have in the work directory.
#include "project/included_name.h"

#include <gtest/gtest.h>

namespace {

// Names made of ordinary segments pass with no problem, even where a segment starts like a device
// (con_x, com10, lpt0.txt, nullity.txt, auxiliary) without being one.
TEST(IncludedName, AcceptsRelativeNamesOfAnyDepth) {
    for (const char* name :
         {"readme.txt", "lib\\app.jar", "a b.txt", "..hidden", "jre.tar.gz", "nullity.txt", "con_x", "com10",
          "lpt0.txt", "auxiliary\\x", "a\\b\\c.txt", "plugins\\core\\lib\\x.jar", "doc\\api\\.hidden\\..x"}) {
        SCOPED_TRACE(name);
        // An empty problem text is the only sign that a name is accepted.
        EXPECT_EQ(qdrpack::includedNameProblem(name), "");
    }
}

// Each case expects only a part of the problem text. The deep names show that every segment, not
// just the first or the last, is checked for ".", "..", empty parts, trailing dots or blanks, and
// device names.
TEST(IncludedName, RejectsNamesThatLeaveOrBreakTheWorkDirectory) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "is empty"},
        {"C:\\x.txt", "drive letter"},
        {"c:x.txt", "drive letter"},
        {"\\x.txt", "absolute"},
        {"\\\\server\\share", "absolute"},
        {"..\\x.txt", "\"..\" segment"},
        {"lib\\..", "\"..\" segment"},
        {"..", "\"..\" segment"},
        {".\\x.txt", "\".\" segment"},
        {"lib\\", "empty segment"},
        // Every segment of a deep name is checked alike.
        {"a\\b\\..\\..\\..\\x.txt", "\"..\" segment"},
        {"a\\.\\b\\x.txt", "\".\" segment"},
        {"a\\b\\\\c.txt", "empty segment"},
        {"a\\b\\c\\", "empty segment"},
        {"doc\\api.\\x.txt", "ends with a dot or a blank"},
        {"doc\\api \\x.txt", "ends with a dot or a blank"},
        {"plugins\\core\\NUL\\x.jar", "device"},
        {"plugins\\core\\lib\\com9.jar", "device"},
        {"a\\b\\c:d.txt", "':'"},
        {"a\\b/c\\d.txt", "'/'"},
        {"lib/app.jar", "'/'"},
        {"a;b.txt", "';'"},
        {"what?.txt", "'?'"},
        {"x\ty", "not printable ASCII"},
        {"gr\xC3\xBC\xC3\x9F"
         "e.txt",
         "not printable ASCII"},
        // Windows drops trailing dots and blanks: these would land on another name, or climb.
        {"x.", "ends with a dot or a blank"},
        {"a.txt ", "ends with a dot or a blank"},
        {"...", "ends with a dot or a blank"},
        {"lib.\\x.txt", "ends with a dot or a blank"},
        // Devices, with or without an extension, in any segment and any case.
        {"nul.txt", "device"},
        {"aux", "device"},
        {"lib\\COM1.log", "device"},
        {"con\\x.txt", "device"},
        {"LPT9", "device"},
        {"prn .txt", "device"},
        {"conout$", "device"},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        // find rather than equality lets the problem text say more around the expected part. The
        // second call only prints the whole text when the part is missing.
        EXPECT_NE(qdrpack::includedNameProblem(name).find(expected), std::string::npos)
            << qdrpack::includedNameProblem(name);
    }
}

// The launcher's paths stay below MAX_PATH (a directory's below MAX_PATH - 12): the name of a file
// may take what the work directory leaves.
TEST(IncludedName, PathLengthsFollowTheWorkDirectory) {
    // A path is the work directory, one separator and the name. With kShortestWorkDir at 25
    // characters, 25 + 1 + 233 = 259 is the most a file may reach, and 234 gives 260. A
    // directory's limit of 247 allows 221 characters and refuses 222, which gives 248.
    const std::string dir150(150, 'd');
    const struct {
        const char* label;
        std::string name;
        std::size_t workDir;
        std::string expected;  // a part of the problem, empty when it fits
    } cases[] = {
        {"the longest file in the shortest work directory", std::string(233, 'f'), qdrpack::kShortestWorkDir, ""},
        {"one character more", std::string(234, 'f'), qdrpack::kShortestWorkDir,
         "would make a path of 260 characters in a work directory of 25 characters, more than the 259 that Windows "
         "allows a file"},
        {"the longest directory", std::string(221, 'd') + "\\x", qdrpack::kShortestWorkDir, ""},
        {"a directory one character longer", std::string(222, 'd') + "\\x", qdrpack::kShortestWorkDir,
         "has the directory \"" + std::string(222, 'd') +
             "\", whose path would be 248 characters long in a work directory of 25 characters, more than the 247 "
             "that Windows allows a directory"},
        {"a deep name that fits the usual work directory", dir150 + "\\a\\b\\c\\d.txt", qdrpack::kUsualWorkDir, ""},
        {"a deep name beyond it", dir150 + "\\" + std::string(40, 'e') + "\\f.txt", qdrpack::kUsualWorkDir,
         "has the directory"},
        {"a file beyond it", dir150 + "\\" + std::string(40, 'f'), qdrpack::kUsualWorkDir,
         "would make a path of 266 characters"},
    };
    // In "a file beyond it" the name has 150 + 1 + 40 = 191 characters. By the same sum, the
    // reported 266 puts the usual work directory at 74 characters.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string problem = qdrpack::includedPathLengthProblem(c.name, c.workDir);
        // An empty expected part means the name must fit with no problem at all; otherwise only
        // the listed part is looked for.
        if (c.expected.empty())
            EXPECT_EQ(problem, "");
        else
            EXPECT_NE(problem.find(c.expected), std::string::npos) << problem;
    }
}

}  // namespace

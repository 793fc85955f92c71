// Which names an included file may have in the work directory.
#include "project/included_name.h"

#include <gtest/gtest.h>

namespace {

TEST(IncludedName, AcceptsRelativeNamesWithOneSubdirectory) {
    for (const char* name : {"readme.txt", "lib\\app.jar", "a b.txt", "..hidden", "jre.tar.gz", "nullity.txt", "con_x",
                             "com10", "lpt0.txt", "auxiliary\\x"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(qdrpack::includedNameProblem(name), "");
    }
}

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
        {"a\\b\\c.txt", "more than one"},
        {"lib\\", "empty segment"},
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
        EXPECT_NE(qdrpack::includedNameProblem(name).find(expected), std::string::npos)
            << qdrpack::includedNameProblem(name);
    }
}

}  // namespace

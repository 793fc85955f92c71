// File name patterns answer as the C library's fnmatch(FNM_PERIOD) does, on every system.
#include "project/name_pattern.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

namespace {

// One row of the table: a pattern, a name, and whether the name matches.
struct PatternCase {
    const char* pattern;
    const char* name;
    bool matches;
};

// Every row is checked against both qdrpack's matcher and the C library's fnmatch with FNM_PERIOD.
// The table therefore stays true of fnmatch itself, while the matcher must give the same answers
// on systems without it.
TEST(NamePattern, MatchesAsFnmatchDoes) {
    // With FNM_PERIOD, a leading dot is matched only by a literal dot in the pattern, not by *, ?
    // or a bracket. The long row of stars against a name with no b checks that a non-match is
    // found.
    const PatternCase cases[] = {
        {"*.jar", "app.jar", true},
        {"*.jar", "app.jar.bak", false},
        {"*", "", true},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbYcZ", false},
        {"*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"?.txt", "a.txt", true},
        {"?.txt", "ab.txt", false},
        {"??", "\xC3\xBC", true},  // one letter of two bytes in UTF-8
        {"*", ".hidden", false},
        {"?hidden", ".hidden", false},
        {"[.]hidden", ".hidden", false},
        {".*", ".hidden", true},
        {"a*", "a.b", true},
        {"[abc]x", "bx", true},
        {"[!abc]x", "bx", false},
        {"[^abc]x", "dx", true},
        {"[a-c]", "b", true},
        {"[a-c]", "d", false},
        {"[]]", "]", true},
        {"[!]]", "a", true},
        {"[a-]", "-", true},
        {"[[:digit:]]*", "7z", true},
        {"[[:digit:]]*", "z7", false},
        {"[[:upper:][:digit:]]", "Q", true},
        {"[[:nonsense:]]", "a", false},
        {"[abc", "[abc", true},
        {"[abc", "a", false},
        {"\\*", "*", true},
        {"\\*", "a", false},
        {"[\\]]", "]", true},
        {"lib-[0-9]*.jar", "lib-1.2.jar", true},
        {"Gr\xC3\xBC\xC3\x9F"
         "e*",
         "Gr\xC3\xBC\xC3\x9F"
         "e.txt",
         true},
    };
    for (const PatternCase& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " against " + c.name);
        EXPECT_EQ(qdrpack::matchesNamePattern(c.pattern, c.name), c.matches);
        // If this fails while the line above passes, the table row itself is wrong on this system.
        EXPECT_EQ(fnmatch(c.pattern, c.name, FNM_PERIOD) == 0, c.matches) << "the C library answers otherwise";
    }
}

}  // namespace

// Arguments put into a Windows command line come out of the C runtime's split unchanged.
#include "signing/command_line_quoting.h"

#include <gtest/gtest.h>

namespace {

// Each case pairs an argument with the exact text that quotedArgument must give for it.
struct QuotingCase {
    const char* arg;
    const char* quoted;
};

// Arguments with no space, tab or quote stay bare, so "no\space\" keeps its trailing backslash.
// Once quotes are added, backslashes are doubled before a quote and before the closing quote.
// "a\"b" becomes three backslashes then the escaped quote, and "C:\with space\" ends in two
// backslashes before the closing quote.
TEST(CommandLineQuoting, EachArgumentSurvivesTheSplit) {
    const QuotingCase cases[] = {
        {"sign", "sign"},
        {"", "\"\""},
        {"C:\\dir\\file.exe", "C:\\dir\\file.exe"},
        {"two words", "\"two words\""},
        {"tab\there", "\"tab\there\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"C:\\with space\\", "\"C:\\with space\\\\\""},
        {"C:\\with space\\\\", "\"C:\\with space\\\\\\\\\""},
        {"no\\space\\", "no\\space\\"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e \xE6\x97\xA5",
         "\"Gr\xC3\xBC\xC3\x9F"
         "e \xE6\x97\xA5\""},
    };
    for (const QuotingCase& c : cases) {
        SCOPED_TRACE(c.arg);
        EXPECT_EQ(qdrpack::quotedArgument(c.arg), c.quoted);
    }
}

// The program is quoted even with no space and no arguments, while its arguments follow the
// argument rules.
TEST(CommandLineQuoting, TheProgramIsAlwaysQuoted) {
    EXPECT_EQ(qdrpack::windowsCommandLine("C:\\Program Files\\osslsigncode.exe", {"sign", "-n", "My App"}),
              "\"C:\\Program Files\\osslsigncode.exe\" sign -n \"My App\"");
    EXPECT_EQ(qdrpack::windowsCommandLine("C:\\bin\\tool.exe", {}), "\"C:\\bin\\tool.exe\"");
}

}  // namespace

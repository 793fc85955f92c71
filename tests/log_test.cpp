#include "base/config.h"
#include "base/fatal.h"
#include "base/log.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "child_roles.h"
#include "launcher_roles.h"
#include "setup/payload.h"
#include "testsupport.h"

using namespace qdr;

using namespace testing_support;

namespace {

// Child roles: fatal messages of a console launcher (standard error), with the texts given here.
int fatalConsole() {
    guiMessages = false;
    messageTable[1009] = L"An internal error occurred (error code: {0})";
    logMessage(L"about to fail");
    fatalMessageArg(1009, L"7");
}

int messageWithArgument() {
    guiMessages = false;
    messageTable[1] = L"first {0} second {0}";
    messageTable[2] = L"no placeholder";
    configTable[3] = "from configuration {0}";
    showMessageWithArg(1, L"X");
    showMessageWithArg(2, L"X");
    showMessageWithArgA(3, "\xE9t\xE9");
    showMessageWithArg(1, nullptr);
    return 0;
}

int orderlyExit() {
    logMessage(L"one line");
    return 0;
}

int exitWithoutMessage() {
    logMessage(L"one line");
    exitLauncher(3);
}

const bool registered = registerChildRole("fatal-console", fatalConsole) &&
                        registerChildRole("message-with-argument", messageWithArgument) &&
                        registerChildRole("orderly-exit", orderlyExit) &&
                        registerChildRole("exit-without-message", exitWithoutMessage);

ChildResult runRole(const char* role,
                    std::map<std::wstring, std::optional<std::wstring>> environment) {
    ChildOptions options;
    options.arguments = childArgument(role);
    options.environment = std::move(environment);
    return runChild(ownExecutablePath(), options);
}

std::map<std::wstring, std::optional<std::wstring>> tempOnly(const TempDir& dir) {
    return {{L"TMP", dir.path()}, {L"TEMP", dir.path()}, {L"QUILDER_LOG", std::nullopt}, {L"VANTLE_LOG", std::nullopt}};
}

TEST(LogFile, KeptOnlyWhenAskedForExactly) {
    const struct {
        const wchar_t* name;
        const wchar_t* value;
        bool kept;
    } cases[] = {{L"QUILDER_LOG", L"yes", true}, {L"VANTLE_LOG", L"yes", true}, {L"QUILDER_LOG", L"Yes", false},
                 {L"QUILDER_LOG", L"yes ", false}, {L"QUILDER_LOG", L"1", false}, {nullptr, nullptr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name ? narrow(std::wstring(c.name) + L"=" + c.value) : "neither");
        TempDir dir;
        auto environment = tempOnly(dir);
        if (c.name) environment[c.name] = std::wstring(c.value);
        EXPECT_EQ(runRole("orderly-exit", environment).exitCode, 0u);
        EXPECT_EQ(findLogs(dir.path()).size(), c.kept ? 1u : 0u);
    }
}

TEST(LogFile, FormatIsBomHeaderAndPrefixedCrLfLines) {
    TempDir dir;
    auto environment = tempOnly(dir);
    environment[L"QUILDER_LOG"] = L"yes";
    ASSERT_EQ(runRole("orderly-exit", environment).exitCode, 0u);
    const auto logs = findLogs(dir.path());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs.front(), dir.file(L"qdr_nlog_1.log"));
    const std::string raw = readFile(logs.front());
    ASSERT_EQ(raw.rfind("\xEF\xBB\xBF", 0), 0u) << "UTF-8 byte order mark";
    const std::string text = raw.substr(3);
    const std::regex header("^Started executable " + std::regex_replace(narrow(ownExecutablePath()),
                                                                      std::regex(R"([\\.^$|()\[\]{}*+?])"), R"(\$&)") +
                            R"( at \w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}\r\n\r\n)");
    EXPECT_TRUE(std::regex_search(text, header)) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\r\n\[\d+:\d{1,3}\] one line\r\n$)"))) << text;
    EXPECT_EQ(text.find("\n\n"), std::string::npos) << "every line end is CR LF";
}

// The log is only ever created, never opened: a name that exists is passed over, and when all
// thousand numbered names exist it takes a random number, not a fixed name anyone could prepare.
TEST(LogFile, AnExistingNameIsNeverOpened) {
    for (const int existing : {999, 1000}) {
        SCOPED_TRACE(existing);
        TempDir dir;
        std::set<std::wstring> taken;
        for (int n = 1; n <= existing; ++n) {
            taken.insert(dir.file(L"qdr_nlog_" + std::to_wstring(n) + L".log"));
            writeFile(dir.file(L"qdr_nlog_" + std::to_wstring(n) + L".log"), "old");
        }
        auto environment = tempOnly(dir);
        environment[L"QUILDER_LOG"] = L"yes";
        ASSERT_EQ(runRole("orderly-exit", environment).exitCode, 0u);
        std::vector<std::wstring> created;
        for (const std::wstring& log : findLogs(dir.path()))
            if (!taken.count(log)) created.push_back(log);
        ASSERT_EQ(created.size(), 1u);
        if (existing == 999) {
            EXPECT_EQ(created.front(), dir.file(L"qdr_nlog_1000.log"));
        } else {
            const std::wstring name = created.front().substr(dir.path().size() + 1);
            EXPECT_GT(std::stoll(name.substr(9)), 1000) << narrow(name);
        }
        EXPECT_NE(readLog(created.front()).find("one line"), std::string::npos);
        for (const std::wstring& log : taken) ASSERT_EQ(readFile(log), "old") << narrow(log);
    }
}

// Another account may place a link under the first free name, leading where it wants a file made
// with the installer's rights; the log passes it over and nothing appears where it leads.
TEST(LogFile, ALinkUnderTheFirstNameIsPassedOver) {
    TempDir dir, elsewhere;
    const std::wstring target = elsewhere.file(L"made-through-the-link.txt");
    ASSERT_TRUE(plantLink(dir.file(L"qdr_nlog_1.log"), target));
    auto environment = tempOnly(dir);
    environment[L"QUILDER_LOG"] = L"yes";
    ASSERT_EQ(runRole("orderly-exit", environment).exitCode, 0u);
    EXPECT_FALSE(pathPresent(target));
    EXPECT_NE(readLog(dir.file(L"qdr_nlog_2.log")).find("one line"), std::string::npos);
}

// Child role: logs, then moves its log away and plants another file under the log's name, as
// another account sharing the directory could; it ends normally.
int logNameTakenOver() {
    logMessage(L"one line");
    const std::wstring temp = widen(getenv("TEMP"));
    const std::vector<std::wstring> logs = findLogs(temp);
    if (logs.size() != 1 || !MoveFileW(logs.front().c_str(), (temp + L"\\moved-log.txt").c_str())) return 2;
    writeFile(logs.front(), "planted");
    return 0;
}
const bool takenOverRegistered = registerChildRole("log-name-taken-over", logNameTakenOver);

// The discard deletes the file the launcher made, through its handle, and nothing that has taken
// its name. (Windows then deletes the moved file; Wine does not delete a file through a handle once
// it was renamed, so only the planted file is checked.)
TEST(LogFile, DiscardNeverDeletesWhatHasTakenTheLogsName) {
    TempDir dir;
    ASSERT_EQ(runRole("log-name-taken-over", tempOnly(dir)).exitCode, 0u);
    EXPECT_EQ(readFile(dir.file(L"qdr_nlog_1.log")), "planted");
}

// Every end of the process deletes the log unless it was asked to be kept or its path was shown:
// the C runtime's exit, and the fatal path's ExitProcess.
TEST(LogFile, EveryEndDeletesItUnlessKeptOrShown) {
    const struct {
        const char* role;
        bool keptOnRequest;
        DWORD exitCode;
        std::size_t logs;
    } cases[] = {
        {"orderly-exit", false, 0, 0},          {"orderly-exit", true, 0, 1},
        {"exit-without-message", false, 3, 0},  {"exit-without-message", true, 3, 1},
        {"fatal-console", false, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.role) + (c.keptOnRequest ? ", kept" : ""));
        TempDir dir;
        auto environment = tempOnly(dir);
        if (c.keptOnRequest) environment[L"QUILDER_LOG"] = L"yes";
        EXPECT_EQ(runRole(c.role, environment).exitCode, c.exitCode);
        EXPECT_EQ(findLogs(dir.path()).size(), c.logs);
    }
}

TEST(FatalExit, ConsoleLauncherWritesOneLineWithTheLogPathAndKeepsTheLog) {
    TempDir dir;
    const ChildResult result = runRole("fatal-console", tempOnly(dir));
    EXPECT_EQ(result.exitCode, 1u);
    const auto logs = findLogs(dir.path());
    ASSERT_EQ(logs.size(), 1u) << "a shown log path keeps the log even without the keep switches";
    EXPECT_EQ(result.err, "An internal error occurred (error code: 7)\r\n\r\nLog: " + narrow(logs.front()) + "\r\n");
    EXPECT_EQ(result.out, "");
    EXPECT_NE(readLog(logs.front()).find("about to fail"), std::string::npos);
}

TEST(FatalExit, MessageArgumentReplacesTheFirstPlaceholderOnly) {
    TempDir dir;
    const ChildResult result = runRole("message-with-argument", tempOnly(dir));
    ASSERT_EQ(result.exitCode, 0u);
    // Nothing was logged before, so there is no log path to append.
    EXPECT_EQ(result.err, "first X second {0}\r\nno placeholder\r\nfrom configuration \xE9t\xE9\r\nfirst {0} second {0}\r\n");
    EXPECT_TRUE(findLogs(dir.path()).empty());
}

}  // namespace

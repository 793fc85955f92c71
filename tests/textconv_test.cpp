// Conversions of paths to the file-API code page, and the launcher run from and into directories
// whose names that code page cannot hold: a character with an ASCII look-alike ("Ł" → "L") must
// count as lost like one without any, so the short name or the next candidate is used, never a
// look-alike path that names another directory.
#include "textconv.h"

#include <gtest/gtest.h>

#include "testsupport.h"

using namespace testing_support;

namespace {

// Name pieces outside code page 1252: three with an ASCII look-alike, one without.
const struct {
    const char* name;
    const wchar_t* text;
    const wchar_t* lookAlike;  // what a best-fit conversion would make of it
} kForeignNames[] = {
    {"L with stroke", L"\u0141dir", L"Ldir"},
    {"a with macron", L"\u0101dir", L"adir"},
    {"o with double acute", L"\u0151dir", L"odir"},
    {"CJK ideograph", L"\u4e2ddir", L"?dir"},
};

TEST(FileApiText, AnySubstitutionIsLossy) {
    if (GetACP() != 1252) GTEST_SKIP() << "the table is written for code page 1252, this process has " << GetACP();
    const struct {
        const wchar_t* text;
        const char* expected;
        bool lossy;
    } cases[] = {
        {L"plain\\path.txt", "plain\\path.txt", false},
        {L"caf\u00e9 \u20ac", "caf\xe9 \x80", false},
        {L"\u0141ukasz", "?ukasz", true},
        {L"\u0101", "?", true},
        {L"\u0151", "?", true},
        {L"\u4e2d", "?", true},
        {L"\u2212", "?", true},  // minus sign, best fit "-"
        {L"", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.text));
        bool lossy = !c.lossy;
        EXPECT_EQ(toFileApiString(c.text, &lossy), c.expected);
        EXPECT_EQ(lossy, c.lossy);
        if (!c.lossy) {
            EXPECT_EQ(fromFileApiString(c.expected), c.text);
        }
    }
}

// An installer of the reporting application on the tests' runtime, run with the given changes to
// its environment.
struct LauncherRun {
    ChildResult result;
    std::map<std::string, std::string> report;
    std::string log;
};

payload::Contents reportingInstaller(std::vector<std::pair<int, std::string>> more = {}) {
    std::vector<std::pair<int, std::string>> config = {{2001, "q"}, {122, "qdrtest.Report"}, {128, "EJAVA_HOME;"}};
    config.insert(config.end(), more.begin(), more.end());
    payload::Contents contents = minimalContents(config);
    contents.files = {{"qdrruntime.jar", readFile(QDR_RUNTIME_JAR)}, {"qdrtestapps.jar", readFile(QDR_TEST_APPS_JAR)}};
    return contents;
}

LauncherRun runReportingImage(const std::wstring& image, const std::wstring& arguments, const std::wstring& logDir,
                              std::map<std::wstring, std::optional<std::wstring>> environment, const TempDir& dir) {
    for (const auto& [name, value] : logInDirEnvironment(logDir)) environment.emplace(name, value);
    environment.emplace(L"JAVA_HOME", QDR_JRE_HOME);
    environment.emplace(L"QDR_REPORT", dir.file(L"report.txt"));
    ChildOptions options;
    options.arguments = arguments;
    options.environment = environment;
    options.timeoutMs = 120000;
    LauncherRun run;
    run.result = runChild(image, options);
    run.report = readReport(dir.file(L"report.txt"));
    const std::vector<std::wstring> logs = findLogs(logDir);
    run.log = logs.empty() ? "" : readLog(logs.front());
    return run;
}

std::string reported(const LauncherRun& run, const std::string& key) {
    const auto entry = run.report.find(key);
    return entry == run.report.end() ? std::string() : entry->second;
}

std::wstring makeDirectory(const std::wstring& path) {
    CreateDirectoryW(path.c_str(), nullptr);
    return path;
}

std::wstring fromUtf8(const std::string& text) {
    std::wstring wide(text.size(), L'\0');
    wide.resize(MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                    static_cast<int>(wide.size())));
    return wide;
}

// The text of the log line that begins with `start`, up to its end.
std::string logLineAfter(const std::string& log, const std::string& start) {
    const std::size_t at = log.find(start);
    if (at == std::string::npos) return {};
    const std::size_t from = at + start.size();
    return log.substr(from, log.find("\r\n", from) - from);
}

TEST(ForeignPaths, InstallerInSuchADirectoryRunsAndExtracts) {
    for (const auto& name : kForeignNames) {
        SCOPED_TRACE(name.name);
        TempDir dir;
        const std::wstring home = makeDirectory(dir.file(name.text));
        makeDirectory(home + L"\\cwd");
        const std::wstring image = writeInstaller(home + L"\\setup.exe", reportingInstaller({{146, "cwd"}}));

        const LauncherRun quiet = runReportingImage(image, L"-q", dir.path(), {}, dir);
        EXPECT_EQ(quiet.result.exitCode, 0u) << quiet.result.err << quiet.log;
        EXPECT_EQ(quiet.report.count("args"), 1u) << "the application ran";
        const std::string workingDir = logLineAfter(quiet.log, "change working directory to ");
        EXPECT_TRUE(pathPresent(fromUtf8(workingDir))) << "the relative working directory exists: " << workingDir;

        const LauncherRun extract = runReportingImage(image, L"__qdr_extract_and_exit -q", dir.path(), {}, dir);
        EXPECT_EQ(extract.result.exitCode, 0u) << extract.result.err << extract.log;
        EXPECT_TRUE(pathPresent(image + L".test\\unextracted.txt")) << extract.log;
        EXPECT_FALSE(pathPresent(dir.file(name.lookAlike))) << "no look-alike directory was made";
    }
}

// "é" is in code page 1252 but not in 1251, where best fit would make it "e".
TEST(ForeignPaths, AccentMissingFromTheCodePageCountsAsLost) {
    if (GetACP() != 1251) GTEST_SKIP() << "needs code page 1251; its own test entry runs it under LC_ALL=ru_RU.UTF-8";
    TempDir dir;
    const std::wstring home = makeDirectory(dir.file(L"caf\u00e9"));
    const std::wstring image = writeInstaller(home + L"\\setup.exe", reportingInstaller());
    const LauncherRun run = runReportingImage(image, L"-q", dir.path(), {}, dir);
    EXPECT_EQ(run.result.exitCode, 0u) << run.result.err << run.log;
    EXPECT_EQ(reported(run, "prop.sun.jnu.encoding"), "Cp1251") << "the launcher ran in the same code page";
    const LauncherRun extract = runReportingImage(image, L"__qdr_extract_and_exit -q", dir.path(), {}, dir);
    EXPECT_EQ(extract.result.exitCode, 0u) << extract.result.err << extract.log;
    EXPECT_TRUE(pathPresent(image + L".test\\unextracted.txt")) << extract.log;
    EXPECT_FALSE(pathPresent(dir.file(L"cafe"))) << "no look-alike directory was made";
}

TEST(ForeignPaths, TemporaryDirectoryFromTheEnvironmentIsPassedOver) {
    enum class Source { TmpAndTemp, UserProfile };
    for (const Source source : {Source::TmpAndTemp, Source::UserProfile}) {
        for (const auto& name : kForeignNames) {
            SCOPED_TRACE(std::string(source == Source::TmpAndTemp ? "TMP and TEMP, " : "USERPROFILE, ") + name.name);
            TempDir dir;
            const std::wstring foreign = makeDirectory(dir.file(name.text));
            const std::wstring fallback = makeDirectory(dir.file(L"home"));
            std::map<std::wstring, std::optional<std::wstring>> environment = {{L"HOMEDRIVE", dir.path().substr(0, 2)},
                                                                               {L"HOMEPATH", fallback.substr(2)}};
            if (source == Source::TmpAndTemp) {
                environment[L"TMP"] = foreign;
                environment[L"TEMP"] = foreign;
                environment[L"USERPROFILE"] = dir.file(L"no-profile");
            } else {
                environment[L"TMP"] = std::nullopt;
                environment[L"TEMP"] = std::nullopt;
                environment[L"USERPROFILE"] = foreign;
            }
            const std::wstring image = writeInstaller(dir.file(L"setup.exe"), reportingInstaller());
            const LauncherRun run = runReportingImage(image, L"-q", fallback, environment, dir);
            EXPECT_EQ(run.result.exitCode, 0u) << run.result.err << run.log;
            const std::string workDir = reported(run, "prop.vantle.tempDir");
            EXPECT_EQ(workDir.rfind(narrow(fallback) + "\\vtl", 0), 0u) << workDir << "\n" << run.log;
            EXPECT_FALSE(pathPresent(dir.file(name.lookAlike))) << "no look-alike directory was made";
            EXPECT_TRUE(pathsMatching(foreign, L"*.*").size() <= 2) << "nothing was written into it";
        }
    }
}

TEST(ForeignPaths, ManualTemporaryDirectoryIsNotUsable) {
    for (const auto& name : kForeignNames) {
        SCOPED_TRACE(name.name);
        TempDir dir;
        const std::wstring foreign = makeDirectory(dir.file(name.text));
        const std::wstring image = writeInstaller(dir.file(L"setup.exe"), reportingInstaller());
        const LauncherRun run = runReportingImage(image, L"-q -temp \"" + foreign + L"\"", dir.path(), {}, dir);
        EXPECT_EQ(run.result.exitCode, 0u) << run.result.err << run.log;
        EXPECT_TRUE(containsText(run.log, "Manual temp dir not usable " + narrow(foreign))) << run.log;
        const std::string workDir = reported(run, "prop.vantle.tempDir");
        EXPECT_EQ(workDir.rfind(narrow(dir.path()) + "\\vtl", 0), 0u) << "the normal search decides: " << workDir;
        EXPECT_FALSE(pathPresent(dir.file(name.lookAlike)));
    }
}

}  // namespace

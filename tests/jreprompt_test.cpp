// The Java runtime prompt of the real launcher: its text and buttons for each configuration,
// Cancel, and a download chosen there or allowed without asking that runs the application on the
// downloaded real runtime.
#include "jreprompt.h"

#include <gtest/gtest.h>

#include "httpserver.h"
#include "testsupport.h"

using namespace testing_support;

namespace {

constexpr const char* kMarkerKey = "SOFTWARE\\brenvask\\vantle";

class JrePrompt : public ::testing::Test {
   protected:
    void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, kMarkerKey); }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, kMarkerKey); }

    // Runs the reporting installer with no runtime to be found; `answer` is pressed in the prompt.
    ChildResult run(std::vector<std::pair<int, std::string>> more, const wchar_t* arguments, int answer) {
        std::vector<std::pair<int, std::string>> config = {
            {2001, "q"}, {122, "qdrtest.Report"}, {128, "EQDR_NO_SUCH_RUNTIME;"}};
        config.insert(config.end(), more.begin(), more.end());
        payload::Contents contents = minimalContents(config);
        contents.files = {{"qdrruntime.jar", readFileBytes(QDR_RUNTIME_JAR)},
                          {"qdrtestapps.jar", readFileBytes(QDR_TEST_APPS_JAR)}};
        const std::wstring image = writeInstaller(dir.file(L"setup.exe"), contents);
        ChildOptions options;
        options.arguments = arguments;
        options.environment = logInDirEnvironment(dir.path());
        options.environment[L"QDR_REPORT"] = dir.file(L"report.txt");
        options.timeoutMs = 120000;
        options.watch = [this, answer](DWORD processId) {
            HWND prompt = findProcessWindow(processId, L"#32770", true);
            if (!prompt || promptText.size()) return false;
            wchar_t text[1024] = {};
            GetDlgItemTextW(prompt, 1003, text, 1024);
            promptText = text;
            if (promptText.empty()) return false;
            downloadShown = IsWindowVisible(GetDlgItem(prompt, 1004)) != FALSE;
            wchar_t caption[256] = {};
            GetWindowTextW(prompt, caption, 256);
            promptCaption = caption;
            PostMessageW(prompt, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
            return false;
        };
        const ChildResult result = runChild(image, options);
        const std::vector<std::wstring> logs = findLogs(dir.path());
        log = logs.empty() ? "" : readLog(logs.front());
        return result;
    }

    TempDir dir;
    std::wstring promptText, promptCaption;
    bool downloadShown = false;
    std::string log;
};

TEST_F(JrePrompt, TextAndButtonsFollowTheAddressAndTheBounds) {
    const std::wstring offer =
        L"The quilder wizard could not find a Java(TM) Runtime Environment on your system. You can locate or "
        L"download a suitable 64-bit JRE.";
    const std::wstring locateOnly =
        L"The quilder wizard could not find a Java(TM) Runtime Environment on your system. Please locate a "
        L"suitable 64-bit JRE.";
    const struct {
        const char* name;
        std::vector<std::pair<int, std::string>> config;
        std::wstring text;
        bool download;
    } cases[] = {
        {"no address", {}, locateOnly, false},
        {"address", {{150, "https://example.invalid/jre.tar.gz"}}, offer, true},
        {"both bounds",
         {{126, "1.7"}, {127, "1.8"}},
         locateOnly + L" (minimum version: 1.7, maximum version: 1.8)",
         false},
        {"maximum only", {{127, "1.8"}}, locateOnly + L" (maximum version: 1.8)", false},
        {"minimum only", {{126, "11"}}, locateOnly + L" (minimum version: 11)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        promptText.clear();
        const ChildResult result = run(c.config, L"", IDCANCEL);
        EXPECT_EQ(promptText, c.text) << narrow(promptText);
        EXPECT_EQ(promptCaption, L"quilder Wizard");
        EXPECT_EQ(downloadShown, c.download);
        // Cancel ends the run with 1, its markers cleared and its work directory removed.
        EXPECT_EQ(result.exitCode, 1u) << log;
        EXPECT_TRUE(pathsMatching(dir.path(), L"vtl*.tmp_dir*").empty());
        HKEY key = nullptr;
        DWORD values = 0;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kMarkerKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr);
            RegCloseKey(key);
        }
        EXPECT_EQ(values, 0u) << "the markers are cleared";
    }
}

TEST_F(JrePrompt, DownloadedRuntimeRunsTheApplication) {
    TempDir serverDir;
    HttpServer server(serverDir, readFileBytes(QDR_DOT_NAMES_JRE));
    ASSERT_TRUE(server.running());
    const struct {
        const char* name;
        std::vector<std::pair<int, std::string>> config;
        const wchar_t* arguments;
        bool prompted;
    } cases[] = {
        {"chosen in the prompt", {{150, narrow(server.address())}}, L"", true},
        {"quiet, without asking", {{150, narrow(server.address())}, {157, "1"}}, L"-q", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        promptText.clear();
        DeleteFileW(dir.file(L"report.txt").c_str());
        const ChildResult result = run(c.config, c.arguments, 1004);
        EXPECT_EQ(result.exitCode, 0u) << result.err << log;
        EXPECT_EQ(!promptText.empty(), c.prompted);
        EXPECT_TRUE(containsText(log, "Downloading JRE")) << log;
        EXPECT_TRUE(containsText(log, "download successful"));
        const auto report = readReport(dir.file(L"report.txt"));
        ASSERT_EQ(report.count("prop.java.home"), 1u) << "the application ran";
        EXPECT_TRUE(containsText(report.at("prop.java.home"), "\\jre")) << report.at("prop.java.home");
        for (const std::wstring& workDir : pathsMatching(dir.path(), L"vtl*.tmp_dir*")) removeTree(workDir);
    }
}

}  // namespace

// The Java runtime prompt of the real launcher: its text and buttons for each configuration,
// Cancel, and a download chosen there or allowed without asking that runs the application on the
// downloaded real runtime.
#include "jre/jre_prompt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "../resources/resource.h"
#include "httpserver.h"
#include "ids.h"
#include "jre/sha256.h"
#include "testsupport.h"

using namespace qdr;

using namespace testing_support;

namespace {

// Registry keys cleared around every test: a run's markers are counted under the first, and a
// chosen java.exe is looked up as remembered under the second.
constexpr const char* kMarkerKey = "SOFTWARE\\brenvask\\vantle";
constexpr const char* kLocatedKey = "SOFTWARE\\brenvask\\vantle\\locatedjvms";
// The file name box of the open-file dialog: a combo box in the explorer style, an edit otherwise.
constexpr int kFileNameCombo = 0x47c;
constexpr int kFileNameEdit = 0x480;

// Builds an installer image from a shared configuration plus each test's entries and messages,
// runs it in dir, and watches its windows through a callback that is given the child's process id.
// What the prompt showed and the log of the run are kept in fields for the test to check.
class JrePrompt : public ::testing::Test {
   protected:
    // Cleaned both before and after each test, so no marker or remembered runtime from another run
    // changes the outcome.
    void SetUp() override { cleanRegistry(); }
    void TearDown() override { cleanRegistry(); }
    static void cleanRegistry() {
        RegDeleteTreeA(HKEY_CURRENT_USER, kMarkerKey);
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kLocatedKey);
    }

    // Runs the reporting installer with no runtime to be found; `answer` is pressed in the prompt.
    ChildResult run(std::vector<std::pair<int, std::string>> more, const wchar_t* arguments, int answer) {
        // The answer is posted only once: after the text has been read, promptText is non-empty
        // and later calls return at once. A prompt found before its message is filled in is read
        // again at the next call, which is why callers clear promptText before each run.
        return run(std::move(more), arguments, [this, answer](DWORD processId) {
            HWND prompt = findPrompt(processId);
            if (!prompt || promptText.size()) return false;
            readPrompt(prompt);
            if (promptText.empty()) return false;
            PostMessageW(prompt, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
            return false;
        });
    }

    ChildResult run(std::vector<std::pair<int, std::string>> more, const wchar_t* arguments,
                    std::function<bool(DWORD)> watch) {
        // The base configuration every run starts from; `more` is appended after it.
        std::vector<std::pair<int, std::string>> config = {
            {2001, "q"}, {122, "qdrtest.Report"}, {128, "EQDR_NO_SUCH_RUNTIME;"}};
        config.insert(config.end(), more.begin(), more.end());
        payload::Contents contents = minimalContents(config);
        contents.messages.insert(contents.messages.end(), messages.begin(), messages.end());
        // Both jars are read from the build and carried in the image.
        contents.files = {{"qdrruntime.jar", readFile(QDR_RUNTIME_JAR)},
                          {"qdrtestapps.jar", readFile(QDR_TEST_APPS_JAR)}};
        // Older logs are deleted so that the log of this run is the only one in dir.
        for (const std::wstring& old : findLogs(dir.path())) DeleteFileW(old.c_str());
        // QDR_REPORT names the file the application writes its report to; tests read it to see
        // that the application ran and which java.home it saw.
        InstallerResult run = runInstaller(dir, {.contents = contents,
                                                 .arguments = arguments,
                                                 .environment = {{L"QDR_REPORT", dir.file(L"report.txt")}},
                                                 .timeoutMs = 120000,
                                                 .watch = std::move(watch),
                                                 .imageName = imageName});
        log = run.log;
        return run.result;
    }

    // The prompt, the system's file dialog and message boxes share the dialog class; their controls
    // tell them apart.
    enum class Dialog { prompt, fileDialog, messageBox };
    // Checked in this order: a window with IDC_LOCATE counts as the prompt, whatever other
    // controls it has.
    static Dialog kindOf(HWND window) {
        if (GetDlgItem(window, IDC_LOCATE)) return Dialog::prompt;
        if (GetDlgItem(window, kFileNameCombo) || GetDlgItem(window, kFileNameEdit)) return Dialog::fileDialog;
        return Dialog::messageBox;
    }
    static HWND findDialog(DWORD processId, Dialog kind) {
        struct Search {
            DWORD processId;
            Dialog kind;
            HWND found;
        } search{processId, kind, nullptr};
        // EnumWindows visits top-level windows; the callback skips any that belong to another
        // process, are hidden, are not of class #32770 or are of another kind, and returns FALSE
        // at the first match to stop the walk. The 16-wchar buffer holds "#32770" with room to
        // spare.
        EnumWindows(
            [](HWND window, LPARAM param) -> BOOL {
                auto* search = reinterpret_cast<Search*>(param);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                wchar_t className[16] = {};
                GetClassNameW(window, className, 16);
                if (owner != search->processId || !IsWindowVisible(window) || wcscmp(className, L"#32770") != 0 ||
                    kindOf(window) != search->kind)
                    return TRUE;
                search->found = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }
    static HWND findPrompt(DWORD processId) { return findDialog(processId, Dialog::prompt); }

    // Records the message, whether the download button is visible, and the caption; a message
    // longer than 1023 characters would be cut.
    void readPrompt(HWND prompt) {
        wchar_t text[1024] = {};
        GetDlgItemTextW(prompt, IDC_MESSAGE, text, 1024);
        promptText = text;
        downloadShown = IsWindowVisible(GetDlgItem(prompt, IDC_DOWNLOAD)) != FALSE;
        wchar_t caption[256] = {};
        GetWindowTextW(prompt, caption, 256);
        promptCaption = caption;
    }

    TempDir dir;
    std::wstring imageName = L"setup.exe";
    std::vector<payload::Message> messages;  // after the English ones, so they win
    // Filled by readPrompt during the watch, and log by run; cases compare them after each run.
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
    // With this entry the prompt shows the offer text and the download button; of the other cases
    // only "20005 taking a number" uses it.
    const std::vector<std::pair<int, std::string>> address = {{150, "https://example.invalid/jre.tar.gz"}};
    // Messages 20005 and 20006 take the 8-bit string "64": a text that takes another argument is
    // replaced by the built-in one, with a log line.
    const struct {
        const char* name;
        std::vector<std::pair<int, std::string>> config;
        std::vector<payload::Message> messages;
        std::wstring text;
        bool download;
        std::string logged;
    } cases[] = {
        {"no address", {}, {}, locateOnly, false, ""},
        {"address", address, {}, offer, true, ""},
        {"both bounds",
         {{126, "1.7"}, {127, "1.8"}},
         {},
         locateOnly + L" (minimum version: 1.7, maximum version: 1.8)",
         false,
         ""},
        {"maximum only", {{127, "1.8"}}, {}, locateOnly + L" (maximum version: 1.8)", false, ""},
        {"minimum only", {{126, "11"}}, {}, locateOnly + L" (minimum version: 11)", false, ""},
        {"20005 taking a number",
         address,
         {{20005, u"%d-Bit"}},
         offer,
         true,
         "ERROR: message 20005 \"%d-Bit\" does not fit its arguments; the built-in text is used"},
        {"20006 writing a count",
         {},
         {{20006, u"%n"}},
         locateOnly,
         false,
         "ERROR: message 20006 \"%n\" does not fit its arguments; the built-in text is used"},
        {"German with the same conversion",
         {{126, "11"}},
         {{20006, u"Bitte w\u00e4hlen Sie ein passendes %S-Bit-JRE."}, {20019, u"mindestens"}},
         L"Bitte w\u00e4hlen Sie ein passendes 64-Bit-JRE. (mindestens 11)",
         false,
         ""},
        // Far longer than the text itself, and still whole.
        {"wide field", {}, {{20006, u"[%-99S]"}}, L"[64" + std::wstring(97, L' ') + L"]", false, ""},
    };
    // Bounds add a note in brackets: both give "(minimum version: 1.7, maximum version: 1.8)", one
    // alone gives only its own half. The German case replaces message 20006 and, with 20019, the
    // word before the minimum. "[%-99S]" pads "64" on the right to 99 characters, so 97 blanks
    // follow it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        promptText.clear();
        messages = c.messages;
        // IDCANCEL is posted as soon as the prompt shows its text.
        const ChildResult result = run(c.config, L"", IDCANCEL);
        EXPECT_EQ(promptText, c.text) << narrow(promptText);
        // A rejected message is logged exactly once.
        EXPECT_EQ(countOf(log, "does not fit its arguments"), c.logged.empty() ? 0u : 1u) << log;
        if (!c.logged.empty()) {
            EXPECT_TRUE(containsText(log, "] " + c.logged + "\r\n")) << log;
        }
        EXPECT_EQ(promptCaption, L"quilder Wizard");
        EXPECT_EQ(downloadShown, c.download);
        // Cancel ends the run with 1, its markers cleared and its work directory removed.
        EXPECT_EQ(result.exitCode, 1u) << log;
        // No work directory matching vtl*.tmp_dir* may remain in dir.
        EXPECT_TRUE(pathsMatching(dir.path(), L"vtl*.tmp_dir*").empty());
        HKEY key = nullptr;
        DWORD values = 0;
        // A missing key leaves values at 0, which passes as well.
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
    // The server sends the archive built at QDR_DOT_NAMES_JRE.
    HttpServer server(serverDir, readFile(QDR_DOT_NAMES_JRE));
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
        // 1004 is posted in the prompt in the first case; the quiet case shows no prompt, so
        // nothing is pressed.
        const ChildResult result = run(c.config, c.arguments, 1004);
        EXPECT_EQ(result.exitCode, 0u) << result.err << log;
        // Whether a prompt appeared is judged by its text having been read.
        EXPECT_EQ(!promptText.empty(), c.prompted);
        EXPECT_TRUE(containsText(log, "Downloading JRE")) << log;
        EXPECT_TRUE(containsText(log, "download successful"));
        const auto report = readReport(dir.file(L"report.txt"));
        ASSERT_EQ(report.count("prop.java.home"), 1u) << "the application ran";
        // A java.home under a jre directory shows the application ran on the unpacked runtime.
        EXPECT_TRUE(containsText(report.at("prop.java.home"), "\\jre")) << report.at("prop.java.home");
        // Work directories are removed between cases so that none is carried into the next run.
        for (const std::wstring& workDir : pathsMatching(dir.path(), L"vtl*.tmp_dir*")) removeTree(workDir);
    }
}

// Another program of the user renames an archive over the download's name at each moment the
// launcher opens or closes it: the name is opened only once, so what is hashed is what is unpacked,
// and the other archive is never unpacked or run.
TEST_F(JrePrompt, OnlyTheVerifiedDownloadIsUnpacked) {
    TempDir serverDir;
    const std::string runtime = readFile(QDR_DOT_NAMES_JRE);
    HttpServer server(serverDir, runtime);
    ASSERT_TRUE(server.running());
    Sha256 digest;
    digest.update(runtime.data(), runtime.size());
    // The expected digest is that of the served runtime and goes into the configuration;
    // other.tar.gz holds one file whose name must never reach the log.
    const std::string expected = digest.hexDigest();
    const std::wstring other = serverDir.file(L"other.tar.gz");
    writeFile(other, gzipOf(tarOf({TarEntry{"PWNED.txt", "not the verified runtime", '0'}})));
    for (int swapAt = 1; swapAt <= 4; ++swapAt) {
        SCOPED_TRACE(swapAt);
        DeleteFileW(dir.file(L"report.txt").c_str());
        // Writing the stop file is how the test ends the watcher, so one from an earlier pass is
        // removed first.
        DeleteFileW(dir.file(L"swap_watch.stop").c_str());
        const std::wstring watchReport = serverDir.file(L"watch" + std::to_wstring(swapAt) + L".txt");
        // The watcher gets dir, the other archive, the moment to swap at and its report file, and
        // must report "ready" before the installer starts, so that it sees the first open.
        ASSERT_TRUE(
            runUnixTool(QDR_SWAP_WATCH,
                        {unixPathOf(dir.path()), unixPathOf(other), std::to_string(swapAt), unixPathOf(watchReport)},
                        [&] { return pathPresent(watchReport) && containsText(readFile(watchReport), "ready"); }));
        // Quiet and without asking, so no window needs an answer and the watch does nothing.
        const ChildResult result = run({{150, narrow(server.address())}, {157, "1"}, {ids::kDownloadSha256Id, expected}},
                                       L"-q", [](DWORD) { return false; });
        writeFile(dir.file(L"swap_watch.stop"), "");
        // The watcher reports "stopped" once it has seen the stop file, and only then is its
        // report complete.
        ASSERT_TRUE(waitUntil([&] { return containsText(readFile(watchReport), "stopped"); }));
        const std::string watched = readFile(watchReport);
        EXPECT_EQ(countOf(watched, "open\n"), 1u) << watched;
        // At moment 1 the watcher must actually have swapped, so that case is known to have put
        // the other archive in place.
        if (swapAt == 1) {
            EXPECT_TRUE(containsText(watched, "swapped 1")) << watched;
        }
        EXPECT_EQ(result.exitCode, 0u) << result.err << log;
        EXPECT_FALSE(containsText(log, "PWNED")) << log;
        const auto report = readReport(dir.file(L"report.txt"));
        ASSERT_EQ(report.count("prop.java.home"), 1u) << "the application ran";
        EXPECT_TRUE(containsText(report.at("prop.java.home"), "\\jre")) << report.at("prop.java.home");
        for (const std::wstring& workDir : pathsMatching(dir.path(), L"vtl*.tmp_dir*")) removeTree(workDir);
    }
    // The final stop file is removed so that dir holds none after the test.
    DeleteFileW(dir.file(L"swap_watch.stop").c_str());
}

// Locate opens the system's file dialog. A usable java.exe chosen there runs the application on that
// runtime and is remembered; one outside the bounds shows the no-runtime error and the prompt stays.
TEST_F(JrePrompt, LocateTakesOnlyARuntimeWithinTheBounds) {
    // java.exe of the runtime at QDR_JRE_HOME, typed into the file dialog's name box.
    const std::wstring javaExe = std::wstring(QDR_JRE_HOME) + L"\\bin\\java.exe";
    const struct {
        const char* name;
        std::vector<std::pair<int, std::string>> config;
        bool usable;
    } cases[] = {
        {"within the bounds", {{107, "1"}, {126, "1.8"}}, true},
        {"above the maximum", {{107, "1"}, {127, "1.8"}}, false},
    };
    // The first case sets a minimum of 1.8 that this runtime meets, the second a maximum of 1.8
    // that it lies above.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileW(dir.file(L"report.txt").c_str());
        // stage advances in order, each watch call taking at most one step and returning false;
        // once the prompt has been cancelled, the default branch returns true.
        enum { pressLocate, chooseFile, awaitError, awaitPrompt, done } stage = pressLocate;
        std::wstring errorText;
        const ChildResult result = run(c.config, L"", [&](DWORD processId) {
            switch (stage) {
                case pressLocate:
                    if (HWND prompt = findPrompt(processId)) {
                        PostMessageW(prompt, WM_COMMAND, MAKEWPARAM(IDC_LOCATE, BN_CLICKED), 0);
                        stage = chooseFile;
                    }
                    return false;
                case chooseFile:
                    // OK is pressed once the name box shows the name, at a later look.
                    if (HWND files = findDialog(processId, Dialog::fileDialog)) {
                        // The explorer-style dialog has the combo box, the other style the edit.
                        const int nameBox = GetDlgItem(files, kFileNameCombo) ? kFileNameCombo : kFileNameEdit;
                        wchar_t shown[MAX_PATH] = {};
                        GetDlgItemTextW(files, nameBox, shown, MAX_PATH);
                        if (javaExe != shown) {
                            SetDlgItemTextW(files, nameBox, javaExe.c_str());
                            return false;
                        }
                        PostMessageW(files, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                        stage = awaitError;
                    }
                    return false;
                case awaitError:
                    if (HWND box = findDialog(processId, Dialog::messageBox)) {
                        errorText = readMessageBox(box).text;
                        // A box whose text is still empty is read again at the next call.
                        if (errorText.empty()) return false;
                        answerMessageBox(readMessageBox(box), IDOK);
                        stage = awaitPrompt;
                    }
                    return false;
                case awaitPrompt:
                    if (HWND prompt = findPrompt(processId)) {
                        // Only the prompt's return after the error moves stage to done, and Cancel
                        // then ends the run with 1.
                        PostMessageW(prompt, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                        stage = done;
                    }
                    return false;
                default:
                    return true;
            }
        });
        if (c.usable) {
            EXPECT_EQ(result.exitCode, 0u) << result.err << log;
            // A usable runtime shows no error, so stage stays at awaitError.
            EXPECT_EQ(stage, awaitError) << "no error is shown";
            const auto report = readReport(dir.file(L"report.txt"));
            ASSERT_EQ(report.count("prop.java.home"), 1u) << "the application ran" << log;
            EXPECT_EQ(_wcsicmp(widen(report.at("prop.java.home")).c_str(), QDR_JRE_HOME), 0)
                << report.at("prop.java.home");
            std::string remembered = std::string(kLocatedKey) + "\\" + narrow(javaExe);
            // The remembered key is kLocatedKey plus the java.exe path with its backslashes turned
            // into slashes, e.g. C:\jre\bin\java.exe becomes the subkey C:/jre/bin/java.exe; the
            // separator after kLocatedKey itself is left alone.
            std::replace(remembered.begin() + strlen(kLocatedKey) + 1, remembered.end(), '\\', '/');
            HKEY key = nullptr;
            // A key under either hive counts.
            const bool found =
                RegOpenKeyExA(HKEY_LOCAL_MACHINE, remembered.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS ||
                RegOpenKeyExA(HKEY_CURRENT_USER, remembered.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
            if (found) RegCloseKey(key);
            EXPECT_TRUE(found) << remembered;
        } else {
            EXPECT_EQ(stage, done) << "the prompt came back after the error";
            EXPECT_TRUE(containsText(narrow(errorText), "No JVM could be found on your system.")) << narrow(errorText);
            EXPECT_EQ(result.exitCode, 1u) << log;
            // No report file means the application never started.
            EXPECT_EQ(GetFileAttributesW(dir.file(L"report.txt").c_str()), INVALID_FILE_ATTRIBUTES) << "nothing ran";
        }
        for (const std::wstring& workDir : pathsMatching(dir.path(), L"vtl*.tmp_dir*")) removeTree(workDir);
    }
}

// Without a usable wininet.dll a download cannot start: message 20002 and exit code 1. Wine loads no
// library that the per-program overrides disable, which stands in for a system without it.
TEST_F(JrePrompt, DownloadWithoutWinInetEndsWithItsMessage) {
    // The override key is named after the image, so only this run goes without the library.
    imageName = L"no-wininet-setup.exe";
    const std::string overrides = "Software\\Wine\\AppDefaults\\no-wininet-setup.exe\\DllOverrides";
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_CURRENT_USER, overrides.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    // An empty string for wininet; its size of 1 counts the terminating NUL.
    RegSetValueExA(key, "wininet", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
    RegCloseKey(key);
    const ChildResult result =
        run({{150, "https://example.invalid/jre.tar.gz"}, {157, "1"}}, L"-q", [](DWORD) { return false; });
    // The override key is removed right after the run so that later images load the library again.
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\no-wininet-setup.exe");
    EXPECT_EQ(result.exitCode, 1u) << result.err << log;
    // stderr carries the text shown to the user, and the log has its own line.
    EXPECT_TRUE(containsText(result.err, "Cannot initialize wininet.dll.")) << result.err;
    EXPECT_TRUE(containsText(log, "Could not load wininet.dll")) << log;
    EXPECT_TRUE(pathsMatching(dir.path(), L"vtl*.tmp_dir*").empty()) << "the work directory is removed";
}

// A complete download that is no runtime archive is refused by the unpacking, with its text, and
// nothing of it is run or left.
TEST_F(JrePrompt, DownloadThatIsNoArchiveEndsAsACorruptedRuntime) {
    TempDir serverDir;
    // 4096 'x' bytes make a complete download that is neither gzip nor tar.
    HttpServer server(serverDir, std::string(4096, 'x'));
    ASSERT_TRUE(server.running());
    const ChildResult result = run({{150, narrow(server.address())}, {157, "1"}}, L"-q", [](DWORD) { return false; });
    EXPECT_EQ(result.exitCode, 1u) << result.err << log;
    EXPECT_TRUE(containsText(result.err, "The bundled JRE is corrupted.")) << result.err;
    // The download itself succeeded, so the failure comes from unpacking.
    EXPECT_TRUE(containsText(log, "download successful")) << log;
    EXPECT_FALSE(pathPresent(dir.file(L"report.txt"))) << "the application did not run";
    EXPECT_TRUE(pathsMatching(dir.path(), L"vtl*.tmp_dir*").empty()) << "the work directory is removed";
}

}  // namespace

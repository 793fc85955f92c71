// The progress window: the dialog run mode of the real launcher on the real JVM (texts, centring,
// the bar while the JVM starts, Enter, the installation marker that releases it, the end of the
// application), and the routines that move its bar, in child roles with a stand-in window.
#include "ui/progress_window.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/entry.h"
#include "app/work_sequence.h"
#include "base/run_mode.h"
#include "child_roles.h"
#include "jre/jre_bundle.h"
#include "launcher_roles.h"
#include "progressstandin.h"
#include "setup/install_markers.h"
#include "setup/payload.h"
#include "testsupport.h"

using namespace qdr;

using namespace testing_support;

namespace {

constexpr const char* kMarkerKey = "SOFTWARE\\brenvask\\vantle";

void printPositions() {
    for (int position : progressBarPositions()) printf("pos %d\n", position);
    fflush(stdout);
}

bool hasArgument(const ArgList& argList, const std::wstring& argument) {
    return std::find(argList.begin(), argList.end(), argument) != argList.end();
}

// Shows a top-level window of the class `className`, registered here, as the application's toolkit
// would show its first window.
void showApplicationWindow(const std::wstring& className) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className.c_str();
    RegisterClassW(&windowClass);
    CreateWindowW(className.c_str(), L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr, nullptr,
                  nullptr);
}

// Child role: the JVM-start watchdog with progressBase 100 and the per-process marker at 1 (unless
// "--no-marker"); the payload may set 159. It ends with message 20014 or when the test writes 2.
// "--shown" shows the stand-in progress window, as the real one is; "--window CLASS" shows a window
// of that class first.
int watchdogRole() {
    const ArgList argList = loadOwnPayloadWithDefaultMessages();
    progressBase = 100;
    if (!hasArgument(argList, L"--no-marker")) setInstallMarkers(true, true, false);
    printf("pid %lu\n", GetCurrentProcessId());
    fflush(stdout);
    HWND progress = recordingProgressWindow();
    if (hasArgument(argList, L"--shown")) ShowWindow(progress, SW_SHOWNA);
    const auto window = std::find(argList.begin(), argList.end(), L"--window");
    if (window != argList.end() && window + 1 != argList.end()) showApplicationWindow(*(window + 1));
    waitForJavaWindow(progress);
    printPositions();
    return 0;
}

// Child role: the unpacking animation with an extraction of 100 ms; "--done" sets unpackDone first.
int unpackRole() {
    ArgList argList;
    tokenizeCommandLine(GetCommandLineW(), argList);
    extractMillis = 100;
    unpackDone = std::find(argList.begin(), argList.end(), L"--done") != argList.end();
    jreUnpackProgress(recordingProgressWindow());
    printPositions();
    return 0;
}

const bool registered = registerChildRole("watchdog", watchdogRole) && registerChildRole("unpack", unpackRole);

std::vector<int> printedPositions(const std::string& out) {
    std::vector<int> found;
    for (std::size_t at = out.find("pos "); at != std::string::npos; at = out.find("pos ", at + 4))
        found.push_back(std::stoi(out.substr(at + 4)));
    return found;
}

void setPerProcessMarker(DWORD processId, DWORD value) {
    const std::string name = "InstallStarted_" + std::to_string(processId);
    RegSetKeyValueA(HKEY_CURRENT_USER, kMarkerKey, name.c_str(), REG_DWORD, &value, sizeof value);
}

// How many positions the stand-in bar of the child `processId` has been sent so far. Its text is
// read from the window server: the child's thread, busy in the watchdog, takes no messages.
int positionsSentTo(DWORD processId) {
    HWND window = findProcessWindow(processId, L"Static", false);
    wchar_t text[16] = {};
    if (window) GetWindowTextW(GetDlgItem(window, 1001), text, 16);
    return _wtoi(text);
}

TEST(ProgressBar, WatchdogEndsAfterItsLimitOnlyWhileTheMarkerReadsOne) {
    const struct {
        const char* name;
        std::vector<std::pair<int, std::string>> config;
        const wchar_t* arguments;
        bool timesOut;
    } cases[] = {
        {"marker 1: message 20014", {}, L"", true},
        {"configuration 159: no limit", {{159, "1"}}, L"", false},
        {"no marker: no limit", {}, L"--no-marker", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegDeleteTreeA(HKEY_CURRENT_USER, kMarkerKey);
        TempDir dir;
        ChildOptions options;
        options.arguments = c.arguments;
        options.timeoutMs = 60000;
        // Past the limit (30 rounds in the tests; the bar moves every fifth) marker 2 releases the
        // watchdog that has none; the one that has a limit ends by itself.
        options.watch = [&](DWORD processId) {
            if (c.timesOut || positionsSentTo(processId) <= 30 / 5) return false;
            setPerProcessMarker(processId, 2);
            return true;
        };
        const ChildResult result = runOwnImage(dir, "watchdog", minimalContents(c.config), options);
        RegDeleteTreeA(HKEY_CURRENT_USER, kMarkerKey);
        if (c.timesOut) {
            EXPECT_EQ(result.exitCode, 1u);
            EXPECT_EQ(result.err.rfind("The Java(TM) VM could not be started. Please restart", 0), 0u) << result.err;
        } else {
            EXPECT_EQ(result.exitCode, 0u) << result.err;
            // Steps of (400 - 100) / 4 every fifth round, held at 390.
            std::vector<int> seen = printedPositions(result.out);
            ASSERT_GE(seen.size(), 4u) << result.out;
            seen.resize(4);
            EXPECT_EQ(seen, (std::vector<int>{175, 250, 325, 390}));
        }
    }
}

// The application's first window releases the progress window whatever made it: AWT, JavaFX or
// any other toolkit; the progress window itself never does.
TEST(ProgressBar, TheApplicationsFirstWindowOfAnyKindEndsTheWatchdog) {
    const struct {
        const char* name;
        const wchar_t* arguments;
        bool released;
    } cases[] = {
        {"an AWT frame", L"--shown --window SunAwtFrame", true},
        {"a JavaFX stage", L"--shown --window GlassWndClass-GlassWindowClass-2", true},
        {"a window of another toolkit", L"--shown --window SWT_Window0", true},
        {"the progress window alone", L"--shown", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegDeleteTreeA(HKEY_CURRENT_USER, kMarkerKey);
        TempDir dir;
        ChildOptions options;
        options.arguments = c.arguments;
        options.timeoutMs = 60000;
        const ChildResult result = runOwnImage(dir, "watchdog", minimalContents({}), options);
        RegDeleteTreeA(HKEY_CURRENT_USER, kMarkerKey);
        if (c.released) {
            EXPECT_EQ(result.exitCode, 0u) << result.err;
            EXPECT_EQ(printedPositions(result.out), std::vector<int>{}) << "released before its first round";
        } else {
            EXPECT_EQ(result.exitCode, 1u);
            EXPECT_EQ(result.err.rfind("The Java(TM) VM could not be started. Please restart", 0), 0u) << result.err;
        }
    }
}

TEST(ProgressBar, UnpackingMovesFrom200To300UntilDone) {
    for (const bool done : {false, true}) {
        SCOPED_TRACE(done ? "already done" : "running");
        TempDir dir;
        ChildOptions options;
        options.arguments = childArgument("unpack") + (done ? L" --done" : L"");
        const ChildResult result = runChild(ownExecutablePath(), options);
        EXPECT_EQ(result.exitCode, 0u);
        const std::vector<int> expected =
            done ? std::vector<int>{} : std::vector<int>{210, 220, 230, 240, 250, 260, 270, 280, 290, 300};
        EXPECT_EQ(printedPositions(result.out), expected);
    }
}

TEST(ProgressBar, CentringTruncatesTowardZero) {
    HWND parent = CreateWindowW(L"STATIC", L"parent", WS_POPUP, 100, 50, 101, 51, nullptr, nullptr, nullptr, nullptr);
    const struct {
        int width, height, left, top;
    } cases[] = {
        {20, 10, 100 + 40, 50 + 20},   // (101 - 20) / 2 = 40.5
        {150, 80, 100 - 24, 50 - 14},  // (101 - 150) / 2 = -24.5, (51 - 80) / 2 = -14.5
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        HWND child =
            CreateWindowW(L"STATIC", L"child", WS_POPUP, 0, 0, c.width, c.height, parent, nullptr, nullptr, nullptr);
        centerWindow(child);
        RECT placed{};
        GetWindowRect(child, &placed);
        EXPECT_EQ(placed.left, c.left);
        EXPECT_EQ(placed.top, c.top);
        EXPECT_EQ(placed.right - placed.left, c.width) << "not resized";
        DestroyWindow(child);
    }
    DestroyWindow(parent);
}

// The installer of the reporting application, started as a user double-clicks it (no switch).
class DialogRunMode : public ::testing::Test {
   protected:
    void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, kMarkerKey); }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, kMarkerKey); }

    ChildResult run(const std::wstring& behaviour, std::function<bool(DWORD, HWND)> watch) {
        payload::Contents contents = minimalContents({{2001, "q"}, {122, "qdrtest.Report"}, {128, "EJAVA_HOME;"}});
        contents.files = {{"qdrruntime.jar", readFile(QDR_RUNTIME_JAR)},
                          {"qdrtestapps.jar", readFile(QDR_TEST_APPS_JAR)}};
        const auto noteDialog = [this, watch](DWORD processId) {
            HWND window = findProcessWindow(processId, L"MyDialogClass", false);
            if (window && !dialog) dialog = window;
            return watch(processId, window);
        };
        InstallerResult run = runInstaller(dir, {.contents = contents,
                                                 .environment = {{L"JAVA_HOME", QDR_JRE_HOME},
                                                                 {L"QDR_REPORT", dir.file(L"report.txt")},
                                                                 {L"QDR_BEHAVIOUR", behaviour},
                                                                 {L"QDR_RELEASE", dir.file(L"release")}},
                                                 .timeoutMs = 60000,
                                                 .watch = noteDialog});
        log = run.log;
        return run.result;
    }
    void release() { writeFile(dir.file(L"release"), "go"); }

    TempDir dir;
    HWND dialog = nullptr;
    std::string log;
};

std::wstring itemText(HWND window, int id) {
    wchar_t text[512] = {};
    GetDlgItemTextW(window, id, text, 512);
    return text;
}

TEST_F(DialogRunMode, ShowsTheDesignedWindowAndEndsWithTheApplication) {
    std::wstring caption, message, button;
    RECT placed{};
    std::vector<int> seen;
    bool released = false;
    const ChildResult result = run(L"wait", [&](DWORD, HWND window) {
        if (!window || !IsWindowVisible(window)) return false;
        if (caption.empty()) {
            wchar_t text[256] = {};
            GetWindowTextW(window, text, 256);
            caption = text;
            message = itemText(window, 1003);
            button = itemText(window, 2);
            GetWindowRect(window, &placed);
        }
        const int position = static_cast<int>(SendDlgItemMessageW(window, 1001, PBM_GETPOS, 0, 0));
        if (seen.empty() || seen.back() != position) seen.push_back(position);
        if (position == 390 && !released) {
            released = true;
            release();
        }
        return false;
    });
    // A normal end of the application ends the dialog and the process, hidden window or not.
    EXPECT_EQ(result.exitCode, 0u) << result.err << log;
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(caption, L"quilder Wizard");
    EXPECT_EQ(message,
              L"Test Application is preparing the quilder Wizard which will guide you through the rest of the "
              L"setup process.");
    EXPECT_EQ(button, L"Cancel");
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    EXPECT_LE(std::abs((placed.left + placed.right) - screenWidth), 1) << "centred horizontally";
    EXPECT_LE(std::abs((placed.top + placed.bottom) - screenHeight), 1) << "centred vertically";
    // After the check and the extraction, the JVM start moves the bar in steps of 75 up to 390.
    std::vector<int> late;
    for (int position : seen)
        if (position > 100) late.push_back(position);
    EXPECT_EQ(late, (std::vector<int>{175, 250, 325, 390})) << "positions seen: " << seen.size();
    EXPECT_TRUE(containsText(log, "launch done"));
}

TEST_F(DialogRunMode, EnterEndsItLikeCancel) {
    bool pressed = false;
    const ChildResult result = run(L"wait", [&](DWORD, HWND window) {
        if (!window || !IsWindowVisible(window) || !pathPresent(dir.file(L"report.txt"))) return false;
        if (!pressed) {
            PostMessageW(GetDlgItem(window, 2), WM_KEYDOWN, VK_RETURN, 0);
            PostMessageW(GetDlgItem(window, 2), WM_KEYUP, VK_RETURN, 0);
            pressed = true;
        }
        return false;
    });
    release();
    EXPECT_EQ(result.exitCode, 0u) << result.err;
    EXPECT_TRUE(containsText(log, "Canceled installer")) << log;
    HKEY key = nullptr;
    DWORD values = 0;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kMarkerKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                         nullptr);
        RegCloseKey(key);
    }
    EXPECT_EQ(values, 0u) << "both markers are cleared";
}

TEST_F(DialogRunMode, MarkerTwoReleasesTheWindow) {
    bool written = false, hidden = false;
    const ChildResult result = run(L"wait", [&](DWORD processId, HWND window) {
        if (!window || !pathPresent(dir.file(L"report.txt"))) return false;
        if (!written) {
            setPerProcessMarker(processId, 2);
            written = true;
        } else if (!IsWindowVisible(window) && !hidden) {
            hidden = true;
            release();
        }
        return false;
    });
    EXPECT_TRUE(hidden);
    EXPECT_EQ(result.exitCode, 0u) << result.err;
    EXPECT_TRUE(containsText(log, "Java window visible")) << log;
}

TEST_F(DialogRunMode, ApplicationFrameReleasesTheWindow) {
    bool frameShown = false, hidden = false;
    const ChildResult result = run(L"frame", [&](DWORD processId, HWND window) {
        if (!window) return false;
        if (!frameShown) frameShown = findProcessWindow(processId, L"SunAwtFrame", true) != nullptr;
        if (frameShown && !IsWindowVisible(window) && !hidden) {
            hidden = true;
            release();
        }
        return false;
    });
    EXPECT_TRUE(frameShown);
    EXPECT_TRUE(hidden) << "the progress window is hidden once the frame shows";
    EXPECT_EQ(result.exitCode, 0u) << result.err << log;
    EXPECT_TRUE(containsText(log, "Java window visible")) << log;
}

// Child role: the whole launcher started as a double-click starts it, in this test program, which
// has no dialog templates: the progress window cannot be made, as on a desktop without a display (on
// Windows: a service, or a task without an interactive desktop).
const bool launcherRegistered = registerChildRole(
    "launcher-without-templates", [] { return launcherMain(GetModuleHandleW(nullptr), "", SW_SHOWNORMAL); });

// The run goes on without the window and runs the application, instead of ending with 0 at once.
TEST(ProgressDialog, WhenItCannotBeMadeTheRunGoesOnWithoutIt) {
    TempDir dir;
    payload::Contents contents = minimalContents({{2001, "q"}, {122, "qdrtest.Report"}, {128, "EJAVA_HOME;"}});
    contents.files = {{"qdrruntime.jar", readFile(QDR_RUNTIME_JAR)}, {"qdrtestapps.jar", readFile(QDR_TEST_APPS_JAR)}};
    ChildOptions options;
    options.environment[L"JAVA_HOME"] = QDR_JRE_HOME;
    options.environment[L"QDR_REPORT"] = dir.file(L"report.txt");
    options.timeoutMs = 120000;
    const ChildResult result = runOwnImage(dir, "launcher-without-templates", contents, options);
    const std::vector<std::wstring> logs = findLogs(dir.path());
    const std::string log = logs.empty() ? "" : readLog(logs.front());
    EXPECT_EQ(result.exitCode, 0u) << result.err << log;
    EXPECT_TRUE(containsText(log, "ERROR: progress dialog failed")) << log;
    EXPECT_TRUE(pathPresent(dir.file(L"report.txt"))) << "the application ran";
    EXPECT_TRUE(containsText(log, "launch done")) << log;
}

}  // namespace

// Installers that qdrpack built from project files alone, run on the tests' Java runtime: what
// the application's main receives of the command line, and how failures of the application that
// nothing catches end a run or leave it going.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <vector>

#include "testsupport.h"

using namespace testing_support;

namespace {

std::map<std::string, std::string> runReporting(const std::wstring& image, const std::wstring& arguments,
                                                const TempDir& dir) {
    ChildOptions options;
    options.arguments = arguments;
    options.environment = logInDirEnvironment(dir.path());
    options.environment.emplace(L"JAVA_HOME", QDR_JRE_HOME);
    options.environment.emplace(L"QDR_REPORT", dir.file(L"report.txt"));
    options.timeoutMs = 120000;
    const ChildResult result = runChild(image, options);
    EXPECT_EQ(result.exitCode, 0u) << result.err;
    return readReport(dir.file(L"report.txt"));
}

std::vector<std::string> mainArguments(const std::map<std::string, std::string>& report) {
    std::vector<std::string> arguments;
    const int count = std::stoi(report.at("args"));
    for (int i = 0; i < count; ++i) arguments.push_back(report.at("arg." + std::to_string(i)));
    return arguments;
}

TEST(BuiltInstallers, TheApplicationReceivesItsArgumentsWithoutTheLaunchersSwitchesUnlessKept) {
    TempDir dir;
    const std::string temp = narrow(dir.path());
    const std::wstring commandLine = L"-q -nocheck x.txt -temp \"" + dir.path() + L"\" y -Q";
    struct Case {
        const wchar_t* image;
        std::vector<std::string> expected;
    } cases[] = {
        // The configured "-q" is the application's own; the command line's is the launcher's.
        {QDR_SWITCHES_STRIPPED_SETUP, {"-q", "cfg two", "x.txt", "y", "-Q"}},
        {QDR_SWITCHES_KEPT_SETUP, {"-q", "cfg two", "-q", "-nocheck", "x.txt", "-temp", temp, "y", "-Q"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.image));
        const auto report = runReporting(c.image, commandLine, dir);
        ASSERT_TRUE(report.contains("args")) << "the application did not run";
        EXPECT_EQ(mainArguments(report), c.expected);
        // Either way the application can ask what the launcher was told.
        EXPECT_EQ(report.at("switches"), "[-q, -nocheck, -temp, " + temp + "]");
        EXPECT_EQ(report.at("switches.quiet"), "true");
        EXPECT_EQ(report.at("switches.temp"), temp);
        // The launcher itself still hands over everything: two configured arguments, the marker,
        // the whole command line.
        EXPECT_EQ(report.at("launcher.args"), "10");
    }
}

// A tree of included files three and four levels deep lands in the work directory as it was packed,
// and the application reads its application data from the installer file as the README shows.
TEST(BuiltInstallers, AnApplicationFindsItsDeepTreeAndReadsItsApplicationData) {
    TempDir dir;
    ChildOptions options;
    options.arguments = L"-q";
    options.environment = logInDirEnvironment(dir.path());
    options.environment.emplace(L"JAVA_HOME", QDR_JRE_HOME);
    options.environment.emplace(L"QDR_REPORT", dir.file(L"tree.txt"));
    options.timeoutMs = 120000;
    const ChildResult result = runChild(QDR_DEEP_TREE_SETUP, options);
    EXPECT_EQ(result.exitCode, 0u) << result.err;
    EXPECT_EQ(readFile(dir.file(L"tree.txt")),
              "file=plugins/core/lib/api.txt:the core API\n"
              "file=plugins/core/plugin.xml:<plugin id=\"core\"/>\n"
              "file=plugins/extra/native/x64/extra.txt:a native library of the extra plug-in\n"
              "data=notes/readme.txt:read from the installer\n"
              "data=numbers.txt:1 2 3\n");
}

std::map<std::string, std::string> resourcesOf(const std::wstring& exe) {
    ChildOptions options;
    options.arguments = L"\"" + exe + L"\"";
    const ChildResult read = runChild(QDR_TESTING_DIR L"\\resource_reader.exe", options);
    EXPECT_EQ(read.exitCode, 0u) << read.err;
    std::map<std::string, std::string> values;
    std::istringstream lines(read.out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t split = line.find('=');
        if (split != std::string::npos) values[line.substr(0, split)] = line.substr(split + 1);
    }
    return values;
}

// The example of a multi-jar Swing application, packed from its project file alone: its main class
// comes from its jar's manifest, its libraries and its folder of examples are where it expects them,
// and Windows shows its own icon and version information.
TEST(BuiltInstallers, TheCircuitExampleRunsWithItsJarsFilesIconAndVersion) {
    TempDir dir;
    ChildOptions options;
    options.arguments = L"-q --report \"" + dir.file(L"circuit.txt") + L"\"";
    options.environment = logInDirEnvironment(dir.path());
    options.environment.emplace(L"JAVA_HOME", QDR_JRE_HOME);
    options.timeoutMs = 120000;
    const ChildResult result = runChild(QDR_CIRCUIT_SETUP, options);
    EXPECT_EQ(result.exitCode, 0u) << result.err;
    EXPECT_EQ(readFile(dir.file(L"circuit.txt")),
              "470.0 ohm at 9 V: 19.1 mA; example circuits: divider.cir, lowpass.cir\r\narguments: 2\r\n");

    const auto resources = resourcesOf(QDR_CIRCUIT_SETUP);
    const std::pair<std::string, std::string> expected[] = {
        {"ProductName", "Circuit Example"},
        {"ProductVersion", "2.1"},
        {"FileVersion", "2.1.0.7"},
        {"CompanyName", "Example Circuits Ltd."},
        {"LegalCopyright", "Copyright 2026 Example Circuits Ltd."},
        {"FileDescription", "Circuit Example Setup"},
        {"fileversion", "2.1.0.7"},
        {"productversion", "2.1.0.0"},
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(resources.contains(name) ? resources.at(name) : "", value) << name;
    const auto plain = resourcesOf(QDR_SETUP_EXE);
    EXPECT_NE(resources.at("icon1001"), plain.at("icon1001")) << "the example's icon, not the launcher's";
}

// Runs of a built installer of the reporting application that fails as QDR_BEHAVIOUR asks, in a
// directory of their own that holds the launcher's log, the report and the release files; the
// installation markers are removed around each run.
class FailingRun {
   public:
    ChildResult run(const std::wstring& image, const std::wstring& arguments, const std::wstring& behaviour,
                    std::function<bool(DWORD)> watch = {}) {
        ChildOptions options;
        options.arguments = arguments;
        options.environment = logInDirEnvironment(dir.path());
        options.environment.emplace(L"JAVA_HOME", QDR_JRE_HOME);
        options.environment.emplace(L"QDR_REPORT", dir.file(L"report.txt"));
        options.environment.emplace(L"QDR_RELEASE", release());
        options.environment.emplace(L"QDR_BEHAVIOUR", behaviour);
        options.timeoutMs = 120000;
        options.watch = std::move(watch);
        RegDeleteTreeA(HKEY_CURRENT_USER, kMarkerKey);
        ChildResult result = runChild(image, options);
        RegDeleteTreeA(HKEY_CURRENT_USER, kMarkerKey);
        return result;
    }
    // The launcher's log so far; empty before it exists.
    std::string log() const {
        const std::vector<std::wstring> logs = findLogs(dir.path());
        return logs.empty() ? "" : readLog(logs.front());
    }
    std::map<std::string, std::string> report() const {
        return pathPresent(dir.file(L"report.txt")) ? readReport(dir.file(L"report.txt"))
                                                    : std::map<std::string, std::string>{};
    }
    std::wstring release() const { return dir.file(L"release"); }

   private:
    static constexpr const char* kMarkerKey = "SOFTWARE\\brenvask\\vantle";
    TempDir dir;
};

constexpr const char* kEventFailure =
    "Exception in thread \"AWT-EventQueue-0\" java.lang.NoClassDefFoundError: qdrtest/MissingPanel";

// What the application's main throws, and what fails in another thread before the application's
// first window, ends a windowed run with a dialog that names the failure, titled with the
// installer's name, and exit code 1, at once instead of after the progress window's time-out. Run by
// CTest inside a virtual desktop.
TEST(BuiltInstallers, DISABLED_WindowedApplicationFailureIsShownInADialog) {
    CreateDirectoryW(QDR_TESTING_DIR L"\\..\\screenshots", nullptr);
    const struct {
        const char* name;
        const wchar_t* behaviour;
        const wchar_t* screenshot;
        std::string reported;
    } cases[] = {
        {"main throws", L"throw", L"application-failure.png",
         "The application failed: java.lang.IllegalStateException: boom from main"},
        {"an event fails after main returned", L"event-throw", L"event-failure.png", kEventFailure},
        {"a thread fails after main returned", L"thread-throw", L"thread-failure.png",
         "Exception in thread \"qdr-worker\" java.lang.IllegalStateException: boom from a worker"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring screenshot = QDR_TESTING_DIR L"\\..\\screenshots\\" + std::wstring(c.screenshot);
        DeleteFileW(screenshot.c_str());
        // The driver finds the dialog by its title, pictures it and closes it as a user would.
        ChildResult driver;
        FailingRun failing;
        const ChildResult result = failing.run(QDR_WINDOWED_REPORT_SETUP, L"", c.behaviour, [&](DWORD) {
            ChildOptions driverOptions;
            driverOptions.arguments = L"windowed-report-setup \"shot:" + screenshot + L"\" escape";
            // Beyond the driver's own limits, whose end it reports itself.
            driverOptions.timeoutMs = 180000;
            driver = runChild(QDR_TESTING_DIR L"\\dialog_driver.exe", driverOptions);
            return true;
        });
        const std::string log = failing.log();
        EXPECT_EQ(driver.exitCode, 0u) << driver.err;
        EXPECT_EQ(result.exitCode, 1u) << result.err << log;
        EXPECT_TRUE(containsText(result.err, c.reported)) << result.err;
        EXPECT_TRUE(containsText(log, "ERROR: " + c.reported)) << log;
        EXPECT_FALSE(containsText(log, "timeout")) << log;
        EXPECT_TRUE(pathPresent(screenshot));
    }
}

// Once the application has shown a window, a failure of its event thread is its own business, as
// under the java command: reported, no dialog of ours, and the application goes on and ends as it
// chooses.
TEST(BuiltInstallers, UncaughtFailureAfterTheFirstWindowIsReportedAndTheApplicationGoesOn) {
    FailingRun failing;
    bool released = false;
    bool failureDialogShown = false;
    const ChildResult result = failing.run(QDR_WINDOWED_REPORT_SETUP, L"", L"frame-event-throw", [&](DWORD processId) {
        if (!released && containsText(failing.log(), "Java window visible")) {
            writeFile(failing.release(), "go");
            released = true;
        }
        if (!released || !failing.report().contains("events.after.failure")) return false;
        failureDialogShown = findProcessWindow(processId, L"SunAwtDialog", true) != nullptr;
        writeFile(failing.release() + L".end", "go");
        return true;
    });
    const std::string log = failing.log();
    EXPECT_FALSE(failureDialogShown);
    EXPECT_EQ(result.exitCode, 0u) << result.err << log;
    EXPECT_EQ(failing.report()["events.after.failure"], "handled");
    EXPECT_TRUE(containsText(result.err, kEventFailure)) << result.err;
    EXPECT_TRUE(containsText(log, std::string("ERROR: ") + kEventFailure)) << log;
}

// A console launcher, or a windowed one run quietly, shows no failure dialog: the failure of an
// event is reported, and the run ends as under the java command once the event thread has nothing
// left to do (exit code 0, the application's main having returned).
TEST(BuiltInstallers, UncaughtFailureWithoutAFailureDialogIsReportedAndTheRunEndsAsTheJvms) {
    const struct {
        const char* name;
        const wchar_t* image;
        const wchar_t* arguments;
    } cases[] = {
        {"console launcher, progress window up", QDR_SWITCHES_STRIPPED_SETUP, L""},
        {"windowed launcher, quiet", QDR_WINDOWED_REPORT_SETUP, L"-q"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FailingRun failing;
        const ChildResult result = failing.run(c.image, c.arguments, L"event-throw");
        const std::string log = failing.log();
        EXPECT_EQ(result.exitCode, 0u) << result.err << log;
        EXPECT_TRUE(containsText(result.err, kEventFailure)) << result.err;
        EXPECT_TRUE(containsText(log, std::string("ERROR: ") + kEventFailure)) << log;
        EXPECT_TRUE(containsText(log, "launch done")) << log;
    }
}

// A default handler that the application sets replaces the launcher's: before the first window of a
// windowed run the failure is then the application's to handle, with no report or dialog of ours.
TEST(BuiltInstallers, AnApplicationsOwnUncaughtFailureHandlerReplacesTheLaunchers) {
    FailingRun failing;
    const ChildResult result = failing.run(QDR_WINDOWED_REPORT_SETUP, L"", L"own-handler");
    const std::string log = failing.log();
    EXPECT_EQ(result.exitCode, 0u) << result.err << log;
    EXPECT_EQ(failing.report()["handler"], "own:AWT-EventQueue-0:qdrtest/MissingPanel");
    EXPECT_FALSE(containsText(result.err, "Exception in thread")) << result.err;
    EXPECT_FALSE(containsText(log, "Exception in thread")) << log;
}

struct TopLevelWindow {
    std::wstring className;
    std::wstring title;
};

// The visible top-level windows of `processId`.
std::vector<TopLevelWindow> visibleWindows(DWORD processId) {
    struct Search {
        DWORD processId;
        std::vector<TopLevelWindow> found;
    } search{processId, {}};
    EnumWindows(
        [](HWND window, LPARAM param) {
            auto* search = reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner != search->processId || !IsWindowVisible(window)) return TRUE;
            wchar_t className[256] = {}, title[256] = {};
            GetClassNameW(window, className, 256);
            GetWindowTextW(window, title, 256);
            search->found.push_back({className, title});
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Whether one of `windows` is a JavaFX stage, made by JavaFX's windowing layer (which shows it before
// it sets its title).
bool anyStage(const std::vector<TopLevelWindow>& windows) {
    return std::any_of(windows.begin(), windows.end(), [](const TopLevelWindow& w) {
        return w.className.starts_with(L"GlassWndClass-GlassWindowClass");
    });
}

std::string describe(const std::vector<TopLevelWindow>& windows) {
    std::string text;
    for (const TopLevelWindow& w : windows) text += narrow(w.className) + " \"" + narrow(w.title) + "\"; ";
    return text;
}

// The JavaFX example, packed as a modular application and from the class path, each with a runtime
// that holds what JavaFX needs, started as a double-click: the progress window shows, goes away once
// the application's stage is on screen (a JavaFX window, not an AWT frame) and not before, and the
// application ends normally when its window is closed. Its title tells how it runs. Run by CTest
// inside a virtual desktop, so that the pictures have their title bars.
TEST(BuiltInstallers, DISABLED_TheJavaFxExampleShowsItsWindowAndReleasesTheProgressWindow) {
    CreateDirectoryW(QDR_TESTING_DIR L"\\..\\screenshots", nullptr);
    const struct {
        const wchar_t* image;
        const wchar_t* title;
        const wchar_t* screenshot;
    } cases[] = {
        {QDR_PLANNER_MODULAR_SETUP, L"Trip Planner (module com.example.planner)", L"javafx-modular.png"},
        {QDR_PLANNER_CLASSPATH_SETUP, L"Trip Planner (class path)", L"javafx-classpath.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.image));
        TempDir dir;
        const std::wstring screenshot = QDR_TESTING_DIR L"\\..\\screenshots\\" + std::wstring(c.screenshot);
        DeleteFileW(screenshot.c_str());
        ChildOptions options;
        options.environment = logInDirEnvironment(dir.path());
        // The bundled runtime, whatever the machine has.
        options.environment.emplace(L"JAVA_HOME", std::nullopt);
        options.timeoutMs = 240000;
        bool progressShown = false, released = false;
        std::string windowsAtAnEarlyRelease;
        ChildResult driver;
        options.watch = [&](DWORD processId) {
            const bool progressVisible = findProcessWindow(processId, L"MyDialogClass", true) != nullptr;
            progressShown = progressShown || progressVisible;
            const std::vector<TopLevelWindow> windows = visibleWindows(processId);
            const bool stageVisible = anyStage(windows);
            if (progressShown && !progressVisible && !stageVisible && windowsAtAnEarlyRelease.empty())
                windowsAtAnEarlyRelease = "visible: " + describe(windows);
            if (!stageVisible) return false;
            released = waitUntil([&] { return !findProcessWindow(processId, L"MyDialogClass", true); }, 30000);
            ChildOptions driverOptions;
            driverOptions.arguments = L"\"" + std::wstring(c.title) + L"\" \"shot:" + screenshot + L"\" close";
            // Beyond the driver's own limits, whose end it reports itself.
            driverOptions.timeoutMs = 180000;
            driver = runChild(QDR_TESTING_DIR L"\\dialog_driver.exe", driverOptions);
            return true;
        };
        const ChildResult result = runChild(c.image, options);
        const std::vector<std::wstring> logs = findLogs(dir.path());
        const std::string log = logs.empty() ? "" : readLog(logs.front());
        EXPECT_TRUE(progressShown);
        EXPECT_EQ(windowsAtAnEarlyRelease, "") << "the progress window went before the stage showed";
        EXPECT_TRUE(released) << "the progress window is still there beside the stage";
        EXPECT_EQ(driver.exitCode, 0u) << driver.err;
        EXPECT_EQ(result.exitCode, 0u) << result.err << log;
        EXPECT_TRUE(containsText(log, "Java window visible")) << log;
        EXPECT_FALSE(containsText(log, "timeout")) << log;
        EXPECT_TRUE(pathPresent(screenshot));
    }
}

}  // namespace

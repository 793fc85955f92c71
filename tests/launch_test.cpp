// The launch of the Java application on the real virtual machine (and, for exact option lists,
// on the recording jvm.dll): system properties, the argument array of main, the steps between
// creation and main, and how failures end the process.
#include "base/config.h"
#include "jvm/java_vm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>

#include "app/work_sequence.h"
#include "base/dll_path.h"
#include "base/paths.h"
#include "base/tokenizer.h"
#include "child_roles.h"
#include "jre/java_probe.h"
#include "jvm/java_side.h"
#include "jvm/splash.h"
#include "jvm/vm_options.h"
#include "launcher_roles.h"
#include "ownlog.h"
#include "setup/included_files.h"
#include "setup/launcher_vars.h"
#include "setup/payload.h"
#include "testsupport.h"
#include "workdir/work_dirs.h"

using namespace qdr;

using namespace testing_support;

namespace {

// The position handed to the launcher by the child role; it is expected back unchanged as
// vantle.unextractedPosition, both in the report and in the recorded options.
constexpr long long kTestUnextractedPosition = 4242;
// Expected on the child's error stream whenever the virtual machine cannot be created or the
// application's class is missing.
constexpr const char* kMessage1005 = "The JVM could not be started.";

std::wstring currentDirectory() {
    wchar_t directory[MAX_PATH] = {};
    // The buffer stays zeroed if the call fails, giving an empty directory.
    GetCurrentDirectoryW(MAX_PATH, directory);
    return directory;
}

std::wstring environmentValue(const wchar_t* name) {
    wchar_t value[32768] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, 32768);
    // A length of 32768 or more means the buffer was too small, and 0 means unset; both give an
    // empty value.
    return length > 0 && length < 32768 ? value : L"";
}

// The child side: the test executable, started with the "launch" child argument, runs the launcher
// in the work directory the parent prepared.
int launchRole() { return launchInPreparedWorkDir(childArgument("launch"), kTestUnextractedPosition); }
// Registration happens while this variable is initialized; the value itself is never read.
const bool registered = registerChildRole("launch", launchRole);


// One launch: a test directory with the work directory "work" (holding the given archives), the
// installer image, and the report of the Java program.
class Launch : public ::testing::Test {
   protected:
    // Each test starts with an empty work directory inside its own TempDir.
    void SetUp() override { CreateDirectoryW(work().c_str(), nullptr); }
    std::wstring work() const { return dir.file(L"work"); }
    std::wstring reportPath() const { return dir.file(L"report.txt"); }
    void addArchive(const std::wstring& jar, const std::wstring& name) {
        // FALSE lets a copy replace an archive already in place.
        ASSERT_TRUE(CopyFileW(jar.c_str(), (work() + L"\\" + name).c_str(), FALSE));
    }
    void addRuntimeAndApplication() {
        addArchive(QDR_RUNTIME_JAR, L"qdrruntime.jar");
        addArchive(QDR_TEST_APPS_JAR, L"qdrtestapps.jar");
    }
    // The configuration of an installer that runs the reporting application with checked JNI.
    static std::vector<std::pair<int, std::string>> installerConfig(std::vector<std::pair<int, std::string>> more = {}) {
        // The extra entries follow these, so a test can give an id again; the missing-class case
        // relies on {122, "qdrtest.Nowhere"} taking effect over the base value.
        std::vector<std::pair<int, std::string>> config = {{2001, "q"}, {122, "qdrtest.Report"}, {123, "-Xcheck:jni"}};
        config.insert(config.end(), more.begin(), more.end());
        return config;
    }
    ChildResult run(const std::vector<std::pair<int, std::string>>& config, const std::wstring& arguments = L"-q",
                    std::map<std::wstring, std::optional<std::wstring>> environment = {},
                    const std::wstring& stub = ownExecutablePath()) {
        // These two always point the child at this test's work directory and report file,
        // overriding any value the caller gave.
        environment[L"QDR_WORK_DIR"] = work();
        environment[L"QDR_REPORT"] = reportPath();
        ChildOptions options;
        options.arguments = childArgument("launch") + L" " + arguments;
        options.environment = environment;
        for (const auto& [name, value] : logInDirEnvironment(dir.path()))
            if (!options.environment.count(name)) options.environment[name] = value;
        options.timeoutMs = 90000;
        // The installer image is rewritten on every run from the given configuration and stub.
        image = writeInstaller(dir.file(L"image.exe"), minimalContents(config), stub);
        ChildResult result = runChild(image, options);
        // A run that fails once the JVM exists hands its work directory to the deletion mode of the
        // same image; the next case may rewrite both only once that has ended.
        EXPECT_TRUE(waitForDeletionModes(dir.path()));
        const std::vector<std::wstring> logs = findLogs(dir.path());
        // Only the first log found is read, which is why tests with several runs delete the logs
        // after each one.
        log = logs.empty() ? "" : readLog(logs.front());
        return result;
    }
    std::map<std::string, std::string> report() const { return readReport(reportPath()); }
    // The options the recording jvm.dll received.
    std::vector<std::string> recordedOptions() const {
        std::vector<std::string> options;
        std::istringstream lines(readFile(dir.file(L"recorded.txt")));
        // Keeps only lines starting with "option ", with those seven characters stripped.
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("option ", 0) == 0) options.push_back(line.substr(7));
        return options;
    }
    // The report file exists only if the Java program got far enough to write it.
    bool reported() const { return GetFileAttributesW(reportPath().c_str()) != INVALID_FILE_ATTRIBUTES; }

    TempDir dir;
    std::wstring image;
    std::string log;
};

TEST_F(Launch, MainSeesTheArgumentArrayPropertiesAndLauncherState) {
    addRuntimeAndApplication();
    CreateDirectoryW(dir.file(L"logs").c_str(), nullptr);
    // The command line mixes the launcher's -q, a -J option for the virtual machine, an
    // application argument and the locale switch; MANPATH is removed from the child's environment.
    const ChildResult result =
        run(installerConfig({{107, "1"}, {102, "1"}, {103, "logs\\err.txt"}, {104, "0"}, {105, "unused.txt"},
                             {106, "1"}, {124, "first \"second one\""}, {125, "1"}, {10004, "natives"}}),
            L"-q -J-Xmx1g x.txt -Dsun.locale.formatasdefault=false", {{L"MANPATH", std::nullopt}});
    ASSERT_EQ(result.exitCode, 0u) << result.err << log;
    const auto seen = report();
    const std::string exe = narrow(image);
    // launcher.args counts 4: the two tokens of the configured "first \"second one\"" come first,
    // then -q and x.txt, while -J-Xmx1g and the locale switch are dropped. The Java side then
    // drops -q, leaving 3.
    const std::string expected[][2] = {
        {"launcher.gui", "true"},
        {"launcher.class", "qdrtest.Report"},
        {"launcher.errorLog", narrow(dir.file(L"logs\\err.txt"))},
        {"launcher.outputLog", "null"},
        {"launcher.append", "true"},
        {"launcher.program", exe},
        {"launcher.args", "4"},
        {"launcher.arg.0", "first"},
        {"launcher.arg.1", "second one"},
        {"launcher.arg.2", "-q"},
        {"launcher.arg.3", "x.txt"},
        // The Java side keeps the launcher's own switch from the application.
        {"args", "3"},
        {"arg.0", "first"},
        {"arg.1", "second one"},
        {"arg.2", "x.txt"},
        {"switches", "[-q]"},
        {"prop.vantle.isQuilder", "true"},
        {"prop.vantle.manualJre", "<unset>"},
        {"prop.vantle.semaphoreName", "<unset>"},
        {"prop.vantle.moduleName", exe},
        {"prop.sun.java.command", exe},
        {"prop.vantle.tempDir", narrow(work())},
        {"prop.vantle.unextractedPosition", std::to_string(kTestUnextractedPosition)},
        {"windel", exe},
        {"init", "[true, false]"},
        {"splash", "<none>"},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(seen.at(key), value) << key;
    // The code page number varies by machine, so only its shape is checked.
    EXPECT_TRUE(std::regex_match(seen.at("prop.vantle.consoleCodepage"), std::regex("cp[0-9]+")));
    // The configured natives folder, made absolute against the test directory, must come first in
    // the library path, followed by a semicolon.
    EXPECT_EQ(seen.at("prop.java.library.path").rfind(narrow(dir.file(L"natives;")), 0), 0u)
        << seen.at("prop.java.library.path");
    // The locale the launcher chose reaches the virtual machine as its user locale.
    std::smatch locale;
    // The country group is optional: a language-only name leaves it unmatched, and user.country
    // then goes unchecked.
    ASSERT_TRUE(std::regex_search(log, locale, std::regex("language/country is ([a-z]+)(?:_([A-Z]+))?")));
    EXPECT_EQ(seen.at("prop.user.language"), locale[1].str());
    if (locale[2].matched) {
        EXPECT_EQ(seen.at("prop.user.country"), locale[2].str());
    }
    // Only the error stream was redirected.
    EXPECT_TRUE(containsText(readFile(dir.file(L"logs\\err.txt")), "report written to the error stream"));
    EXPECT_TRUE(containsText(result.out, "report written"));
    EXPECT_FALSE(containsText(result.err, "report written"));
    // -J options went to the virtual machine, not to main; no first-run file, so no hook.
    EXPECT_TRUE(containsText(log, "vmoption") && containsText(log, ": -Xmx1g"));
    EXPECT_FALSE(containsText(log, "FirstRun"));
    EXPECT_EQ(GetFileAttributesW((reportPath() + L".firstrun").c_str()), INVALID_FILE_ATTRIBUTES);
    // Each of these lines must appear somewhere in the log; their order is not checked.
    for (const char* line : {"launching program", "Creating JVM", "JVM created", "load helper dll",
                             "ERROR: registering helper dll failed", "main class: com/quilder/runtime/launcher/WinLauncher",
                             "param count: 10", "param 1: qdrtest.Report", "calling main", "main returned", "dest JVM",
                             "launch done"})
        EXPECT_TRUE(containsText(log, line)) << line;
}

TEST_F(Launch, ConsoleCodePageAndLibraryPathProperties) {
    // Each case runs a full launch. The console code page property appears only without MANPATH,
    // and a PATH beyond 12000 bytes leaves java.library.path empty.
    const struct {
        const char* name;
        std::map<std::wstring, std::optional<std::wstring>> environment;
        bool codepage;
        bool emptyLibraryPath;
    } cases[] = {
        {"no MANPATH", {{L"MANPATH", std::nullopt}}, true, false},
        {"MANPATH set", {{L"MANPATH", L"/usr/share/man"}}, false, false},
        {"PATH over 12000 bytes",
         {{L"MANPATH", std::nullopt},
          {L"PATH", L"C:\\" + std::wstring(12100, L'p') + L";" + environmentValue(L"PATH")}},
         true,
         true},
    };
    addRuntimeAndApplication();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult result = run(installerConfig(), L"-q", c.environment);
        ASSERT_EQ(result.exitCode, 0u) << result.err << log;
        const auto seen = report();
        EXPECT_EQ(seen.at("prop.vantle.consoleCodepage") != "<unset>", c.codepage);
        EXPECT_EQ(seen.at("prop.java.library.path").empty(), c.emptyLibraryPath);
    }
}

TEST_F(Launch, NativesRegisteredFromTheExecutableAreAnnouncedOnce) {
    addRuntimeAndApplication();
    // A sibling of the test executable in the same folder, used as the installer's stub.
    const std::wstring withNatives = ownExecutablePath().substr(0, ownExecutablePath().rfind(L'\\')) +
                                     L"\\launch_test_all_natives.exe";
    const ChildResult result = run(installerConfig(), L"-q", {}, withNatives);
    ASSERT_EQ(result.exitCode, 0u) << result.err << log;
    // init holds a single true, where the default stub gives "[true, false]", and the helper DLL's
    // registration no longer fails.
    EXPECT_EQ(report().at("init"), "[true]");
    EXPECT_FALSE(containsText(log, "registering helper dll failed"));
}

TEST_F(Launch, SplashSettingsReachTheJavaSide) {
    addRuntimeAndApplication();
    // Values are listed in the order the expected strings show them after the two flag fields; for
    // example, 10111's empty value is the empty third field.
    const std::vector<std::pair<int, std::string>> splash = {
        {10111, ""},   {10109, "20"}, {10110, "20"}, {10114, "0,0,0"}, {10113, "8"},  {10115, "500"},
        {10118, "Version 2.1"}, {10116, "20"}, {10117, "40"}, {10121, "10,20,30"}, {10120, "9"}, {10122, "400"}};
    const struct {
        const char* name;
        std::vector<std::pair<int, std::string>> flags;
        std::string expected;
    } cases[] = {
        {"108 and 10123 set", {{108, "1"}, {10123, "1"}, {163, "1"}},
         "true|true||20|20|0,0,0|8|500|Version 2.1|20|40|10,20,30|9|400"},
        {"163 clear", {{108, "1"}, {10123, "1"}}, "true|false||20|20|0,0,0|8|500|Version 2.1|20|40|10,20,30|9|400"},
        {"10123 clear", {{108, "1"}}, "<none>"},
        {"108 clear", {{10123, "1"}}, "<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<int, std::string>> more = splash;
        more.insert(more.end(), c.flags.begin(), c.flags.end());
        const ChildResult result = run(installerConfig(more));
        ASSERT_EQ(result.exitCode, 0u) << result.err << log;
        EXPECT_EQ(report().at("splash"), c.expected);
    }
}

TEST_F(Launch, MainReturningEarlyWaitsForItsThreadsBeforeLaunchDone) {
    addRuntimeAndApplication();
    // The report's "thread" value "done" shows that the thread finished before the process ended.
    const ChildResult result = run(installerConfig(), L"-q", {{L"QDR_BEHAVIOUR", L"thread"}});
    ASSERT_EQ(result.exitCode, 0u) << result.err << log;
    EXPECT_EQ(report().at("thread"), "done");
    std::smatch returned, done;
    ASSERT_TRUE(std::regex_search(log, returned, std::regex("\\[(\\d+):(\\d+)\\] main returned")));
    ASSERT_TRUE(std::regex_search(log, done, std::regex("\\[(\\d+):(\\d+)\\] launch done")));
    // Log timestamps are read as [seconds:milliseconds]; "[12:300] main returned" and "[14:400]
    // launch done" are 2100 ms apart and would pass.
    const auto millis = [](const std::smatch& m) { return std::stoll(m[1]) * 1000 + std::stoll(m[2]); };
    EXPECT_GE(millis(done) - millis(returned), 2000) << log;
}

TEST_F(Launch, ApplicationEndingTheProcessSetsTheExitCode) {
    addRuntimeAndApplication();
    const ChildResult result = run(installerConfig(), L"-q", {{L"QDR_BEHAVIOUR", L"exit7"}});
    EXPECT_EQ(result.exitCode, 7u) << result.err << log;
    // Ending the process from Java means main never returns to the launcher, so that line is
    // absent.
    EXPECT_FALSE(containsText(log, "main returned"));
}

// What the application's main throws is the application's failure: the Java side reports it and
// ends the process with 1. What fails before main (here the application's class) is the launcher's.
TEST_F(Launch, ExceptionFromTheApplicationsMainIsReportedAsItsOwnFailure) {
    addRuntimeAndApplication();
    const struct {
        const char* name;
        std::string mainClass;
        std::vector<std::string> inErr;
        std::vector<std::string> notInErr;
        std::vector<std::string> inLog;
        std::vector<std::string> notInLog;
    } cases[] = {
        {"main throws",
         "qdrtest.Report",
         {"The application failed: java.lang.IllegalStateException: boom from main", "at qdrtest.Report.main"},
         {kMessage1005},
         {},
         {"could not call main", "Could not start JVM"}},
        {"the application's class is missing",
         "qdrtest.Nowhere",
         {kMessage1005},
         {"The application failed"},
         {"ERROR: java.lang.ClassNotFoundException: qdrtest.Nowhere", "ERROR: could not call main"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases set the "throw" behaviour; with the class missing it never runs, so that
        // failure comes before main.
        const ChildResult result = run(installerConfig({{122, c.mainClass}}), L"-q", {{L"QDR_BEHAVIOUR", L"throw"}});
        // Both end with exit code 1, whether the Java side or the launcher ends the process.
        EXPECT_EQ(result.exitCode, 1u) << log;
        for (const std::string& text : c.inErr) EXPECT_TRUE(containsText(result.err, text)) << text << "\n" << result.err;
        for (const std::string& text : c.notInErr) EXPECT_FALSE(containsText(result.err, text)) << text << "\n" << result.err;
        for (const std::string& text : c.inLog) EXPECT_TRUE(containsText(log, text)) << text << "\n" << log;
        for (const std::string& text : c.notInLog) EXPECT_FALSE(containsText(log, text)) << text << "\n" << log;
        // Neither failure reaches the normal end of the launch.
        EXPECT_FALSE(containsText(log, "launch done"));
        // Deleting this case's logs lets the next run's findLogs find its own log first.
        for (const std::wstring& file : findLogs(dir.path())) DeleteFileW(file.c_str());
    }
}

TEST_F(Launch, MainClassThatIsNotPublicRunsAsTheJavaCommandRunsIt) {
    addRuntimeAndApplication();
    const ChildResult result = run(installerConfig({{122, "qdrtest.Hidden"}}));
    EXPECT_EQ(result.exitCode, 0u) << result.err << log;
    EXPECT_TRUE(reported());
}

// Both streams named to one file go through one stream; two would write over each other.
TEST_F(Launch, BothStreamsToOneFileKeepEverything) {
    addRuntimeAndApplication();
    // Entries 103 and 105 name the same relative file for the two streams.
    const ChildResult result =
        run(installerConfig({{102, "1"}, {103, "both.txt"}, {104, "1"}, {105, "both.txt"}}), L"-q");
    EXPECT_EQ(result.exitCode, 0u) << result.err << log;
    // Relative names are taken against the launcher's directory.
    const std::string both = readFile(dir.file(L"both.txt"));
    // The expected text has the line ending in CRLF in the file.
    EXPECT_TRUE(containsText(both, "report written\r\n")) << both;
    EXPECT_TRUE(containsText(both, "report written to the error stream")) << both;
}

TEST_F(Launch, FailuresBeforeMainEndWithTheirMessages) {
    const struct {
        const char* name;
        std::vector<std::wstring> archives;
        std::vector<std::pair<int, std::string>> config;
        bool firstRunFile;
        std::string logLine;
        std::string message;
    } cases[] = {
        {"VM cannot be created", {QDR_RUNTIME_JAR, QDR_TEST_APPS_JAR}, {{123, "-Xcheck:jni -Xmx99999999999g"}}, false,
         "ERROR: could not initialize JVM", kMessage1005},
        {"main class missing", {QDR_TEST_APPS_JAR}, {}, false, "ERROR: could not find main class",
         "Couldn't load main class."},
        {"main method missing", {QDR_NOMAIN_JAR}, {}, false, "ERROR: could not find main method",
         "Main method not found."},
        {"first-run class missing", {}, {{10003, "profile"}}, true, "", "An internal error occurred (error code: 14)"},
        {"first-run method missing", {QDR_NOMAIN_JAR}, {{10003, "profile"}}, true, "", "An internal error occurred (error code: 15)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own set of archives, so the work directory is rebuilt from nothing.
        removeTree(work());
        CreateDirectoryW(work().c_str(), nullptr);
        for (const std::wstring& archive : c.archives)
            addArchive(archive, archive.substr(archive.rfind(L'\\') + 1));
        if (c.firstRunFile) {
            // The first-run cases need profile\.quilder\firstrun below the test directory,
            // matching the configured 10003 value "profile".
            for (const wchar_t* sub : {L"profile", L"profile\\.quilder"}) CreateDirectoryW(dir.file(sub).c_str(), nullptr);
            writeFile(dir.file(L"profile\\.quilder\\firstrun"), "");
        }
        std::vector<std::pair<int, std::string>> config = installerConfig(c.config);
        const ChildResult result = run(config);
        EXPECT_EQ(result.exitCode, 1u) << log;
        // The first-run cases check only the message, so their log line is left empty.
        if (!c.logLine.empty()) {
            EXPECT_TRUE(containsText(log, c.logLine)) << log;
        }
        EXPECT_TRUE(containsText(result.err, c.message)) << result.err;
        // No case may reach the Java program.
        EXPECT_FALSE(reported());
        for (const std::wstring& file : findLogs(dir.path())) DeleteFileW(file.c_str());
        // Removed after each case, so the first-run file does not carry over to the cases after
        // it.
        removeTree(dir.file(L"profile"));
    }
}

TEST_F(Launch, FirstRunHookDecidesWhetherMainRuns) {
    addRuntimeAndApplication();
    for (const wchar_t* sub : {L"profile", L"profile\\.quilder"}) CreateDirectoryW(dir.file(sub).c_str(), nullptr);
    writeFile(dir.file(L"profile\\.quilder\\firstrun"), "");
    for (const bool goOn : {false, true}) {
        SCOPED_TRACE(goOn ? "hook returns true" : "hook returns false");
        // Both outputs are deleted first, so each pass proves its own calls.
        DeleteFileW(reportPath().c_str());
        DeleteFileW((reportPath() + L".firstrun").c_str());
        const ChildResult result =
            run(installerConfig({{10003, "profile"}}), L"-q", {{L"QDR_FIRSTRUN_RESULT", goOn ? L"true" : L"false"}});
        EXPECT_EQ(result.exitCode, 0u) << result.err << log;
        // The hook is called whatever it returns; only whether main runs depends on its result.
        EXPECT_EQ(readFile(reportPath() + L".firstrun"), "called\n");
        EXPECT_EQ(reported(), goOn);
        EXPECT_EQ(containsText(log, "checkFirstRun stopped further execution"), !goOn);
        for (const std::wstring& file : findLogs(dir.path())) DeleteFileW(file.c_str());
    }
}

// What no thread catches is reported by the Java side's handler on the error stream and in the log
// (here with checked JNI), and a quiet run then ends as under the java command; a handler set
// before main, here by the first-run hook, is kept and the failure is its own.
TEST_F(Launch, UncaughtFailuresGoToTheHandlerSetBeforeMainElseAreReported) {
    addRuntimeAndApplication();
    for (const wchar_t* sub : {L"profile", L"profile\\.quilder"}) CreateDirectoryW(dir.file(sub).c_str(), nullptr);
    writeFile(dir.file(L"profile\\.quilder\\firstrun"), "");
    // The line the Java side's handler writes for the worker's exception, checked on the error
    // stream and, prefixed with ERROR:, in the log.
    const std::string reported =
        "Exception in thread \"qdr-worker\" java.lang.IllegalStateException: boom from a worker";
    const struct {
        const char* name;
        std::map<std::wstring, std::optional<std::wstring>> environment;
        bool ours;
    } cases[] = {
        {"no handler before main", {{L"QDR_BEHAVIOUR", L"thread-throw"}, {L"QDR_FIRSTRUN_RESULT", L"true"}}, true},
        {"the first-run hook's handler",
         {{L"QDR_BEHAVIOUR", L"thread-throw"}, {L"QDR_FIRSTRUN_RESULT", L"true"}, {L"QDR_FIRSTRUN_HANDLER", L"1"}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileW(reportPath().c_str());
        // Every case keeps the first-run file and hook; only in the second case does the hook
        // install its own handler, through QDR_FIRSTRUN_HANDLER.
        const ChildResult result = run(installerConfig({{10003, "profile"}, {107, "1"}}), L"-q", c.environment);
        EXPECT_EQ(result.exitCode, 0u) << result.err << log;
        EXPECT_FALSE(containsText(result.err, "in native method")) << result.err;
        EXPECT_EQ(containsText(result.err, reported), c.ours) << result.err;
        EXPECT_EQ(containsText(log, "ERROR: " + reported), c.ours) << log;
        // operator[] gives an empty string when the report has no handler key, which is what is
        // expected when the launcher's handler ran.
        EXPECT_EQ(report()["handler"], c.ours ? "" : "firstrun:qdr-worker:boom from a worker");
        EXPECT_TRUE(containsText(log, "launch done")) << log;
        for (const std::wstring& file : findLogs(dir.path())) DeleteFileW(file.c_str());
    }
}

// The whole option list as the recording jvm.dll received it, from every source in order.
TEST_F(Launch, RecordedOptionListFromEverySource) {
    // Empty files are enough here, since only their paths appear in the recorded class path.
    for (const wchar_t* name : {L"b.jar", L"a.jar", L"c.zip"}) writeFile(work() + L"\\" + name, "");
    CreateDirectoryW((work() + L"\\user").c_str(), nullptr);
    writeFile(work() + L"\\user\\u.jar", "");
    // Work-directory archives come in the order the directory lists them; a failed launch removes
    // the work directory, so they are listed before.
    std::string archives;
    // Directly under work come the .jar files, then the .zip files, then the .jar files in user,
    // each group in the directory's listing order.
    for (const auto& [sub, extension] : {std::pair{"", "jar"}, {"", "zip"}, {"\\user", "jar"}})
        for (const std::string& name : listFilesWithExtension(narrow(work()) + sub, extension)) archives += narrow(work()) + sub + "\\" + name + ";";
    // The options file is named after the image, image.vmoptions beside image.exe. -classpath/p
    // puts first.jar at the front of the class path and -classpath/a puts last.jar at its end.
    writeFile(dir.file(L"image.vmoptions"),
              "# options of the test\n-Dqdrtest.fromOptionsFile=1\n-include-options more.vmoptions\n"
              "-classpath/p first.jar\n-classpath/a last.jar\n");
    // The surrounding blanks are expected to be trimmed from the included line.
    writeFile(dir.file(L"more.vmoptions"), "  -Dqdrtest.fromInclude=1  \n");
    const ChildResult result =
        run({{2001, "q"}, {122, "qdrtest.Report"}, {123, "-Dconfigured=1 -Xss2m"}, {125, "1"}, {166, "1"},
             {10200, "1"}, {10201, "17"}, {10202, "-Dversion.specific=17"}, {121, "A0extra.jar"}},
            L"-q -J-Xmx512m app.txt", {{L"QDR_RECORDER", L"1"}, {L"QDR_RECORDER_FILE", dir.file(L"recorded.txt")}, {L"MANPATH", std::nullopt}});
    // The recording jvm.dll refuses to create a virtual machine, so the launch fails after its
    // options were recorded.
    EXPECT_EQ(result.exitCode, 1u);
    EXPECT_TRUE(containsText(result.err, kMessage1005)) << result.err;
    EXPECT_TRUE(containsText(log, "ERROR: could not initialize JVM"));
    // A failed launch removes the work directory, which is why the archive names were collected
    // beforehand.
    EXPECT_EQ(GetFileAttributesW(work().c_str()), INVALID_FILE_ATTRIBUTES) << "the work directory stays";
    const std::vector<std::string> options = recordedOptions();
    const std::string exe = narrow(image);
    const std::string exeDir = narrow(dir.path()) + "\\";
    const std::string w = narrow(work());
    // Order matters: built-in properties, then configured options, version-specific ones, -J
    // options and the locale, then the options file with its include, the assembled class path and
    // a final "exit" entry.
    const std::vector<std::string> expected = {
        "-Dvantle.isQuilder=true",
        "-Dvantle.moduleName=" + exe,
        "-Dsun.java.command=" + exe,
        "-Dvantle.tempDir=" + w,
        "-Dvantle.callerDir=" + narrow(currentDirectory()),
        "-Dvantle.unextractedPosition=4242",
        "-Djava.library.path=*",
        "-Dvantle.consoleCodepage=cp*",
        "-Dconfigured=1",
        "-Xss2m",
        "-Dversion.specific=17",
        "-Xmx512m",
        "-Duser.language=*",
        "-Dqdrtest.fromOptionsFile=1",
        "-Dqdrtest.fromInclude=1",
        "-Djava.class.path=first.jar;" + archives + exeDir + "extra.jar;last.jar",
        "exit",
    };
    std::vector<std::string> comparable = options;
    // user.country appears only for a locale with a country, right after user.language at index
    // 12, so it is removed before comparing.
    if (comparable.size() > 13 && comparable[13].rfind("-Duser.country=", 0) == 0)
        comparable.erase(comparable.begin() + 13);
    ASSERT_EQ(comparable.size(), expected.size()) << readFile(dir.file(L"recorded.txt"));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string& want = expected[i];
        // A trailing asterisk makes the expected entry a prefix to match, for values that vary by
        // machine.
        if (want.back() == '*')
            EXPECT_EQ(comparable[i].rfind(want.substr(0, want.size() - 1), 0), 0u) << i << ": " << comparable[i];
        else
            EXPECT_EQ(comparable[i], want) << i;
    }
}

// An application that starts in the caller's directory gets every class path and module path piece
// absolute against the work directory, where a relative one was always resolved; other options stay.
TEST_F(Launch, RecordedPathsAreAbsoluteWhenTheCallersDirectoryIsKept) {
    // Relative class path, module path, boot class path and agent pieces become absolute against
    // the work directory; absolute ones such as C:\abs\boot.jar, the agent's options after '=' and
    // the logging property stay as written.
    writeFile(dir.file(L"image.vmoptions"),
              "-classpath/p first.jar;\\root\\top.jar\n-classpath/a last.jar;D:other.jar\n"
              "--upgrade-module-path=upgrades\n-Xbootclasspath/a:boot.jar;C:\\abs\\boot.jar\n"
              "-javaagent:agent.jar=mode=a;b\n-Djava.util.logging.config.file=logging.properties\n");
    // The entries naming QDR_RELATIVE_CLASSPATH and QDR_RELATIVE_MODULES take their pieces from
    // those variables: the empty piece between two semicolons yields no entry, and the quotes
    // around modules go.
    const ChildResult result = run({{2001, "q"},
                                    {122, "qdrtest.Report"},
                                    {123, "--module-path=mods"},
                                    {166, "1"},
                                    {20123, "1"},
                                    {121, "E1QDR_RELATIVE_CLASSPATH;A0extra.jar;"},
                                    {20121, "E1QDR_RELATIVE_MODULES;"}},
                                   L"-q",
                                   {{L"QDR_RECORDER", L"1"},
                                    {L"QDR_RECORDER_FILE", dir.file(L"recorded.txt")},
                                    {L"QDR_RELATIVE_CLASSPATH", L"lib\\x.jar;;.\\y.jar"},
                                    {L"QDR_RELATIVE_MODULES", L"\"modules\""}});
    EXPECT_EQ(result.exitCode, 1u) << "the recording jvm.dll refuses to create a VM";
    const std::string w = narrow(work());
    // A path rooted without a drive, such as \root\top.jar, takes the work directory's drive;
    // D:other.jar, tied to another drive, stays as written.
    const std::string drive = w.substr(0, 2);
    const std::string exeDir = narrow(dir.path()) + "\\";
    const std::vector<std::string> options = recordedOptions();
    for (const std::string& expected : {
             "--module-path=" + w + "\\mods",
             "--upgrade-module-path=" + w + "\\upgrades",
             "-Xbootclasspath/a:" + w + "\\boot.jar;C:\\abs\\boot.jar",
             "-javaagent:" + w + "\\agent.jar=mode=a;b",
             std::string("-Djava.util.logging.config.file=logging.properties"),
             "--module-path=" + w + "\\modules",
             "-Djava.class.path=" + w + "\\first.jar;" + drive + "\\root\\top.jar;" + w + "\\lib\\x.jar;" + w +
                 "\\.\\y.jar;" + exeDir + "extra.jar;" + w + "\\last.jar;D:other.jar",
         }) {
        // Each expected option only has to occur somewhere in the list.
        EXPECT_NE(std::find(options.begin(), options.end(), expected), options.end())
            << expected << "\n"
            << readFile(dir.file(L"recorded.txt"));
    }
}

}  // namespace

namespace {

// The argument array in-process, for the rules that need no virtual machine.
TEST(MainArguments, LeadingElementsAndFilteredLauncherArguments) {
    // The executable's own folder, with its trailing separator, is what relative log names are
    // made absolute against.
    const std::string exeDir = initExeDir().exeDirA;
    // The first five elements carry launcher state chosen by entries such as 107, 122, 103 and
    // 105. The program name, the filtered arguments and the configured arguments follow. An empty
    // list drops the program name.
    const struct {
        const char* name;
        std::vector<std::pair<int, std::string>> config;
        ArgList argList;
        std::vector<std::wstring> expected;
    } cases[] = {
        {"nothing configured", {}, {L"setup.exe"}, {L"false", L"", L"", L"", L"false", L"setup.exe"}},
        {"locale switch dropped without 125", {{125, "0"}},
         {L"setup.exe", L"-Dsun.locale.formatasdefault=true", L"-Jkept", L"a"},
         {L"false", L"", L"", L"", L"false", L"setup.exe", L"-Jkept", L"a"}},
        {"-J dropped with 125", {{125, "1"}, {107, "1"}, {106, "2"}},
         {L"setup.exe", L"-J-Xmx1g", L"-Dsun.locale.formatasdefault=false", L"b"},
         {L"true", L"", L"", L"", L"true", L"setup.exe", L"b"}},
        {"107 other than 1 is false", {{107, "2"}}, {L"setup.exe"}, {L"false", L"", L"", L"", L"false", L"setup.exe"}},
        {"log files: $ kept, others made full", {{102, "1"}, {103, "$stderr"}, {104, "1"}, {105, "out\\..\\o.txt"}},
         {L"setup.exe"},
         {L"false", L"", L"$stderr", widen(exeDir) + L"o.txt", L"false", L"setup.exe"}},
        {"no program with an empty list", {{122, "app.Main"}}, {}, {L"false", L"app.Main", L"", L"", L"false"}},
        {"configured arguments expanded and tokenized", {{124, "'one two' ${QDR_ARGUMENT_TEST}"}}, {L"p"},
         {L"false", L"", L"", L"", L"false", L"p", L"one two", L"expanded"}},
    };
    // Read when the configured arguments are expanded, as in the last case.
    SetEnvironmentVariableW(L"QDR_ARGUMENT_TEST", L"expanded");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts with the same ids cleared, so no entry carries over from the previous
        // one.
        for (int id : {102, 103, 104, 105, 106, 107, 122, 124, 125}) configTable.erase(id);
        for (const auto& [id, value] : c.config) configTable[id] = value;
        EXPECT_EQ(buildMainArguments(c.argList), c.expected);
    }
}

TEST(NativeLibraryPath, ConfiguredDirectoriesGoInFrontOfPathInBothEnvironments) {
    const std::string exeDir = initExeDir().exeDirA;
    wchar_t saved[32768];
    GetEnvironmentVariableW(L"PATH", saved, 32768);
    // Two folders with an empty piece between them, which adds nothing to PATH.
    configTable[10004] = "natives;;lib\\x64";
    setupNativeLibraryPath();
    configTable.erase(10004);
    char path[32768];
    GetEnvironmentVariableA("PATH", path, sizeof path);
    const std::string expectedFront = exeDir + "natives;" + exeDir + "lib\\x64;";
    // Both folders, made absolute, must lead PATH, and the rest must equal the saved PATH exactly.
    EXPECT_EQ(std::string(path).rfind(expectedFront, 0), 0u) << path;
    EXPECT_EQ(std::string(path).substr(expectedFront.size()), narrow(saved));
    // The C runtime's copy of PATH must agree with the process environment.
    EXPECT_STREQ(getenv("PATH"), path);
    SetEnvironmentVariableW(L"PATH", saved);
    // Restores both the process environment and the runtime's copy, which are kept separately.
    _wputenv((L"PATH=" + std::wstring(saved)).c_str());
}

TEST(NativeLibraryPath, DirectoriesThatOverflowGiveWayToTheWholeUserPath) {
    wchar_t saved[32768];
    GetEnvironmentVariableW(L"PATH", saved, 32768);
    // 2999 short relative names come out longer than any variable holds once made absolute.
    std::string configured;
    // With a 20-byte executable folder, each piece becomes 22 bytes, about 66000 bytes in all.
    for (int i = 0; i < 2999; ++i) configured += "d;";
    configTable[10004] = configured;
    setupNativeLibraryPath();
    configTable.erase(10004);
    std::string path(32768, '\0');
    path.resize(GetEnvironmentVariableA("PATH", path.data(), static_cast<DWORD>(path.size())));
    // Read before PATH is restored, so it shows what setupNativeLibraryPath left in the runtime's
    // copy.
    const std::string runtimeCopy = getenv("PATH") ? getenv("PATH") : "";
    SetEnvironmentVariableW(L"PATH", saved);
    _wputenv((L"PATH=" + std::wstring(saved)).c_str());
    const std::string front = initExeDir().exeDirA + "d;", user = ";" + narrow(saved);
    EXPECT_LE(path.size(), kMaxVariableLength);
    // The folders fill the variable to within one piece of its limit, and the whole saved PATH
    // stays at the end after a semicolon.
    EXPECT_GT(path.size(), kMaxVariableLength - front.size());
    EXPECT_EQ(path.rfind(front, 0), 0u);
    ASSERT_GE(path.size(), user.size());
    EXPECT_EQ(path.substr(path.size() - user.size()), user);
    EXPECT_EQ(runtimeCopy, path);
}

}  // namespace

namespace {

TEST(SplashScreen, ActsOnlyWhenConfiguredAndWithTheRuntimesLibrary) {
    const std::string realHome = narrow(QDR_JRE_HOME);
    // As at the launch: the JVM library is loaded, and the splash library's dependencies need it.
    const std::wstring savedPath = environmentValue(L"PATH");
    // The load must succeed, or no case below could reach the splash library.
    ASSERT_NE(loadJvmLibrary(realHome + "\\bin\\java.exe"), nullptr);
    const struct {
        const char* name;
        const char* enabled;
        std::string home;
        std::vector<const char*> logged;
    } cases[] = {
        {"10123 clear", "0", realHome, {}},
        {"no splash library", "1", "C:\\nowhere", {"loading splashscreen dll from C:\\nowhere\\bin\\splashscreen.dll",
                                                   "ERROR: Could not load splashscreen.dll"}},
        // The test program carries no resource 10000, so nothing is handed to the library.
        {"library but no image", "1", realHome, {"loading splashscreen dll from", "ERROR: no splash image in the executable"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        configTable[10123] = c.enabled;
        // jvmHome is where the splash library is looked for, as bin\splashscreen.dll below it.
        jvmHome = c.home;
        // Marks the log position, so since() returns only what this case wrote.
        const LogMark mark;
        splashScreen(true);
        splashScreen(false);  // never shown: closing does nothing
        const std::string logged = mark.since();
        if (c.logged.empty()) {
            EXPECT_EQ(logged, "");
        }
        for (const char* line : c.logged) EXPECT_TRUE(containsText(logged, line)) << line << "\n" << logged;
        // No case gets as far as handing an image to the library.
        EXPECT_FALSE(containsText(logged, "splash load memory returned"));
    }
    // Restores the globals, so later tests see no splash setting and no runtime home.
    configTable.erase(10123);
    jvmHome.clear();
    SetEnvironmentVariableW(L"PATH", savedPath.c_str());
}

// No virtual machine was created in this process, so there is no JNI environment for the thread.
TEST(ThreadEnvironment, NoneBeforeTheVmExists) { EXPECT_EQ(getThreadJniEnv(), nullptr); }

}  // namespace

// The installer from start to end: the real qdrsetup.exe with a payload, run under Wine on the
// real Windows JVM (or on test doubles where a case needs a runtime that fails in a given way).
#include <gtest/gtest.h>


#include "javahome.h"
#include "reader.h"
#include "testsupport.h"

using namespace testing_support;

namespace {

// Key under HKEY_CURRENT_USER that holds the install markers: the global InstallStarted value and
// any per-process values.
constexpr const char* kMarkerKey = "SOFTWARE\\brenvask\\vantle";
// Text stored as the application data, so its offset in the written image can be found again.
constexpr const char* kApplicationData = "APPLICATION-DATA-AFTER-THE-FILES";

// Returns the stored DWORD, or nullopt when the key or value is missing or the value is not a
// DWORD, since RRF_RT_REG_DWORD admits no other type.
std::optional<DWORD> installMarker(const char* name = "InstallStarted") {
    DWORD value = 0, size = sizeof value;
    if (RegGetValueA(HKEY_CURRENT_USER, kMarkerKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

// Returns every value name under the marker key, or nothing when the key does not exist. The
// length is reset before each call because RegEnumValueA overwrites it with the length of the name
// it returned.
std::vector<std::string> markerNames() {
    std::vector<std::string> names;
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kMarkerKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
    char name[256];
    for (DWORD i = 0, length = sizeof name; RegEnumValueA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         ++i, length = sizeof name)
        names.push_back(name);
    RegCloseKey(key);
    return names;
}

// Lets a test plant a marker value and later see whether the launcher changed it.
void setGlobalMarker(DWORD value) {
    RegSetKeyValueA(HKEY_CURRENT_USER, kMarkerKey, "InstallStarted", REG_DWORD, &value, sizeof value);
}


// Work directories ("vtl*.tmp_dir*") the launcher left in `dir`.
std::vector<std::wstring> workDirsIn(const std::wstring& dir) { return pathsMatching(dir, L"vtl*.tmp_dir*"); }

// The empty "vtl*.tmp" files that work directories are named after (short names may match the
// pattern too, so the long name decides).
std::vector<std::wstring> nameFilesIn(const std::wstring& dir) {
    // A work directory such as "vtl1A.tmp_dir123" can match through its short name. Its long name
    // does not end in ".tmp", so it is dropped while "vtl1A.tmp" is kept. The size check keeps
    // compare inside the string.
    std::vector<std::wstring> files;
    for (const std::wstring& path : pathsMatching(dir, L"vtl*.tmp"))
        if (path.size() > 4 && path.compare(path.size() - 4, 4, L".tmp") == 0) files.push_back(path);
    return files;
}

class WorkSequence : public ::testing::Test {
   protected:
    // The markers live in the user's registry, outside any TempDir, so each test starts without
    // them and removes what it left behind.
    void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, kMarkerKey); }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, kMarkerKey); }

    // An installer of the reporting application: the Java side and the application as included
    // files, the runtime found through JAVA_HOME.
    static payload::Contents installer(std::vector<std::pair<int, std::string>> more = {},
                                       std::vector<payload::IncludedFile> extraFiles = {}) {
        // Entries in `more` are appended after these four defaults, and extraFiles after the two
        // jars. The application data is set to kApplicationData so that applicationDataPosition
        // can check the position the launcher reports.
        std::vector<std::pair<int, std::string>> config = {
            {2001, "q"}, {122, "qdrtest.Report"}, {123, "-Xcheck:jni"}, {128, "EJAVA_HOME;"}};
        config.insert(config.end(), more.begin(), more.end());
        payload::Contents contents = minimalContents(config);
        contents.files = {{"qdrruntime.jar", readFile(QDR_RUNTIME_JAR)},
                          {"qdrtestapps.jar", readFile(QDR_TEST_APPS_JAR)}};
        contents.files.insert(contents.files.end(), extraFiles.begin(), extraFiles.end());
        contents.applicationData = kApplicationData;
        return contents;
    }
    ChildResult run(const payload::Contents& contents, const std::wstring& arguments = L"-q",
                    std::map<std::wstring, std::optional<std::wstring>> environment = {},
                    const std::wstring& workingDirectory = L"") {
        // The image path is kept so that applicationDataPosition and later runImage calls can use
        // it.
        image = writeInstaller(dir.file(L"setup.exe"), contents);
        return runImage(arguments, std::move(environment), workingDirectory);
    }
    ChildResult runImage(const std::wstring& arguments, std::map<std::wstring, std::optional<std::wstring>> environment,
                         const std::wstring& workingDirectory) {
        // emplace never replaces an existing key, so any variable the test passed in, such as
        // JAVA_HOME or PATH, wins over these defaults.
        for (const auto& [name, value] : logInDirEnvironment(dir.path())) environment.emplace(name, value);
        environment.emplace(L"JAVA_HOME", QDR_JRE_HOME);
        environment.emplace(L"QDR_REPORT", reportPath());
        ChildOptions options;
        options.arguments = arguments;
        options.environment = environment;
        options.workingDirectory = workingDirectory;
        options.timeoutMs = 120000;
        // The watcher only records whether a message box ever appeared for the process, and
        // returns false each time.
        options.watch = [this](DWORD processId) {
            if (findMessageBox(processId)) boxShown = true;
            return false;
        };
        // Logs from an earlier run are deleted first, so the log found afterwards belongs to this
        // run. `log` stays empty if the run wrote none.
        for (const std::wstring& file : findLogs(dir.path())) DeleteFileW(file.c_str());
        const ChildResult result = runChild(image, options);
        const std::vector<std::wstring> logs = findLogs(dir.path());
        log = logs.empty() ? "" : readLog(logs.front());
        return result;
    }
    std::wstring reportPath() const { return dir.file(L"report.txt"); }
    std::map<std::string, std::string> report() const { return readReport(reportPath()); }
    // Where the application data starts in the image: the position the launcher must report.
    std::string applicationDataPosition() const { return std::to_string(readFile(image).rfind(kApplicationData)); }

    TempDir dir;
    // Path of the last installer written. applicationDataPosition reads it, and tests that call
    // runImage directly reuse it.
    std::wstring image;
    std::string log;
    // Set once any message box appears; quiet runs must leave it false.
    bool boxShown = false;
};

// A normal quiet run passes the launcher's arguments on to the application and reports the offset
// of the application data. It leaves exactly one work directory, holding the included jar. Only
// the global marker may exist, with value 1, and the log must show each stage from the start of
// work to the launch.
TEST_F(WorkSequence, QuietRunStartsTheApplicationOnTheRuntimeItFound) {
    const ChildResult result = run(installer(), L"-q x.txt");
    ASSERT_EQ(result.exitCode, 0u) << result.err << log;
    const auto seen = report();
    EXPECT_EQ(seen.at("launcher.arg.0"), "-q");
    EXPECT_EQ(seen.at("launcher.arg.1"), "x.txt");
    EXPECT_EQ(seen.at("prop.vantle.unextractedPosition"), applicationDataPosition());
    const std::vector<std::wstring> workDirs = workDirsIn(dir.path());
    ASSERT_EQ(workDirs.size(), 1u) << "a normal run leaves its work directory to the Java side";
    EXPECT_EQ(seen.at("prop.vantle.tempDir"), narrow(workDirs.front()));
    EXPECT_TRUE(pathPresent(workDirs.front() + L"\\qdrtestapps.jar"));
    EXPECT_EQ(installMarker(), 1u) << "the global marker stays for the Java side";
    EXPECT_EQ(markerNames(), std::vector<std::string>{"InstallStarted"}) << "no per-process marker without a window";
    for (const char* line : {"Starting work", "No JRE included", "Current working dir: ", "launch done"})
        EXPECT_TRUE(containsText(log, line)) << line << "\n" << log;
}

// Whether a ";"-separated list names only absolute paths ("X:\..." or "\\server\...").
bool onlyAbsolutePaths(const std::string& list) {
    // Each piece between semicolons needs three or more characters and must start with "X:\" or
    // "\\", so an empty piece fails. std::min turns npos into the end, and a trailing ";" adds no
    // piece. So "C:\a;" passes, while "C:\a;;D:\b" and "lib\x.jar" fail; an empty list passes.
    std::size_t at = 0;
    while (at < list.size()) {
        const std::size_t end = std::min(list.find(';', at), list.size());
        const std::string piece = list.substr(at, end - at);
        const bool absolute =
            piece.size() >= 3 && ((piece[1] == ':' && piece[2] == '\\') || piece.rfind("\\\\", 0) == 0);
        if (!absolute) return false;
        at = end + 1;
    }
    return true;
}

// A command-line tool reads and writes the names its user gives, relative to where the user stands;
// without 20123 the application starts in the work directory, as it always did.
TEST_F(WorkSequence, ApplicationStartsInTheCallersDirectoryWhenItKeepsIt) {
    // The copy behaviour reads input.txt and writes output.txt in the application's current
    // directory. With 20123 set to 1 it copies the caller's file there; with 0 it copies the
    // included file inside the work directory. The caller's directory is reported either way. The
    // class path must stay absolute so the jars are still found from the caller's directory.
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "caller's directory kept" : "work directory");
        TempDir caller;
        writeFile(caller.file(L"input.txt"), "the caller's input");
        const ChildResult result = run(installer({{20123, keep ? "1" : "0"}}, {{"input.txt", "the included input"}}),
                                       L"-q input.txt output.txt", {{L"QDR_BEHAVIOUR", L"copy"}}, caller.path());
        ASSERT_EQ(result.exitCode, 0u) << result.err << log;
        const auto seen = report();
        const std::vector<std::wstring> workDirs = workDirsIn(dir.path());
        ASSERT_EQ(workDirs.size(), 1u);
        const std::wstring current = keep ? caller.path() : workDirs.front();
        EXPECT_EQ(seen.at("prop.user.dir"), narrow(current));
        EXPECT_EQ(readFile(current + L"\\output.txt"), keep ? "the caller's input" : "the included input");
        EXPECT_EQ(pathPresent(workDirs.front() + L"\\output.txt"), !keep);
        EXPECT_EQ(seen.at("prop.vantle.callerDir"), narrow(caller.path())) << "whatever the key";
        EXPECT_EQ(seen.at("launcher.callerDirectory"), narrow(caller.path()));
        EXPECT_EQ(seen.at("prop.vantle.tempDir"), narrow(workDirs.front()));
        EXPECT_TRUE(onlyAbsolutePaths(seen.at("prop.java.class.path"))) << seen.at("prop.java.class.path");
        EXPECT_EQ(containsText(log, "Keeping the caller's working dir " + narrow(caller.path())), keep) << log;
        // Removed so the next iteration again finds exactly one work directory.
        removeTree(workDirs.front());
    }
}

// Entries that name files relative to the work directory still find them from the caller's
// directory; those relative to the installer's directory stay so.
TEST_F(WorkSequence, RelativeClassPathEntriesFindTheirFilesFromTheCallersDirectory) {
    const std::string apps = readFile(QDR_TEST_APPS_JAR);
    const struct {
        const char* name;
        std::vector<std::pair<int, std::string>> config;
        std::map<std::wstring, std::optional<std::wstring>> environment;
        bool besideTheInstaller;  // else in the work directory
    } cases[] = {
        {"an environment variable entry",
         {{121, "E1QDR_APPS_PATH;"}},
         {{L"QDR_APPS_PATH", L"apps\\qdrtestapps.jar"}},
         false},
        {"a -classpath/a VM option", {{123, "-Xcheck:jni \"-classpath/a apps\\qdrtestapps.jar\""}}, {}, false},
        {"an A entry", {{121, "A1apps\\qdrtestapps.jar;"}}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir caller;
        // 20123 is set in every case, so the application runs in the caller's directory, where the
        // relative names could not resolve on their own. qdrtestapps.jar is removed from the
        // included files and placed only under apps\, either in the payload or beside the
        // installer. The application therefore starts only if the entry is resolved against the
        // right directory.
        std::vector<std::pair<int, std::string>> config = c.config;
        config.emplace_back(20123, "1");
        payload::Contents contents = installer(config);
        std::erase_if(contents.files, [](const payload::IncludedFile& file) { return file.name == "qdrtestapps.jar"; });
        if (c.besideTheInstaller) {
            CreateDirectoryW(dir.file(L"apps").c_str(), nullptr);
            writeFile(dir.file(L"apps\\qdrtestapps.jar"), apps);
        } else {
            contents.files.push_back({"apps\\qdrtestapps.jar", apps});
        }
        const ChildResult result = run(contents, L"-q", c.environment, caller.path());
        ASSERT_EQ(result.exitCode, 0u) << result.err << log;
        const auto seen = report();
        const std::vector<std::wstring> workDirs = workDirsIn(dir.path());
        ASSERT_EQ(workDirs.size(), 1u);
        const std::wstring home = c.besideTheInstaller ? dir.path() : workDirs.front();
        EXPECT_TRUE(containsText(seen.at("prop.java.class.path"), narrow(home + L"\\apps\\qdrtestapps.jar")))
            << seen.at("prop.java.class.path");
        EXPECT_EQ(seen.at("prop.user.dir"), narrow(caller.path()));
        // Both the work directory and any apps directory beside the installer are removed, so the
        // next case starts clean.
        removeTree(workDirs.front());
        removeTree(dir.file(L"apps"));
    }
}

// Module path options name the work directory's files as well.
TEST_F(WorkSequence, ModulePathOptionsAreMadeAbsoluteAgainstTheWorkDirectory) {
    // Each element of the module path is joined to the work directory even though the caller's
    // directory is kept, and ".." is left as written. With W the work directory, "mods;..\lib"
    // becomes "W\mods;W\..\lib".
    TempDir caller;
    const ChildResult result =
        run(installer({{20123, "1"}, {123, "-Xcheck:jni --module-path=mods;..\\lib"}}), L"-q", {}, caller.path());
    ASSERT_EQ(result.exitCode, 0u) << result.err << log;
    const std::vector<std::wstring> workDirs = workDirsIn(dir.path());
    ASSERT_EQ(workDirs.size(), 1u);
    EXPECT_EQ(report().at("prop.jdk.module.path"),
              narrow(workDirs.front() + L"\\mods;" + workDirs.front() + L"\\..\\lib"));
    removeTree(workDirs.front());
}

// The Java side's clean-up finds the work directory by its property, and the application's current
// directory, elsewhere, does not keep it from being removed.
TEST_F(WorkSequence, WorkDirectoryIsRemovedAfterAnApplicationInTheCallersDirectory) {
    TempDir caller;
    // The removal can finish after the launcher has returned, so the test waits for the deletion
    // modes and then polls for up to 60 seconds.
    const ChildResult result = run(installer({{20123, "1"}}), L"-q", {{L"QDR_CLEANUP", L"yes"}}, caller.path());
    ASSERT_EQ(result.exitCode, 0u) << result.err << log;
    EXPECT_EQ(report().at("prop.user.dir"), narrow(caller.path()));
    EXPECT_TRUE(waitForDeletionModes(dir.path()));
    EXPECT_TRUE(waitUntil([&] { return workDirsIn(dir.path()).empty(); }, 60000)) << "the work directory is removed";
    EXPECT_TRUE(pathPresent(caller.path())) << "the caller's directory stays";
}

// "-temp" with a relative name means a directory below the one the user stands in, whichever
// directory the application then starts in.
TEST_F(WorkSequence, RelativeTempDirectoryIsTheCallersSubdirectory) {
    // The test runs once with the work directory and once with the caller's directory as the
    // starting directory. Both times the work directory must lie inside caller\scratch, and the
    // switch must be reported exactly as given.
    for (const char* keep : {"0", "1"}) {
        SCOPED_TRACE(keep);
        TempDir caller;
        CreateDirectoryW(caller.file(L"scratch").c_str(), nullptr);
        const ChildResult result = run(installer({{20123, keep}}), L"-q -temp scratch", {}, caller.path());
        ASSERT_EQ(result.exitCode, 0u) << result.err << log;
        const std::vector<std::wstring> workDirs = workDirsIn(caller.file(L"scratch"));
        ASSERT_EQ(workDirs.size(), 1u) << log;
        EXPECT_EQ(report().at("prop.vantle.tempDir"), narrow(workDirs.front()));
        EXPECT_EQ(report().at("switches.temp"), "scratch");
        removeTree(workDirs.front());
    }
}

// A thrown exception ends with exit code 1 and a message on standard error. exit7 passes 7
// through, and its empty expected text always matches because every string contains the empty
// string.
TEST_F(WorkSequence, HowTheApplicationEndsSetsTheExitCode) {
    const struct {
        const wchar_t* behaviour;
        DWORD exitCode;
        const char* stderrText;
    } cases[] = {{L"throw", 1, "The application failed: java.lang.IllegalStateException"}, {L"exit7", 7, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.behaviour));
        const ChildResult result = run(installer(), L"-q", {{L"QDR_BEHAVIOUR", c.behaviour}});
        EXPECT_EQ(result.exitCode, c.exitCode) << log;
        EXPECT_TRUE(containsText(result.err, c.stderrText)) << result.err;
    }
}

// The log is complete on disk while the launcher runs, for any process to read, and the exit still
// deletes it unless it is to be kept.
TEST_F(WorkSequence, LogIsReadableWhileTheApplicationRuns) {
    // The application waits for the release file. Once report.txt exists, the watcher reads the
    // log, writes the release file and returns true. The log read mid-run must end exactly with
    // "calling main\r\n", which shows every earlier line was already on disk. A kept log must
    // later start with that same text and add "main returned".
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept by QUILDER_LOG" : "deleted at the exit");
        TempDir runDir;
        const std::wstring release = runDir.file(L"release");
        image = writeInstaller(runDir.file(L"setup.exe"), installer());
        ChildOptions options;
        options.arguments = L"-q";
        options.environment = logInDirEnvironment(runDir.path());
        options.environment[L"JAVA_HOME"] = QDR_JRE_HOME;
        options.environment[L"QDR_REPORT"] = runDir.file(L"report.txt");
        options.environment[L"QDR_BEHAVIOUR"] = L"wait";
        options.environment[L"QDR_RELEASE"] = release;
        // Removing QUILDER_LOG from the child's environment lets the exit delete the log.
        if (!keep) options.environment[L"QUILDER_LOG"] = std::nullopt;
        options.timeoutMs = 120000;
        std::string whileRunning;
        options.watch = [&](DWORD) {
            if (!pathPresent(runDir.file(L"report.txt"))) return false;
            const std::vector<std::wstring> logs = findLogs(runDir.path());
            if (!logs.empty()) whileRunning = readLog(logs.front());
            writeFile(release, "go");
            return true;
        };
        const ChildResult result = runChild(image, options);
        ASSERT_EQ(result.exitCode, 0u) << result.err;
        EXPECT_TRUE(containsText(whileRunning, "Started executable ")) << whileRunning;
        const std::string lastLine = "calling main\r\n";
        ASSERT_GE(whileRunning.size(), lastLine.size());
        EXPECT_EQ(whileRunning.substr(whileRunning.size() - lastLine.size()), lastLine)
            << "every line up to main is on disk: " << whileRunning;
        const std::vector<std::wstring> logs = findLogs(runDir.path());
        if (keep) {
            ASSERT_EQ(logs.size(), 1u);
            const std::string after = readLog(logs.front());
            EXPECT_EQ(after.rfind(whileRunning, 0), 0u);
            EXPECT_TRUE(containsText(after, "main returned"));
        } else {
            EXPECT_TRUE(logs.empty()) << "the exit deletes the log";
        }
    }
}

// The fake home answers the version probe but has no jvm.dll, so no runtime can be used. Without
// 157 the run ends with kNoJavaRuntimeExit; with it, a download is tried and the run ends with 1.
// The first case's empty errorText always matches, because rfind of an empty string at 0 returns
// 0.
TEST_F(WorkSequence, QuietRunWithoutRuntimeEndsWith83OrDownloads) {
    const struct {
        const char* name;
        std::vector<std::pair<int, std::string>> config;
        DWORD exitCode;
        const char* output;
        const char* logLine;
        const char* errorText;
    } cases[] = {
        {"no download allowed", {}, kNoJavaRuntimeExit, "No JRE found. Aborting.\r\n", "ERROR: No JRE found", ""},
        // Without an address every attempt fails.
        {"download allowed by 157", {{157, "1"}}, 1, "No JRE found. Trying to download.\r\n",
         "ERROR: Retry JRE download", "Error downloading the Java(TM) Runtime Environment."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir homeDir;
        FakeJavaHome home(homeDir.path(), {});  // answers the probe but has no jvm.dll
        const ChildResult result = run(installer(c.config), L"-q", {{L"JAVA_HOME", widen(home.home())}});
        EXPECT_EQ(result.exitCode, c.exitCode) << log;
        EXPECT_EQ(result.out, c.output);
        EXPECT_EQ(result.err.rfind(c.errorText, 0), 0u) << result.err;
        EXPECT_TRUE(containsText(log, c.logLine)) << log;
        EXPECT_EQ(readFile(homeDir.file(L"bin\\fake-java.markers")), "1\n") << "the marker is set before the search";
        // The marker's removal is checked only for the run that ends without a download.
        if (c.exitCode == kNoJavaRuntimeExit) {
            EXPECT_EQ(installMarker(), std::nullopt) << "and removed on the way out";
        }
        EXPECT_FALSE(boxShown);
        EXPECT_TRUE(workDirsIn(dir.path()).empty()) << "the work directory is removed";
        EXPECT_TRUE(nameFilesIn(dir.path()).empty()) << "and the file it was named after";
    }
}

// A java.exe that another download put beside the installer is not taken for one on PATH.
TEST_F(WorkSequence, TheSearchPathEntryIgnoresAJavaBesideTheInstaller) {
    // The installer is written into the fake home's bin, next to its java.exe, and 128 is changed
    // in place to "S;". The run starts in dir, so that java.exe can be reached only through PATH.
    // It must be started when bin is on PATH; otherwise no runtime is found.
    for (bool onPath : {false, true}) {
        SCOPED_TRACE(onPath ? "its directory on PATH" : "only beside the installer");
        TempDir homeDir;
        FakeJavaHome beside(homeDir.path(), {.jvmVariants = {"server"}});
        const std::wstring bin = widen(beside.home() + "\\bin");
        payload::Contents contents = installer();
        for (auto& [id, value] : contents.config)
            if (id == 128) value = "S;";
        image = writeInstaller(bin + L"\\setup.exe", contents);
        const std::wstring path = onPath ? L"C:\\windows\\system32;" + bin : L"C:\\windows\\system32";
        // runImage reuses the image just written instead of writing a new one into dir.
        const ChildResult result = runImage(L"-q", {{L"PATH", path}}, dir.path());
        EXPECT_EQ(beside.starts() > 0, onPath) << log;
        if (!onPath) {
            EXPECT_EQ(result.exitCode, kNoJavaRuntimeExit) << log;
        }
        DeleteFileW(image.c_str());
    }
}

TEST_F(WorkSequence, FailedExtractionInQuietModeEndsWithoutABox) {
    // The included name ..\escape.txt points out of the work directory. The run must refuse it,
    // leave no escape.txt in dir, end with 1 without a message box, and still remove the work
    // directory and its name file.
    const ChildResult result = run(installer({}, {{"..\\escape.txt", "outside"}}));
    EXPECT_EQ(result.exitCode, 1u) << log;
    EXPECT_FALSE(boxShown);
    EXPECT_FALSE(pathPresent(dir.file(L"escape.txt")));
    EXPECT_TRUE(workDirsIn(dir.path()).empty()) << "the work directory is removed";
    EXPECT_TRUE(nameFilesIn(dir.path()).empty()) << "and the file it was named after";
}

TEST_F(WorkSequence, CorruptBundledRuntimeIsFatal) {
    // 5000 identical bytes are not a valid gzip stream, so unpacking fails and the run ends
    // fatally with 1. The work directory and its name file are removed anyway.
    const ChildResult result = run(installer({}, {{"jre.tar.gz", std::string(5000, '\x55')}}));
    EXPECT_EQ(result.exitCode, 1u) << log;
    EXPECT_TRUE(containsText(result.err,
                         "The bundled JRE is corrupted. If you downloaded the setup file please download it again."))
        << result.err;
    EXPECT_TRUE(containsText(log, "ERROR: Could not untar JRE"));
    EXPECT_TRUE(workDirsIn(dir.path()).empty()) << "the work directory is removed";
    EXPECT_TRUE(nameFilesIn(dir.path()).empty()) << "and the file it was named after";
}

// A file named "jre" in the work directory keeps the unpacking from changing into "jre"; the
// runtime must then not be unpacked into the work directory itself.
TEST_F(WorkSequence, AFileNamedJreEndsTheUnpackingAsACorruptedRuntime) {
    // In the tar format, type '5' marks a directory and '0' a regular file. Because the included
    // file "jre" occupies the name, the runtime has nowhere to go. The run must end with the
    // corrupted-runtime message and must not report a successful unpack into the work directory.
    const std::string runtime = gzipOf(tarOf({{"bin/", "", '5'}, {"bin/unpacked.txt", "x", '0'}}));
    const ChildResult result = run(installer({}, {{"jre", "a file, not a directory"}, {"jre.tar.gz", runtime}}));
    EXPECT_EQ(result.exitCode, 1u) << log;
    EXPECT_TRUE(containsText(result.err, "The bundled JRE is corrupted.")) << result.err;
    EXPECT_TRUE(containsText(log, "ERROR: Could not change to the JRE dir jre")) << log;
    EXPECT_FALSE(containsText(log, "untaring JRE was successful")) << log;
    EXPECT_TRUE(workDirsIn(dir.path()).empty()) << "the work directory is removed";
}

TEST_F(WorkSequence, InstalledRuntimePreferredOverTheBundledOneWith161) {
    // The bundled archive is damaged: only a run that never unpacks it can succeed.
    const ChildResult result = run(installer({{161, "1"}}, {{"jre.tar.gz", std::string(5000, '\x55')}}));
    EXPECT_EQ(result.exitCode, 0u) << result.err << log;
    EXPECT_TRUE(containsText(log, "JRE included"));
    EXPECT_FALSE(containsText(log, "extracting JRE"));
}

TEST_F(WorkSequence, ManualSwitchIgnoresTheBundledRuntimeAndSearchesNothing) {
    TempDir homeDir;
    // The fake home has a server jvm.dll but no javaw, and JAVA_HOME points at it. With -manual it
    // is never started and the damaged archive is never unpacked, so the run ends with
    // kNoJavaRuntimeExit.
    FakeJavaHome home(homeDir.path(), {.javaw = false, .jvmVariants = {"server"}});
    const ChildResult result =
        run(installer({}, {{"jre.tar.gz", std::string(5000, '\x55')}}), L"-q -manual", {{L"JAVA_HOME", widen(home.home())}});
    EXPECT_TRUE(containsText(log, "Included JRE not used because of manual switch")) << log;
    EXPECT_EQ(home.starts(), 0) << "no search runs";
    EXPECT_FALSE(containsText(log, "extracting JRE"));
    EXPECT_EQ(result.exitCode, kNoJavaRuntimeExit);
}

TEST_F(WorkSequence, ExtractAndExitWritesThePositionAndStartsNoJvm) {
    // Extract-and-exit writes the files into the image path plus ".test" and records the
    // application data's offset in unextracted.txt.
    const ChildResult result = run(installer(), L"__qdr_extract_and_exit");
    EXPECT_EQ(result.exitCode, 0u) << result.err << log;
    const std::wstring extracted = image + L".test";
    EXPECT_TRUE(pathPresent(extracted + L"\\qdrruntime.jar"));
    EXPECT_EQ(readFile(extracted + L"\\unextracted.txt"), applicationDataPosition());
    EXPECT_FALSE(pathPresent(reportPath())) << "no JVM was started";
    EXPECT_TRUE(containsText(log, "Extracted dir: " + narrow(extracted)));
    removeTree(extracted);
}

// The bundled archive is unpacked straight from the payload when the run surely unpacks it. Where it
// may stay unused (an installed runtime preferred with 161) or the extract-and-exit mode leaves the
// directory to the user, "jre.tar.gz" is written as before, and stays there when not unpacked.
TEST_F(WorkSequence, TheBundledArchiveIsWrittenOnlyWhereItMayStay) {
    const std::wstring doubles = QDR_TESTING_DIR;
    // The archive is built from the test doubles: a fake java.exe and a jvm.dll that records into
    // QDR_RECORDER_FILE when it is loaded.
    const payload::IncludedFile runtime{"jre.tar.gz",
                                        gzipOf(tarOf({
                                            TarEntry{"bin/", "", '5'},
                                            {"bin/java.exe", readFile(doubles + L"\\fake_java.exe"), '0'},
                                            {"bin/server/", "", '5'},
                                            {"bin/server/jvm.dll", readFile(doubles + L"\\recorder_jvm.dll"), '0'},
                                        }))};
    const struct {
        const char* name;
        std::vector<std::pair<int, std::string>> config;
        const wchar_t* arguments;
        bool written;
        bool unpacked;
    } cases[] = {
        {"a run that unpacks it", {}, L"-q", false, true},
        {"an installed runtime preferred and found", {{161, "1"}}, L"-q", true, false},
        {"extract and exit", {}, L"__qdr_extract_and_exit", true, true},
        {"extract and exit, an installed runtime preferred and found",
         {{161, "1"}},
         L"__qdr_extract_and_exit",
         true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run(installer(c.config, {runtime}), c.arguments, {{L"QDR_RECORDER_FILE", dir.file(L"recorded.txt")}});
        EXPECT_TRUE(containsText(log, "\\jre.tar.gz (size: ")) << log;
        // "not extracting " appears in the log exactly when the archive is not written out as a
        // file.
        EXPECT_EQ(containsText(log, "not extracting "), !c.written) << log;
        EXPECT_EQ(containsText(log, "untaring JRE was successful"), c.unpacked) << log;
        const std::wstring extracted = image + L".test";
        // Only extract-and-exit leaves a directory to inspect; the other runs are judged from the
        // log alone.
        if (std::wstring(c.arguments) == L"__qdr_extract_and_exit") {
            EXPECT_EQ(pathPresent(extracted + L"\\jre.tar.gz"), !c.unpacked) << "the archive stays where not unpacked";
            EXPECT_EQ(pathPresent(extracted + L"\\jre\\bin\\server\\jvm.dll"), c.unpacked);
            removeTree(extracted);
        }
        // The work directories and the recorder file are removed so that each case starts from
        // nothing.
        for (const std::wstring& workDir : workDirsIn(dir.path())) removeTree(workDir);
        DeleteFileW(dir.file(L"recorded.txt").c_str());
    }
}

// Restart mode reuses the directory it is started in when the first run's files are there.
TEST_F(WorkSequence, RestartModeReusesOrRecreatesTheWorkDirectory) {
    const struct {
        const char* name;
        bool paramsFile;
        const char* keepCallerDirectory;  // configuration 20123
        bool reused;
    } cases[] = {{"files present", true, "0", true},
                 // Started in its work directory, the restarted run has it for the caller's too.
                 {"files present, caller's directory kept", true, "1", true},
                 {"qdrparams.conf missing", false, "0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous run's directory holds the two jars and, in two cases, an empty
        // qdrparams.conf. It is the restarted run's working directory. Reuse shows as tempDir and
        // user.dir both naming it, with the position reported as -1. Without qdrparams.conf a
        // fresh work directory is made, and fresh.txt never lands in the previous directory.
        const TempDir previous;
        writeFile(previous.file(L"qdrruntime.jar"), readFile(QDR_RUNTIME_JAR));
        writeFile(previous.file(L"qdrtestapps.jar"), readFile(QDR_TEST_APPS_JAR));
        if (c.paramsFile) writeFile(previous.file(L"qdrparams.conf"), "");
        // Preset to 7, so any change by the restarted run becomes visible.
        setGlobalMarker(7);
        // A damaged payload: restart mode never checks it.
        image = writeInstaller(dir.file(L"setup.exe"),
                               installer({{20123, c.keepCallerDirectory}}, {{"fresh.txt", "fresh"}}));
        std::string bytes = readFile(image);
        // XOR with 1 flips the lowest bit of the application data's first byte.
        bytes[bytes.rfind(kApplicationData)] ^= 1;
        writeFile(image, bytes);
        DeleteFileW(reportPath().c_str());
        const ChildResult result = runImage(L"__qdr_lang_restart", {}, previous.path());
        ASSERT_EQ(result.exitCode, 0u) << result.err << log;
        const auto seen = report();
        EXPECT_EQ(seen.at("prop.vantle.tempDir") == narrow(previous.path()), c.reused);
        EXPECT_EQ(seen.at("prop.user.dir") == narrow(previous.path()), c.reused);
        EXPECT_EQ(pathPresent(previous.file(L"fresh.txt")), false);
        EXPECT_EQ(seen.at("prop.vantle.unextractedPosition") == "-1", c.reused);
        EXPECT_EQ(containsText(log, "could not find qdrparams.conf"), !c.paramsFile);
        EXPECT_EQ(installMarker(), 7u) << "restart mode never touches the markers";
        for (const std::wstring& workDir : workDirsIn(dir.path())) removeTree(workDir);
    }
}

TEST_F(WorkSequence, LongPathReachesTheApplicationWhole) {
    wchar_t own[32768] = {};
    // GetEnvironmentVariableW returns the length without the terminator, which the string
    // constructor takes. 32768 characters covers any environment variable.
    std::wstring longPath(own, GetEnvironmentVariableW(L"PATH", own, 32768));
    // Entries that name no directory are appended until the value reaches 13000 characters, then
    // it is cut to exactly 13000.
    for (int i = 0; longPath.size() < 13000; ++i) longPath += L";C:\\qdr\\nowhere\\" + std::to_wstring(i);
    longPath.resize(13000);
    const TempDir other;
    FakeJavaHome noLibrary(other.file(L"nojvm"), {});
    noLibrary.behave("openjdk version \"17.0.17\"");
    const struct {
        const char* name;
        std::vector<payload::IncludedFile> files;
    } cases[] = {
        {"the runtime loads at once", {}},
        // The installer location comes before the sequence: a home whose jvm.dll is missing.
        {"a home without jvm.dll is tried first", {{"inst_jre.cfg", noLibrary.home() + "\r\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult result = run(installer({}, c.files), L"-q", {{L"PATH", longPath}});
        ASSERT_EQ(result.exitCode, 0u) << result.err << log;
        // The application must see the long PATH whole, followed by ";" and the lower-cased full
        // path of the runtime's bin.
        EXPECT_EQ(report().at("env.PATH"), narrow(longPath) + ";" + lowerFullPath(narrow(QDR_JRE_HOME)) + "\\bin");
        if (!c.files.empty()) {
            // In the second case the home named in inst_jre.cfg fails first, and the log must show
            // PATH set back to the long value before the next attempt.
            EXPECT_TRUE(containsText(log, "Setting PATH " + narrow(longPath) + "\r\n")) << "restored after the failure";
        }
        for (const std::wstring& workDir : workDirsIn(dir.path())) removeTree(workDir);
    }
}

TEST_F(WorkSequence, RestartModeAdoptsAnUnpackedRuntime) {
    const TempDir previous;
    for (const wchar_t* name : {L"qdrruntime.jar", L"qdrparams.conf"}) writeFile(previous.file(name), "");
    // The previous directory holds qdrruntime.jar, qdrparams.conf and an unpacked fake runtime in
    // jre. Restart mode must check and adopt that runtime instead of extracting one.
    FakeJavaHome runtime(previous.file(L"jre"), {.javaw = false, .jvmVariants = {"server"}});
    run(installer(), L"__qdr_lang_restart", {{L"QDR_RECORDER_FILE", dir.file(L"recorded.txt")}}, previous.path());
    const std::string jreDir = narrow(previous.file(L"jre"));
    EXPECT_TRUE(containsText(log, "Checking extracted JRE: " + jreDir)) << log;
    EXPECT_TRUE(containsText(log, "JRE dir: " + jreDir));
    EXPECT_FALSE(containsText(log, "extracting JRE"));
    EXPECT_TRUE(pathPresent(dir.file(L"recorded.txt"))) << "the adopted runtime's jvm.dll was called";
}

}  // namespace

namespace {

// The archive qdrpack made of the pinned runtime, and its uncompressed size (configuration 151).
struct BundledRuntime {
    payload::IncludedFile archive;
    // Configuration 151 as stored in the bundled installer, passed on unchanged.
    std::string tarSize;
    std::string version;  // configuration 20126
};

const BundledRuntime& bundledRuntime() {
    // The static local reads the bundled installer once, on the first call. A field stays empty if
    // the payload lacks that file or entry, which the tests check before use; if a name repeats,
    // the last match wins.
    static const BundledRuntime runtime = [] {
        BundledRuntime found;
        const payload::InstallerPayload bundled = payload::readInstaller(readFile(QDR_BUNDLED_SETUP));
        for (const payload::IncludedFile& file : bundled.contents.files)
            if (file.name == "jre.tar.gz") found.archive = file;
        for (const auto& [id, value] : bundled.contents.config)
            if (id == 151)
                found.tarSize = value;
            else if (id == 20126)
                found.version = value;
        return found;
    }();
    return runtime;
}

TEST_F(WorkSequence, BundledRuntimeIsUnpackedAndUsedOutsideTheBounds) {
    ASSERT_FALSE(bundledRuntime().archive.data.empty());
    const payload::IncludedFile dotNames{"jre.tar.gz", readFile(QDR_DOT_NAMES_JRE)};
    ASSERT_FALSE(dotNames.data.empty());
    // The cases reach the bundled runtime in the ways their labels name. In each, the runtime must
    // be unpacked into the work directory's jre and become java.home, and the archive must then be
    // deleted.
    const struct {
        const char* name;
        std::vector<std::pair<int, std::string>> config;
        const payload::IncludedFile& archive;
    } cases[] = {
        {"bounds exclude it", {{126, "21"}, {151, bundledRuntime().tarSize}}, bundledRuntime().archive},
        {"161 finds nothing installed",
         {{126, "21"}, {161, "1"}, {151, bundledRuntime().tarSize}},
         bundledRuntime().archive},
        {"archive made by tar -C home . (names start with ./)", {{126, "21"}, {161, "1"}}, dotNames},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult result = run(installer(c.config, {c.archive}));
        ASSERT_EQ(result.exitCode, 0u) << result.err << log;
        const std::vector<std::wstring> workDirs = workDirsIn(dir.path());
        ASSERT_EQ(workDirs.size(), 1u);
        // Both sides are made full and lower-case, so a difference in letter case or path form
        // does not fail the match.
        EXPECT_EQ(lowerFullPath(report().at("prop.java.home")), lowerFullPath(narrow(workDirs.front() + L"\\jre")));
        EXPECT_FALSE(pathPresent(workDirs.front() + L"\\jre.tar.gz")) << "the archive is deleted once unpacked";
        for (const char* line : {"JRE included", "extracting JRE", "untaring JRE was successful", "JRE dir: "})
            EXPECT_TRUE(containsText(log, line)) << line;
        for (const std::wstring& workDir : workDirs) removeTree(workDir);
    }
}

// The builder records the bundled runtime's version (20126), and the launcher takes it instead of
// starting the just-unpacked java.exe; a version-specific option shows which version it used. One
// that says another version than the runtime's proves it was not probed.
TEST_F(WorkSequence, BundledRuntimeVersionFromThePayloadSparesTheProbe) {
    const std::string release = readFile(std::wstring(QDR_JRE_HOME) + L"\\release");
    // JAVA_VERSION=" is 14 characters long, so the value starts right after it and runs to the
    // next quote. For example, JAVA_VERSION="17.0.9" gives 17.0.9.
    const std::size_t quote = release.find("JAVA_VERSION=\"") + 14;
    const std::string actual = release.substr(quote, release.find('"', quote) - quote);
    ASSERT_EQ(bundledRuntime().version, actual) << "qdrpack recorded the release file's version";
    const struct {
        const char* name;
        std::vector<std::pair<int, std::string>> version;
        std::string used;
        const char* logged;
    } cases[] = {
        {"recorded", {{20126, bundledRuntime().version}}, actual, "got version from the installer "},
        {"recorded other than the runtime", {{20126, "11.0.99"}}, "11.0.99", "got version from the installer "},
        {"not recorded (an earlier installer)", {}, actual, "got version from execution "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 10200 to 10202 attach -Dqdr.versionUsed=yes to the version in c.used, so the "adding
        // specific" log line shows which version the launcher settled on. With 20126 recorded,
        // even the false 11.0.99 is taken from the payload; without it, the unpacked java.exe is
        // run.
        std::vector<std::pair<int, std::string>> config = {
            {151, bundledRuntime().tarSize}, {10200, "1"}, {10201, c.used}, {10202, "-Dqdr.versionUsed=yes"}};
        config.insert(config.end(), c.version.begin(), c.version.end());
        const ChildResult result = run(installer(config, {bundledRuntime().archive}));
        ASSERT_EQ(result.exitCode, 0u) << result.err << log;
        EXPECT_TRUE(containsText(log, "adding specific -Dqdr.versionUsed=yes")) << "the options for " << c.used << " apply";
        EXPECT_TRUE(containsText(log, "Java version: " + c.used)) << log;
        EXPECT_TRUE(containsText(log, c.logged + c.used)) << log;
        EXPECT_EQ(containsText(log, "got version from execution"), c.version.empty()) << log;
        for (const std::wstring& workDir : workDirsIn(dir.path())) removeTree(workDir);
    }
}

}  // namespace

namespace {

// A bundled runtime made of the test doubles whose class libraries are pack200 files.
std::string packedRuntimeArchive() {
    const std::wstring doubles = QDR_TESTING_DIR;
    // Besides the fake java.exe and the recording jvm.dll, the archive has a fake unpack200 and
    // two .pack files. done.jar.pack already has its done.jar beside it.
    return gzipOf(tarOf({
        TarEntry{"bin/", "", '5'},
        {"bin/java.exe", readFile(doubles + L"\\fake_java.exe"), '0'},
        {"bin/unpack200.exe", readFile(doubles + L"\\fake_unpack200.exe"), '0'},
        {"bin/server/", "", '5'},
        {"bin/server/jvm.dll", readFile(doubles + L"\\recorder_jvm.dll"), '0'},
        {"lib/", "", '5'},
        {"lib/rt.jar.pack", "packed rt", '0'},
        {"lib/done.jar.pack", "packed, but its jar is there", '0'},
        {"lib/done.jar", "jar", '0'},
    }));
}

TEST_F(WorkSequence, PackedRuntimeAndPackedIncludedFilesAreExpanded) {
    const ChildResult result = run(installer({{153, "1"}}, {{"jre.tar.gz", packedRuntimeArchive()}, {"app.jar.pack", "app"}}),
                                   L"-q", {{L"QDR_RECORDER_FILE", dir.file(L"recorded.txt")}});
    EXPECT_EQ(result.exitCode, 1u) << "the recording jvm.dll refuses to create a VM";
    EXPECT_TRUE(containsText(result.out, "Preparing JRE ...")) << result.out;
    // The stage lines are searched only after "JRE is packed", so each must come after it.
    const std::size_t packed = log.find("JRE is packed");
    ASSERT_NE(packed, std::string::npos) << log;
    for (const char* line : {"Unpacking JRE", "jre\\lib\\rt.jar", "Unpacking JRE done", "unpacking app.jar.pack"})
        EXPECT_NE(log.find(line, packed), std::string::npos) << line << "\n" << log;
    EXPECT_TRUE(containsText(log, "checking jre\\lib\\done.jar")) << log;
    std::size_t runs = 0;
    // Counts the occurrences by restarting the search one past each match.
    for (std::size_t at = log.find("waiting for unpack200"); at != std::string::npos; at = log.find("waiting for unpack200", at + 1))
        ++runs;
    EXPECT_EQ(runs, 2u) << "rt.jar.pack and app.jar.pack; done.jar.pack has its jar already";
    EXPECT_TRUE(pathPresent(dir.file(L"recorded.txt"))) << "the unpacked runtime was loaded";
}

}  // namespace

namespace {

TEST_F(WorkSequence, ExtractAndExitFailuresEndWithTheirCodes) {
    enum class InTheWay { file, link, positionDirectory };
    const struct {
        const char* name;
        InTheWay inTheWay;
        const char* message;
    } cases[] = {
        {"a file where the directory goes", InTheWay::file, "An internal error occurred (error code: 70)"},
        // Extracting through it would put the files wherever it leads.
        {"a link where the directory goes", InTheWay::link, "An internal error occurred (error code: 70)"},
        {"the position file cannot be written", InTheWay::positionDirectory,
         "An internal error occurred (error code: 71)"},
    };
    // Something already at setup.exe.test makes extract-and-exit fail. A plain file or a link
    // there gives code 70. A directory named unextracted.txt inside it blocks the position file
    // and gives 71. In no case may a jar reach the link's target.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir elsewhere;
        const std::wstring extracted = dir.file(L"setup.exe.test");
        if (c.inTheWay == InTheWay::file) {
            writeFile(extracted, "");
        } else if (c.inTheWay == InTheWay::link) {
            ASSERT_TRUE(plantDirectoryLink(extracted, elsewhere.path()));
        } else {
            CreateDirectoryW(extracted.c_str(), nullptr);
            CreateDirectoryW((extracted + L"\\unextracted.txt").c_str(), nullptr);
        }
        const ChildResult result = run(installer(), L"__qdr_extract_and_exit");
        EXPECT_EQ(result.exitCode, 1u) << log;
        EXPECT_TRUE(containsText(result.err, c.message)) << result.err;
        EXPECT_TRUE(pathsMatching(elsewhere.path(), L"*.jar").empty()) << "nothing went through the link";
        // A link is removed as a link so its target stays. Otherwise the tree is removed, and
        // DeleteFileW covers the case where the path is a plain file.
        if (c.inTheWay == InTheWay::link) {
            EXPECT_TRUE(pathPresent(extracted)) << "the link is not the launcher's to remove";
            EXPECT_TRUE(removeDirectoryLink(extracted));
        } else {
            removeTree(extracted);
            DeleteFileW(extracted.c_str());
        }
    }
}

// The extract-and-exit directory may exist before the run; a link someone left in it must not
// lead the clean-up after a failure elsewhere.
TEST_F(WorkSequence, ExtractAndExitFailureNeverDeletesWhatALinkInsideLeadsTo) {
    // Extraction succeeds here and only the position file fails, so the clean-up empties a
    // directory that holds a planted link. The canary behind the link must survive both that and
    // the final removeTree.
    TempDir outside;
    writeFile(outside.file(L"canary.txt"), "alive");
    const std::wstring extracted = dir.file(L"setup.exe.test");
    CreateDirectoryW(extracted.c_str(), nullptr);
    CreateDirectoryW((extracted + L"\\unextracted.txt").c_str(), nullptr);  // fails the run after extraction
    ASSERT_TRUE(plantDirectoryLink(extracted + L"\\planted", outside.path()));
    const ChildResult result = run(installer(), L"__qdr_extract_and_exit");
    EXPECT_EQ(result.exitCode, 1u) << log;
    EXPECT_TRUE(containsText(result.err, "An internal error occurred (error code: 71)")) << result.err;
    EXPECT_TRUE(pathPresent(outside.file(L"canary.txt")));
    EXPECT_FALSE(pathPresent(extracted + L"\\qdrruntime.jar")) << "the rest is emptied";
    removeTree(extracted);
    EXPECT_TRUE(pathPresent(outside.file(L"canary.txt")));
}

TEST_F(WorkSequence, UnusableBundledRuntimeFallsBackToTheSearchThenGivesUp) {
    TempDir homeDir;
    FakeJavaHome installed(homeDir.path(), {});  // nothing usable installed either
    // The bundled archive has a java.exe but no jvm.dll, so loading it fails. The launcher then
    // falls back to a full search, which starts the fake installed home, itself lacking jvm.dll.
    // The run ends with 1 and asks for the log file to be sent.
    const std::string archive =
        gzipOf(tarOf({TarEntry{"bin/", "", '5'},
                      {"bin/java.exe", readFile(std::wstring(QDR_TESTING_DIR) + L"\\fake_java.exe"), '0'}}));
    const ChildResult result = run(installer({}, {{"jre.tar.gz", archive}}), L"-q", {{L"JAVA_HOME", widen(installed.home())}});
    EXPECT_EQ(result.exitCode, 1u) << log;
    EXPECT_TRUE(containsText(log, "ERROR: Could not load bundled JRE. Trying to find another JRE.")) << log;
    EXPECT_TRUE(containsText(log, "ERROR: Could not find another JRE."));
    EXPECT_TRUE(containsText(result.err, "Could not use bundled JRE. Please send this log file to your software vendor:"))
        << result.err;
    EXPECT_GT(installed.starts(), 0) << "the full search ran";
}

}  // namespace

/*
 * Exercises how a Java runtime is found, probed, cached and loaded. probeJavaVersion starts a
 * java.exe (a FakeJavaHome double, or the real runtime at the end) and takes the version from the
 * first output line. checkJavaExe rewrites its path argument to the lower-cased full path, reuses
 * a registry entry keyed by that path while the file's LastWriteTime is unchanged, and then
 * applies bounds and the pre-release rule. loadJvmLibrary searches the jvm.dll variants and edits
 * PATH in both the Win32 and the C runtime environments. The tests share configTable,
 * manualTempDirA, createJavaVmEntry, PATH and the registry, so each test puts back what it
 * changes.
 */
#include "base/config.h"
#include "jre/java_probe.h"

#include <gtest/gtest.h>

#include "base/dll_path.h"
#include "base/paths.h"
#include "javahome.h"
#include "jre/jvm_library.h"
#include "jvm/java_vm.h"
#include "ownlog.h"
#include "setup/payload.h"
#include "testsupport.h"
#include "workdir/work_dirs.h"

using namespace qdr;

using namespace testing_support;

namespace {

class Probe : public ::testing::Test {
   protected:
    void SetUp() override {
        // Config ids 107, 130, 131 and 152 are erased so every test starts from the defaults;
        // TearDown repeats this so a setting made by one test never reaches the next.
        for (int id : {107, 130, 131, 152}) configTable.erase(id);
    }
    void TearDown() override { SetUp(); }
    TempDir dir;
};

FILETIME lastWriteOf(const std::string& path) {
    // Zero-initialised, so a file that fileExists cannot find yields a zero time rather than stack
    // garbage.
    FILETIME time{};
    fileExists(path, &time);
    return time;
}

// The version is the text after the opening quote with the line's last character dropped: the
// closing quote goes, and in the dated line the final digit goes instead. A line longer than 99
// characters is cut, leaving 83 nines.
TEST_F(Probe, FirstLineDecidesTheVersion) {
    const struct {
        const char* name;
        std::string firstLine;
        bool found;
        std::string version;
    } cases[] = {
        {"java prefix", "java version \"1.8.0_80\"", true, "1.8.0_80"},
        {"openjdk prefix with a date", "openjdk version \"17.0.15\" 2025-04-15", true, "17.0.15\" 2025-04-1"},
        {"modern build suffix", "openjdk version \"21.0.2+13\"", true, "21.0.2+13"},
        {"one character and the line end after the prefix", "java version \"1", true, ""},
        {"nothing after the prefix", "java version \"", false, ""},
        {"another line first", "Picked up JAVA_TOOL_OPTIONS: -Xmx1g\\njava version \"1.8.0_80\"", false, ""},
        {"no quote", "java version 1.8.0_80", false, ""},
        {"garbage", "\x01\x02garbage\xff", false, ""},
        {"nothing", "", false, ""},
        {"line longer than 99 characters", "java version \"" + std::string(200, '9'), true, std::string(83, '9')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        FakeJavaHome java(home.path(), {});
        java.behave(c.firstLine);
        // The canary shows whether a result was written; it is checked only when the probe reports
        // success.
        std::string version = "canary";
        EXPECT_EQ(probeJavaVersion(java.javaExe(), lastWriteOf(java.javaExe()), version), c.found);
        if (c.found) {
            EXPECT_EQ(version, c.version);
        }
        // Each case starts the fake exactly once, so a failed parse is not retried.
        EXPECT_EQ(java.starts(), 1);
    }
}

TEST_F(Probe, FailingExecutableLeavesTheFailureMarker) {
    FakeJavaHome java(dir.path(), {});
    // Exit code 3 makes the probe fail even though the output holds a valid version line.
    java.behave("java version \"1.8.0_80\"", 3);
    std::string version;
    const FILETIME written = lastWriteOf(lowerFullPath(java.javaExe()));
    EXPECT_FALSE(probeJavaVersion(lowerFullPath(java.javaExe()), written, version));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, cacheKeyFor(lowerFullPath(java.javaExe())).c_str(), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    // Truncating to the returned byte count keeps only what was stored, even when the value was
    // written without a terminator.
    wchar_t text[16] = {};
    DWORD size = sizeof text;
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExW(key, L"Version", nullptr, &type, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // A failed probe is cached as version 1.0.0, which the distrust cases below show is probed
    // again.
    EXPECT_EQ(std::wstring(text).substr(0, size / sizeof(wchar_t)), L"1.0.0");
}

TEST_F(Probe, HangingExecutableIsEndedAfterTheTimeLimit) {
    FakeJavaHome java(dir.path(), {});
    java.behave("java version \"1.8.0_80\"", 0, FakeJavaHome::Ending::hangs);
    const LogMark mark;
    std::string version;
    const ULONGLONG started = GetTickCount64();
    EXPECT_FALSE(probeJavaVersion(lowerFullPath(java.javaExe()), lastWriteOf(java.javaExe()), version));
    // 100 ms of slack allows for tick-count granularity. Exit code 259 is STILL_ACTIVE, which
    // GetExitCodeProcess reports while the process is still running, so the probe ends the process
    // itself.
    EXPECT_GE(GetTickCount64() - started, kProbeTimeoutMs - 100);
    EXPECT_NE(mark.since().find("Exit Code 259\r\n"), std::string::npos) << mark.since();
    EXPECT_NE(mark.since().find("Terminating process\r\n"), std::string::npos);
    HKEY key = nullptr;
    // Unlike the failing exit above, a hang leaves nothing in the cache.
    EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, cacheKeyFor(lowerFullPath(java.javaExe())).c_str(), 0, KEY_READ, &key),
              ERROR_SUCCESS)
        << "no cache entry for a probe that hung";
}

TEST_F(Probe, CheckUsesTheCacheUntilTheFileChanges) {
    FakeJavaHome java(dir.path(), {});
    java.behave("java version \"1.8.0_80\"");
    std::string exe = java.javaExe();
    std::string version;
    EXPECT_TRUE(checkJavaExe(exe, version, parseVersion("1.8"), {}, false, true));
    // checkJavaExe overwrites its path argument, so exe has to be reset before each later call.
    EXPECT_EQ(exe, lowerFullPath(java.javaExe())) << "the buffer holds the lower-cased full path";
    EXPECT_EQ(version, "1.8.0_80");
    EXPECT_EQ(java.starts(), 1);

    const LogMark mark;
    // The fake now answers 11.0.5, but the cache is keyed on the unchanged write time, so the old
    // 1.8.0_80 must come back without a start.
    java.behave("java version \"11.0.5\"");  // a new probe would see this
    exe = java.javaExe();
    EXPECT_TRUE(checkJavaExe(exe, version, parseVersion("1.8"), {}, false, true));
    EXPECT_EQ(version, "1.8.0_80");
    EXPECT_EQ(java.starts(), 1) << "the cached version is used";
    EXPECT_NE(mark.since().find("got version from registry 1.8.0_80"), std::string::npos);

    HANDLE file = CreateFileA(java.javaExe().c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    FILETIME later = lastWriteOf(java.javaExe());
    // Adding 1 to the high word moves the write time about 429 seconds (2^32 units of 100 ns),
    // enough for the cache entry to no longer match.
    later.dwHighDateTime += 1;
    SetFileTime(file, nullptr, nullptr, &later);
    CloseHandle(file);
    exe = java.javaExe();
    EXPECT_TRUE(checkJavaExe(exe, version, parseVersion("1.8"), {}, false, true));
    EXPECT_EQ(version, "11.0.5");
    EXPECT_EQ(java.starts(), 2) << "a replaced file is probed again";
}

// Every entry is stored with a Version value that has no terminator. The version text decides
// trust: 1.6. and the 1.0.0 failure marker are probed again, while 1.6.0_45 and 1.6.0_46 are used
// as stored. A LastWriteTime of the wrong type or size is also probed again.
TEST_F(Probe, DistrustedOrMalformedCacheEntriesAreProbedAgain) {
    const struct {
        const char* name;
        std::string cached;
        DWORD timeType;
        DWORD timeSize;
        bool probed;
    } cases[] = {
        {"1.6. is distrusted", "1.6.", REG_BINARY, 8, true},
        {"1.0.0 marks a failure", "1.0.0", REG_BINARY, 8, true},
        {"1.6.0_45 is trusted", "1.6.0_45", REG_BINARY, 8, false},
        {"a text without terminator", "1.6.0_46", REG_BINARY, 8, false},
        {"time of the wrong type", "1.8.0_80", REG_SZ, 8, true},
        {"time of the wrong size", "1.8.0_80", REG_BINARY, 7, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        FakeJavaHome java(home.path(), {});
        java.behave("java version \"1.8.0_99\"");
        const std::string exe = lowerFullPath(java.javaExe());
        const FILETIME written = lastWriteOf(exe);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, cacheKeyFor(exe).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        // The stored time is the file's real write time, so only the case's type and size decide
        // whether it matches.
        RegSetValueExA(key, "LastWriteTime", 0, c.timeType, reinterpret_cast<const BYTE*>(&written), c.timeSize);
        // The wide call stores exactly the bytes given, so the stored text has no terminator.
        const std::wstring cached = widen(c.cached);
        RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(cached.data()),
                       static_cast<DWORD>(cached.size() * sizeof(wchar_t)));
        RegCloseKey(key);
        std::string path = exe, version;
        // Empty bounds accept any version, so the only question is where the version came from.
        checkJavaExe(path, version, {}, {}, false, true);
        EXPECT_EQ(java.starts(), c.probed ? 1 : 0);
        EXPECT_EQ(version, c.probed ? "1.8.0_99" : c.cached);
    }
}

TEST_F(Probe, WithoutTheCacheStillWritesIt) {
    FakeJavaHome java(dir.path(), {});
    java.behave("java version \"1.8.0_80\"");
    std::string exe = java.javaExe(), version;
    ASSERT_TRUE(checkJavaExe(exe, version, {}, {}, true, true));
    exe = java.javaExe();
    ASSERT_TRUE(checkJavaExe(exe, version, {}, {}, true, false));
    // With useCache false the second call starts the fake again instead of reading the entry the
    // first call wrote.
    EXPECT_EQ(java.starts(), 2) << "useCache false does not read the cache";
    java.behave("java version \"1.8.0_99\"");
    std::string cached;
    // exe still holds the lower-cased full path from the previous call, which is also the form the
    // cache is keyed by.
    EXPECT_TRUE(checkJavaExe(exe, version, {}, {}, true, false));
    EXPECT_TRUE(readCachedVersion(exe, lastWriteOf(exe), cached));
    EXPECT_EQ(cached, "1.8.0_99") << "but writes what it probed";
}

// An output file that cannot be created must stop the probe before any process starts: the
// child would otherwise inherit a handle to the launcher itself.
TEST_F(Probe, WithoutAWritableTemporaryDirectoryNothingIsStarted) {
    FakeJavaHome java(dir.path(), {});
    java.behave("java version \"1.8.0_80\"");
    // Points the temporary directory at a folder that does not exist, so the output file cannot be
    // created.
    manualTempDirA = narrow(dir.file(L"missing"));
    std::string exe = java.javaExe(), version;
    const LogMark mark;
    const bool accepted = checkJavaExe(exe, version, {}, {}, true, false);
    // Cleared straight after the call and before any check, so later tests go back to the default
    // temporary directory.
    manualTempDirA.clear();
    EXPECT_FALSE(accepted);
    EXPECT_EQ(java.starts(), 0);
    EXPECT_NE(mark.since().find("Could not create the version output file"), std::string::npos) << mark.since();
    EXPECT_NE(mark.since().find("couldn't get version\r\n"), std::string::npos) << mark.since();
}

// A process that inherited the probe's standard error along with java.exe (under Wine the console
// a windowed launcher's java.exe gets) may hold the output file after java.exe has ended; the file
// goes once that process has gone too.
TEST_F(Probe, OutputFileGoesWhenItsLastHolderEnds) {
    TempDir temp;
    FakeJavaHome java(dir.path(), {});
    java.behave("java version \"1.8.0_80\"", 0, FakeJavaHome::Ending::leavesAHolder);
    // A private temporary directory lets the test find the probe's vtl* output files by pattern.
    manualTempDirA = narrow(temp.path());
    std::string version;
    const bool probed = probeJavaVersion(lowerFullPath(java.javaExe()), lastWriteOf(java.javaExe()), version);
    manualTempDirA.clear();
    EXPECT_TRUE(probed);
    EXPECT_EQ(version, "1.8.0_80");
    java.release();
    const auto outputFiles = [&] { return pathsMatching(temp.path(), L"vtl*"); };
    // After release, polls every 50 ms for up to 60 seconds for the output file to disappear.
    for (const ULONGLONG start = GetTickCount64(); !outputFiles().empty() && GetTickCount64() - start < 60000;)
        Sleep(50);
    // gtest evaluates the streamed message only on failure, so front() is never called on an empty
    // list.
    EXPECT_TRUE(outputFiles().empty()) << narrow(outputFiles().front());
}

TEST_F(Probe, WindowedApplicationsNeedJavawBesideJava) {
    // With id 107 set, a java.exe is accepted only when javaw.exe sits beside it.
    configTable[107] = "1";
    for (bool javaw : {false, true}) {
        SCOPED_TRACE(javaw ? "with javaw.exe" : "without javaw.exe");
        TempDir home;
        JavaHomeLayout layout;
        layout.javaw = javaw;
        FakeJavaHome java(home.path(), layout);
        std::string exe = java.javaExe(), version;
        EXPECT_EQ(checkJavaExe(exe, version, {}, {}, false, true), javaw);
        // The path is rewritten to javaw.exe even when that file is missing and the check fails.
        EXPECT_EQ(exe, lowerFullPath(narrow(home.path()) + "\\bin\\javaw.exe"));
    }
}

TEST_F(Probe, MissingExecutableAndRefusedVersions) {
    std::string exe = narrow(dir.file(L"bin\\java.exe")), version = "canary";
    const LogMark mark;
    EXPECT_FALSE(checkJavaExe(exe, version, {}, {}, false, true));
    EXPECT_NE(mark.since().find("file doesn't exist"), std::string::npos);
    // A missing file is refused before anything is written to version.
    EXPECT_EQ(version, "canary");
    FakeJavaHome java(dir.path(), {});
    java.behave("java version \"1.8.0_80-beta\"");
    exe = java.javaExe();
    EXPECT_FALSE(checkJavaExe(exe, version, {}, {}, false, true));
    EXPECT_NE(mark.since().find("beta vm not allowed"), std::string::npos);
    EXPECT_NE(mark.since().find("checkJavaExe returning 0"), std::string::npos);
    exe = java.javaExe();
    // The fifth argument true (a directory location) lets the same -beta version through.
    EXPECT_TRUE(checkJavaExe(exe, version, {}, {}, true, true)) << "a directory location allows pre-releases";
}

TEST_F(Probe, JavaExeForHome) {
    TempDir kitDir, plainDir, toolsDir;
    JavaHomeLayout kit;
    kit.developmentKit = true;
    FakeJavaHome kitHome(kitDir.path(), kit);
    FakeJavaHome plainHome(plainDir.path(), {});
    JavaHomeLayout tools;
    tools.developmentKit = true;
    tools.toolsJar = true;
    FakeJavaHome toolsHome(toolsDir.path(), tools);
    std::string exe;
    // A development kit resolves to its jre\bin\java.exe, a plain home to bin\java.exe.
    EXPECT_TRUE(javaExeForHome(exe, kitHome.home()));
    EXPECT_EQ(exe, kitHome.home() + "\\jre\\bin\\java.exe");
    EXPECT_TRUE(javaExeForHome(exe, plainHome.home()));
    EXPECT_EQ(exe, plainHome.home() + "\\bin\\java.exe");
    // With id 131 set, a home needs tools.jar: a kit without it and a plain home are both refused,
    // though exe is still filled in.
    configTable[131] = "1";
    EXPECT_FALSE(javaExeForHome(exe, kitHome.home())) << "a kit without tools.jar";
    EXPECT_EQ(exe, kitHome.home() + "\\jre\\bin\\java.exe");
    EXPECT_TRUE(javaExeForHome(exe, toolsHome.home()));
    EXPECT_FALSE(javaExeForHome(exe, plainHome.home()));
}

std::string modulePath(HMODULE module) {
    char path[MAX_PATH] = {};
    // Paths longer than MAX_PATH come back truncated; the callers search only for a directory
    // suffix.
    GetModuleFileNameA(module, path, MAX_PATH);
    return path;
}

// PATH as the process has it, however long; none when it is not set.
std::optional<std::string> currentPath() {
    // The size query counts the terminator; the second call returns the length without it, which
    // is what resize trims to.
    const DWORD needed = GetEnvironmentVariableA("PATH", nullptr, 0);
    if (needed == 0) return std::nullopt;
    std::string value(needed, '\0');
    value.resize(GetEnvironmentVariableA("PATH", value.data(), needed));
    return value;
}

// The PATH of the C runtime's copy of the environment.
std::optional<std::string> runtimePath() {
    const char* value = getenv("PATH");
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Sets PATH in both copies of the environment, or removes it.
void putPath(const std::optional<std::string>& value) {
    // A null value removes the Win32 variable, and "PATH=" removes it from the C runtime's copy,
    // so both copies agree for the no-PATH case.
    SetEnvironmentVariableA("PATH", value ? value->c_str() : nullptr);
    _putenv(("PATH=" + value.value_or("")).c_str());
}

// PATHs the library location must give back whole: the test's own, one beyond every fixed
// buffer, one as long as a variable holds (no room for the runtime's directory), and none at all.
struct PathCase {
    const char* name;
    std::optional<std::string> path;
    // Whether the loader can still append ";<home>\bin"; at kMaxVariableLength it cannot, and PATH
    // must stay unchanged.
    bool roomForBin;
};
std::vector<PathCase> pathCases() {
    const std::string own = currentPath().value_or("");
    std::string longPath = own;
    // Pads with numbered directories that do not exist until the text reaches kMaxVariableLength,
    // then each case cuts it to its length.
    for (int i = 0; longPath.size() < kMaxVariableLength; ++i) longPath += ";C:\\qdr\\nowhere\\" + std::to_string(i);
    return {{"the test's PATH", own, true},
            {"a PATH of 13000 characters", longPath.substr(0, 13000), true},
            {"a PATH of the longest a variable holds", longPath.substr(0, kMaxVariableLength), false},
            {"no PATH", std::nullopt, true}};
}

TEST_F(Probe, LibraryVariantOrderAndConfiguredPreference) {
    JavaHomeLayout layout;
    layout.jvmVariants = {"server", "client"};
    FakeJavaHome java(dir.path(), layout);
    // Without a configured variant the client directory is tried before server.
    HMODULE byOrder = loadJvmLibrary(java.javaExe());
    ASSERT_NE(byOrder, nullptr);
    EXPECT_NE(modulePath(byOrder).find("\\client\\jvm.dll"), std::string::npos) << "client comes before server";
    FreeLibrary(byOrder);
    // Id 152 names the preferred variant, which overrides that order.
    configTable[152] = "server";
    HMODULE preferred = loadJvmLibrary(java.javaExe());
    ASSERT_NE(preferred, nullptr);
    EXPECT_NE(modulePath(preferred).find("\\server\\jvm.dll"), std::string::npos);
    EXPECT_TRUE(bindCreateJavaVm(preferred));
    ASSERT_NE(createJavaVmEntry, nullptr);
    // The bound entry is the recording double: it writes what it was given and fails.
    const std::string record = narrow(dir.file(L"record.txt"));
    SetEnvironmentVariableA("QDR_RECORDER_FILE", record.c_str());
    JavaVMOption options[2] = {{const_cast<char*>("-Xmx64m"), nullptr}, {const_cast<char*>("-Dx=y z"), nullptr}};
    JavaVMInitArgs initArgs{JNI_VERSION_1_2, 2, options, JNI_TRUE};
    // vm starts non-null so the test can see that the failing entry resets it.
    JavaVM* vm = reinterpret_cast<JavaVM*>(1);
    void* env = nullptr;
    EXPECT_EQ(createJavaVmEntry(&vm, &env, &initArgs), JNI_ERR);
    EXPECT_EQ(vm, nullptr);
    SetEnvironmentVariableA("QDR_RECORDER_FILE", nullptr);
    // 0x10002 is JNI_VERSION_1_2. The record shows the options passed in order, with an embedded
    // space kept in one option.
    EXPECT_EQ(readFile(widen(record)), "version 0x10002\nignoreUnrecognized 1\noption -Xmx64m\noption -Dx=y z\n");
    FreeLibrary(preferred);
    // Reset because the library has just been freed; a later call through the stale pointer would
    // jump into unloaded code.
    createJavaVmEntry = nullptr;
}

TEST_F(Probe, DevelopmentKitLoadsFromItsEmbeddedRuntime) {
    JavaHomeLayout layout;
    layout.developmentKit = true;
    layout.jvmVariants = {"server"};
    FakeJavaHome java(dir.path(), layout);
    const LogMark mark;
    // Given the kit's own bin\java.exe, the loader still finds jvm.dll under the embedded jre.
    HMODULE library = loadJvmLibrary(java.home() + "\\bin\\java.exe");
    ASSERT_NE(library, nullptr) << mark.since();
    EXPECT_NE(modulePath(library).find("\\jre\\bin\\server\\jvm.dll"), std::string::npos);
    FreeLibrary(library);
}

TEST_F(Probe, NoLibraryRestoresPath) {
    FakeJavaHome java(dir.path(), {});
    const std::optional<std::string> own = currentPath();
    // Uses a layout with no jvm variants, so every load fails.
    for (const auto& [name, before, roomForBin] : pathCases()) {
        SCOPED_TRACE(name);
        putPath(before);
        const LogMark mark;
        EXPECT_EQ(loadJvmLibrary(java.javaExe()), nullptr);
        // Both copies are read before the test's own PATH is put back, so a failed check cannot
        // leave the process with a broken PATH.
        const std::optional<std::string> after = currentPath(), afterInRuntime = runtimePath();
        putPath(own);
        EXPECT_EQ(after, before);
        EXPECT_EQ(afterInRuntime, before) << "the C runtime's copy too";
        const std::string log = mark.since();
        // The log shows hotspot among the variants tried, each reported as missing.
        EXPECT_NE(log.find("Trying " + java.home() + "\\bin\\hotspot\\jvm.dll (exists 0)"), std::string::npos) << log;
        EXPECT_NE(log.find("Setting PATH " + before.value_or("") + "\r\n"), std::string::npos)
            << "the restore is logged";
    }
    EXPECT_EQ(bindCreateJavaVm(nullptr), false);
}

TEST_F(Probe, LoadedLibraryKeepsItsDirectoryOnPath) {
    JavaHomeLayout layout;
    layout.jvmVariants = {"server"};
    FakeJavaHome java(dir.path(), layout);
    const std::optional<std::string> own = currentPath();
    for (const auto& [name, before, roomForBin] : pathCases()) {
        SCOPED_TRACE(name);
        putPath(before);
        HMODULE library = loadJvmLibrary(java.javaExe());
        const std::optional<std::string> after = currentPath(), afterInRuntime = runtimePath();
        putPath(own);
        ASSERT_NE(library, nullptr);
        FreeLibrary(library);
        // With no PATH at all, the expected value starts with the separator: ";<home>\bin".
        const std::string expected = before.value_or("") + (roomForBin ? ";" + java.home() + "\\bin" : "");
        EXPECT_EQ(after, expected);
        EXPECT_EQ(afterInRuntime, expected) << "the C runtime's copy too";
    }
}

TEST_F(Probe, RememberedExecutableGetsALocatedKey) {
    const std::string exe = narrow(dir.file(L"picked\\bin\\java.exe"));
    rememberLocatedJvm(exe);
    const std::string key = locatedKeyFor(exe);
    // No backslash follows the prefix, so the whole executable path becomes a single subkey name.
    EXPECT_EQ(key.find('\\', strlen("SOFTWARE\\brenvask\\vantle\\locatedjvms\\")), std::string::npos);
    HKEY opened = nullptr;
    const bool machine = RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &opened) == ERROR_SUCCESS;
    if (machine) RegCloseKey(opened);
    // The key may be under HKLM or HKCU; either passes, and both are deleted afterwards.
    EXPECT_TRUE(machine || RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &opened) == ERROR_SUCCESS);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.c_str());
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
}

// The real runtime of the tests: its own "-version" line, the cache, the bounds and its jvm.dll.
TEST_F(Probe, RealRuntimeIsProbedCachedAndLoaded) {
    const std::string javaExe = narrow(QDR_JRE_HOME) + "\\bin\\java.exe";
    // The cache is cleared before and after, so the first bound probes the runtime and the later
    // bounds read the cached entry.
    deleteProbeCache(javaExe);
    const struct {
        const char *minimum, *maximum;
        bool accepted;
    } bounds[] = {{"1.8", "17", true}, {"11", "21", true}, {"18", "", false}, {"", "16", false}};
    std::string version;
    for (const auto& b : bounds) {
        SCOPED_TRACE(std::string(b.minimum) + " .. " + b.maximum);
        std::string exe = javaExe;
        EXPECT_EQ(checkJavaExe(exe, version, parseVersion(b.minimum), parseVersion(b.maximum), false, true),
                  b.accepted);
        // version is written even when the bounds refuse the runtime, and it keeps the closing
        // quote and the date.
        EXPECT_EQ(version.rfind("17.0.17\" 20", 0), 0u) << version << ": the quoted version and the date";
    }
    std::string cached;
    EXPECT_TRUE(readCachedVersion(lowerFullPath(javaExe), lastWriteOf(lowerFullPath(javaExe)), cached));
    EXPECT_EQ(cached, version);
    HMODULE library = loadJvmLibrary(lowerFullPath(javaExe));
    ASSERT_NE(library, nullptr);
    EXPECT_NE(modulePath(library).find("\\bin\\server\\jvm.dll"), std::string::npos) << modulePath(library);
    EXPECT_TRUE(bindCreateJavaVm(library));
    createJavaVmEntry = nullptr;
    deleteProbeCache(javaExe);
}

}  // namespace

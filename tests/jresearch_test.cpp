/*
 * Tests the Java runtime search and loading: searchJvm walks the entry sequence in
 * configTable[128], and the probe functions each check one source: variables, PATH, JavaSoft and
 * located-JVM keys, previous installations, directories and location files. Each test builds fake
 * Java homes under a temporary directory, plus registry values and environment variables. It then
 * checks the executable chosen, its source type and location, and the log lines written since a
 * LogMark. The Search fixture clears the searched keys, config entries and variables before and
 * after every test so that state from one test cannot steer the next. The LoadDLL message tests
 * run this image as a child in the "load-dll" role to capture what it prints on standard error.
 */
#include "base/config.h"
#include "jre/jre_search.h"

#include <gtest/gtest.h>

#include "base/paths.h"
#include "child_roles.h"
#include "javahome.h"
#include "launcher_roles.h"
#include "ownlog.h"
#include "setup/launcher_vars.h"
#include "setup/payload.h"
#include "testsupport.h"

using namespace qdr;

using namespace testing_support;

namespace {

// Keys the search reads; each test starts without them and leaves none behind.
const char* const kSearchedKeys[][2] = {
    {"HKLM", "SOFTWARE\\JavaSoft"},
    {"HKLM", "SOFTWARE\\brenvask\\vantle\\locatedjvms"},
    {"HKCU", "SOFTWARE\\brenvask\\vantle\\locatedjvms"},
    {"HKCU", "SOFTWARE\\brenvask\\quilder\\installations"},
    {"HKLM", "SOFTWARE\\brenvask\\quilder\\installations"},
};

// Removes each listed tree from the hive its first column names; the return value is ignored, so a
// key that is already gone is not an error.
void clearSearchedKeys() {
    for (const auto& key : kSearchedKeys)
        RegDeleteTreeA(std::string(key[0]) == "HKLM" ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, key[1]);
}

// Creates the key and any missing parents, then writes a REG_SZ value only when name is non-null;
// with a null name only the key is created, which the located-JVM entries need because their key
// name carries the path. A failed ASSERT returns from this helper, not from the calling test.
void setString(HKEY root, const std::string& key, const char* name, const std::string& value) {
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    // The size counts the terminating null, as REG_SZ data expects.
    if (name) RegSetValueExA(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1));
    RegCloseKey(opened);
}

class Search : public ::testing::Test {
   protected:
    void SetUp() override {
        clearSearchedKeys();
        // Erasing these ids makes every test start from the search's behaviour when they are
        // unset; tests that need one set it themselves.
        for (int id : {107, 126, 127, 128, 131, 152, 160, 165, 10003}) configTable.erase(id);
        for (const char* name : {"JAVA_HOME", "JDK_HOME", "VANTLE_JAVA_HOME", "QUILDER_JAVA_HOME"})
            SetEnvironmentVariableA(name, nullptr);
        configTable[10003] = narrow(dir.path());  // no location files there
    }
    void TearDown() override {
        clearSearchedKeys();
        for (const char* name : {"JAVA_HOME", "JDK_HOME", "VANTLE_JAVA_HOME", "QUILDER_JAVA_HOME"})
            SetEnvironmentVariableA(name, nullptr);
        // LoadDLL records the runtime it loaded in these globals, so they are reset for the next
        // test.
        jvmHome.clear();
        jvmVersion.reset();
    }
    // A loadable home printing `version`.
    std::unique_ptr<FakeJavaHome> home(const std::wstring& name, const std::string& version, bool loadable = true) {
        // With no jvm variant the home has no loadable library, which the "damaged" and "does not
        // point to a working" messages below rely on.
        JavaHomeLayout layout;
        if (loadable) layout.jvmVariants = {"server"};
        // The directory is made before the fake home is laid out inside it.
        CreateDirectoryW(dir.file(name).c_str(), nullptr);
        auto made = std::make_unique<FakeJavaHome>(dir.file(name), layout);
        // The fake java prints this line, and the probe reads the version from it.
        made->behave("java version \"" + version + "\"");
        return made;
    }
    TempDir dir;
};

TEST_F(Search, JavaHomeInTheSequenceAndTheSameHomeOnlyThroughVantleJavaHome) {
    const auto java = home(L"jdk", "1.8.0_80");
    configTable[128] = "Y;EJAVA_HOME;EJDK_HOME;";
    SetEnvironmentVariableA("JAVA_HOME", java->home().c_str());
    JvmSearchResult found;
    HMODULE library = searchJvm(found);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(found.type, RuntimeSource::variable);
    EXPECT_EQ(found.location, "JAVA_HOME");
    EXPECT_EQ(found.javaExe, lowerFullPath(java->javaExe()));
    FreeLibrary(library);

    // VANTLE_JAVA_HOME is not in the sequence, yet the same home is still found through it, after
    // the log shows the sequence has finished.
    SetEnvironmentVariableA("JAVA_HOME", nullptr);
    SetEnvironmentVariableA("VANTLE_JAVA_HOME", java->home().c_str());
    const LogMark mark;
    JvmSearchResult late;
    library = searchJvm(late);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(late.type, RuntimeSource::variable);
    EXPECT_EQ(late.location, "VANTLE_JAVA_HOME");
    EXPECT_NE(mark.since().find("Search sequence finished"), std::string::npos);
    FreeLibrary(library);
}

TEST_F(Search, ForwardSlashesInAVariableAreAccepted) {
    const auto java = home(L"jdk", "1.8.0_80");
    // Each backslash becomes a forward slash; the expected executable is still the lower-cased
    // full path, so the probe normalizes the separators.
    std::string slashed = java->home();
    for (char& ch : slashed)
        if (ch == '\\') ch = '/';
    SetEnvironmentVariableA("JAVA_HOME", slashed.c_str());
    std::string exe, version;
    EXPECT_TRUE(probeEnvironmentVariable(exe, version, "JAVA_HOME", {}, {}));
    EXPECT_EQ(exe, lowerFullPath(java->javaExe()));
}

// "S" looks at the directories of PATH only: a java.exe in the current directory (or beside the
// installer), where another download may have put it, is not taken.
TEST_F(Search, SearchPathEntryLooksOnlyAtPath) {
    const auto java = home(L"downloads", "1.8.0_80");
    const std::string bin = java->home() + "\\bin";
    // The current directory and PATH are saved here and restored at the end; 32768 characters is
    // the largest size of an environment variable.
    char previousDir[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, previousDir);
    std::vector<char> previousPath(32768, '\0');
    GetEnvironmentVariableA("PATH", previousPath.data(), 32768);
    // The current directory is the bin holding java.exe, so the first case proves it is not found
    // from there.
    ASSERT_TRUE(SetCurrentDirectoryA(bin.c_str()));
    configTable[128] = "S;";
    const struct {
        std::string path;
        bool found;
    } cases[] = {{"C:\\windows\\system32", false}, {"C:\\windows\\system32;" + bin, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        SetEnvironmentVariableA("PATH", c.path.c_str());
        JvmSearchResult found;
        HMODULE library = searchJvm(found);
        EXPECT_EQ(library != nullptr, c.found);
        EXPECT_EQ(found.type, c.found ? RuntimeSource::searchPath : RuntimeSource::none);
        if (c.found) {
            EXPECT_EQ(found.javaExe, lowerFullPath(java->javaExe()));
        }
        if (library) FreeLibrary(library);
    }
    SetEnvironmentVariableA("PATH", previousPath.data());
    SetCurrentDirectoryA(previousDir);
}

// Between 1.6 and 1.8 the kit's current version 1.7 qualifies but the runtime's 1.9 lies above the
// maximum.
TEST_F(Search, JavaSoftCurrentVersionsChooseTheNewerInRange) {
    const auto kit = home(L"kit17", "1.7.0_80");
    const auto runtime = home(L"jre19", "1.9.0");
    setString(HKEY_LOCAL_MACHINE, "SOFTWARE\\JavaSoft\\Java Development Kit", "CurrentVersion", "1.7");
    setString(HKEY_LOCAL_MACHINE, "SOFTWARE\\JavaSoft\\Java Development Kit\\1.7", "JavaHome", kit->home());
    setString(HKEY_LOCAL_MACHINE, "SOFTWARE\\JavaSoft\\Java Runtime Environment", "CurrentVersion", "1.9");
    setString(HKEY_LOCAL_MACHINE, "SOFTWARE\\JavaSoft\\Java Runtime Environment\\1.9", "JavaHome", runtime->home());
    std::string exe, version;
    ASSERT_TRUE(probeRegistry(exe, version, parseVersion("1.6"), parseVersion("1.8")));
    EXPECT_EQ(exe, lowerFullPath(kit->javaExe())) << "the runtime's current version lies above the maximum";
    EXPECT_EQ(version, "1.7.0_80");
}

// Every JavaHome points to a missing directory, so each probe fails and the log order shows the
// trial order: 1.8, then 1.7.0_80, then 1.7, while 1.9 is skipped by name.
TEST_F(Search, JavaSoftVersionsAreTriedNewestFirstByKeyName) {
    for (const char* name : {"1.7", "1.7.0_80", "1.8", "1.9"})
        setString(HKEY_LOCAL_MACHINE, std::string("SOFTWARE\\JavaSoft\\Java Runtime Environment\\") + name,
                  "JavaHome", narrow(dir.file(L"missing-")) + name);
    const LogMark mark;
    std::string exe, version;
    EXPECT_FALSE(probeRegistry(exe, version, {}, parseVersion("1.8")));
    const std::string log = mark.since();
    // The trailing backslash keeps "missing-1.7\" from matching inside "missing-1.7.0_80\".
    const std::size_t first = log.find("missing-1.8\\");
    const std::size_t second = log.find("missing-1.7.0_80\\");
    const std::size_t third = log.find("missing-1.7\\");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_EQ(log.find("missing-1.9"), std::string::npos) << "outside the bounds by its name";
}

TEST_F(Search, EqualVersionsPreferTheMachineAndTheLocatedExecutable) {
    const auto user = home(L"user", "1.8.0_80");
    const auto machine = home(L"machine", "1.8.0_80");
    const auto sun = home(L"sun", "1.8.0_80");
    // The key name is the executable path with forward slashes, because a backslash would split it
    // into subkeys.
    auto located = [](const FakeJavaHome& java) {
        std::string key = java.javaExe();
        for (char& ch : key)
            if (ch == '\\') ch = '/';
        return "SOFTWARE\\brenvask\\vantle\\locatedjvms\\" + key;
    };
    setString(HKEY_CURRENT_USER, located(*user), nullptr, "");
    setString(HKEY_LOCAL_MACHINE, located(*machine), nullptr, "");
    setString(HKEY_LOCAL_MACHINE, "SOFTWARE\\JavaSoft\\Java Runtime Environment", "CurrentVersion", "1.8");
    setString(HKEY_LOCAL_MACHINE, "SOFTWARE\\JavaSoft\\Java Runtime Environment\\1.8", "JavaHome", sun->home());
    std::string exe, version;
    // All three homes report 1.8.0_80, and the located machine entry wins over both the user entry
    // and the JavaSoft entry.
    ASSERT_TRUE(probeRegistry(exe, version, {}, {}));
    EXPECT_EQ(exe, lowerFullPath(machine->javaExe()));
    user->behave("java version \"1.8.0_99\"");
    // The cached probe of the user executable is dropped so that its new 1.8.0_99 output is read.
    deleteProbeCache(user->javaExe());
    ASSERT_TRUE(probeRegistry(exe, version, {}, {}));
    EXPECT_EQ(exe, lowerFullPath(user->javaExe())) << "a strictly newer user entry wins";
    configTable[165] = "1";
    EXPECT_FALSE(probeRegistry(exe, version, {}, {})) << "only paths with qdr_jres count then";
}

TEST_F(Search, RelativeLocationOutsideTheBoundsIsTakenInTheRelativePass) {
    // Relative directories resolve against this program's directory.
    const std::string relative = "qdr_relative_" + std::to_string(GetCurrentProcessId());
    // The process id keeps the directory name unique beside the executable.
    const std::wstring besideUs = initExeDir().exeDirW + widen(relative);
    CreateDirectoryW(besideUs.c_str(), nullptr);
    {
        JavaHomeLayout layout;
        layout.jvmVariants = {"server"};
        FakeJavaHome old(besideUs, layout);
        old.behave("java version \"1.6.0_45\"");
        const auto absolute = home(L"absolute", "1.6.0_45");
        // Both homes are 1.6.0_45, below 1.8, so the main pass refuses them, and only the relative
        // entry is retried in the relative pass.
        configTable[126] = "1.8";
        configTable[128] = "R" + relative + ";A" + absolute->home() + ";";
        const LogMark mark;
        JvmSearchResult found;
        HMODULE library = searchJvm(found);
        ASSERT_NE(library, nullptr) << mark.since();
        EXPECT_EQ(found.type, RuntimeSource::directory);
        EXPECT_EQ(found.location, relative);
        EXPECT_NE(mark.since().find("Testing relative location " + relative), std::string::npos);
        EXPECT_EQ(mark.since().find("Testing relative location " + absolute->home()), std::string::npos);
        EXPECT_NE(mark.since().find("checkJavaExe returning 0"), std::string::npos) << "refused in the main pass";
        FreeLibrary(library);
    }
    removeTree(besideUs);
}

TEST_F(Search, PreviousInstallationsOfTheUser) {
    const auto java = home(L"app2\\jre", "1.8.0_80");
    CreateDirectoryW(dir.file(L"app2").c_str(), nullptr);
    // Config 160 names the value to read; its directories are separated by ';' and tried in order,
    // app1 missing and app2 holding the jre.
    configTable[160] = "my-app";
    setString(HKEY_CURRENT_USER, "SOFTWARE\\brenvask\\quilder\\installations", "my-app",
              narrow(dir.file(L"app1")) + ";" + narrow(dir.file(L"app2")));
    const LogMark mark;
    JvmSearchResult found;
    HMODULE library = searchJvm(found);
    ASSERT_NE(library, nullptr) << mark.since();
    EXPECT_EQ(found.type, RuntimeSource::registry);
    EXPECT_NE(mark.since().find("found JRE from previous installation (user) "), std::string::npos);
    FreeLibrary(library);
}

TEST_F(Search, UnreadableInstallationsValueLogsTheRegistryResult) {
    constexpr const char* kKey = "SOFTWARE\\brenvask\\quilder\\installations";
    const DWORD number = 7;
    const std::string tooLong(7000, 'x');
    // Each case leaves the installations value unreadable in its own way, paired with the registry
    // status that must appear in the log.
    const struct {
        const char* name;
        DWORD type;  // REG_NONE: no value at all
        const void* data;
        DWORD size;
        int logged;
    } cases[] = {
        {"absent", REG_NONE, nullptr, 0, ERROR_FILE_NOT_FOUND},
        {"empty", REG_SZ, "", 1, ERROR_SUCCESS},
        {"not a string", REG_DWORD, &number, sizeof number, ERROR_UNSUPPORTED_TYPE},
        {"longer than its buffer", REG_SZ, tooLong.c_str(), static_cast<DWORD>(tooLong.size() + 1), ERROR_MORE_DATA},
    };
    configTable[160] = "my-app";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegDeleteTreeA(HKEY_CURRENT_USER, kKey);
        // The key is recreated empty, so only the value differs between cases.
        setString(HKEY_CURRENT_USER, kKey, nullptr, "");
        if (c.type != REG_NONE) RegSetKeyValueA(HKEY_CURRENT_USER, kKey, "my-app", c.type, c.data, c.size);
        const LogMark mark;
        // Each logged status must come from the registry call, not from this leftover last error.
        SetLastError(0x4321);  // what an earlier call left behind must not show
        std::string javaExe, version;
        EXPECT_FALSE(probePreviousInstallations(javaExe, version, HKEY_CURRENT_USER, {}, {}));
        const std::string log = mark.since();
        const std::string line = "could not query value node ";
        ASSERT_NE(log.find(line), std::string::npos) << log;
        // Every occurrence of the line, up to its line end, must carry exactly this case's status.
        for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            EXPECT_EQ(log.substr(at, log.find_first_of("\r\n", at) - at), line + std::to_string(c.logged));
    }
}

TEST_F(Search, LocationFilesAreReadWithinTheirBounds) {
    CreateDirectoryW(dir.file(L".quilder").c_str(), nullptr);
    // A 9000-character first line is longer than the read allows; the log shows it cut to 5999
    // characters followed by the line break.
    writeFile(dir.file(L".quilder\\pref_jre.cfg"), std::string(9000, 'x') + "\r\nsecond");
    JvmSearchResult found;
    const LogMark mark;
    EXPECT_EQ(searchJvm(found), nullptr);
    EXPECT_NE(mark.since().find("Has preferred location " + std::string(5999, 'x') + "\r\n"), std::string::npos);
    const auto java = home(L"preferred", "1.8.0_80");
    // With a real home named on the first line, that path becomes the found location.
    writeFile(dir.file(L".quilder\\pref_jre.cfg"), java->home() + "\r\n");
    HMODULE library = searchJvm(found);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(found.location, java->home());
    FreeLibrary(library);
}

// Child role: LoadDLL with messages on standard error, for the payload's configuration.
int loadDllRole() {
    // Loads this image's payload with the default messages, so LoadDLL shows its errors on
    // standard error; the result goes to standard output for the parent to check.
    loadOwnPayloadWithDefaultMessages();
    const bool loaded = LoadDLL(true, nullptr, false);
    printf("loaded %d\n", loaded ? 1 : 0);
    return 0;
}

// Registered during static initialization so a child started with "load-dll" can find the role.
const bool registered = registerChildRole("load-dll", loadDllRole);

TEST_F(Search, LoadDllShowsTheMessageOfWhatWasFound) {
    // The unloadable home serves both the directory case and the variable case, which is passed to
    // the child as QDR_BROKEN_HOME.
    const auto broken = home(L"broken", "1.8.0_80", false);
    const struct {
        const char* name;
        std::string sequence;
        std::string expected;
    } cases[] = {
        {"nothing found", "EQDR_NO_SUCH_HOME;",
         "No JVM could be found on your system.\nPlease define VANTLE_JAVA_HOME\nto point to an installed 64-bit JDK or "
         "JRE or download a JRE from www.java.com."},
        {"directory whose library fails", "A" + broken->home() + ";",
         "The JVM found at " + broken->home() +
             " is damaged.\nPlease reinstall or define VANTLE_JAVA_HOME\nto point to an installed 64-bit JDK or JRE."},
        {"variable whose library fails", "EQDR_BROKEN_HOME;",
         "The QDR_BROKEN_HOME environment variable does not\npoint to a working 64-bit JDK or JRE."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir run;
        payload::Contents contents;
        // Each child gets its own sequence and its own empty directory for config 10003, so no
        // location file is read.
        contents.config = {{128, c.sequence}, {10003, narrow(run.path())}};
        ChildOptions options;
        options.environment = {{L"QDR_BROKEN_HOME", widen(broken->home())}};
        const ChildResult result = runOwnImage(run, "load-dll", contents, options);
        ASSERT_EQ(result.exitCode, 0u) << result.err;
        EXPECT_EQ(result.out, "loaded 0\r\n");
        std::string expected;
        // Each \n in the expected text becomes \r\n to match the child's captured standard error.
        for (char ch : c.expected) expected += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        // Only the start is compared, so any text after the message does not matter.
        EXPECT_EQ(result.err.substr(0, expected.size()), expected) << result.err;
    }
}

TEST_F(Search, LoadDllWithAPickedExecutableRecordsTheRuntime) {
    const auto java = home(L"picked", "1.8.0_80");
    ASSERT_TRUE(LoadDLL(false, java->javaExe().c_str(), true));
    // The home is recorded as the executable's directory, lower-cased in full, followed by "..".
    EXPECT_EQ(jvmHome, lowerFullPath(java->home()) + "\\bin\\..");
    EXPECT_EQ(jvmVersion, "1.8.0_80");
    const auto refused = home(L"refused", "1.5.0");
    // With config 126 at 1.8, the 1.5.0 executable is refused, while its home directory, passed
    // with false, is still loaded.
    configTable[126] = "1.8";
    EXPECT_FALSE(LoadDLL(false, refused->javaExe().c_str(), true));
    EXPECT_TRUE(LoadDLL(false, refused->home().c_str(), false)) << "a directory is taken whatever its version";
    EXPECT_EQ(jvmVersion, "1.5.0");
}

}  // namespace

namespace {

TEST_F(Search, PackedLibrariesOfADirectoryAreExpandedFirst) {
    const auto java = home(L"packed", "1.8.0_80");
    const std::string lib = java->home() + "\\lib";
    CreateDirectoryA(lib.c_str(), nullptr);
    CreateDirectoryA((lib + "\\ext").c_str(), nullptr);
    // The fake unpack200 is placed in the home's bin so the probe can run it.
    ASSERT_TRUE(CopyFileA((narrow(QDR_TESTING_DIR) + "\\fake_unpack200.exe").c_str(),
                          (java->home() + "\\bin\\unpack200.exe").c_str(), FALSE));
    // Each pack holds a first line followed by the bytes the jar must end up with.
    writeFile(widen(lib + "\\rt.jar.pack"), "QDRPACK200\nrt-bytes");
    writeFile(widen(lib + "\\ext\\ext.jar.pack"), "QDRPACK200\next-bytes");
    writeFile(widen(lib + "\\done.jar.pack"), "QDRPACK200\nnew");
    writeFile(widen(lib + "\\done.jar"), "already there");
    std::string exe, version;
    // A jar is made from each pack in lib and lib\ext and the pack is deleted; where the jar
    // already exists, both files are left as they are.
    EXPECT_TRUE(probeLocation(exe, version, java->home(), {}, {}, false));
    EXPECT_EQ(readFile(widen(lib + "\\rt.jar")), "rt-bytes");
    EXPECT_EQ(readFile(widen(lib + "\\ext\\ext.jar")), "ext-bytes");
    EXPECT_EQ(GetFileAttributesA((lib + "\\rt.jar.pack").c_str()), INVALID_FILE_ATTRIBUTES) << "the pack is deleted";
    EXPECT_EQ(readFile(widen(lib + "\\done.jar")), "already there") << "an existing jar is kept";
    EXPECT_NE(GetFileAttributesA((lib + "\\done.jar.pack").c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace

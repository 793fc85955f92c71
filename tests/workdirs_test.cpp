/*
 * Tests the launcher's path helpers, its search for a temporary directory, and how work
 * directories are made, protected, emptied and removed. Machine-dependent inputs are swapped
 * through setTempPathSources and setWorkDirSources and put back afterwards, while process globals
 * such as manualTempDirW and workDir are set and cleared around the calls that read them.
 * Behaviour that ends the process runs in a child copy of this test executable under a registered
 * role. The parent then reads the child's exit code, its standard streams and what it left on
 * disk. The last test starts a real installer and checks where its log lands.
 */
#include "workdir/work_dirs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>

#include "base/config.h"
#include "base/fatal.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/run_mode.h"
#include "base/temp_dir.h"
#include "child_roles.h"
#include "jvm/vm_options.h"
#include "setup/payload.h"
#include "testsupport.h"
#include "win_support.h"
#include "workdir/work_dir_handover.h"
#include "workdir/work_dir_security.h"

#include <sddl.h>  // after windows.h

using namespace qdr;

using namespace testing_support;

namespace {

// Each case goes through both the wide and the narrow function, so the two must agree. A run of
// backslashes becomes one, except that a run at the very start keeps two, which preserves a UNC
// prefix: three leading backslashes give two, a lone pair stays, and four after "a" give one.
TEST(PathShape, CollapseBackslashes) {
    const struct {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {LR"(\\server\\share\\\dir)", LR"(\\server\share\dir)"},
        {LR"(\\\x)", LR"(\\x)"},
        {LR"(C:\\\\a\\b)", LR"(C:\a\b)"},
        {LR"(C:\a\b\)", LR"(C:\a\b\)"},
        {LR"(a\\\\)", LR"(a\)"},
        {L"\\\\", L"\\\\"},
        {L"x", L"x"},
        {L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.in));
        std::wstring wide = c.in;
        collapseBackslashesW(wide);
        EXPECT_EQ(wide, c.out);
        std::string ansi = narrow(c.in);
        collapseBackslashes(ansi);
        EXPECT_EQ(ansi, narrow(c.out));
    }
}

TEST(PathShape, IsRelativePath) {
    const struct {
        const char* path;
        bool relative;
    } cases[] = {
        {R"(C:\foo)", false}, {R"(C:\)", false},      {R"(\\server\share)", false}, {R"("C:\foo")", false},
        {R"("C:\)", false},   {R"("C:)", true},       {"C:foo", true},              {R"(\foo)", true},
        {"foo\\bar", true},   {"C:", true},           {"", true},                   {R"(\\)", true},
        {R"(\\x)", false},    {R"("\\x")", false},    {"/tmp/x", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isRelativePath(c.path), c.relative);
        EXPECT_EQ(isRelativePathW(widen(c.path)), c.relative);
    }
}

// A drive root, with or without trailing "\." segments, counts as present without a lookup, so the
// unmapped drive Q: passes. "Q:" alone and "Q:\.." are not root-shaped and are looked up like any
// other path. The empty path is absent.
TEST(PathShape, PathExistsTreatsDriveRootsAsExisting) {
    TempDir dir;
    writeFile(dir.file(L"present.txt"), "x");
    const struct {
        std::wstring path;
        bool exists;
    } cases[] = {
        {L"Q:\\", true},  // no such drive: a root is never looked up
        {L"Q:\\.", true},
        {L"Q:\\.\\.", true},
        {L"Q:", false},  // two characters: looked up like any path
        {L"Q:\\..", false},
        {L"Q:\\x", false},
        {dir.file(L"present.txt"), true},
        {dir.file(L"absent.txt"), false},
        {dir.path(), true},
        {L"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.path));
        EXPECT_EQ(pathExistsW(c.path), c.exists);
        EXPECT_EQ(pathExists(narrow(c.path)), c.exists);
    }
}

// Both outputs start from the same sentinel pattern. On success fileExistsW must overwrite it with
// exactly the last write time the system reports. For a missing file the narrow fileExists must
// return false and leave the output untouched.
TEST(PathShape, FileExistsReportsTheLastWriteTime) {
    TempDir dir;
    writeFile(dir.file(L"f.txt"), "x");
    FILETIME written{0xDEADBEEF, 0xDEADBEEF};
    ASSERT_TRUE(fileExistsW(dir.file(L"f.txt"), &written));
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(dir.file(L"f.txt").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(CompareFileTime(&written, &data.ftLastWriteTime), 0);
    FILETIME untouched{0xDEADBEEF, 0xDEADBEEF};
    EXPECT_FALSE(fileExists(narrow(dir.file(L"none.txt")), &untouched));
    EXPECT_EQ(untouched.dwLowDateTime, 0xDEADBEEFu);
}

// Without a base, a relative path is joined to the executable's directory, which ends in a
// backslash. makeAbsolutePathW collapses doubled backslashes but keeps "..", while getFullPathW
// also resolves "..". Its second argument keeps the case when true; with false the whole result is
// lowered, so "Sub\..\File.TXT" ends as "...\file.txt".
TEST(PathShape, AbsoluteAndFullPathsAgainstTheExecutableDirectory) {
    const std::wstring exeDir = initExeDir().exeDirW;
    ASSERT_FALSE(exeDir.empty());
    EXPECT_EQ(exeDir.back(), L'\\');
    EXPECT_EQ(makeAbsolutePathW(L"Sub\\\\..\\File.TXT", nullptr, false), exeDir + L"Sub\\..\\File.TXT");
    EXPECT_EQ(makeAbsolutePathW(L"C:\\\\Abs", nullptr, false), L"C:\\Abs");
    EXPECT_EQ(getFullPathW(L"Sub\\..\\File.TXT", true, false), exeDir + L"File.TXT");
    // Adding 32 to a character from A to Z gives its lower-case letter in ASCII and UTF-16; every
    // other character is kept.
    std::wstring lower = exeDir + L"file.txt";
    for (auto& ch : lower)
        if (ch >= L'A' && ch <= L'Z') ch += 32;
    EXPECT_EQ(getFullPathW(L"Sub\\..\\File.TXT", false, false), lower);
    EXPECT_EQ(getFullPath("Sub\\..\\File.TXT", false), narrow(lower));
    TempDir dir;
    const std::wstring base = dir.file(L"base.txt");
    // The base names a file, so its directory is what gets joined: dir\base.txt with x\y gives
    // dir\x\y.
    EXPECT_EQ(makeAbsolutePathW(L"x\\y", base.c_str(), false), dir.path() + L"\\x\\y");
    EXPECT_EQ(makeAbsolutePath("x", narrow(base).c_str()), narrow(dir.path()) + "\\x");
}

// The temporary directory chain with every machine-dependent step under the test's control.
class TempChain : public ::testing::Test {
   protected:
    // Puts the real sources back for later tests. INVALID_FILE_ATTRIBUTES has the directory bit
    // set, so a missing path is skipped like a real directory. Only an existing non-directory,
    // such as a blocker file, is deleted.
    void TearDown() override {
        setTempPathSources(systemTempPathSources());
        for (const wchar_t* blocker : {L"c:\\temp", L"c:\\tmp"})
            if (!(GetFileAttributesW(blocker) & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW(blocker);
    }

    // The temp step returns temp, and the environment step answers USERPROFILE, HOMEDRIVE and
    // HOMEPATH with an empty string for any other name. The Windows-directory step returns
    // windows. The lambdas capture copies, so they stay valid after use returns.
    static void use(std::wstring temp, std::wstring profile, std::wstring homeDrive, std::wstring homePath,
                    std::wstring windows) {
        setTempPathSources({[temp] { return temp; },
                            [profile, homeDrive, homePath](const wchar_t* name) {
                                const std::wstring which = name;
                                return which == L"USERPROFILE" ? profile
                                       : which == L"HOMEDRIVE" ? homeDrive
                                       : which == L"HOMEPATH"  ? homePath
                                                               : std::wstring();
                            },
                            [windows] { return windows; }});
    }

    // Files where the fixed fallbacks c:\temp and c:\tmp would be, so those steps fail.
    static bool blockFixedFallbacks() {
        // A directory in the way is removed first. If that fails, for instance because it holds
        // files, the method returns false so the test stops instead of running with a usable
        // fallback. A missing path, or one whose directory was just removed, gets a file; a file
        // already there is kept.
        for (const wchar_t* blocker : {L"c:\\temp", L"c:\\tmp"}) {
            const DWORD attributes = GetFileAttributesW(blocker);
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !RemoveDirectoryW(blocker))
                return false;
            if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
                writeFile(blocker, "blocks the fallback");
        }
        return true;
    }
};

// The cases show the order tried: the temp path, the profile's AppData\Local\Temp, HOMEDRIVE plus
// HOMEPATH, the Windows directory's temp, then the blocked c:\temp and c:\tmp. The first pass
// passes over non-ANSI names. Only when it finds nothing does a second, degraded pass accept them
// and set tempPathDegraded. With nothing usable even then, the result is empty.
TEST_F(TempChain, FirstUsableCandidateWinsAndTheDegradedPassIsLast) {
    TempDir dir;
    const std::wstring file = dir.file(L"a-file");
    writeFile(file, "not a directory");
    const std::wstring missing = dir.file(L"missing");
    const std::wstring profile = dir.file(L"profile");
    CreateDirectoryW(profile.c_str(), nullptr);
    CreateDirectoryW((profile + L"\\AppData").c_str(), nullptr);
    CreateDirectoryW((profile + L"\\AppData\\Local").c_str(), nullptr);
    CreateDirectoryW((profile + L"\\AppData\\Local\\Temp").c_str(), nullptr);
    const std::wstring home = dir.file(L"home");
    CreateDirectoryW(home.c_str(), nullptr);
    const std::wstring nonAnsi = dir.file(L"\u0416\u0443\u043a");
    CreateDirectoryW(nonAnsi.c_str(), nullptr);
    // HOMEDRIVE is the drive of the temporary directory, such as "C:", and HOMEPATH is the home
    // directory's path without it, so joining the two gives home back.
    const std::wstring homeDrive = dir.path().substr(0, 2);
    const std::wstring homePath = home.substr(2);
    const std::wstring windowsDir = dir.file(L"windows");
    CreateDirectoryW(windowsDir.c_str(), nullptr);
    CreateDirectoryW((windowsDir + L"\\temp").c_str(), nullptr);
    ASSERT_TRUE(blockFixedFallbacks());

    const struct {
        const char* name;
        std::wstring temp, profile, homeDrive, homePath, windows;
        std::wstring expected;
        bool degraded;
    } cases[] = {
        {"missing temp directory is created", missing, profile, homeDrive, homePath, file, missing, false},
        {"temp is a file: the profile's temp", file, profile, homeDrive, homePath, file,
         profile + L"\\AppData\\Local\\Temp", false},
        {"no profile temp: home", file, missing, homeDrive, homePath, file, homeDrive + homePath, false},
        {"home drive alone is skipped", file, missing, homeDrive, L"", windowsDir, windowsDir + L"\\temp", false},
        {"non-ANSI temp: Windows temp", nonAnsi, missing, L"", L"", windowsDir, windowsDir + L"\\temp", false},
        {"non-ANSI everywhere: degraded pass", nonAnsi, missing, L"", L"", file, nonAnsi, true},
        {"non-ANSI home only in the degraded pass", file, missing, homeDrive, nonAnsi.substr(2), file, nonAnsi, true},
        {"nothing usable", file, missing, L"", L"", file, L"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case that expects the missing directory must find it absent, so the search has to
        // create it.
        if (c.expected == missing) RemoveDirectoryW(missing.c_str());
        use(c.temp, c.profile, c.homeDrive, c.homePath, c.windows);
        EXPECT_EQ(searchTempPathW(false), c.expected);
        EXPECT_EQ(tempPathDegraded, c.degraded);
    }
}

// The first resolution takes the installed temp source. After the system sources are restored, a
// manual directory set in both the wide and the narrow global is what both resolvers return. The
// globals are cleared at the end because they are process-wide.
TEST_F(TempChain, ResolveCachesTheResultAndPrefersTheManualDirectory) {
    TempDir dir;
    TempDir manual;
    use(dir.path(), L"", L"", L"", L"");
    EXPECT_EQ(resolveTempPathW(false), dir.path());
    use(manual.path(), L"", L"", L"", L"");
    setTempPathSources(systemTempPathSources());
    manualTempDirW = manual.path();
    manualTempDirA = narrow(manual.path());
    EXPECT_EQ(resolveTempPathW(false), manual.path());
    EXPECT_EQ(resolveTempPath(), narrow(manual.path()));
    manualTempDirW.clear();
    manualTempDirA.clear();
}

// Two calls in a row must give different directories. Each is named after a temporary file in the
// manual directory, for example "vtl1A.tmp" followed by "_dir" and a decimal number. The regex
// escapes the dots and backslashes of the directory's own path so they match literally.
TEST(WorkDir, NamedAfterATempFileAndTheTimeAndUnique) {
    TempDir dir;
    manualTempDirW = dir.path();
    manualTempDirA = narrow(dir.path());
    createWorkDir();
    const std::string first = workDir;
    createWorkDir();
    const std::string second = workDir;
    manualTempDirW.clear();
    manualTempDirA.clear();
    workDir.clear();
    const std::regex shape(std::regex_replace(narrow(dir.path()), std::regex(R"([\\.])"), R"(\$&)") +
                           R"(\\vtl[0-9A-Fa-f]{1,4}\.tmp_dir\d+)");
    EXPECT_TRUE(std::regex_match(first, shape)) << first;
    EXPECT_NE(first, second);
    EXPECT_TRUE(GetFileAttributesA(first.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    // Cutting at "_dir" gives the name file's path, for example "...\vtl1A.tmp" from
    // "...\vtl1A.tmp_dir123".
    EXPECT_NE(GetFileAttributesA((first.substr(0, first.find("_dir"))).c_str()), INVALID_FILE_ATTRIBUTES)
        << "the temporary file stays";
}

// What the access rules of a work directory must say, read from the descriptor itself.
void expectOnlyTheUserSystemAndAdministrators(PSECURITY_DESCRIPTOR descriptor) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PRESENT);
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing may be inherited from the temporary directory";
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    ASSERT_NE(dacl, nullptr);
    ASSERT_EQ(dacl->AceCount, 3);
    BYTE system[SECURITY_MAX_SID_SIZE], administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof system;
    CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &size);
    size = sizeof administrators;
    CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size);
    PSID user = nullptr;
    // ConvertStringSidToSidW allocates the SID with LocalAlloc, hence the LocalFree at the end.
    ASSERT_TRUE(ConvertStringSidToSidW(currentUserSid().c_str(), &user));
    // Entry i is compared with expected[i], so the order user, SYSTEM, Administrators is part of
    // the rule. Each entry must allow FILE_ALL_ACCESS and be inherited by both files and
    // subdirectories.
    const PSID expected[] = {user, system, administrators};
    for (WORD i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_EQ(ace->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)
            << "what the launcher creates inside gets the same rules";
        EXPECT_EQ(ace->Mask, static_cast<DWORD>(FILE_ALL_ACCESS));
        EXPECT_TRUE(EqualSid(&ace->SidStart, expected[i]));
    }
    LocalFree(user);
}

// The default WorkDirSecurity must give the same three entries, and the current user's SID must be
// readable because the first entry names it.
TEST(WorkDirAccess, OnlyTheUserSystemAndAdministratorsMayUseIt) {
    EXPECT_FALSE(currentUserSid().empty());
    const WorkDirSecurity security;
    ASSERT_NE(security.descriptor(), nullptr);
    expectOnlyTheUserSystemAndAdministrators(security.descriptor());
}

// The label of a descriptor: present, and then High, forbidding write up, inherited by all inside.
bool hasHighNoWriteUpLabel(PSECURITY_DESCRIPTOR descriptor) {
    // The return value only says whether a label is there. A label with the wrong level, policy or
    // flags still returns true but fails the test through the EXPECTs. A missing or empty SACL
    // returns false.
    BOOL present = FALSE, defaulted = FALSE;
    PACL sacl = nullptr;
    EXPECT_TRUE(GetSecurityDescriptorSacl(descriptor, &present, &sacl, &defaulted));
    if (!present || !sacl || sacl->AceCount == 0) return false;
    EXPECT_EQ(sacl->AceCount, 1);
    SYSTEM_MANDATORY_LABEL_ACE* ace = nullptr;
    if (!GetAce(sacl, 0, reinterpret_cast<void**>(&ace))) return false;
    EXPECT_EQ(ace->Header.AceType, SYSTEM_MANDATORY_LABEL_ACE_TYPE);
    EXPECT_EQ(ace->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    EXPECT_EQ(ace->Mask, static_cast<DWORD>(SYSTEM_MANDATORY_LABEL_NO_WRITE_UP));
    BYTE high[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof high;
    CreateWellKnownSid(WinHighLabelSid, nullptr, high, &size);
    EXPECT_TRUE(EqualSid(&ace->SidStart, high));
    return true;
}

// An elevated launcher labels its work directory High: the same user's programs at medium
// integrity may not write into it, although the access rules name that user. Which label a run gets
// follows the process's own integrity level.
TEST(WorkDirAccess, AnElevatedRunLabelsItHigh) {
    for (const bool elevated : {false, true}) {
        SCOPED_TRACE(elevated);
        const WorkDirSecurity security(elevated);
        ASSERT_NE(security.descriptor(), nullptr);
        expectOnlyTheUserSystemAndAdministrators(security.descriptor());
        EXPECT_EQ(hasHighNoWriteUpLabel(security.descriptor()), elevated);
    }
    // The default follows runsAtHighIntegrity, so this holds in an elevated test run as well as a
    // normal one.
    const WorkDirSecurity byDefault;
    ASSERT_NE(byDefault.descriptor(), nullptr);
    EXPECT_EQ(hasHighNoWriteUpLabel(byDefault.descriptor()), runsAtHighIntegrity());
}

// The owners whose deletion lists the launcher acts on: those the work directory admits.
TEST(WorkDirAccess, OnlyTheUserSystemAndAdministratorsAreTrustedOwners) {
    const struct {
        const char* name;
        std::wstring sid;
        bool trusted;
    } cases[] = {
        {"this user", currentUserSid(), true},
        {"SYSTEM", L"S-1-5-18", true},
        {"Administrators", L"S-1-5-32-544", true},
        {"another user", L"S-1-5-21-1111-2222-3333-1001", false},
        {"Users", L"S-1-5-32-545", false},
        {"Everyone", L"S-1-1-0", false},
        {"Anonymous, as Wine shows another Unix account", L"S-1-5-7", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PSID sid = nullptr;
        // Each SID is freed with LocalFree because ConvertStringSidToSidW allocates it with
        // LocalAlloc.
        ASSERT_TRUE(ConvertStringSidToSidW(c.sid.c_str(), &sid));
        EXPECT_EQ(isTrustedOwner(sid), c.trusted);
        LocalFree(sid);
    }
    EXPECT_FALSE(isTrustedOwner(nullptr));
}

// Fifty quick draws must all be non-negative with at least 46 distinct values, so at most four
// repeats are tolerated. A number that changed only once a second would give far fewer.
TEST(WorkDirAccess, UnpredictableNumbersAreNotRepeatedWithinASecond) {
    std::set<int> seen;
    for (int i = 0; i < 50; ++i) {
        const int number = unpredictableNumber();
        EXPECT_GE(number, 0);
        seen.insert(number);
    }
    EXPECT_GT(seen.size(), 45u);
}

// The work directory is made with its access rules, and a directory that already carries the next
// name is never taken: whoever made it could have filled it with jars for the class path.
TEST(WorkDir, CreatedWithItsAccessRulesAndNeverAdoptingAnExistingName) {
    TempDir dir;
    const std::string top = narrow(dir.path());
    const std::string planted = top + "\\vtl1.tmp_dir1000";
    CreateDirectoryA(planted.c_str(), nullptr);
    writeFile(widen(planted + "\\planted.jar"), "PK");
    int named = 0;
    std::vector<std::string> calls;
    // The three steps are the name file, the number and the directory creation. With the number
    // fixed at 1000, the first name, vtl1.tmp, leads to vtl1.tmp_dir1000, which is the planted
    // directory. Creating it fails, so createWorkDir asks for another name and makes
    // vtl2.tmp_dir1000. The recorded calls show the planted path was tried and then passed over.
    setWorkDirSources({[&](bool& created) {
                           created = false;
                           return top + "\\vtl" + std::to_string(++named) + ".tmp";
                       },
                       [] { return 1000; },
                       [&](const std::string& path, SECURITY_ATTRIBUTES* security) {
                           calls.push_back(path);
                           EXPECT_NE(security, nullptr);
                           if (security) {
                               EXPECT_FALSE(security->bInheritHandle);
                               expectOnlyTheUserSystemAndAdministrators(security->lpSecurityDescriptor);
                           }
                           // Creation is left to the real step, so the existing planted directory
                           // makes it fail just as it would in a run.
                           return systemWorkDirSources().createDirectory(path, security);
                       }});
    createWorkDir();
    setWorkDirSources(systemWorkDirSources());
    const std::string made = workDir;
    workDir.clear();
    EXPECT_EQ(made, top + "\\vtl2.tmp_dir1000");
    EXPECT_EQ(calls, (std::vector<std::string>{planted, made}));
    std::string classpath;
    // Had the planted directory been adopted, its jar would appear in a class path built from the
    // work directory.
    appendArchivesOfDirectory(classpath, made, "jar");
    EXPECT_FALSE(containsText(classpath, "planted.jar")) << classpath;
    EXPECT_TRUE(pathPresent(widen(planted + "\\planted.jar"))) << "what was there is left alone";
}

// Included files may lie at any depth, and so may what the application writes.
TEST(WorkDir, EmptyDirectoryReachesEveryLevel) {
    TempDir dir;
    const std::string top = narrow(dir.path());
    // The parents come before their children in this list because CreateDirectoryA makes only the
    // last level.
    for (const char* sub :
         {"\\sub", "\\sub\\deep", "\\sub\\emptydeep", "\\other", "\\sub\\deep\\er", "\\sub\\deep\\er\\est"})
        CreateDirectoryA((top + sub).c_str(), nullptr);
    for (const char* file :
         {"\\a.txt", "\\sub\\b.txt", "\\sub\\deep\\c.txt", "\\other\\d.txt", "\\sub\\deep\\er\\est\\e.txt"})
        writeFile(widen(top + file), "x");
    // With recursion, every file and subdirectory goes, down to the fourth level, including the
    // empty emptydeep, but the top directory stays. "sub" and "other" being gone means everything
    // below them went too.
    emptyDirectory(top, true);
    const struct {
        const char* path;
        bool remains;
    } expected[] = {{"\\a.txt", false},
                    {"\\sub\\b.txt", false},
                    {"\\sub\\emptydeep", false},
                    {"\\sub\\deep\\c.txt", false},
                    {"\\sub", false},
                    {"\\other", false},
                    {"", true}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.path);
        EXPECT_EQ(GetFileAttributesA((top + e.path).c_str()) != INVALID_FILE_ATTRIBUTES, e.remains);
    }
}

// Without recursion only the top files go, and a subdirectory with content stays. The path carries
// a trailing backslash, which is accepted as well.
TEST(WorkDir, EmptyDirectoryWithoutRecursionKeepsFilledSubdirectories) {
    TempDir dir;
    const std::string top = narrow(dir.path());
    CreateDirectoryA((top + "\\sub").c_str(), nullptr);
    writeFile(widen(top + "\\sub\\b.txt"), "x");
    writeFile(widen(top + "\\a.txt"), "x");
    emptyDirectory(top + "\\", false);
    EXPECT_EQ(GetFileAttributesA((top + "\\a.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesA((top + "\\sub\\b.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

// The current directory is moved into a directory holding a file, so that treating "", "." or ".\"
// as the current directory would delete keep.txt. It is moved back before the check so the process
// no longer stands in the directory that TempDir removes.
TEST(WorkDir, EmptyDirectoryIgnoresEmptyAndDotPaths) {
    TempDir dir;
    writeFile(dir.file(L"keep.txt"), "x");
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    SetCurrentDirectoryW(dir.path().c_str());
    emptyDirectory("", true);
    emptyDirectory(".", true);
    emptyDirectory(".\\", true);
    SetCurrentDirectoryW(previous);
    EXPECT_NE(GetFileAttributesW(dir.file(L"keep.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

// Child role: makes a work directory with files two levels deep, prints it, then fails.
int failInWorkDir(bool restart) {
    // With guiMessages off, the fatal message goes to standard error, where the parent reads it.
    // The text for 1009 is set here so the message comes out complete.
    guiMessages = false;
    restartMode = restart;
    messageTable[1009] = L"An internal error occurred (error code: {0})";
    atLauncherExit(removeWorkDirOrHandOver);  // as the work sequence does
    createWorkDir();
    CreateDirectoryA((workDir + "\\lib").c_str(), nullptr);
    for (const char* file : {"\\a.jar", "\\lib\\b.dll"}) writeFile(widen(workDir + file), "x");
    // The path is printed and flushed before the fatal message, so the parent gets it even though
    // this role ends there.
    printf("%s\n", workDir.c_str());
    fflush(stdout);
    // The argument fills {0}, giving "An internal error occurred (error code: 11)".
    fatalMessageArg(1009, L"11");
}

// Child role: a work directory with files and with links, at both levels, to the directory that
// QDR_LINK_TARGET names; prints it, then fails.
int failWithLinksInWorkDir() {
    guiMessages = false;
    messageTable[1009] = L"An internal error occurred (error code: {0})";
    // The parent makes the target and passes its path through the environment, since a role
    // receives nothing else.
    wchar_t target[MAX_PATH] = {};
    GetEnvironmentVariableW(L"QDR_LINK_TARGET", target, MAX_PATH);
    atLauncherExit(removeWorkDirOrHandOver);  // as the work sequence does
    createWorkDir();
    CreateDirectoryA((workDir + "\\lib").c_str(), nullptr);
    for (const char* file : {"\\a.jar", "\\lib\\b.dll"}) writeFile(widen(workDir + file), "x");
    for (const char* link : {"\\outside", "\\lib\\outside"})
        if (!plantDirectoryLink(widen(workDir + link), target)) return 3;
    printf("%s\n", workDir.c_str());
    fflush(stdout);
    fatalMessageArg(1009, L"11");
}

// Child role: the ANSI temporary directory search with nothing usable.
int noTempDir() {
    guiMessages = false;
    messageTable[1015] = L"You must be at least Poweruser to run this program.";
    // All three sources answer with empty strings, so only the fixed fallbacks remain, and the
    // parent has blocked them. The narrow search then ends the process with message 1015; the
    // printf runs only if it returns.
    setTempPathSources({[] { return std::wstring(); }, [](const wchar_t*) { return std::wstring(); },
                        [] { return std::wstring(); }});
    printf("%s\n", searchTempPath().c_str());
    return 0;
}

// The roles are registered while the program starts, before any test runs, so a child started with
// one of these names can find its role.
const bool registered = registerChildRole("fail-in-workdir", [] { return failInWorkDir(false); }) &&
                        registerChildRole("fail-in-workdir-restart", [] { return failInWorkDir(true); }) &&
                        registerChildRole("no-temp-dir", noTempDir) &&
                        registerChildRole("fail-with-links-in-workdir", failWithLinksInWorkDir);

// Each run gets its own log directory. The first line of the child's standard output is its work
// directory. The name file is that path cut just after ".tmp", so "...\vtl1A.tmp_dir123" gives
// "...\vtl1A.tmp". In restart mode both must survive the fatal exit; otherwise both must be gone.
TEST(WorkDir, FatalExitRemovesItUnlessRestarted) {
    for (bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "restart mode" : "normal");
        TempDir dir;
        ChildOptions options;
        options.arguments = childArgument(restart ? "fail-in-workdir-restart" : "fail-in-workdir");
        options.environment = logInDirEnvironment(dir.path());
        const ChildResult result = runChild(ownExecutablePath(), options);
        EXPECT_EQ(result.exitCode, 1u);
        // rfind at position 0 checks that standard error begins with the message.
        EXPECT_EQ(result.err.rfind("An internal error occurred (error code: 11)", 0), 0u) << result.err;
        std::string made = result.out.substr(0, result.out.find_first_of("\r\n"));
        ASSERT_NE(made.find(".tmp_dir"), std::string::npos) << result.out;
        EXPECT_EQ(GetFileAttributesA(made.c_str()) != INVALID_FILE_ATTRIBUTES, restart);
        const std::string nameFile = made.substr(0, made.find(".tmp_dir") + 4);
        EXPECT_EQ(GetFileAttributesA(nameFile.c_str()) != INVALID_FILE_ATTRIBUTES, restart)
            << "the empty file the directory was named after goes with it";
    }
}

// A directory holding a canary file and a subdirectory with another, for links to point at.
struct LinkTarget {
    LinkTarget() {
        CreateDirectoryW(dir.file(L"sub").c_str(), nullptr);
        writeFile(dir.file(L"canary.txt"), "alive");
        writeFile(dir.file(L"sub\\canary.txt"), "alive");
    }
    // Both canaries are checked, so a removal that reached into the subdirectory shows up too.
    void expectUntouched() const {
        EXPECT_TRUE(pathPresent(dir.file(L"canary.txt")));
        EXPECT_TRUE(pathPresent(dir.file(L"sub\\canary.txt")));
    }
    TempDir dir;
};

// A link in the directory being emptied is removed, never followed: what it leads to belongs to
// someone else. (Wine cannot remove a Unix link, so there the links stay behind.)
TEST(WorkDir, FatalExitNeverDeletesWhatALinkInsideLeadsTo) {
    // The child's work directory holds a link at the top and another in lib, both leading to the
    // target. After the fatal exit the regular files must be gone and the target's canaries still
    // present. removeTree then clears what the exit left, links included, without following them.
    LinkTarget target;
    TempDir logs;
    ChildOptions options;
    options.arguments = childArgument("fail-with-links-in-workdir");
    options.environment = logInDirEnvironment(logs.path());
    options.environment[L"QDR_LINK_TARGET"] = target.dir.path();
    const ChildResult result = runChild(ownExecutablePath(), options);
    const std::wstring made = widen(result.out.substr(0, result.out.find_first_of("\r\n")));
    ASSERT_EQ(result.exitCode, 1u) << result.out << result.err;
    target.expectUntouched();
    EXPECT_FALSE(pathPresent(made + L"\\a.jar"));
    EXPECT_FALSE(pathPresent(made + L"\\lib\\b.dll"));
    removeTree(made);
    EXPECT_FALSE(pathPresent(made));
    target.expectUntouched();
}

// emptyDirectory is called on the link itself, not on a directory that contains it. The target's
// files must remain, and the link is removed afterwards.
TEST(WorkDir, EmptyingALinkLeavesWhatItLeadsTo) {
    LinkTarget target;
    TempDir dir;
    ASSERT_TRUE(plantDirectoryLink(dir.file(L"link"), target.dir.path()));
    emptyDirectory(narrow(dir.file(L"link")), true);
    target.expectUntouched();
    removeDirectoryLink(dir.file(L"link"));
}

// The fixed fallbacks are blocked in the parent because the child searches the same machine, and
// TearDown deletes the blocker files afterwards. The child must exit with 1 and begin its standard
// error with message 1015.
TEST_F(TempChain, NoUsableDirectoryEndsTheAnsiSearchWithMessage1015) {
    TempDir dir;
    ASSERT_TRUE(blockFixedFallbacks());
    ChildOptions options;
    options.arguments = childArgument("no-temp-dir");
    options.environment = logInDirEnvironment(dir.path());
    const ChildResult result = runChild(ownExecutablePath(), options);
    EXPECT_EQ(result.exitCode, 1u);
    EXPECT_EQ(result.err.rfind("You must be at least Poweruser to run this program.", 0), 0u) << result.err;
}

// The launcher takes its temporary directory from the environment Windows gives it.
TEST(LauncherTempDir, LogFollowsTheEnvironment) {
    // TMP and TEMP both get the case's path, and HOMEDRIVE and HOMEPATH are cleared, so only TMP
    // or the profile's temp can be chosen. QUILDER_LOG keeps the log, and exactly one log must
    // appear in the expected directory. The minimal installer ends with kNoJavaRuntimeExit, after
    // its log has been written.
    TempDir dir;
    const std::wstring missing = dir.file(L"created-by-the-launcher");
    const std::wstring file = dir.file(L"a-file");
    writeFile(file, "x");
    const std::wstring profile = dir.file(L"profile");
    for (const wchar_t* part : {L"", L"\\AppData", L"\\AppData\\Local", L"\\AppData\\Local\\Temp"})
        CreateDirectoryW((profile + part).c_str(), nullptr);
    const std::wstring exe = writeInstaller(dir.file(L"setup.exe"), minimalContents());
    const struct {
        const char* name;
        std::wstring tmp, expectedDir;
    } cases[] = {{"missing TMP is created", missing, missing},
                 {"TMP names a file: the profile's temp", file, profile + L"\\AppData\\Local\\Temp"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChildOptions options;
        options.arguments = L"-q";
        options.environment = {{L"TMP", c.tmp},        {L"TEMP", c.tmp},           {L"USERPROFILE", profile},
                               {L"QUILDER_LOG", L"yes"}, {L"HOMEDRIVE", std::nullopt}, {L"HOMEPATH", std::nullopt}};
        EXPECT_EQ(runChild(exe, options).exitCode, kNoJavaRuntimeExit);
        EXPECT_EQ(findLogs(c.expectedDir).size(), 1u);
    }
}

}  // namespace

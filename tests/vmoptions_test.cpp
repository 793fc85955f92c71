/*
 * Tests the assembly of the JVM's start-up options. buildJvmInitArgs turns configuration entries,
 * options files, -J arguments, the locale and the detected runtime version into a JavaVMInitArgs,
 * and readVmOptionsFile parses a single options file. The Assembly fixture clears the entries
 * involved, points the work directory and manual temporary directories at its own folder, and
 * resets locale and version, so each test sets only the inputs it checks. The tests take the class
 * path as the last option. The AssemblyInImage tests run the test image as a child in role
 * "assemble", which prints each option on its own line, to cover the default options file and
 * fatal errors.
 */
#include "base/config.h"
#include "jvm/vm_options.h"

#include <gtest/gtest.h>

#include "base/paths.h"
#include "child_roles.h"
#include "launcher_roles.h"
#include "ownlog.h"
#include "setup/language.h"
#include "setup/launcher_vars.h"
#include "setup/payload.h"
#include "testsupport.h"
#include "workdir/work_dirs.h"

using namespace qdr;

using namespace testing_support;

namespace {

using Options = std::vector<std::string>;

class Assembly : public ::testing::Test {
   protected:
    void SetUp() override {
        // Erases every entry the tests below set, so no value leaks from one test into the next.
        for (int id : {121, 123, 125, 166, 10200, 10201, 10202, 10203, 10204, 20121, 20122}) configTable.erase(id);
        workDir = narrow(work.path());
        manualTempDirW = work.path();
        manualTempDirA = workDir;
        localeName = "en";
        jvmVersion.reset();
        guiMessages = false;  // a fatal message ends this test on standard error, not in a box
    }
    void TearDown() override {
        workDir.clear();
        manualTempDirW.clear();
        manualTempDirA.clear();
        localeName = "en";
        jvmVersion.reset();
    }
    // Builds the arguments from argList and the null-terminated extra array. It checks the fixed
    // version and ignoreUnrecognized values, then copies each option string, expecting no
    // extraInfo on any of them.
    static Options assemble(const ArgList& argList = {L"setup.exe"}, const char* const* extra = nullptr) {
        JavaVMInitArgs initArgs{};
        buildJvmInitArgs(initArgs, extra, argList);
        EXPECT_EQ(initArgs.version, JNI_VERSION_1_2);
        EXPECT_EQ(initArgs.ignoreUnrecognized, JNI_TRUE);
        Options options;
        for (jint i = 0; i < initArgs.nOptions; ++i) {
            options.push_back(initArgs.options[i].optionString);
            EXPECT_EQ(initArgs.options[i].extraInfo, nullptr);
        }
        return options;
    }
    static Options fromFile(const std::wstring& path) {
        VmOptions destination;
        // Text mode turns CR LF into LF and treats Ctrl-Z as the end of input; the reader receives
        // both the path and the open stream.
        readVmOptionsFile(path.c_str(), _wfopen(path.c_str(), L"rt"), destination);
        return destination.options;
    }
    // Every assembly in these tests ends with the class path option.
    std::string classpathOf(const Options& options) const { return options.back(); }
    TempDir work;
    TempDir files;
};

TEST_F(Assembly, NothingGivesTheLanguageAndAnEmptyClassPath) {
    const char* const extra[] = {"-Dvantle.first=1", "-Dvantle.second=2", nullptr};
    // Extra options come first in their given order, then the language taken from localeName "en",
    // then an empty class path.
    EXPECT_EQ(assemble({L"setup.exe"}, extra),
              (Options{"-Dvantle.first=1", "-Dvantle.second=2", "-Duser.language=en", "-Djava.class.path="}));
}

TEST_F(Assembly, OptionsFileLinesAreTrimmedOfBlanksOnly) {
    writeFile(files.file(L"a.vmoptions"),
              "  -Xmx512m  \r\n# comment\r\n\r\n   # indented comment\n\t-Dtab=1\n-Dx=a b\n");
    // Only leading and trailing spaces are removed: the leading tab stays, the blank inside a
    // value stays, and lines that are empty or begin with # after spaces are dropped.
    EXPECT_EQ(fromFile(files.file(L"a.vmoptions")), (Options{"-Xmx512m", "\t-Dtab=1", "-Dx=a b"}));
}

TEST_F(Assembly, ClassPathDirectivesAndWorkDirectoryArchives) {
    writeFile(work.file(L"app.jar"), "PK");
    CreateDirectoryW(work.file(L"user").c_str(), nullptr);
    writeFile(work.file(L"user\\mine.zip"), "PK");
    configTable[121] = "A0configured.jar";
    const std::string p = narrow(files.file(L"p.jar"));
    writeFile(files.file(L"cp.vmoptions"),
              "-classpath c.jar;d.jar\n-classpath/p " + p + "\n-classpath/a first.jar\n-classpath/a z.jar\n");
    configTable[123] = "\"-include-options " + narrow(files.file(L"cp.vmoptions")) + "\"";
    const Options options = assemble();
    EXPECT_EQ(classpathOf(options), "-Djava.class.path=" + p + ";" + workDir + "\\app.jar;" + workDir +
                                        "\\user\\mine.zip;c.jar;d.jar;z.jar");
}

TEST_F(Assembly, ConfiguredEntriesOfEveryKind) {
    CreateDirectoryW(files.file(L"scan").c_str(), nullptr);
    writeFile(files.file(L"scan\\one.jar"), "PK");
    writeFile(files.file(L"scan\\two.zip"), "PK");
    writeFile(files.file(L"present.jar"), "PK");
    SetEnvironmentVariableA("QDR_CP", "\"C:\\env.jar;\"");
    SetEnvironmentVariableA("QDR_EMPTY_CP", "");
    SetEnvironmentVariableA("QDR_LONG_CP", std::string(7000, 'j').c_str());
    // Entries are a type letter, a 0 or 1 and a value, separated by semicolons. The expected path
    // keeps the existing archive, QDR_CP's value without its quotes and trailing semicolon, and
    // the scanned folder's .jar and .zip files. The D entry is made absolute against the launcher
    // directory although missing.jar does not exist. The empty, undefined and 7000-character
    // variables, the empty piece between ;; and the X entry add nothing.
    configTable[121] = "A1" + narrow(files.file(L"present.jar")) + ";;E0QDR_CP;E0QDR_UNDEFINED_CP;E0QDR_EMPTY_CP;" +
                       "E0QDR_LONG_CP;S1" + narrow(files.file(L"scan")) + ";X0ignored;D0missing.jar";
    const std::string classpath = classpathOf(assemble());
    // QDR_UNDEFINED_CP is never set, so only these three need removing.
    for (const char* name : {"QDR_CP", "QDR_EMPTY_CP", "QDR_LONG_CP"}) SetEnvironmentVariableA(name, nullptr);
    EXPECT_EQ(classpath, "-Djava.class.path=" + narrow(files.file(L"present.jar")) + ";C:\\env.jar;" +
                             narrow(files.file(L"scan\\one.jar")) + ";" + narrow(files.file(L"scan\\two.zip")) + ";" +
                             initExeDir().exeDirA + "missing.jar");
}

// A modular application's module path (its entries expanded as class path entries are) and its
// main module as a root, before the class path.
TEST_F(Assembly, ModulePathAndMainModuleBeforeTheClassPath) {
    CreateDirectoryW(files.file(L"mods").c_str(), nullptr);
    writeFile(files.file(L"mods\\lib.jar"), "PK");
    writeFile(files.file(L"app.jar"), "PK");
    // The module entries use the class path's entry forms. The test expects --module-path with the
    // archive and the scanned folder's jar, then --add-modules with the text of entry 20122 before
    // the slash, then the empty class path.
    configTable[20121] = "A1" + narrow(files.file(L"app.jar")) + ";S1" + narrow(files.file(L"mods")) + ";";
    configTable[20122] = "com.example.app/com.example.app.Main";
    const Options options = assemble();
    ASSERT_GE(options.size(), 3u);
    EXPECT_EQ(Options(options.end() - 3, options.end()),
              (Options{"--module-path=" + narrow(files.file(L"app.jar")) + ";" + narrow(files.file(L"mods\\lib.jar")),
                       "--add-modules=com.example.app", "-Djava.class.path="}));
}

TEST_F(Assembly, TokensAndIncludes) {
    CreateDirectoryW(files.file(L"sub").c_str(), nullptr);
    writeFile(files.file(L"top.vmoptions"), "-Dtop=1\n-include-options sub\\inner.vmoptions\n");
    writeFile(files.file(L"sub\\inner.vmoptions"), "-Dinner=1\n");
    const struct {
        const char* name;
        std::string configured;
        Options expected;
    } cases[] = {
        {"the directive needs its blank inside one token", "-classpath a.jar -Xss1m", {"-classpath", "a.jar", "-Xss1m"}},
        {"an include joins the next token", "-include-options " + narrow(files.file(L"top.vmoptions")),
         {"-Dtop=1", "-Dinner=1"}},
        {"a final include is a plain option", "-Da=1 -include-options", {"-Da=1", "-include-options"}},
        {"a missing include adds nothing", "-include-options " + narrow(files.file(L"none.vmoptions")), {}},
    };
    // Entry 123 is split into tokens at blanks, so -classpath and a.jar as separate tokens stay
    // two plain options. An include reads the file named by the next token, and a nested include
    // is resolved relative to the including file, as sub\\inner.vmoptions shows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        configTable[123] = c.configured;
        Options options = assemble();
        options.resize(options.size() - 2);  // language and class path
        EXPECT_EQ(options, c.expected);
    }
}

TEST_F(Assembly, RelativeIncludeFromConfigurationIsBesideTheLauncher) {
    // The process id in the name keeps runs in parallel from sharing one file, which is deleted
    // right after assembly.
    const std::wstring beside = initExeDir().exeDirW + L"qdr_beside_" + std::to_wstring(GetCurrentProcessId()) + L".vmoptions";
    writeFile(beside, "-Dbeside=1\n");
    // Only the part after the launcher directory is configured, so the include has to be resolved
    // against that directory.
    configTable[123] = "-include-options " + narrow(beside.substr(initExeDir().exeDirW.size()));
    const Options options = assemble();
    DeleteFileW(beside.c_str());
    // Included options come before the language and class path, hence front().
    EXPECT_EQ(options.front(), "-Dbeside=1");
}

TEST_F(Assembly, IncludeCycleEndsAtTheDepthLimit) {
    writeFile(files.file(L"self.vmoptions"), "-Dloop=1\n-include-options self.vmoptions\n");
    const LogMark mark;
    configTable[123] = "-include-options " + narrow(files.file(L"self.vmoptions"));
    const Options options = assemble();
    // The file includes itself, so the test expects its option once per permitted level,
    // kMaxIncludeDepth times, and a logged error that names depth 16.
    EXPECT_EQ(std::count(options.begin(), options.end(), "-Dloop=1"), kMaxIncludeDepth);
    EXPECT_NE(mark.since().find("ERROR: vmoptions include depth 16 reached"), std::string::npos);
}

TEST_F(Assembly, VersionSpecificLinesFirstMatchOnly) {
    // Two version and option pairs follow. 1.8.0_202 matches 1.8 and stops there; 11.0.2 and "1"
    // fall through to the empty version, so "1" does not match 1.8; with no runtime version,
    // nothing is added.
    configTable[10200] = "2";
    configTable[10201] = "1.8";
    configTable[10202] = "-Dfor=eight";
    configTable[10203] = "";
    configTable[10204] = "-Dfor=any";
    const struct {
        std::optional<std::string> version;
        Options expected;
    } cases[] = {{"1.8.0_202", {"-Dfor=eight"}}, {"11.0.2", {"-Dfor=any"}}, {std::nullopt, {}}, {"1", {"-Dfor=any"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version.value_or("none"));
        jvmVersion = c.version;
        Options options = assemble();
        options.resize(options.size() - 2);
        EXPECT_EQ(options, c.expected);
    }
}

TEST_F(Assembly, JavaArgumentsAndLocale) {
    localeName = "de_CH";
    const struct {
        const char* name;
        bool javaArguments;
        ArgList argList;
        Options expected;
    } cases[] = {
        {"-J with configuration 125", true, {L"setup.exe", L"-J-Xmx1g", L"-Jx"}, {"-Xmx1g", "x", "-Duser.language=de", "-Duser.country=CH"}},
        {"-J without it", false, {L"setup.exe", L"-J-Xmx1g"}, {"-Duser.language=de", "-Duser.country=CH"}},
        {"format locale false", false, {L"setup.exe", L"-Dsun.locale.formatasdefault=false"},
         {"-Dsun.locale.formatasdefault=false", "-Duser.language=de", "-Duser.country=CH"}},
        {"format locale true, last wins", false,
         {L"setup.exe", L"-Dsun.locale.formatasdefault=false", L"-Dsun.locale.formatasdefault=true"},
         {"-Dsun.locale.formatasdefault=true"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With entry 125 at "1", -J arguments pass through with the -J removed. The locale de_CH
        // adds user.language and user.country unless the last sun.locale.formatasdefault given is
        // true, in which case neither appears; pop_back drops the class path.
        configTable[125] = c.javaArguments ? "1" : "0";
        Options options = assemble(c.argList);
        options.pop_back();
        EXPECT_EQ(options, c.expected);
    }
}

TEST_F(Assembly, AbsolutePathListsAgainstTheLauncherDirectory) {
    std::vector<std::string> seen;
    const std::string dir = initExeDir().exeDirA;
    // Empty pieces are dropped, a relative piece gets the launcher directory in front, and the
    // doubled backslash in C:\\b collapses to one. The callback sees each resulting piece in
    // order.
    EXPECT_EQ(makeAbsolutePathList(";a;;C:\\\\b;", [&seen](const std::string& piece) { seen.push_back(piece); }),
              dir + "a;C:\\b");
    EXPECT_EQ(seen, (std::vector<std::string>{dir + "a", "C:\\b"}));
}

// Child role: the assembly with the image's own configuration; fatal messages on standard error.
int assembleRole() {
    const ArgList argList = loadOwnPayloadWithDefaultMessages();
    JavaVMInitArgs initArgs{};
    buildJvmInitArgs(initArgs, nullptr, argList);
    for (jint i = 0; i < initArgs.nOptions; ++i) printf("%s\n", initArgs.options[i].optionString);
    return 0;
}

// Registration happens during static initialization, before any test runs, so a child started in
// role "assemble" can reach assembleRole.
const bool registered = registerChildRole("assemble", assembleRole);

TEST(AssemblyInImage, DefaultOptionsFilePrefersTheNameWithoutExe) {
    TempDir dir;
    writeFile(dir.file(L"image.vmoptions"), "-Dfrom=short\n");
    writeFile(dir.file(L"image.exe.vmoptions"), "-Dfrom=long\n");
    payload::Contents contents;
    // With entry 166 set to "1", image.vmoptions must be read while it exists, and
    // image.exe.vmoptions once it is deleted.
    contents.config = {{166, "1"}};
    const ChildResult result = runOwnImage(dir, "assemble", contents);
    ASSERT_EQ(result.exitCode, 0u) << result.err;
    // The child's printf output carries CR LF line ends, hence the \r\n searched for.
    EXPECT_NE(result.out.find("-Dfrom=short\r\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("-Dfrom=long"), std::string::npos);
    DeleteFileW(dir.file(L"image.vmoptions").c_str());
    const ChildResult fallback = runOwnImage(dir, "assemble", contents);
    EXPECT_NE(fallback.out.find("-Dfrom=long\r\n"), std::string::npos) << fallback.out;
}

TEST(AssemblyInImage, MandatoryEntriesThatFindNothingAreFatal) {
    const struct {
        const char* entries;
        std::map<std::wstring, std::optional<std::wstring>> environment;
        const char* message;
    } cases[] = {
        {"E1QDR_SURELY_UNDEFINED", {}, "The environment variable QDR_SURELY_UNDEFINED has to be defined"},
        // The optional entry before it leaves ERROR_ENVVAR_NOT_FOUND as the last error.
        {"E0QDR_SURELY_UNDEFINED;E1QDR_EMPTY_CP",
         {{L"QDR_EMPTY_CP", L""}},
         "File or directory QDR_EMPTY_CP not found or empty"},
        {"E1QDR_LONG_CP",
         {{L"QDR_LONG_CP", std::wstring(7000, L'j')}},
         "File or directory QDR_LONG_CP not found or empty"},
        {"A1Z:\\qdr\\no\\such.jar", {}, "File or directory Z:\\qdr\\no\\such.jar not found or empty"},
        {"S1Z:\\qdr\\no\\such\\dir", {}, "File or directory Z:\\qdr\\no\\such\\dir not found or empty"},
    };
    // Each case runs the image with one entry flagged 1 that finds nothing, and expects exit code
    // 1 with standard error beginning with the message. A 7000-character variable must count as
    // not found, just like an empty one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        TempDir dir;
        payload::Contents contents;
        contents.config = {{121, c.entries}};
        ChildOptions options;
        options.environment = c.environment;
        const ChildResult result = runOwnImage(dir, "assemble", contents, options);
        EXPECT_EQ(result.exitCode, 1u);
        EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << result.err;
    }
}

}  // namespace

namespace {

TEST_F(Assembly, DamagedOptionsFilesStayWithinTheLineBuffer) {
    std::string binary;
    // Because 7919 is odd, (i * 7919) % 256 passes through all 256 byte values in every run of
    // 256, so the data holds zero bytes and Ctrl-Z.
    for (int i = 0; i < 20000; ++i) binary.push_back(static_cast<char>((i * 7919) % 256));
    const struct {
        const char* name;
        std::string content;
        std::size_t minimumOptions;
    } cases[] = {
        {"a line of 70000 bytes", "-Dlong=" + std::string(70000, 'x') + "\n-Dafter=1\n", 3},
        {"binary content with zero bytes (text mode ends at the first Ctrl-Z)", binary, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(files.file(L"bad.vmoptions"), c.content);
        const Options options = fromFile(files.file(L"bad.vmoptions"));
        // The 70000-byte line must still give at least three options, none of which may reach
        // 30000 bytes.
        EXPECT_GE(options.size(), c.minimumOptions);
        for (const std::string& option : options) EXPECT_LT(option.size(), 30000u);
    }
}

}  // namespace

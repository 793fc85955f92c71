/*
 * Tests expandLauncherVariablesA and expandLauncherVariablesW, which replace launcher names in
 * %NAME%, ${NAME} and ${launcher:sys.*} forms with values taken from shared globals: workDir,
 * manualTempDirW/A, jvmHome and jvmVersion. The Expansion fixture sets these globals before each
 * test and clears them afterwards, so no value leaks into a later test. recordSelectedJvm fills
 * jvmHome and jvmVersion from a runtime's executable path. The tests also check environment
 * references, replacement order, log lines read through ownLogText, and what the in-place
 * overloads do when their buffer is too small.
 */
#include "setup/launcher_vars.h"

#include <gtest/gtest.h>

#include "base/paths.h"
#include "ownlog.h"
#include "testsupport.h"
#include "workdir/work_dirs.h"

using namespace qdr;

using namespace testing_support;

namespace {

// Expansion with known values: work directory, temporary directory and (optionally) a runtime.
class Expansion : public ::testing::Test {
   protected:
    // The work directory is a fixed text so expected results can be written out; the temporary
    // directory comes from a real TempDir. jvmHome is cleared so tests that never select a runtime
    // see an empty JVM home.
    void SetUp() override {
        workDir = "C:\\work\\vtl1.tmp_dir5";
        manualTempDirW = temp.path();
        manualTempDirA = narrow(temp.path());
        jvmHome.clear();
        jvmVersion.reset();
    }
    // These globals outlive each test, so they are reset here as well as in SetUp.
    void TearDown() override {
        workDir.clear();
        manualTempDirW.clear();
        manualTempDirA.clear();
        jvmHome.clear();
        jvmVersion.reset();
    }
    TempDir temp;
};

// Each name goes through all three entry points. The last two cases show that a lower-cased
// launcher name, or a changed case inside a sys name, is left as written.
TEST_F(Expansion, EveryLauncherVariableInEveryForm) {
    recordSelectedJvm("C:\\jre\\bin\\java.exe", "17.0.17");
    const std::string exeDir = initExeDir().exeDirA;
    const std::string tempDir = narrow(temp.path());
    const struct {
        const char* name;
        std::string value;
    } cases[] = {
        {"%VANTLE_EXEDIR%", exeDir},
        {"%QUILDER_EXEDIR%", exeDir},
        {"%VANTLE_TEMPDIR%", workDir},
        {"%QUILDER_TEMPDIR%", workDir},
        {"%VANTLE_PATHLIST_SEPARATOR%", ";"},
        {"%QUILDER_PATHLIST_SEPARATOR%", ";"},
        {"%VANTLE_JVM_HOME%", "C:\\jre\\bin\\.."},
        {"%QUILDER_JVM_HOME%", "C:\\jre\\bin\\.."},
        {"${VANTLE_EXEDIR}", exeDir},
        {"${QUILDER_EXEDIR}", exeDir},
        {"${VANTLE_TEMPDIR}", workDir},
        {"${QUILDER_TEMPDIR}", workDir},
        {"${VANTLE_PATHLIST_SEPARATOR}", ";"},
        {"${QUILDER_PATHLIST_SEPARATOR}", ";"},
        {"${VANTLE_JVM_HOME}", "C:\\jre\\bin\\.."},
        {"${QUILDER_JVM_HOME}", "C:\\jre\\bin\\.."},
        {"${launcher:sys.launcherDirectory}", exeDir},
        {"${launcher:sys.launcherTempDirectory}", workDir},
        {"${launcher:sys.pathlistSeparator}", ";"},
        {"${launcher:sys.jvmHome}", "C:\\jre\\bin\\.."},
        {"${launcher:sys.tempDir}", tempDir},
        {"%quilder_exedir%", "%quilder_exedir%"},
        {"${launcher:sys.TempDir}", "${launcher:sys.TempDir}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = std::string("<") + c.name + ">";
        // Wrapping the name in angle brackets checks that the text around it is kept.
        EXPECT_EQ(expandLauncherVariablesA(text), "<" + c.value + ">");
        EXPECT_EQ(narrow(expandLauncherVariablesW(widen(text), true)), "<" + c.value + ">");
        EXPECT_EQ(narrow(expandLauncherVariablesW(widen(text), false)), "<" + c.value + ">");
    }
}

// Backslashes are joined as written, and the ".." in the JVM home is not resolved to a parent
// directory.
TEST_F(Expansion, LauncherDirectoryKeepsItsBackslashAndTheJvmHomeItsDots) {
    recordSelectedJvm("C:\\jre\\bin\\java.exe", "1.8.0_80");
    EXPECT_EQ(expandLauncherVariablesA("%VANTLE_EXEDIR%\\lib"), initExeDir().exeDirA + "\\lib");
    EXPECT_EQ(expandLauncherVariablesA("${launcher:sys.jvmHome}\\lib\\tools.jar"), "C:\\jre\\bin\\..\\lib\\tools.jar");
    // The version string is stored exactly as passed.
    EXPECT_EQ(jvmVersion, "1.8.0_80");
}

TEST_F(Expansion, JvmHomeIsEmptyBeforeARuntimeIsSelected) {
    EXPECT_EQ(expandLauncherVariablesA("[${launcher:sys.jvmHome}]"), "[]");
}

// "java.exe" and "javaw.exe" lose the whole file name. "JAVAW.EXE" only loses its last 8
// characters, leaving "J". The one-character "x" leaves just "..". Each result then ends with
// "..".
TEST(RecordSelectedJvm, CutsJavaOrJavawExe) {
    const struct {
        const char *exe, *home;
    } cases[] = {{"C:\\jre\\bin\\javaw.exe", "C:\\jre\\bin\\.."},
                 {"C:\\jre\\bin\\java.exe", "C:\\jre\\bin\\.."},
                 {"C:\\jre\\bin\\JAVAW.EXE", "C:\\jre\\bin\\J.."},
                 {"x", ".."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exe);
        recordSelectedJvm(c.exe, "v");
        EXPECT_EQ(jvmHome, c.home);
    }
    // A plain TEST gets no fixture TearDown, so the globals are cleared here by hand.
    jvmHome.clear();
    jvmVersion.reset();
}

TEST_F(Expansion, EveryOccurrenceIsReplacedAndLogged) {
    // The log builds up across tests, so a tick-count marker makes sure only lines from this run
    // are counted.
    const std::string marker = "three-times-" + std::to_string(GetTickCount());
    workDir = marker;
    const std::string text = "a${QUILDER_TEMPDIR}b${QUILDER_TEMPDIR}c${QUILDER_TEMPDIR}";
    EXPECT_EQ(expandLauncherVariablesA(text), "a" + marker + "b" + marker + "c" + marker);
    const std::string log = ownLogText();
    std::size_t lines = 0;
    for (std::size_t at = log.find("expanding2 ${QUILDER_TEMPDIR} to " + marker); at != std::string::npos;
         at = log.find("expanding2 ${QUILDER_TEMPDIR} to " + marker, at + 1))
        ++lines;
    EXPECT_EQ(lines, 3u);
    // At least one log line also shows the whole expanded text, ending in a full stop.
    EXPECT_NE(log.find("expanding2 ${QUILDER_TEMPDIR} to " + marker + " in a" + marker + "b" + marker + "c" + marker +
                       "."),
              std::string::npos);
}

// The cases show that a reference matches a variable's exact name or its upper-cased name. A
// lower-cased reference, or a name that is not set, stays literal.
TEST_F(Expansion, EnvironmentReferencesByExactAndUpperCasedName) {
    SetEnvironmentVariableW(L"Qdr_Mixed", L"mixed-value");
    SetEnvironmentVariableW(L"QUILDER_EXEDIR", L"from-the-environment");
    const struct {
        const char *text, *expanded;
    } cases[] = {
        {"${Qdr_Mixed}", "mixed-value"},
        {"${QDR_MIXED}", "mixed-value"},
        {"${qdr_mixed}", "${qdr_mixed}"},
        {"${NO_SUCH_VARIABLE_QDR}", "${NO_SUCH_VARIABLE_QDR}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(expandLauncherVariablesA(c.text), c.expanded);
        EXPECT_EQ(narrow(expandLauncherVariablesW(widen(c.text), false)), c.expanded);
    }
    // QUILDER_EXEDIR is also set in the environment, yet the launcher value is the one that
    // appears.
    EXPECT_EQ(expandLauncherVariablesA("${QUILDER_EXEDIR}"), initExeDir().exeDirA)
        << "the launcher variable is replaced before the environment is looked at";
    // Passing nullptr deletes each variable so later tests do not see it.
    SetEnvironmentVariableW(L"Qdr_Mixed", nullptr);
    SetEnvironmentVariableW(L"QUILDER_EXEDIR", nullptr);
}

TEST_F(Expansion, InsertedValuesMeetOnlyLaterNames) {
    // The work directory's value names a later variable, and its own name.
    workDir = "${launcher:sys.pathlistSeparator}%QUILDER_TEMPDIR%";
    // The inserted ${launcher:sys.pathlistSeparator} is expanded later into ";". The inserted
    // %QUILDER_TEMPDIR% is not expanded again, so the result is ";%QUILDER_TEMPDIR%".
    EXPECT_EQ(expandLauncherVariablesA("%QUILDER_TEMPDIR%"), ";%QUILDER_TEMPDIR%");
    SetEnvironmentVariableW(L"QDR_SELF", L"${QDR_SELF}x");
    // The exact-name pass turns ${QDR_SELF} into ${QDR_SELF}x. The upper-cased pass then replaces
    // the leading reference once more, giving ${QDR_SELF}xx.
    EXPECT_EQ(expandLauncherVariablesA("${QDR_SELF}"), "${QDR_SELF}xx") << "the upper-cased pass sees the value once";
    SetEnvironmentVariableW(L"QDR_SELF", nullptr);
}

// With true, the wide forms use exeDirFromAnsiW and the widened manualTempDirA. With false, they
// use exeDirW and manualTempDirW, which here holds a non-ASCII character.
TEST_F(Expansion, WideFormsChooseTheirDirectoryAndTempDirForm) {
    const ExeDirs& dirs = initExeDir();
    EXPECT_EQ(expandLauncherVariablesW(L"${launcher:sys.launcherDirectory}", true), dirs.exeDirFromAnsiW);
    EXPECT_EQ(expandLauncherVariablesW(L"${launcher:sys.launcherDirectory}", false), dirs.exeDirW);
    manualTempDirW = L"C:\\wide\\\u0416";
    manualTempDirA = "C:\\short~1";
    EXPECT_EQ(expandLauncherVariablesW(L"${launcher:sys.tempDir}", true), L"C:\\short~1");
    EXPECT_EQ(expandLauncherVariablesW(L"${launcher:sys.tempDir}", false), L"C:\\wide\\\u0416");
}

TEST_F(Expansion, AResultBeyondTheBufferIsLeftOutAndLogged) {
    workDir = std::string(50, 'w');
    wchar_t buffer[80];
    wcscpy(buffer, L"${QUILDER_TEMPDIR}|${QUILDER_TEMPDIR}");
    // The first replacement gives 50+1+18=69 characters, which fits in 79. The second would give
    // 101, so it is left out.
    expandLauncherVariablesW(buffer, 80, false);
    EXPECT_EQ(narrow(buffer), std::string(50, 'w') + "|${QUILDER_TEMPDIR}");
    char narrowBuffer[40];
    strcpy(narrowBuffer, "x${QUILDER_TEMPDIR}");
    // "x" plus 50 characters makes 51, more than the 39 that a 40-byte buffer can hold, so the
    // text stays unchanged.
    expandLauncherVariablesA(narrowBuffer, sizeof narrowBuffer);
    EXPECT_STREQ(narrowBuffer, "x${QUILDER_TEMPDIR}");
    EXPECT_NE(ownLogText().find("ERROR: expansion left out: the text would exceed 39 characters"), std::string::npos);
    char exact[52];
    strcpy(exact, "${QUILDER_TEMPDIR}!");
    // 50 characters plus "!" makes 51, exactly 52-1, so it fits.
    expandLauncherVariablesA(exact, sizeof exact);
    EXPECT_EQ(std::string(exact), std::string(50, 'w') + "!") << "a result of capacity - 1 still fits";
}

}  // namespace

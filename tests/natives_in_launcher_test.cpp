// The natives inside the launcher: an installer whose application is the natives' test runner binds
// every class through its own registration, with no qdrinst.dll anywhere, and the suites that need
// no second virtual machine pass there.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "testsupport.h"

namespace {

using namespace testing_support;

// Space-separated class names given as configuration 124; each suite added here must also keep the
// " tests, 0 failed" line true.
constexpr const char* kSuites =
    "qdrnatives.RegistryTest qdrnatives.FileVersionTest qdrnatives.FolderInfoTest qdrnatives.ShellLinkTest "
    "qdrnatives.VistaTaskDialogTest qdrnatives.VistaFileChooserTest";

// Joins a file name under the testing directory and narrows it, for the narrow option string of
// configuration 123.
std::string testingPath(const wchar_t* name) { return narrow(std::wstring(QDR_TESTING_DIR) + L"\\" + name); }

payload::Contents suiteInstaller() {
    // -Xcheck:jni makes the JVM report misused native calls; those reports are what the warning
    // loop below looks for in standard output.
    const std::string options = "-Xcheck:jni -Dqdrnatives.regRaw=" + testingPath(L"reg_raw.exe") +
                                " -Dqdrnatives.testingDir=" + narrow(QDR_TESTING_DIR);
    // 122 names the main class, 123 the JVM options and 124 the suites; the run's environment
    // supplies JAVA_HOME.
    payload::Contents contents = minimalContents(
        {{2001, "q"}, {122, "qdrnatives.NativeSuite"}, {123, options}, {124, kSuites}, {128, "EJAVA_HOME;"}});
    // The runtime, the native tests, JUnit and Hamcrest jars are the only files packed into the
    // payload.
    contents.files = {{"qdrruntime.jar", readFile(QDR_RUNTIME_JAR)},
                      {"qdrnativetests.jar", readFile(std::wstring(QDR_TESTING_DIR) + L"\\qdrnativetests.jar")},
                      {"junit4.jar", readFile(QDR_JUNIT_JAR)},
                      {"hamcrest-core.jar", readFile(QDR_HAMCREST_JAR)}};
    return contents;
}

TEST(NativesInLauncher, EveryClassIsBoundAndTheSuitesPass) {
    TempDir dir;
    // The whole suites run inside one JVM, hence the 200-second limit.
    const InstallerResult run = runInstaller(dir, {.contents = suiteInstaller(),
                                                   .arguments = L"-q",
                                                   .environment = {{L"JAVA_HOME", QDR_JRE_HOME}},
                                                   .timeoutMs = 200000,
                                                   .imageName = L"suites.exe"});
    const ChildResult& result = run.result;
    const std::string& log = run.log;
    EXPECT_EQ(result.exitCode, 0u) << result.out << result.err << log;
    EXPECT_TRUE(containsText(result.out, "natives from the launcher")) << result.out;
    EXPECT_TRUE(containsText(result.out, " tests, 0 failed")) << result.out;
    // These warnings can appear even when every test passes, so their absence is checked
    // separately.
    for (const char* warning : {"WARNING in native method", "WARNING: JNI local refs"})
        EXPECT_FALSE(containsText(result.out, warning)) << warning << "\n" << result.out;
    EXPECT_TRUE(containsText(log, "JVM created")) << log;
    // Any of these log lines would mean that a class was not bound through the launcher's own
    // registration.
    for (const char* line : {"did not find", "could not load class", "registering helper dll failed"})
        EXPECT_FALSE(containsText(log, line)) << line << "\n" << log;
}

}  // namespace

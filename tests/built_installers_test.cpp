// Installers that qdrpack built from project files alone, run on the tests' Java runtime: what
// the application's main receives of the command line.
#include <gtest/gtest.h>

#include <sstream>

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
    for (const auto& [name, value] : expected) EXPECT_EQ(resources.contains(name) ? resources.at(name) : "", value) << name;
    const auto plain = resourcesOf(QDR_SETUP_EXE);
    EXPECT_NE(resources.at("icon1001"), plain.at("icon1001")) << "the example's icon, not the launcher's";
}

// What the application's main throws ends a windowed run with a dialog that names the failure,
// titled with the installer's name, and exit code 1. Run by CTest inside a virtual desktop.
TEST(BuiltInstallers, DISABLED_WindowedApplicationFailureIsShownInADialog) {
    TempDir dir;
    const std::wstring screenshot = QDR_TESTING_DIR L"\\..\\screenshots\\application-failure.png";
    CreateDirectoryW(QDR_TESTING_DIR L"\\..\\screenshots", nullptr);
    DeleteFileW(screenshot.c_str());
    ChildOptions options;
    options.environment = logInDirEnvironment(dir.path());
    options.environment.emplace(L"JAVA_HOME", QDR_JRE_HOME);
    options.environment.emplace(L"QDR_REPORT", dir.file(L"report.txt"));
    options.environment.emplace(L"QDR_BEHAVIOUR", L"throw");
    options.timeoutMs = 120000;
    // The driver finds the dialog by its title, pictures it and closes it as a user would.
    ChildResult driver;
    options.watch = [&](DWORD) {
        ChildOptions driverOptions;
        driverOptions.arguments = L"windowed-report-setup \"shot:" + screenshot + L"\" escape";
        // Beyond the driver's own limits, whose end it reports itself.
        driverOptions.timeoutMs = 180000;
        driver = runChild(QDR_TESTING_DIR L"\\dialog_driver.exe", driverOptions);
        return true;
    };
    const ChildResult result = runChild(QDR_WINDOWED_REPORT_SETUP, options);
    EXPECT_EQ(driver.exitCode, 0u) << driver.err;
    EXPECT_EQ(result.exitCode, 1u) << result.err;
    EXPECT_TRUE(result.err.find("The application failed: java.lang.IllegalStateException: boom from main") !=
                std::string::npos)
        << result.err;
    EXPECT_TRUE(pathPresent(screenshot));
}

}  // namespace

/*
 * Tests how the launcher reads its command line: the tokenizer, quoting of a program path, the
 * switch table that sets the run-mode globals, console attachment, the hidden modes, the manual
 * temporary directory, the log switch and the working directory. Pure functions are checked in
 * this process, with the shared globals reset before each case because applySwitches writes them
 * and they outlive a case. Paths that end the process or need a payload run as a child: either a
 * role of this test image, registered while the image starts, or an installer through
 * runInstaller. The parent then reads the child's standard output, the launcher's log and any
 * message box, which a watch callback polls and answers while runChild waits.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <cstdio>
#include <sstream>

#include "base/config.h"
#include "base/log.h"
#include "base/quoting.h"
#include "base/run_mode.h"
#include "child_roles.h"
#include "launcher_roles.h"
#include "setup/payload.h"
#include "testsupport.h"
#include "workdir/work_dirs.h"

using namespace qdr;

using namespace testing_support;

namespace {

// A command line and the exact tokens tokenizeCommandLine must make of it.
struct TokenCase {
    const wchar_t* line;
    std::vector<std::wstring> tokens;
};

class Tokenizer : public ::testing::TestWithParam<TokenCase> {};

TEST_P(Tokenizer, SplitsLikeTheLauncher) {
    ArgList argList;
    tokenizeCommandLine(GetParam().line, argList);
    EXPECT_EQ(argList, GetParam().tokens);
}

// The cases pin the rules. Either quote protects the other kind inside it. A closing quote ends
// the token, so "x"y "z" gives x, y, z. An unclosed quote runs to the end of the line. An empty
// pair gives an empty token, and a lone quote gives one empty token. Only blanks separate tokens,
// so a tab stays inside one.
INSTANTIATE_TEST_SUITE_P(
    Cases, Tokenizer,
    ::testing::Values(TokenCase{LR"("C:\Program Files\setup.exe" -q 'a b'c -temp)",
                                {LR"(C:\Program Files\setup.exe)", L"-q", L"a b", L"c", L"-temp"}},
                      TokenCase{LR"(-Dx="a b" y)", {L"-Dx=a b", L"y"}},
                      TokenCase{LR"(prog "unclosed rest of line)", {L"prog", L"unclosed rest of line"}},
                      TokenCase{LR"(prog 'unclosed "mixed)", {L"prog", L"unclosed \"mixed"}},
                      TokenCase{LR"(a "" b)", {L"a", L"", L"b"}}, TokenCase{L"   a    b   ", {L"a", L"b"}},
                      TokenCase{L"a\tb c", {L"a\tb", L"c"}}, TokenCase{LR"("x"y "z")", {L"x", L"y", L"z"}},
                      TokenCase{LR"(pre"in 'side"post)", {L"prein 'side", L"post"}},
                      TokenCase{LR"(a'b"c'd)", {L"ab\"c", L"d"}}, TokenCase{L"", {}}, TokenCase{L"\"", {L""}},
                      TokenCase{L"last", {L"last"}}));

// A path with blanks whose short form is the long one (a volume without short names, which Wine
// cannot give: it always makes short names, so the probe's short path never shows the fault end
// to end) must still name exactly that program: quoted, Windows' own parsing and the launcher's
// tokenizer both take the whole path as the program, never "D:\My.exe".
TEST(QuotedCommandLine, NamesExactlyTheProgramWhateverItsBlanks) {
    // Each program path is paired with argument text that quotedCommandLine must append unchanged
    // after the quoted program.
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"D:\\My Tools\\jdk\\bin\\java.exe", L" -version"},
        {L"C:\\Program Files\\Java\\jre 8\\bin\\java.exe", L" -version"},
        {L"C:\\Windows\\explorer.exe", L" /select,\"C:\\Temp dir\\qdr_nlog_1.log\""},
        {L"C:\\jre\\bin\\unpack200.exe", L" -r \"C:\\w d\\a.pack\" \"C:\\w d\\a\""},
    };
    for (const auto& [program, arguments] : cases) {
        SCOPED_TRACE(narrow(program));
        const std::wstring line = quotedCommandLine(program, arguments);
        EXPECT_EQ(line, L"\"" + program + L"\"" + arguments);
        int count = 0;
        // CommandLineToArgvW stands for Windows' own parsing. Its array is one allocation, freed
        // with LocalFree.
        wchar_t** parsed = CommandLineToArgvW(line.c_str(), &count);
        ASSERT_NE(parsed, nullptr);
        EXPECT_EQ(std::wstring(parsed[0]), program);
        // At least two elements show that the argument text was not swallowed into the program's
        // element.
        ASSERT_GE(count, 2);
        LocalFree(parsed);
        ArgList tokens;
        tokenizeCommandLine(line, tokens);
        EXPECT_EQ(tokens.front(), program);
    }
    // The narrow overload must build the same form as the wide one.
    EXPECT_EQ(quotedCommandLine(std::string("D:\\My Tools\\java.exe"), std::string(" -version")),
              "\"D:\\My Tools\\java.exe\" -version");
}

// 20000 characters cycling through double quote, apostrophe and blank. The tokens together can
// never hold more characters than the line, so no text is duplicated or read from beyond it.
TEST(Tokenizer, LongLinesOfQuotesStayInside) {
    std::wstring line;
    for (int i = 0; i < 20000; ++i) line += i % 3 == 0 ? L"\"" : i % 3 == 1 ? L"'" : L" ";
    ArgList argList;
    tokenizeCommandLine(line, argList);
    std::size_t characters = 0;
    for (const auto& token : argList) characters += token.size();
    EXPECT_LE(characters, line.size());
    EXPECT_FALSE(argList.empty());
}

// The arguments and the expected values of the five run-mode globals after applySwitches.
struct SwitchCase {
    std::vector<std::wstring> arguments;
    bool quiet, gui, check, manual, splash;
};

class SwitchTable : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchTable, SetsTheRunModeFlags) {
    // Fixed starting values, since the globals are process-wide and would otherwise keep the
    // previous case's results. The integrity check starts false, so a true expected value shows
    // that applySwitches turned it on.
    quietMode = false;
    guiMessages = true;
    manualJreSelection = false;
    splashSwitch = false;
    integrityCheckEnabled = false;
    applySwitches(GetParam().arguments);
    EXPECT_EQ(quietMode, GetParam().quiet);
    EXPECT_EQ(guiMessages, GetParam().gui);
    EXPECT_EQ(integrityCheckEnabled, GetParam().check);
    EXPECT_EQ(manualJreSelection, GetParam().manual);
    EXPECT_EQ(splashSwitch, GetParam().splash);
}

// For example, {"prog", "-q"} gives quiet true and GUI messages false, with the check still on.
// The last case shows that element 0 is examined as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, SwitchTable,
    ::testing::Values(SwitchCase{{L"prog"}, false, true, true, false, false},
                      SwitchCase{{L"prog", L"-q"}, true, false, true, false, false},
                      SwitchCase{{L"prog", L"-nocheck"}, false, true, false, false, false},
                      SwitchCase{{L"prog", L"-manual"}, false, true, true, true, false},
                      SwitchCase{{L"prog", L"/manual"}, false, true, true, true, false},
                      SwitchCase{{L"prog", L"-q", L"-splash"}, true, false, true, false, true},
                      // Switches match case-sensitively and as a whole element.
                      SwitchCase{{L"prog", L"-Q", L"-nocheckx", L"/MANUAL", L"--q"}, false, true, true, false, false},
                      SwitchCase{{L"-q"}, true, false, true, false, false}));

// "-console" and "-c" with the console routine replaced by one that counts its calls.
struct ConsoleCase {
    // The number of times the replaced console routine must be called.
    std::vector<std::wstring> arguments;
    int attaches;
    bool quiet, gui;
};

class ConsoleSwitches : public ::testing::TestWithParam<ConsoleCase> {
   protected:
    // Puts back the real routine. The test's replacement captures a local counter by reference,
    // which is gone after the test.
    void TearDown() override { setConsoleAttacher(attachConsole); }
};

TEST_P(ConsoleSwitches, AttachOnlyWhenNoConsoleIsAttachedYet) {
    quietMode = false;
    guiMessages = true;
    int attaches = 0;
    // Always reports success, so a console counts as attached after its first call.
    setConsoleAttacher([&attaches] {
        ++attaches;
        return true;
    });
    applySwitches(GetParam().arguments);
    EXPECT_EQ(attaches, GetParam().attaches);
    EXPECT_EQ(quietMode, GetParam().quiet);
    EXPECT_EQ(guiMessages, GetParam().gui);
}

// "-c" turns on quiet and turns off GUI messages, and attaches only when no console is attached
// yet. So after "-console" it adds no call, while "-c" then "-console" calls twice. Upper-case and
// longer spellings match nothing.
INSTANTIATE_TEST_SUITE_P(Cases, ConsoleSwitches,
                         ::testing::Values(ConsoleCase{{L"prog", L"-c"}, 1, true, false},
                                           ConsoleCase{{L"prog", L"-console"}, 1, false, true},
                                           ConsoleCase{{L"prog", L"-console", L"-c"}, 1, true, false},
                                           // "-console" asks for a console wherever it stands.
                                           ConsoleCase{{L"prog", L"-c", L"-console"}, 2, true, false},
                                           ConsoleCase{{L"prog", L"-C", L"-Console", L"-cc"}, 0, false, true}));

// Child role: no console can be had; "-console" fails first, so "-c" asks again and then gives up.
int consoleFailsRole() {
    // Always fails, and prints one line per call so that the parent can count the calls.
    setConsoleAttacher([] {
        fputs("attach\n", stdout);
        fflush(stdout);
        return false;
    });
    // Expected to end the process: the parent checks exit code 1, two attach lines, no "returned",
    // and a box offering OK only.
    applySwitches({L"prog", L"-console", L"-c"});
    fputs("returned\n", stdout);
    return 0;
}

// The variable exists so that the registration runs while the test image starts.
const bool roleRegistered = registerChildRole("console-fails", consoleFailsRole);

// IDs of the visible child windows whose class is Button, compared without case. Used to prove the
// box offers no button but OK.
std::vector<int> buttonIds(HWND box) {
    std::vector<int> ids;
    EnumChildWindows(
        box,
        [](HWND child, LPARAM param) -> BOOL {
            wchar_t className[64] = {};
            GetClassNameW(child, className, 64);
            if (CompareStringOrdinal(className, -1, L"Button", -1, TRUE) == CSTR_EQUAL && IsWindowVisible(child))
                reinterpret_cast<std::vector<int>*>(param)->push_back(GetDlgCtrlID(child));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&ids));
    return ids;
}

TEST(ConsoleSwitches, NoConsoleForDashCEndsWithABox) {
    TempDir dir;
    ChildOptions options;
    options.arguments = childArgument("console-fails");
    options.environment = logInDirEnvironment(dir.path());
    std::optional<MessageBoxInfo> box;
    std::vector<int> buttons;
    // Returns false until a box with text exists, since a box still being built can have empty
    // text. Answering OK lets the child finish.
    options.watch = [&box, &buttons](DWORD processId) {
        auto found = findMessageBox(processId);
        if (!found || found->text.empty()) return false;
        box = found;
        buttons = buttonIds(found->window);
        answerMessageBox(*found, IDOK);
        return true;
    };
    const ChildResult result = runChild(ownExecutablePath(), options);
    EXPECT_EQ(result.exitCode, 1u) << result.out << result.err;
    EXPECT_EQ(countOf(result.out, "attach"), 2u) << result.out;
    EXPECT_EQ(countOf(result.out, "returned"), 0u) << result.out;
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->caption, L"quilder");
    EXPECT_EQ(box->text, L"Error: Could not allocate console.");
    EXPECT_EQ(buttons, std::vector<int>{IDOK});
}

// Child role: -c on a program without a payload, with the console routine replaced by one that
// notes its call. The payload reader's fatal error must come after the console is there.
int payloadErrorWithDashCRole() {
    // Succeeds and prints one line, so the parent sees whether the console came before the payload
    // error.
    setConsoleAttacher([] {
        fputs("attach\n", stdout);
        fflush(stdout);
        return true;
    });
    ArgList argList = {L"prog", L"-c"};
    // This image carries no payload, so the reader fails fatally. The parent expects exit code 1,
    // "Internal Error: " on standard error, and only "attach" before it.
    processArguments(GetModuleHandleW(nullptr), argList);
    return 0;
}

const bool payloadRoleRegistered = registerChildRole("payload-error-with-dash-c", payloadErrorWithDashCRole);

// A windowed launcher's standard error reaches the console only once it is attached, so -c attaches
// before the payload is read. (Under Wine a windowed program gets its parent's console handles from
// the start, so the console alone would not show the order.)
TEST(ConsoleSwitches, DashCAttachesBeforeThePayloadIsRead) {
    TempDir dir;
    ChildOptions options;
    options.arguments = childArgument("payload-error-with-dash-c");
    options.environment = logInDirEnvironment(dir.path());
    const ChildResult result = runChild(ownExecutablePath(), options);
    EXPECT_EQ(result.exitCode, 1u) << result.out << result.err;
    // "\r\n" because the child's standard output is a text-mode C stream on Windows.
    EXPECT_EQ(result.out, "attach\r\n");
    EXPECT_TRUE(containsText(result.err, "Internal Error: ")) << result.err;
}

// lang_restart and extract_and_exit match as prefixes at the start of the line, so "XYZ" after the
// name still selects the mode. A prefix before the name does not. Every run ends with
// kNoJavaRuntimeExit because the minimal contents find no runtime.
TEST(HiddenModes, MatchOnThe8BitCommandLine) {
    struct Case {
        const wchar_t* arguments;
        const char* expectedLine;
        const char* absentLine;
    } cases[] = {
        {L"__qdr_lang_restart", "language restart", nullptr},
        {L"__qdr_lang_restartXYZ -x", "language restart", nullptr},
        {L"__qdr_extract_and_exit -q", "extract and exit mode", nullptr},
        {L"x__qdr_lang_restart -q", "Init done", "language restart"},
        // Only the whole line selects the reboot mode: with more text the normal start runs.
        {L"__qdr_reboot now -q", "Init done", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.arguments));
        TempDir dir;
        const InstallerResult run = runInstaller(dir, {.contents = minimalContents(), .arguments = c.arguments});
        EXPECT_EQ(run.result.exitCode, kNoJavaRuntimeExit);
        EXPECT_NE(run.log.find(c.expectedLine), std::string::npos) << run.log;
        // Only some cases name a line that must be missing.
        if (c.absentLine) {
            EXPECT_EQ(run.log.find(c.absentLine), std::string::npos) << run.log;
        }
    }
}

// The deletion mode needs its list as the third element; without one the normal start runs, which
// without a switch shows the progress window (cancelled here).
TEST(HiddenModes, DeletionModeWithoutAListRunsTheNormalStart) {
    TempDir dir;
    // Clicks Cancel on the progress window (class MyDialogClass). It returns true once the window
    // was found, which ends the watching.
    const auto cancelProgress = [](DWORD processId) {
        HWND window = findProcessWindow(processId, L"MyDialogClass", true);
        if (window) PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return window != nullptr;
    };
    const InstallerResult run =
        runInstaller(dir, {.contents = minimalContents(), .arguments = L"__qdr_windel", .watch = cancelProgress});
    // No time-out shows that the progress window appeared and the cancel ended the run.
    EXPECT_FALSE(run.result.timedOut);
    ASSERT_FALSE(findLogs(dir.path()).empty());
    EXPECT_TRUE(containsText(run.log, "Init done")) << run.log;
    EXPECT_FALSE(containsText(run.log, "deferred deletion")) << run.log;
}

TEST(HiddenModes, LanguageRestartRunsQuietly) {
    TempDir dir;
    const InstallerResult run = runInstaller(dir, {.contents = minimalContents(), .arguments = L"__qdr_lang_restart"});
    EXPECT_NE(run.log.find("Quiet installer."), std::string::npos) << run.log;
    // A language restart must also leave the working directory alone.
    EXPECT_EQ(run.log.find("change working directory"), std::string::npos);
}

// A launcher whose payload asks for message boxes (launcher type 1) and whose included file
// cannot be created, so that its start-up ends with a fatal message.
TEST(ConsoleSwitches, DashCRunsQuietlyWithMessagesOnStandardError) {
    // Key 107 set to "1" asks for message boxes. "one" is packed as a file, so the directory "one"
    // for two.txt cannot be created, which gives error code 11.
    struct Case {
        const wchar_t* arguments;
        bool quiet;
    } cases[] = {{L"-c", true}, {L"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.arguments));
        TempDir dir;
        payload::Contents contents = minimalContents({{107, "1"}});
        contents.files = {{"one", "a file"}, {"one\\two.txt", "below a file"}};
        ChildOptions options;
        options.arguments = c.arguments;
        options.environment = logInDirEnvironment(dir.path());
        std::optional<MessageBoxInfo> box;
        const ChildResult result =
            runAnsweringMessageBox(writeInstaller(dir.file(L"setup.exe"), contents), options, IDOK, box);
        EXPECT_EQ(result.exitCode, 1u);
        const std::string message = "An internal error occurred (error code: 11)";
        const auto logs = findLogs(dir.path());
        ASSERT_EQ(logs.size(), 1u);
        const std::string log = readLog(logs.front());
        EXPECT_EQ(containsText(log, "Quiet installer."), c.quiet) << log;
        if (c.quiet) {
            // The streamed text is built only when the expectation fails, and that is exactly when
            // box holds a value.
            EXPECT_FALSE(box.has_value()) << narrow(box->text);
            // rfind with position 0 is a prefix test: the message may be followed by more text.
            EXPECT_EQ(result.err.rfind(message, 0), 0u) << result.err;
        } else {
            ASSERT_TRUE(box.has_value());
            EXPECT_EQ(box->text.rfind(widen(message), 0), 0u) << narrow(box->text);
            EXPECT_EQ(result.err, "");
        }
    }
}

// Child role: processArguments on the image's own command line, in restart mode when QDR_RESTART
// is set; prints the current directory, the manual temporary directory in both forms and the
// arguments after the role's own.
int processArgumentsRole() {
    // Set before processArguments, which reads restartMode to decide whether to change directory.
    restartMode = GetEnvironmentVariableW(L"QDR_RESTART", nullptr, 0) > 0;
    // The log opens at its first line, in TEMP as in the launcher, not in a manual directory.
    logMessage(L"process-arguments role");
    ArgList argList;
    // The role's own command line. Printing from index 2 skips the program and the role's
    // argument.
    tokenizeCommandLine(GetCommandLineW(), argList);
    processArguments(GetModuleHandleW(nullptr), argList);
    wchar_t current[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, current);
    // The brackets make an empty directory visible as "[]".
    printf("cwd %s\nmanual [%s] [%s]\n", narrow(current).c_str(), narrow(manualTempDirW).c_str(),
           manualTempDirA.c_str());
    for (std::size_t i = 2; i < argList.size(); ++i) printf("arg [%s]\n", narrow(argList[i]).c_str());
    fflush(stdout);
    return 0;
}

const bool processRoleRegistered = registerChildRole("process-arguments", processArgumentsRole);

struct ProcessedArguments {
    ChildResult result;
    std::string cwd, manual, log;
    std::vector<std::string> arguments;
};

ProcessedArguments processOwnArguments(const TempDir& dir, const payload::Contents& contents, ChildOptions options) {
    // Runs the role with the given contents and options, then keeps the lines it recognises. For
    // "arg [x]" (7 characters), substr(5, 1) yields "x".
    ProcessedArguments processed{runOwnImage(dir, "process-arguments", contents, options), {}, {}, {}, {}};
    std::istringstream lines(processed.result.out);
    for (std::string line; std::getline(lines, line);) {
        // Text-mode output ends lines with "\r\n"; the carriage return is dropped.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("cwd ", 0) == 0) processed.cwd = line.substr(4);
        if (line.rfind("manual ", 0) == 0) processed.manual = line.substr(7);
        if (line.rfind("arg [", 0) == 0) processed.arguments.push_back(line.substr(5, line.size() - 6));
    }
    const auto logs = findLogs(dir.path());
    if (!logs.empty()) processed.log = readLog(logs.front());
    return processed;
}

TEST(ManualTempDir, SwitchWithoutValueIsRemovedAndNothingIsSet) {
    TempDir manual;
    const std::string manualPath = narrow(manual.path());
    struct Case {
        std::wstring arguments;
        std::vector<std::string> left;
        bool taken;
    } cases[] = {
        {L"-q -temp", {"-q"}, false},
        {L"/temp", {}, false},
        {L"-temp \"\" -q", {"", "-q"}, false},
        {L"-q /temp \"\"", {"-q", ""}, false},
        // With a usable value both stay and the directory is taken.
        {L"-temp \"" + manual.path() + L"\"", {"-temp", manualPath}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.arguments));
        TempDir dir;
        ChildOptions options;
        options.arguments = c.arguments;
        const ProcessedArguments run = processOwnArguments(dir, minimalContents(), options);
        ASSERT_EQ(run.result.exitCode, 0u) << run.result.out << run.result.err;
        EXPECT_EQ(run.arguments, c.left) << run.result.out;
        // Both the wide and narrow forms must hold the path, or both be empty.
        EXPECT_EQ(run.manual, c.taken ? "[" + manualPath + "] [" + manualPath + "]" : "[] []") << run.result.out;
        EXPECT_EQ(containsText(run.log, "Using manual temp dir"), c.taken) << run.log;
        EXPECT_FALSE(containsText(run.log, "Manual temp dir not usable")) << run.log;
    }
}

TEST(ManualTempDir, AcceptedWhenWritable) {
    TempDir dir;
    TempDir manual;
    const InstallerResult run =
        runInstaller(dir, {.contents = minimalContents(), .arguments = L"-q -temp \"" + manual.path() + L"\""});
    // The log names the accepted directory in both of its forms.
    EXPECT_EQ(run.result.exitCode, kNoJavaRuntimeExit);
    EXPECT_NE(run.log.find("Using manual temp dir " + narrow(manual.path()) + " (" + narrow(manual.path()) + ")"),
              std::string::npos)
        << run.log;
}

TEST(ManualTempDir, RejectedWhenMissingAndFallsBack) {
    TempDir dir;
    const std::wstring missing = dir.file(L"does-not-exist");
    const InstallerResult run =
        runInstaller(dir, {.contents = minimalContents(), .arguments = L"-q /temp \"" + missing + L"\""});
    EXPECT_EQ(run.result.exitCode, kNoJavaRuntimeExit);
    EXPECT_NE(run.log.find("Manual temp dir not usable " + narrow(missing)), std::string::npos) << run.log;
    // A directory named on the command line is only checked, never created.
    EXPECT_EQ(GetFileAttributesW(missing.c_str()), INVALID_FILE_ATTRIBUTES) << "no creation for a manual directory";
}

// The log's directory without the variables that keep the log: only the switch is left to keep it.
const std::map<std::wstring, std::optional<std::wstring>> kNoLogKeeping = {{L"QUILDER_LOG", std::nullopt},
                                                                           {L"VANTLE_LOG", std::nullopt}};

TEST(LogSwitch, OnlyInPositionOneKeepsTheLogAndAsksUnlessQuiet) {
    const struct {
        const wchar_t* arguments;
        bool asks;
    } cases[] = {{L"-create-qdr-log", true},
                 {L"-create-vtl-log", true},
                 {L"/create-qdr-log", true},
                 {L"/create-vtl-log", true},
                 // an unattended run must not wait for the answer; the log is kept all the same
                 {L"-create-qdr-log -q", false},
                 {L"/create-vtl-log -x -c", false}};
    // A switch in position one keeps the log whatever the answer. Only a run without -q or -c asks
    // first.
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.arguments));
        TempDir dir;
        std::optional<MessageBoxInfo> box;
        // The log prompt is answered No; a windowed run then offers a Java runtime: Cancel ends it.
        const auto answer = [&box](DWORD processId) {
            const auto shown = findMessageBox(processId);
            if (!shown || shown->text.empty()) return false;
            const bool logPrompt = shown->text.find(L"The following log file") != std::wstring::npos;
            if (logPrompt && !box) box = shown;
            answerMessageBox(*shown, logPrompt ? IDNO : IDCANCEL);
            return !logPrompt;
        };
        const ChildResult result = runInstaller(dir, {.contents = minimalContents(),
                                                      .arguments = c.arguments,
                                                      .environment = kNoLogKeeping,
                                                      .timeoutMs = 15000,
                                                      .watch = answer})
                                       .result;
        // Cancelling the runtime offer ends with 1. A quiet run shows no boxes and ends as no
        // runtime was found.
        EXPECT_EQ(result.exitCode, c.asks ? 1u : kNoJavaRuntimeExit);
        const auto logs = findLogs(dir.path());
        ASSERT_EQ(logs.size(), 1u) << "the switch keeps the log";
        ASSERT_EQ(box.has_value(), c.asks);
        if (!c.asks) continue;
        EXPECT_EQ(box->caption, L"quilder");
        EXPECT_NE(box->text.find(L"The following log file will be created:\n\n" + logs.front()), std::wstring::npos)
            << narrow(box->text);
    }
}

TEST(LogSwitch, LaterPositionsHaveNoEffect) {
    TempDir dir;
    const ChildResult result =
        runInstaller(dir,
                     {.contents = minimalContents(), .arguments = L"-q -create-qdr-log", .environment = kNoLogKeeping})
            .result;
    EXPECT_EQ(result.exitCode, kNoJavaRuntimeExit);
    // With the switch in position two, no prompt appears, and without the keeping variables the
    // log is gone at exit.
    EXPECT_TRUE(findLogs(dir.path()).empty()) << "no prompt, no keep: the log is deleted at exit";
}

TEST(WorkingDirectory, ConfiguredDirectoryBecomesCurrent) {
    TempDir dir;
    TempDir target;
    const InstallerResult run = runInstaller(
        dir, {.contents = minimalContents({{146, narrow(target.path()) + "\\.\\sub\\.."}}), .arguments = L"-q"});
    EXPECT_NE(run.log.find("change working directory to " + narrow(target.path())), std::string::npos) << run.log;
    TempDir expanded;
    const InstallerResult fromVariable =
        runInstaller(expanded, {.contents = minimalContents({{146, "${QDR_WORKING}\\x\\.."}}),
                                .arguments = L"-q",
                                .environment = {{L"QDR_WORKING", target.path()}}});
    EXPECT_NE(fromVariable.log.find("change working directory to " + narrow(target.path()) + "\r\n"), std::string::npos)
        << fromVariable.log;
    TempDir other;
    const InstallerResult unchanged = runInstaller(other, {.contents = minimalContents(), .arguments = L"-q"});
    EXPECT_NE(unchanged.log.find("working directory unchanged"), std::string::npos) << unchanged.log;
}

TEST(WorkingDirectory, RestartModeLeavesItAsStarted) {
    for (bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "restart" : "first run");
        TempDir dir;
        TempDir started;
        TempDir configured;
        ChildOptions options;
        options.workingDirectory = started.path();
        if (restart) options.environment[L"QDR_RESTART"] = L"1";
        const ProcessedArguments run =
            processOwnArguments(dir, minimalContents({{146, narrow(configured.path())}}), options);
        ASSERT_EQ(run.result.exitCode, 0u) << run.result.out << run.result.err;
        // A restart keeps the directory it was started in. A first run moves to the configured
        // one.
        EXPECT_EQ(run.cwd, narrow(restart ? started.path() : configured.path()));
        EXPECT_EQ(containsText(run.log, "change working directory"), !restart) << run.log;
        EXPECT_FALSE(containsText(run.log, "working directory unchanged")) << run.log;
    }
}

TEST(HiddenModes, LanguageRestartIgnoresTheConfiguredWorkingDirectory) {
    TempDir dir;
    TempDir configured;
    const InstallerResult run = runInstaller(
        dir, {.contents = minimalContents({{146, narrow(configured.path())}}), .arguments = L"__qdr_lang_restart"});
    EXPECT_EQ(run.result.exitCode, kNoJavaRuntimeExit);
    EXPECT_TRUE(containsText(run.log, "language restart")) << run.log;
    EXPECT_FALSE(containsText(run.log, "change working directory")) << run.log;
    EXPECT_FALSE(containsText(run.log, "working directory unchanged")) << run.log;
}

TEST(RunMode, QuietAloneRunsWithoutWindowAndSplashDoesNot) {
    TempDir quiet;
    const InstallerResult quietRun = runInstaller(quiet, {.contents = minimalContents(), .arguments = L"-q"});
    EXPECT_NE(quietRun.log.find("Quiet installer."), std::string::npos);
    // The first log entry starts after the log's blank line. The first ']' after it must close the
    // time stamp of the DLL-directory entry, so no other entry comes before it.
    const std::size_t firstLine = quietRun.log.find("\r\n\r\n[");
    ASSERT_NE(firstLine, std::string::npos) << quietRun.log;
    EXPECT_EQ(quietRun.log.find("] restrict DLL directories\r\n"), quietRun.log.find(']', firstLine))
        << "the DLL search is restricted before anything else: " << quietRun.log;
    TempDir splash;
    const InstallerResult run =
        runInstaller(splash, {.contents = minimalContents({{108, "1"}}), .arguments = L"-q -splash"});
    EXPECT_EQ(run.log.find("Quiet installer."), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("Showing splash screen."), std::string::npos) << run.log;
}

}  // namespace

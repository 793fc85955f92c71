// The single-instance guard: names, the pid registry value, numbered semaphores of simultaneous
// launchers on the real JVM, and a second instance in single-instance mode that activates the
// first and ends.
#include "app/single_instance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <thread>

#include "base/paths.h"
#include "base/run_mode.h"
#include "child_roles.h"
#include "launcher_roles.h"
#include "testsupport.h"

using namespace qdr;

using namespace testing_support;

namespace {

// Registry key under HKEY_CURRENT_USER holding a running instance's pid, as a value named by the
// executable's full path.
constexpr const char* kPidKey = "SOFTWARE\\brenvask\\vantle\\pids";

// An unset variable (length 0) or one that needs a buffer larger than MAX_PATH (the returned
// length is then at least MAX_PATH) gives an empty string.
std::wstring environmentValue(const wchar_t* name) {
    wchar_t value[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
    return length > 0 && length < MAX_PATH ? value : L"";
}

// Waits (at most a minute) until `path` exists.
bool waitForFile(const std::wstring& path) {
    return waitUntil([&] { return pathPresent(path); });
}

// Child role: the guard on the payload of this image. "--window" first shows a minimised window;
// "--notify" passes notifyRunning. An instance that gets past the guard writes its pid to
// QDR_READY, keeps its window alive until QDR_RELEASE exists, and prints what it saw.
int guardRole() {
    // Flags are looked up as whole entries of the payload's argument list.
    const ArgList argList = loadOwnPayloadWithDefaultMessages();
    auto has = [&](const wchar_t* flag) { return std::find(argList.begin(), argList.end(), flag) != argList.end(); };
    HWND window = nullptr;
    // The window starts minimised so that IsIconic can later show whether a second instance
    // restored it.
    if (has(L"--window")) {
        window = CreateWindowW(L"STATIC", L"first instance", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100,
                               nullptr, nullptr, nullptr, nullptr);
        ShowWindow(window, SW_MINIMIZE);
    }
    // Printed before the guard so the parent can confirm the window really started minimised;
    // without a window this prints 0.
    printf("minimised %d\n", window && IsIconic(window) ? 1 : 0);
    // A second instance in single-instance mode is expected to end inside this call, so nothing
    // after it reaches its output.
    singleInstanceGuard(has(L"--notify"));
    printf("semaphore %s\n", semaphoreName.c_str());
    fflush(stdout);
    // The pid file both tells the parent that the guard was passed and lets it match the pid that
    // a second instance logs.
    writeFile(environmentValue(L"QDR_READY"), std::to_string(GetCurrentProcessId()));
    const std::wstring release = environmentValue(L"QDR_RELEASE");
    // Up to 1200 rounds of 50 ms, about a minute, pumping messages so a restore request from a
    // second instance can act on the window before the parent creates the release file.
    for (int i = 0; i < 1200 && !pathPresent(release); ++i) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        Sleep(50);
    }
    // 0 here after "minimised 1" shows the window was restored while this instance waited.
    printf("iconic %d\n", window && IsIconic(window) ? 1 : 0);
    return 0;
}

// Child role: a first instance that listens (the guard with notifyRunning), writes its pid to
// QDR_READY and runs the Java application of its payload on the real runtime.
int listeningLaunchRole() {
    // The guard with notifyRunning runs before the pid is written, so once QDR_READY exists the
    // parent can send to this pid's mailslot.
    return launchInPreparedWorkDir(childArgument("listening-launch"), 0, [] {
        singleInstanceGuard(true);
        writeFile(environmentValue(L"QDR_READY"), std::to_string(GetCurrentProcessId()));
    });
}

// Evaluated during static initialisation, so both roles are registered before any test or child
// role runs.
const bool registered =
    registerChildRole("guard", guardRole) && registerChildRole("listening-launch", listeningLaunchRole);

TEST(SingleInstanceNames, ObjectNamesAndCommandLineTails) {
    // Backslashes and spaces become underscores while letters keep their case; lowering is left to
    // the caller, as semaphoreBaseFor does.
    EXPECT_EQ(toObjectNameChars("c:\\program files\\app\\setup.exe"), "c:_program_files_app_setup.exe");
    EXPECT_EQ(toObjectNameChars(""), "");
    // The tail starts after the program name and the spaces that follow it: the name runs to the
    // first space outside quotes, so "a"b counts as one name, an unclosed quote swallows the whole
    // line, and trailing spaces of the tail are kept.
    const struct {
        const wchar_t* commandLine;
        const wchar_t* tail;
    } cases[] = {
        {L"\"C:\\My Apps\\setup.exe\" -x y", L"-x y"},
        {L"\"C:\\My Apps\\setup.exe\"", L""},
        {L"\"C:\\My Apps\\setup.exe -x y", L""},  // no closing quote
        {L"setup.exe   -x  y ", L"-x  y "},
        {L"setup.exe", L""},
        {L"setup.exe   ", L""},
        {L"\"a\"b c", L"c"},
        {L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.commandLine));
        EXPECT_EQ(commandLineTail(c.commandLine), c.tail);
    }
}

// Each case overwrites the same value, named by this executable's full path; only a REG_DWORD of
// four bytes reads back as a pid, while any other type or size here reads as 0.
TEST(SingleInstancePid, OnlyAFourByteDwordCounts) {
    const std::string name = getFullPath(getExePath(), false);
    const DWORD pid = 4242;
    const unsigned long long wide = 4242;
    const struct {
        const char* name;
        DWORD type;
        std::string data;
        DWORD expected;
    } cases[] = {
        {"dword", REG_DWORD, std::string(reinterpret_cast<const char*>(&pid), 4), 4242},
        {"qword", REG_QWORD, std::string(reinterpret_cast<const char*>(&wide), 8), 0},
        {"two bytes", REG_BINARY, std::string("\x92\x10", 2), 0},
        {"four bytes of text", REG_SZ, std::string("abc\0", 4), 0},
        {"large binary", REG_BINARY, std::string(64, '\x01'), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, kPidKey, name.c_str(), c.type, c.data.data(),
                                  static_cast<DWORD>(c.data.size())),
                  ERROR_SUCCESS);
        EXPECT_EQ(readRunningPid(), c.expected);
    }
    // registerOwnPid writes the current pid under the same name, replacing the last case's data;
    // once the value is deleted the read falls back to 0.
    EXPECT_EQ(registerOwnPid(), ERROR_SUCCESS);
    EXPECT_EQ(readRunningPid(), GetCurrentProcessId());
    RegDeleteKeyValueA(HKEY_CURRENT_USER, kPidKey, name.c_str());
    EXPECT_EQ(readRunningPid(), 0u);
}

// The name a launcher at `image` gives its semaphores in the local namespace.
std::string semaphoreBaseFor(const std::wstring& image) {
    std::string lowered = narrow(image);
    for (char& ch : lowered)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return "Local\\" + toObjectNameChars(lowered);
}

TEST(SingleInstanceGuard, SimultaneousLaunchersHoldTheLowestFreeCounters) {
    TempDir dir;
    payload::Contents contents = minimalContents({{2001, "q"}, {122, "qdrtest.Report"}, {128, "EJAVA_HOME;"}});
    contents.files = {{"qdrruntime.jar", readFile(QDR_RUNTIME_JAR)}, {"qdrtestapps.jar", readFile(QDR_TEST_APPS_JAR)}};
    const std::wstring image = writeInstaller(dir.file(L"setup.exe"), contents);
    // With wait set, the launched application is told to keep running until the release file
    // exists, so the first two launchers hold their semaphores at the same time.
    auto options = [&](const std::wstring& report, bool wait) {
        ChildOptions run;
        run.arguments = L"-q";
        run.environment = logInDirEnvironment(dir.path());
        run.environment[L"JAVA_HOME"] = QDR_JRE_HOME;
        run.environment[L"QDR_REPORT"] = report;
        if (wait) {
            run.environment[L"QDR_BEHAVIOUR"] = L"wait";
            run.environment[L"QDR_RELEASE"] = dir.file(L"release");
        }
        run.timeoutMs = 120000;
        return run;
    };
    ChildResult waiting[2];
    std::thread first([&] { waiting[0] = runChild(image, options(dir.file(L"report0.txt"), true)); });
    std::thread second([&] { waiting[1] = runChild(image, options(dir.file(L"report1.txt"), true)); });
    // Both report files must exist before the third launcher starts, so counters 0 and 1 are
    // already taken; the third runs without waiting and ends by itself.
    const bool bothRunning = waitForFile(dir.file(L"report0.txt")) && waitForFile(dir.file(L"report1.txt"));
    // If either report never appeared, the third launch is skipped and the release is still
    // written, so the threads can join before the assertion fails.
    const ChildResult third = bothRunning ? runChild(image, options(dir.file(L"report2.txt"), false)) : ChildResult{};
    // Written before joining, even after a failed launch, so the waiting children end instead of
    // running into their timeouts.
    writeFile(dir.file(L"release"), "go");
    first.join();
    second.join();
    ASSERT_TRUE(bothRunning);
    const std::string base = semaphoreBaseFor(image);
    EXPECT_EQ(third.exitCode, 0u) << third.err;
    // With 0 and 1 held, the third launcher takes the lowest free counter, 2.
    EXPECT_EQ(readReport(dir.file(L"report2.txt"))["prop.vantle.semaphoreName"], base + "2");
    std::set<std::string> held;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(waiting[i].exitCode, 0u) << waiting[i].err;
        held.insert(readReport(dir.file(L"report" + std::to_wstring(i) + L".txt"))["prop.vantle.semaphoreName"]);
    }
    // Which thread got 0 and which got 1 depends on timing, so only the set is compared.
    EXPECT_EQ(held, (std::set<std::string>{base + "0", base + "1"}));
}

TEST(SingleInstanceGuard, SecondInstanceActivatesTheFirstAndEnds) {
    TempDir dir;
    const std::wstring image =
        writeInstaller(dir.file(L"guarded.exe"), minimalContents({{10005, "1"}, {10007, "1"}}), ownExecutablePath());
    auto options = [&](const wchar_t* flags, const wchar_t* ready) {
        ChildOptions run;
        run.arguments = childArgument("guard") + L" " + flags;
        run.environment = logInDirEnvironment(dir.path());
        run.environment[L"QDR_READY"] = dir.file(ready);
        run.environment[L"QDR_RELEASE"] = dir.file(L"release");
        run.timeoutMs = 60000;
        return run;
    };
    ChildResult firstResult;
    std::thread first([&] { firstResult = runChild(image, options(L"--window", L"ready-first")); });
    const bool firstRunning = waitForFile(dir.file(L"ready-first"));
    // Started only after the first instance wrote its pid, so the guard finds it running; this one
    // passes neither --window nor --notify.
    const ChildResult second = firstRunning ? runChild(image, options(L"", L"ready-second")) : ChildResult{};
    writeFile(dir.file(L"release"), "go");
    first.join();
    ASSERT_TRUE(firstRunning) << firstResult.out << firstResult.err;
    // After the first instance has ended, no pid value named by the image's full path may remain
    // under kPidKey.
    HKEY pids = nullptr;
    const bool idLeft = RegOpenKeyExA(HKEY_CURRENT_USER, kPidKey, 0, KEY_READ, &pids) == ERROR_SUCCESS &&
                        RegQueryValueExA(pids, getFullPath(narrow(image), false).c_str(), nullptr, nullptr, nullptr,
                                         nullptr) == ERROR_SUCCESS;
    if (pids) RegCloseKey(pids);
    EXPECT_FALSE(idLeft) << "the first instance removes its id when it ends";

    EXPECT_EQ(second.exitCode, 0u) << second.err;
    // "semaphore" is printed only after the guard returns, so its absence and the missing
    // ready-second file show that the second instance stopped inside the guard.
    EXPECT_EQ(second.out.find("semaphore"), std::string::npos) << "the second instance ends in the guard";
    EXPECT_FALSE(pathPresent(dir.file(L"ready-second")));
    std::string logs;
    for (const std::wstring& log : findLogs(dir.path())) logs += readLog(log);
    const std::string firstPid = readFile(dir.file(L"ready-first"));
    // Both processes log into the same directory, and the second must name the first's pid.
    EXPECT_TRUE(containsText(logs, "other pid " + firstPid)) << logs;
    for (const char* line : {"single instance mode", "found window ", "foreground", "popup", "exiting"})
        EXPECT_TRUE(containsText(logs, line)) << line << "\n" << logs;
    // In single-instance mode the semaphore carries the bare base name, with no counter appended.
    EXPECT_TRUE(containsText(firstResult.out, "semaphore " + semaphoreBaseFor(image) + "\r\n")) << firstResult.out;
    ASSERT_TRUE(containsText(firstResult.out, "minimised 1")) << firstResult.out;
    EXPECT_TRUE(containsText(logs, "restore"));
    // "iconic 0" after "minimised 1" shows that the restore the second instance logged reached the
    // first instance's window.
    EXPECT_TRUE(containsText(firstResult.out, "iconic 0")) << "the second instance restored the window";
}

}  // namespace

namespace {

// Writes one raw message into the mailslot of `processId`.
bool sendRawMessage(DWORD processId, const std::string& bytes) {
    // The listener's mailslot is named per process id, so a message reaches one chosen instance;
    // opening fails when no mailslot of that name exists.
    HANDLE mailslot =
        CreateFileA(("\\\\.\\mailslot\\quilder_notification_" + std::to_string(processId)).c_str(), GENERIC_WRITE,
                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (mailslot == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // A mailslot message is written in one call, and a short write counts as a failure.
    const bool sent = WriteFile(mailslot, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                      written == bytes.size();
    CloseHandle(mailslot);
    return sent;
}

// A zero-byte read is how the listener waits for a message; Windows blocks it until one comes.
bool zeroByteReadWaitsForAMessage() {
    const std::string name = "\\\\.\\mailslot\\qdr_probe_" + std::to_string(GetCurrentProcessId());
    HANDLE mailslot = CreateMailslotA(name.c_str(), 0, 200, nullptr);
    if (mailslot == INVALID_HANDLE_VALUE) return false;
    char probe = 0;
    DWORD read = 0;
    // With a 200 ms read timeout, a read that waited ends with ERROR_SEM_TIMEOUT; any other
    // outcome on the empty mailslot means zero-byte reads do not wait here.
    const bool waited = !ReadFile(mailslot, &probe, 0, &read, nullptr) && GetLastError() == ERROR_SEM_TIMEOUT;
    CloseHandle(mailslot);
    return waited;
}

// The messages a second instance writes, read back from a mailslot of this process.
TEST(SingleInstanceMailslot, SenderWritesTheTailOrTheMarker) {
    // Maximum message size 65536 and timeout 0, so reads never block; the name comes from
    // mailslotNameFor so that sendCommandLine finds it by this process's id.
    HANDLE mailslot = CreateMailslotA(mailslotNameFor(GetCurrentProcessId()).c_str(), 65536, 0, nullptr);
    ASSERT_NE(mailslot, INVALID_HANDLE_VALUE);
    const struct {
        const wchar_t* tail;
        std::wstring message;
    } cases[] = {{L"-x \u0141y", L"-x \u0141y"}, {L"", kEmptyCommandLineMarker}};
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.tail));
        // Sending to this process lets the queued message be measured with GetMailslotInfo before
        // it is read.
        sendCommandLine(GetCurrentProcessId(), c.tail);
        DWORD size = 0, count = 0;
        ASSERT_TRUE(GetMailslotInfo(mailslot, nullptr, &size, &count, nullptr));
        // The size is in bytes, two per UTF-16 unit; an empty tail is sent as
        // kEmptyCommandLineMarker rather than as a zero-length message.
        ASSERT_EQ(size, c.message.size() * sizeof(wchar_t)) << "no terminator is sent";
        std::wstring got(size / sizeof(wchar_t), L'\0');
        DWORD read = 0;
        ASSERT_TRUE(ReadFile(mailslot, got.data(), size, &read, nullptr));
        EXPECT_EQ(got, c.message);
    }
    CloseHandle(mailslot);
}

// The listener's reading of one message, on messages queued before the read: the largest the
// mailslot takes, an odd length, then none.
TEST(SingleInstanceMailslot, ReaderTakesWholeMessagesAndSeesTheEnd) {
    HANDLE mailslot = CreateMailslotA(mailslotNameFor(GetCurrentProcessId()).c_str(), 65536, 0, nullptr);
    ASSERT_NE(mailslot, INVALID_HANDLE_VALUE);
    const struct {
        const char* name;
        std::string bytes;
        std::wstring units;
    } cases[] = {
        {"64 KiB", std::string(65536, 'a'), std::wstring(32768, L'\x6161')},
        {"odd length", std::string("b\0c\0d", 5), L"bc"},
    };
    // All messages are queued before the first read, so each read must stop at one message's
    // boundary.
    for (const auto& c : cases) ASSERT_TRUE(sendRawMessage(GetCurrentProcessId(), c.bytes)) << c.name;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<wchar_t> message;
        ASSERT_EQ(readMailslotMessage(mailslot, message), MailslotRead::message);
        // 65536 bytes of 'a' pair up into 32768 units of 0x6161; the 5-byte case yields two units
        // and drops the odd last byte.
        EXPECT_TRUE(std::wstring(message.begin(), message.end()) == c.units) << message.size() << " units";
    }
    std::vector<wchar_t> none;
    // With nothing queued, the read reports empty instead of blocking, since the timeout is 0.
    EXPECT_EQ(readMailslotMessage(mailslot, none), MailslotRead::empty);
    CloseHandle(mailslot);
}

TEST(SingleInstanceGuard, LaterCommandLinesReachTheJavaSideThroughTheMailslot) {
    // The listener waits with zero-byte reads, so this end-to-end run is skipped wherever such a
    // read returns at once.
    if (!zeroByteReadWaitsForAMessage())
        GTEST_SKIP()
            << "Wine ends a zero-byte read of an empty mailslot at once instead of waiting, so the "
               "listener stops at its first wait; the sender, the tail and the reading of a message are tested on "
               "their own";
    TempDir dir;
    const std::wstring work = dir.file(L"work");
    CreateDirectoryW(work.c_str(), nullptr);
    // The jars are copied into the directory that QDR_WORK_DIR names, for the listening-launch
    // role to run from.
    ASSERT_TRUE(CopyFileW(QDR_RUNTIME_JAR, (work + L"\\qdrruntime.jar").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(QDR_TEST_APPS_JAR, (work + L"\\qdrtestapps.jar").c_str(), FALSE));
    const std::wstring image =
        writeInstaller(dir.file(L"listening.exe"),
                       minimalContents({{2001, "q"}, {122, "qdrtest.Listen"}, {123, "-Xcheck:jni"}, {10005, "1"}}),
                       ownExecutablePath());
    ChildOptions options;
    options.arguments = childArgument("listening-launch") + L" -q";
    options.environment = logInDirEnvironment(dir.path());
    options.environment[L"QDR_WORK_DIR"] = work;
    options.environment[L"QDR_REPORT"] = dir.file(L"report.txt");
    options.environment[L"QDR_READY"] = dir.file(L"ready");
    // Matches the five messages sent below; the report's count must come back as 5.
    options.environment[L"QDR_EXPECT_COUNT"] = L"5";
    options.timeoutMs = 120000;
    ChildResult firstResult;
    std::thread first([&] { firstResult = runChild(image, options); });
    const bool listening = waitForFile(dir.file(L"ready"));
    DWORD pid = 0;
    if (listening) {
        // The pid in the ready file names the mailslot the messages go to.
        pid = static_cast<DWORD>(std::stoul(readFile(dir.file(L"ready"))));
        sendCommandLine(pid, L"-x \u0141y");
        sendCommandLine(pid, L"");                                              // started without arguments
        // A tail cut from an unclosed quote is empty, so, like the empty command line, it arrives
        // on the Java side as <null>.
        sendCommandLine(pid, commandLineTail(L"\"C:\\My Apps\\setup.exe -x"));  // no closing quote
        EXPECT_TRUE(sendRawMessage(pid, std::string(65536, 'a'))) << "the largest message the mailslot takes";
        EXPECT_TRUE(sendRawMessage(pid, std::string("b\0c\0d", 5))) << "an odd length";
    }
    first.join();
    // Clears any pid value named by the image path that the listening instance may have left
    // behind.
    RegDeleteKeyValueA(HKEY_CURRENT_USER, kPidKey, narrow(image).c_str());
    ASSERT_TRUE(listening) << firstResult.err;
    EXPECT_EQ(firstResult.exitCode, 0u) << firstResult.err;
    auto report = readReport(dir.file(L"report.txt"));
    std::string logs;
    for (const std::wstring& log : findLogs(dir.path())) logs += readLog(log);
    EXPECT_EQ(report["count"], "5") << logs;
    // The UTF-8 bytes of the Ł sent in the first message.
    EXPECT_EQ(report["line.0"], "-x \xC5\x81y");
    EXPECT_EQ(report["line.1"], "<null>");
    EXPECT_EQ(report["line.2"], "<null>");
    std::string units;
    // Each U+6161 takes three UTF-8 bytes, 98304 bytes in all; comparing with == keeps a mismatch
    // from printing the whole string and shows only its size.
    for (int i = 0; i < 32768; ++i) units += "\xE6\x85\xA1";  // U+6161, from the byte pairs "aa"
    EXPECT_TRUE(report["line.3"] == units) << report["line.3"].size() << " bytes";
    EXPECT_EQ(report["line.4"], "bc") << "the odd byte is left out";
}

// The name is held by a process that is no instance of this program (with no id registered, or with
// the id of another program): the start runs without the guard instead of ending silently.
TEST(SingleInstanceGuard, ANameHeldByAnotherProgramDoesNotStopTheStart) {
    // Both variants first create a semaphore with the launcher's base name; with staleId the
    // registered pid is this test process, which is not the guarded image.
    for (const bool staleId : {false, true}) {
        SCOPED_TRACE(staleId ? "the id of another program" : "no id");
        TempDir dir;
        const std::wstring image =
            writeInstaller(dir.file(L"guarded.exe"), minimalContents({{10005, "1"}}), ownExecutablePath());
        const std::string name = semaphoreBaseFor(image);
        // Initial and maximum count 1, created before the launch so the guard finds the name
        // already taken.
        HANDLE squatter = CreateSemaphoreA(nullptr, 1, 1, name.c_str());
        ASSERT_NE(squatter, nullptr);
        const std::string idName = getFullPath(narrow(image), false);
        const DWORD ownId = GetCurrentProcessId();
        if (staleId) RegSetKeyValueA(HKEY_CURRENT_USER, kPidKey, idName.c_str(), REG_DWORD, &ownId, sizeof ownId);
        ChildOptions options;
        options.arguments = childArgument("guard");
        options.environment = logInDirEnvironment(dir.path());
        options.environment[L"QDR_READY"] = dir.file(L"ready");
        // QDR_RELEASE names the ready file itself, so the child stops waiting as soon as it has
        // written its pid.
        options.environment[L"QDR_RELEASE"] = dir.file(L"ready");
        options.timeoutMs = 60000;
        const ChildResult result = runChild(image, options);
        CloseHandle(squatter);
        RegDeleteKeyValueA(HKEY_CURRENT_USER, kPidKey, idName.c_str());
        EXPECT_EQ(result.exitCode, 0u) << result.err;
        EXPECT_TRUE(pathPresent(dir.file(L"ready"))) << "the start went past the guard";
        // Instead of ending, the start falls back to the counted name with counter 0.
        EXPECT_TRUE(containsText(result.out, "semaphore " + name + "0\r\n")) << result.out;
        std::string logs;
        for (const std::wstring& log : findLogs(dir.path())) logs += readLog(log);
        EXPECT_TRUE(containsText(logs, "ERROR: " + name + " is not held by a running instance of this program")) << logs;
    }
}

}  // namespace

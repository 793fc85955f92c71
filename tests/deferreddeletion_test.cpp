// The deletion mode: the real launcher deleting what a list names, waiting for the launcher that
// started it, retrying what is held, handing what resists to the restart, and refusing bad lists;
// the restart paths run in this test program, whose restart call only notes the request and whose
// passes are short.
#include "workdir/deferred_deletion.h"

#include <gtest/gtest.h>
// After windows.h.
#include <aclapi.h>
#include <sddl.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>

#include "app/entry.h"
#include "child_roles.h"
#include "reader.h"
#include "testsupport.h"
#include "win_support.h"

using namespace qdr;

using namespace testing_support;

namespace {

constexpr const wchar_t* kSessionManager = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr const wchar_t* kPendingRenames = L"PendingFileRenameOperations";
constexpr const wchar_t* kRebootKey = L"SOFTWARE\\brenvask\\quilder";

// A deletion list as the Java side writes it: UTF-16LE with CR LF after every line.
struct DeletionList {
    std::wstring semaphore;
    std::wstring mode = L"delete";
    std::wstring question;
    std::wstring warning;
    std::vector<std::wstring> files;
    std::vector<std::wstring> directories;

    std::vector<std::wstring> lines() const {
        std::vector<std::wstring> all = {semaphore, mode};
        for (const std::wstring* message : {&question, &warning}) {
            std::wstringstream text(*message);
            for (std::wstring line; std::getline(text, line, L'\n');) all.push_back(line);
            all.push_back(L"EOSMARKER");
        }
        all.insert(all.end(), files.begin(), files.end());
        all.push_back(L"");
        all.insert(all.end(), directories.begin(), directories.end());
        return all;
    }
};

std::string utf16Bytes(const std::vector<std::wstring>& lines) {
    std::string bytes;
    for (const std::wstring& line : lines)
        for (wchar_t unit : line + L"\r\n") {
            bytes.push_back(static_cast<char>(unit & 0xFF));
            bytes.push_back(static_cast<char>(unit >> 8));
        }
    return bytes;
}

// A file opened without delete sharing, so that nobody can delete it until it is closed.
class HeldFile {
   public:
    explicit HeldFile(const std::wstring& path)
        : handle_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~HeldFile() { release(); }
    bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
    void release() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

   private:
    HANDLE handle_;
};

// Child role: the deletion mode of this test program on the list QDR_LIST.
const bool registered =
    registerChildRole("deferred-deletion", [] { return runDeferredDeletion(widen(getenv("QDR_LIST"))); });
// Child role: the reboot mode of this test program.
const bool rebootRegistered = registerChildRole("reboot-mode", [] {
    runRebootMode();
    return 0;
});

// Polls `done` every 100 ms for at most `limitMs`; whether it came true.
bool waitUntil(const std::function<bool()>& done, DWORD limitMs) {
    for (const ULONGLONG start = GetTickCount64(); !done();) {
        if (GetTickCount64() - start > limitMs) return false;
        Sleep(100);
    }
    return true;
}

// Saves Windows' pending renames and the restart markers before each test and puts them back
// after it, since the tests schedule deletions at restart.
class DeferredDeletion : public ::testing::Test {
   protected:
    void SetUp() override {
        savedPending = readPending(&hadPending);
        clearRebootCheckFile();
        CreateDirectoryW(dir.file(L"items").c_str(), nullptr);
    }
    void TearDown() override {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            if (hadPending)
                RegSetValueExW(key, kPendingRenames, 0, REG_MULTI_SZ,
                               reinterpret_cast<const BYTE*>(savedPending.data()),
                               static_cast<DWORD>(savedPending.size()));
            else
                RegDeleteValueW(key, kPendingRenames);
            RegCloseKey(key);
        }
        clearRebootCheckFile();
    }

    static std::string readPending(bool* present = nullptr) {
        DWORD size = 0;
        const LSTATUS sized = RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManager, kPendingRenames, RRF_RT_REG_MULTI_SZ,
                                           nullptr, nullptr, &size);
        if (present) *present = sized == ERROR_SUCCESS;
        if (sized != ERROR_SUCCESS) return {};
        std::string bytes(size, '\0');
        RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManager, kPendingRenames, RRF_RT_REG_MULTI_SZ, nullptr, bytes.data(),
                     &size);
        bytes.resize(size);
        return bytes;
    }
    // Whether Windows holds `path` for deletion at restart.
    static bool pendingAtRestart(const std::wstring& path) {
        const std::string bytes = readPending();
        const std::wstring units(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
        return units.find(path) != std::wstring::npos;
    }
    static std::wstring rebootCheckFile(HKEY hive) {
        wchar_t value[1024] = {};
        DWORD size = sizeof value;
        if (RegGetValueW(hive, kRebootKey, L"RebootCheckFile", RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
            return {};
        return value;
    }
    static void clearRebootCheckFile() {
        for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            RegDeleteKeyValueW(hive, kRebootKey, L"RebootCheckFile");
            RegDeleteKeyW(hive, kRebootKey);
        }
    }

    std::wstring item(const std::wstring& name, bool directory = false) const {
        const std::wstring path = dir.file(L"items\\" + name);
        if (directory)
            CreateDirectoryW(path.c_str(), nullptr);
        else
            writeFile(path, "x");
        return path;
    }
    std::wstring writeList(const std::vector<std::wstring>& lines) const { return writeListBytes(utf16Bytes(lines)); }
    std::wstring writeListBytes(const std::string& bytes) const {
        const std::wstring path = dir.file(L"list.txt");
        writeFile(path, bytes);
        return path;
    }

    // The real launcher in its deletion mode; its log is kept in `dir`.
    ChildResult runLauncher(const std::wstring& list, std::function<bool(DWORD)> watch = {}) {
        ChildOptions options;
        options.arguments = L"__qdr_windel \"" + list + L"\"";
        return run(QDR_SETUP_EXE, options, std::move(watch));
    }
    // This test program in the deletion mode: short passes, and a restart that is only noted in
    // "restart.txt" and started when `restartStarts`.
    ChildResult runTestBuild(const std::wstring& list, bool restartStarts, std::function<bool(DWORD)> watch) {
        ChildOptions options;
        options.arguments = childArgument("deferred-deletion");
        options.environment[L"QDR_LIST"] = list;
        return run(ownExecutablePath(), options, std::move(watch), restartStarts);
    }
    ChildResult run(const std::wstring& program, ChildOptions options, std::function<bool(DWORD)> watch,
                    bool restartStarts = false) {
        for (auto& [name, value] : logInDirEnvironment(dir.path())) options.environment[name] = value;
        options.environment[L"QDR_RESTART_RECORD"] = dir.file(L"restart.txt");
        options.environment[L"QDR_RESTART_RESULT"] = restartStarts ? L"started" : L"failed";
        options.watch = std::move(watch);
        options.timeoutMs = 120000;
        for (const std::wstring& old : findLogs(dir.path())) DeleteFileW(old.c_str());
        const ChildResult result = runChild(program, options);
        log = currentLog();
        return result;
    }
    // The log of the run, as far as it is written.
    std::string currentLog() const {
        const auto logs = findLogs(dir.path());
        return logs.empty() ? "" : readLog(logs.front());
    }
    bool restartRequested() const { return pathPresent(dir.file(L"restart.txt")); }
    // Creates a semaphore of a name of this process's own and names it in `list`; the caller closes it.
    static HANDLE holdSemaphoreFor(DeletionList& list) {
        list.semaphore = L"Local\\qdr_deletion_test_" + std::to_wstring(GetCurrentProcessId());
        return CreateSemaphoreW(nullptr, 1, 1, list.semaphore.c_str());
    }

    TempDir dir;
    bool hadPending = false;
    std::string savedPending;
    std::string log;
};

TEST_F(DeferredDeletion, EverythingThatCanGoGoesInOnePass) {
    const std::wstring sub = item(L"sub", true);
    DeletionList list;
    list.files = {item(L"a.txt"), item(L"sub\\b.txt")};
    list.directories = {sub, dir.file(L"items")};
    const std::wstring listPath = writeList(list.lines());
    const ChildResult result = runLauncher(listPath);
    EXPECT_EQ(result.exitCode, 0u) << log;
    EXPECT_FALSE(pathPresent(dir.file(L"items"))) << log;
    EXPECT_FALSE(pathPresent(listPath)) << "the list is deleted";
    EXPECT_EQ(countOf(log, "] pass "), 1u) << log;
    EXPECT_FALSE(pendingAtRestart(dir.path()));
    EXPECT_EQ(rebootCheckFile(HKEY_CURRENT_USER), L"");
}

TEST_F(DeferredDeletion, HeldFileIsRetriedUntilItsHolderLetsGo) {
    DeletionList list;
    const std::wstring held = item(L"held.dll");
    list.files = {held};
    list.directories = {dir.file(L"items")};
    HeldFile holder(held);
    ASSERT_TRUE(holder.held());
    // Let go once two passes have found the file held.
    const ChildResult result = runLauncher(writeList(list.lines()), [&](DWORD) {
        if (countOf(currentLog(), "] pass ") < 2) return false;
        holder.release();
        return true;
    });
    EXPECT_EQ(result.exitCode, 0u) << log;
    EXPECT_FALSE(pathPresent(dir.file(L"items"))) << log;
    EXPECT_GT(countOf(log, "] pass "), 2u) << log;
    EXPECT_TRUE(containsText(log, "incomplete")) << log;
    EXPECT_FALSE(pendingAtRestart(held));
}

// A work directory is retried like any other item and goes to the restart only when the retries
// are used up; in any mode, and without ever leading to the question.
TEST_F(DeferredDeletion, ResistingWorkDirectoryIsRetriedBeforeTheRestartTakesIt) {
    const struct {
        const char* name;
        bool releasedDuringTheRetries;
    } cases[] = {{"emptied during the retries", true}, {"never emptied", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring workDir = item(L"vtl1a2b.tmp_dir1797099566", true);
        const std::wstring unlisted = workDir + L"\\unlisted.bin";
        writeFile(unlisted, "x");
        DeletionList list;
        list.mode = L"reboot_deletion";
        list.question = L"Restart now to finish?";
        list.directories = {workDir};
        bool boxShown = false;
        const ChildResult result = runTestBuild(writeList(list.lines()), false, [&](DWORD processId) {
            boxShown = boxShown || findMessageBox(processId).has_value();
            const std::vector<std::wstring> logs = findLogs(dir.path());
            if (c.releasedDuringTheRetries && !logs.empty() && containsText(readLog(logs.front()), "pass 3 incomplete"))
                DeleteFileW(unlisted.c_str());
            return false;
        });
        EXPECT_EQ(result.exitCode, 0u) << log;
        EXPECT_FALSE(result.timedOut);
        EXPECT_FALSE(boxShown) << "a work directory alone never leads to the question";
        EXPECT_TRUE(containsText(log, "pass 3 incomplete")) << log;
        EXPECT_EQ(pathPresent(workDir), !c.releasedDuringTheRetries) << log;
        EXPECT_EQ(pendingAtRestart(workDir), !c.releasedDuringTheRetries) << log;
        EXPECT_EQ(countOf(log, "] pass ") == 60u, !c.releasedDuringTheRetries) << log;
        EXPECT_EQ(rebootCheckFile(HKEY_CURRENT_USER), L"") << "nothing else was scheduled";
        removeTree(workDir);
    }
}

// Child role: a launcher whose semaphore is gone while its process still holds a file of its work
// directory, as when the process is ending. It holds QDR_HELD and the semaphore QDR_SEMAPHORE,
// starts the deletion mode of this same program on QDR_LIST, lets the semaphore go once that one
// runs, and ends once it says it waits for this process or has given up (at most after a minute).
int launcherOutlivingItsSemaphore() {
    HeldFile holder(widen(getenv("QDR_HELD")));
    HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 1, widen(getenv("QDR_SEMAPHORE")).c_str());
    if (!holder.held() || !semaphore) return 2;
    std::wstring command = L"\"" + ownExecutablePath() + L"\" " + childArgument("deferred-deletion");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 3;
    CloseHandle(process.hThread);
    const std::wstring temp = widen(getenv("TEMP"));
    const auto deletionLog = [&] {
        const std::vector<std::wstring> logs = findLogs(temp);
        return logs.empty() ? std::string() : readLog(logs.front());
    };
    const auto seen = [&](const char* line) {
        return waitUntil([&] { return containsText(deletionLog(), line) || WaitForSingleObject(process.hProcess, 0) == 0; },
                         60000);
    };
    seen("deferred deletion of");
    CloseHandle(semaphore);
    seen("waiting for the launcher process");
    CloseHandle(process.hProcess);
    return 0;
}
const bool launcherRegistered = registerChildRole("launcher-outliving-its-semaphore", launcherOutlivingItsSemaphore);

TEST_F(DeferredDeletion, WaitsForTheLauncherProcessThatStartedIt) {
    const std::wstring held = item(L"held.dll");
    DeletionList list;
    list.semaphore = L"Local\\qdr_deletion_launcher_" + std::to_wstring(GetCurrentProcessId());
    list.files = {held};
    list.directories = {dir.file(L"items")};
    const std::wstring listPath = writeList(list.lines());
    ChildOptions options;
    options.arguments = childArgument("launcher-outliving-its-semaphore");
    for (auto& [name, value] : logInDirEnvironment(dir.path())) options.environment[name] = value;
    options.environment[L"QDR_LIST"] = listPath;
    options.environment[L"QDR_HELD"] = held;
    options.environment[L"QDR_SEMAPHORE"] = list.semaphore;
    options.timeoutMs = 150000;
    EXPECT_EQ(runChild(ownExecutablePath(), options).exitCode, 0u);
    ASSERT_TRUE(waitUntil([&] { return !pathPresent(listPath); }, 60000)) << "the deletion mode ended";
    const std::vector<std::wstring> logs = findLogs(dir.path());
    ASSERT_EQ(logs.size(), 1u);
    const std::string deletionLog = readLog(logs.front());
    EXPECT_TRUE(containsText(deletionLog, "waiting for the launcher process")) << deletionLog;
    EXPECT_FALSE(pathPresent(dir.file(L"items"))) << deletionLog;
    EXPECT_EQ(countOf(deletionLog, "] pass "), 1u) << deletionLog;
}

TEST_F(DeferredDeletion, WaitsForTheSemaphore) {
    DeletionList list;
    HANDLE semaphore = holdSemaphoreFor(list);
    ASSERT_NE(semaphore, nullptr);
    const std::wstring file = item(L"after.txt");
    list.files = {file};
    bool presentWhileHeld = false;
    // Held for three seconds from the moment the deletion has started on the list.
    ULONGLONG started = 0;
    const ChildResult result = runLauncher(writeList(list.lines()), [&](DWORD) {
        if (!started && containsText(currentLog(), "deferred deletion of")) started = GetTickCount64();
        if (!started || GetTickCount64() - started < 3000) return false;
        presentWhileHeld = pathPresent(file);
        CloseHandle(semaphore);
        return true;
    });
    EXPECT_EQ(result.exitCode, 0u) << log;
    EXPECT_TRUE(presentWhileHeld) << "nothing is deleted while the semaphore exists";
    EXPECT_FALSE(pathPresent(file));
}

// A launcher that does not end within the limit (an hour; three seconds in this test program) is not
// waited for any longer, and nothing its list names is touched.
TEST_F(DeferredDeletion, GivesUpAfterTheWaitLimitAndDeletesNothing) {
    DeletionList list;
    HANDLE semaphore = holdSemaphoreFor(list);
    ASSERT_NE(semaphore, nullptr);
    const std::wstring file = item(L"kept.txt");
    list.files = {file};
    const std::wstring listPath = writeList(list.lines());
    const ChildResult result = runTestBuild(listPath, false, {});
    CloseHandle(semaphore);
    EXPECT_EQ(result.exitCode, 0u) << log;
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(pathPresent(file));
    EXPECT_TRUE(pathPresent(listPath)) << "the list is left alone";
    EXPECT_TRUE(containsText(log, "the launcher has not ended within the limit; nothing is deleted")) << log;
    EXPECT_EQ(countOf(log, "] pass "), 0u) << log;
}

// Lists that are not what the Java side writes: nothing but what a whole, valid line names goes,
// and none ends the run badly.
TEST_F(DeferredDeletion, BadListsDeleteNothingTheyDoNotName) {
    const std::wstring keep = item(L"keep.txt");
    std::string noMarker = utf16Bytes({L"", L"reboot_deletion", L"question", keep});
    std::string oddLength = utf16Bytes({L"", L"delete", L"EOSMARKER", L"EOSMARKER"}) + "x";
    // A line of more than 8191 characters whose end alone names the kept file.
    std::string overlong = utf16Bytes({L"", L"delete", L"EOSMARKER", L"EOSMARKER", std::wstring(8191, L'x') + keep});
    std::string binary;
    for (unsigned state = 12345; binary.size() < 70000;) {
        state = state * 1103515245 + 12345;
        binary.push_back(static_cast<char>(state >> 16));
    }
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"no EOSMARKER", noMarker},
        {"odd length", oddLength},
        {"overlong line", overlong},
        {"binary", binary},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring listPath = writeListBytes(c.bytes);
        const ChildResult result = runLauncher(listPath);
        EXPECT_EQ(result.exitCode, 0u) << log;
        EXPECT_FALSE(result.timedOut);
        EXPECT_TRUE(pathPresent(keep));
        EXPECT_FALSE(pathPresent(listPath));
    }
    const ChildResult missing = runLauncher(dir.file(L"no-such-list.txt"));
    EXPECT_EQ(missing.exitCode, 0u);
    EXPECT_TRUE(containsText(log, "cannot open the deletion list")) << log;
}

// Only "X:\..." paths are deleted: what the launcher's directory, a "..", a cut name or a device
// path would make of a line is left alone, each with a line in the log. A copy of the launcher in a
// directory of the test is run, so that a relative name would lead there.
TEST_F(DeferredDeletion, RefusedPathFormsDeleteNothing) {
    const std::wstring bin = dir.file(L"bin"), items = dir.file(L"items");
    CreateDirectoryW(bin.c_str(), nullptr);
    item(L"sub", true);
    const std::wstring launcher = bin + L"\\qdrsetup.exe";
    ASSERT_TRUE(CopyFileW(QDR_SETUP_EXE, launcher.c_str(), FALSE));
    const std::wstring drive = dir.path().substr(0, 2);
    const std::string plain = "not a plain drive path (X:\\...)", dots = "a \".\" or \"..\" segment",
                      device = "a device name";
    const struct {
        const char* name;
        std::wstring line;
        std::wstring victim;  // what the line would delete if it were taken as Windows takes it
        std::string reason;
    } cases[] = {
        {"relative", L"victim-relative.txt", bin + L"\\victim-relative.txt", plain},
        {"relative to the drive's directory", drive + L"victim-drive.txt", bin + L"\\victim-drive.txt", plain},
        {"relative to the drive's root", items.substr(2) + L"\\victim-root.txt", items + L"\\victim-root.txt", plain},
        {"\"..\" segment", items + L"\\sub\\..\\victim-dotdot.txt", items + L"\\victim-dotdot.txt", dots},
        {"\".\" segment", items + L"\\.\\victim-dot.txt", items + L"\\victim-dot.txt", dots},
        {"NUL inside", items + L"\\victim-nul.txt" + std::wstring(1, L'\0') + L".tail", items + L"\\victim-nul.txt",
         "a NUL character"},
        {"\\\\?\\ form", L"\\\\?\\" + items + L"\\victim-long.txt", items + L"\\victim-long.txt", plain},
        {"\\\\.\\ form", L"\\\\.\\" + items + L"\\victim-device.txt", items + L"\\victim-device.txt", plain},
        {"UNC form", L"\\\\localhost\\" + drive.substr(0, 1) + L"$" + items.substr(2) + L"\\victim-unc.txt",
         items + L"\\victim-unc.txt", plain},
        {"doubled backslash", items + L"\\\\victim-double.txt", items + L"\\victim-double.txt", plain},
        {"forward slash", items + L"/victim-slash.txt", items + L"\\victim-slash.txt", plain},
        {"stream", items + L"\\victim-stream.txt:extra", items + L"\\victim-stream.txt", plain},
        {"device", items + L"\\CON", L"", device},
        {"device with an extension", items + L"\\nul.txt", L"", device},
        {"port inside the path", items + L"\\COM1.log\\x.txt", L"", device},
        {"port in lower case", items + L"\\lpt9", L"", device},
    };
    DeletionList list;
    for (const auto& c : cases) {
        if (!c.victim.empty()) writeFile(c.victim, "x");
        list.files.push_back(c.line);
    }
    const std::wstring good = item(L"good.txt");
    list.files.push_back(good);
    ChildOptions options;
    options.arguments = L"__qdr_windel \"" + writeList(list.lines()) + L"\"";
    const ChildResult result = run(launcher, options, {});
    EXPECT_EQ(result.exitCode, 0u) << log;
    EXPECT_FALSE(pathPresent(good)) << "the list was acted on\n" << log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.victim.empty()) {
            EXPECT_TRUE(pathPresent(c.victim)) << narrow(c.victim);
        }
        const std::wstring shown = c.line.substr(0, c.line.find(L'\0'));
        EXPECT_TRUE(containsText(log, "not deleted, " + c.reason + ": " + narrow(shown) + "\r\n")) << log;
    }
}

// A link on the way to a listed item is never followed, nor one that the item itself is: Wine
// follows a Unix link even when asked to open the link itself, so there the links stay, refused,
// where Windows removes the link alone.
TEST_F(DeferredDeletion, LinksAreNotFollowed) {
    TempDir outside;
    writeFile(outside.file(L"y.txt"), "alive");
    writeFile(outside.file(L"linked.txt"), "alive");
    const std::wstring directoryLink = dir.file(L"items\\jre"), fileLink = dir.file(L"items\\link.txt");
    ASSERT_TRUE(plantDirectoryLink(directoryLink, outside.path()));
    ASSERT_TRUE(plantLink(fileLink, outside.file(L"linked.txt")));
    const struct {
        const char* name;
        std::wstring line;
        bool directory;
    } cases[] = {
        {"a directory link inside the path", directoryLink + L"\\y.txt", false},
        {"a file link as the item", fileLink, false},
        {"a directory link as the item", directoryLink, true},
    };
    DeletionList list;
    for (const auto& c : cases) (c.directory ? list.directories : list.files).push_back(c.line);
    const ChildResult result = runLauncher(writeList(list.lines()));
    EXPECT_EQ(result.exitCode, 0u) << log;
    for (const wchar_t* behind : {L"y.txt", L"linked.txt"}) {
        SCOPED_TRACE(narrow(behind));
        ASSERT_TRUE(pathPresent(outside.file(behind)));
        EXPECT_EQ(readFile(outside.file(behind)), "alive");
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(containsText(log, ": " + narrow(c.line) + "\r\n") && containsText(log, "its path leads to")) << log;
    }
    removeDirectoryLink(directoryLink);
    removeDirectoryLink(fileLink);
}

// A temporary directory may be named in short 8.3 form; its items are still where their path leads.
TEST_F(DeferredDeletion, ShortNamesInThePathAreNoDetour) {
    const std::wstring longDirectory = item(L"A Directory Of A Long Name", true);
    const std::wstring file = longDirectory + L"\\a file of a long name.txt";
    writeFile(file, "x");
    wchar_t shortDirectory[MAX_PATH] = {}, shortFile[MAX_PATH] = {};
    ASSERT_NE(GetShortPathNameW(longDirectory.c_str(), shortDirectory, MAX_PATH), 0u);
    ASSERT_NE(GetShortPathNameW(file.c_str(), shortFile, MAX_PATH), 0u);
    ASSERT_NE(std::wstring(shortDirectory), longDirectory) << "no short name here";
    DeletionList list;
    list.files = {shortFile};
    list.directories = {shortDirectory};
    const ChildResult result = runLauncher(writeList(list.lines()));
    EXPECT_EQ(result.exitCode, 0u) << log;
    EXPECT_FALSE(pathPresent(longDirectory)) << log;
}

// Writes `bytes` over the list in place, or puts a new file in its place; whether either worked.
bool changeList(const std::wstring& listPath, const std::string& bytes, const std::wstring& replacement) {
    HANDLE list = CreateFileW(listPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    bool changed = false;
    if (list != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        changed =
            WriteFile(list, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && SetEndOfFile(list);
        CloseHandle(list);
    }
    writeFile(replacement, bytes);
    return MoveFileExW(replacement.c_str(), listPath.c_str(), MOVEFILE_REPLACE_EXISTING) || changed;
}

// The list is read once and held: changed or replaced while the mode waits for the launcher, it
// still names only what it named, also on a later pass.
TEST_F(DeferredDeletion, AListChangedAfterTheStartHasNoEffect) {
    DeletionList list;
    HANDLE semaphore = holdSemaphoreFor(list);
    ASSERT_NE(semaphore, nullptr);
    const std::wstring named = item(L"named.txt"), held = item(L"held.dll"), other = item(L"other.txt");
    list.files = {named, held};
    const std::wstring listPath = writeList(list.lines());
    DeletionList changed = list;
    changed.files = {other, held};
    HeldFile holder(held);
    ASSERT_TRUE(holder.held());
    bool listChanged = false, released = false;
    const ULONGLONG started = GetTickCount64();
    const ChildResult result = runLauncher(listPath, [&](DWORD) {
        const std::string current = currentLog();
        if (!released) {
            // A mode that never says it has read the list is given the changed one all the same.
            if (!containsText(current, "read the deletion list") && GetTickCount64() - started < 30000) return false;
            listChanged = changeList(listPath, utf16Bytes(changed.lines()), dir.file(L"replacement.txt"));
            CloseHandle(semaphore);
            released = true;
            return false;
        }
        // A second pass, which could read the list anew.
        if (!containsText(current, "pass 1 incomplete")) return false;
        holder.release();
        return true;
    });
    if (!released) CloseHandle(semaphore);
    EXPECT_EQ(result.exitCode, 0u) << log;
    EXPECT_FALSE(listChanged) << "nobody changes the list while the mode holds it";
    EXPECT_TRUE(pathPresent(other)) << log;
    EXPECT_FALSE(pathPresent(named)) << log;
    EXPECT_FALSE(pathPresent(held)) << log;
}

// A list that another account owns could name anything: it is left alone, and so is all it names.
TEST_F(DeferredDeletion, AListOfAnotherAccountDeletesNothing) {
    DeletionList list;
    list.files = {item(L"kept.txt")};
    list.directories = {dir.file(L"items")};
    const std::wstring listPath = writeList(list.lines());
    if (!giveToAnotherAccount(listPath)) GTEST_SKIP() << "no other account can be made the list's owner here";
    const ChildResult result = runLauncher(listPath);
    EXPECT_EQ(result.exitCode, 0u) << log;
    EXPECT_TRUE(containsText(log, "the deletion list belongs to another account; nothing is deleted")) << log;
    EXPECT_TRUE(pathPresent(list.files[0]));
    EXPECT_TRUE(pathPresent(listPath));
}

// The launcher's own list, written to the temporary directory when it hands its work directory
// over, admits no account the work directory does not. (Wine shows what a file's Unix mode lets
// others do as an entry for Everyone.)
TEST_F(DeferredDeletion, AHandedOverListAdmitsOnlyTheUserSystemAndAdministrators) {
    const std::wstring listPath = dir.file(L"qdrdel1.lst");
    ASSERT_TRUE(writeDeletionList(listPath, L"Local\\qdr_none", {dir.file(L"items\\a.txt")}, {dir.file(L"items")}));
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoW(listPath.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(dacl, nullptr);
    PSID user = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(currentUserSid().c_str(), &user));
    for (WORD i = 0; i < dacl->AceCount; ++i) {
        SCOPED_TRACE(i);
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
        const PSID sid = &ace->SidStart;
        EXPECT_TRUE(EqualSid(sid, user) || IsWellKnownSid(sid, WinLocalSystemSid) ||
                    IsWellKnownSid(sid, WinBuiltinAdministratorsSid));
    }
    LocalFree(user);
    LocalFree(descriptor);
}

// A file that outlasts all passes under "reboot_deletion": scheduled for the restart, then the
// question; No leaves a marker for the restart, Yes restarts or, when that fails, warns.
TEST_F(DeferredDeletion, ResistingFileLeadsToTheQuestion) {
    const struct {
        const char* name;
        int answer;
        bool restartStarts;
        bool marker;
        bool warning;
    } cases[] = {
        {"No", IDNO, false, true, false},
        {"Yes, restart starts", IDYES, true, false, false},
        {"Yes, restart fails", IDYES, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileW(dir.file(L"restart.txt").c_str());
        clearRebootCheckFile();
        const std::wstring held = item(L"held.dll");
        HeldFile holder(held);
        ASSERT_TRUE(holder.held());
        DeletionList list;
        list.mode = L"reboot_deletion";
        list.question = L"Some files are still in use.\nRestart now?";
        list.warning = L"The restart could not be started.";
        list.files = {held};
        std::vector<MessageBoxInfo> boxes;
        const ChildResult result = runTestBuild(writeList(list.lines()), c.restartStarts, [&](DWORD processId) {
            auto box = findUnansweredMessageBox(processId, boxes);
            if (!box) return false;
            boxes.push_back(*box);
            answerMessageBox(*box, boxes.size() == 1 ? c.answer : IDOK);
            return false;
        });
        holder.release();
        EXPECT_EQ(result.exitCode, 0u) << log;
        EXPECT_EQ(countOf(log, "] pass "), 60u) << log;
        EXPECT_TRUE(pendingAtRestart(held));
        ASSERT_GE(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, L"quilder");
        EXPECT_TRUE(boxes[0].text.find(L"Restart now?") != std::wstring::npos) << narrow(boxes[0].text);
        EXPECT_EQ(boxes.size(), c.warning ? 2u : 1u);
        if (c.warning) {
            EXPECT_EQ(boxes[1].caption, L"quilder");
            EXPECT_EQ(boxes[1].text.substr(0, 33), L"The restart could not be started.");
        }
        EXPECT_EQ(restartRequested(), c.answer == IDYES);
        const std::wstring marker = rebootCheckFile(HKEY_LOCAL_MACHINE);
        EXPECT_EQ(!marker.empty(), c.marker);
        if (c.marker) {
            EXPECT_EQ(rebootCheckFile(HKEY_CURRENT_USER), marker);
            EXPECT_TRUE(pathPresent(marker)) << narrow(marker);
            EXPECT_TRUE(pendingAtRestart(marker));
            DeleteFileW(marker.c_str());
        }
    }
}

TEST_F(DeferredDeletion, ForcedRestartAsksNothing) {
    const struct {
        const char* name;
        bool restartStarts;
        bool warning;
    } cases[] = {{"restart starts", true, false}, {"restart fails", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileW(dir.file(L"restart.txt").c_str());
        DeletionList list;
        list.mode = L"force_reboot";
        list.question = L"Restart now?";
        list.warning = L"Please restart Windows yourself.";
        list.files = {item(L"gone.txt")};
        std::vector<MessageBoxInfo> boxes;
        const ChildResult result = runTestBuild(writeList(list.lines()), c.restartStarts, [&](DWORD processId) {
            auto box = findUnansweredMessageBox(processId, boxes);
            if (!box) return false;
            boxes.push_back(*box);
            answerMessageBox(*box, IDOK);
            return false;
        });
        EXPECT_EQ(result.exitCode, 0u) << log;
        EXPECT_TRUE(restartRequested());
        EXPECT_FALSE(pathPresent(dir.file(L"items\\gone.txt")));
        ASSERT_EQ(boxes.size(), c.warning ? 1u : 0u);
        if (c.warning) {
            EXPECT_EQ(boxes[0].caption, L"quilder");
            EXPECT_TRUE(boxes[0].text.find(L"Please restart Windows yourself.") != std::wstring::npos);
        }
    }
}

TEST_F(DeferredDeletion, RebootModeWaitsFiveSecondsThenRestarts) {
    ChildOptions options;
    options.arguments = childArgument("reboot-mode");
    const ULONGLONG started = GetTickCount64();
    const ChildResult result = run(ownExecutablePath(), options, {}, true);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_GE(GetTickCount64() - started, 5000u);
    EXPECT_TRUE(restartRequested());
}

// End to end on the real runtime: a copy of the installer with the bundled runtime runs the
// reporting application in a directory of its own as TEMP, without keeping its log; `behaviour`
// tells the application how to end.
class CleanupAfterRun : public DeferredDeletion {
   protected:
    void SetUp() override {
        DeferredDeletion::SetUp();
        CopyFileW(QDR_BUNDLED_SETUP, image().c_str(), FALSE);
        // Every JVM of the user keeps its performance data there: on a machine that ran Java once,
        // it is in TEMP before the installer runs.
        wchar_t user[256] = {};
        DWORD length = 256;
        GetUserNameW(user, &length);
        CreateDirectoryW(dir.file(L"hsperfdata_" + std::wstring(user)).c_str(), nullptr);
    }
    std::wstring image() const { return dir.file(L"setup.exe"); }
    bool keepLogs = false;
    ChildResult runBundledCopy(const wchar_t* behaviour, std::function<bool(DWORD)> watch = nullptr,
                               const wchar_t* arguments = L"-q") {
        ChildOptions options;
        options.arguments = arguments;
        options.environment = logInDirEnvironment(dir.path());
        if (!keepLogs) options.environment[L"QUILDER_LOG"] = std::nullopt;
        options.environment[L"QDR_REPORT"] = dir.file(L"report.txt");
        options.environment[L"QDR_BEHAVIOUR"] = behaviour;
        // With a ".." segment, which the Java side resolves before the deletion mode sees it.
        options.environment[L"QDR_DELETE_ME"] = dir.file(L"items\\..\\delete-me.txt");
        options.environment[L"QDR_CLEANUP"] = L"yes";
        options.environment[L"QDR_RELEASE"] = dir.file(L"release.txt");
        options.timeoutMs = 120000;
        options.watch = std::move(watch);
        return runChild(image(), options);
    }
    // The installer as a console program, as the project key "console" builds it.
    void makeConsoleProgram() const {
        std::string bytes = readFile(image());
        const std::size_t subsystem = *reinterpret_cast<const std::uint32_t*>(&bytes[0x3C]) + 4 + 20 + 68;
        bytes[subsystem] = IMAGE_SUBSYSTEM_WINDOWS_CUI;
        writeFile(image(), bytes);
    }
    // The names in TEMP, which is the test's directory.
    std::set<std::wstring> tempEntries() const {
        std::set<std::wstring> names;
        for (const std::wstring& path : pathsMatching(dir.path(), L"*")) {
            const std::wstring name = path.substr(path.find_last_of(L'\\') + 1);
            if (name != L"." && name != L"..") names.insert(name);
        }
        return names;
    }
    // Waits until TEMP holds `expected` again: the launcher's process, the deletion mode it handed
    // over to and its log have all gone. Reports what differs.
    ::testing::AssertionResult tempHoldsAgain(const std::set<std::wstring>& expected) const {
        if (waitUntil([&] { return tempEntries() == expected; }, 60000)) return ::testing::AssertionSuccess();
        std::string left;
        for (const std::wstring& name : tempEntries())
            if (!expected.count(name)) left += " " + narrow(name);
        return ::testing::AssertionFailure() << "left in TEMP:" << left;
    }
    std::vector<std::wstring> leftInTemp() const { return pathsMatching(dir.path(), L"vtl*"); }
    void expectNothingLeft(const wchar_t* behaviour, const wchar_t* arguments, DWORD exitCode, int runs);
    void removeLeftovers(const std::set<std::wstring>& expected) const {
        for (const std::wstring& name : tempEntries())
            if (!expected.count(name)) removeTree(dir.file(name));
    }
};

// Runs the installer `runs` times (stopping at the first failure) and checks after each run that
// TEMP holds exactly what it held before, besides the report, once the process and the deletion it
// started have ended.
void CleanupAfterRun::expectNothingLeft(const wchar_t* behaviour, const wchar_t* arguments, DWORD exitCode, int runs) {
    for (int run = 1; run <= runs && !HasFailure(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        std::set<std::wstring> expected = tempEntries();
        expected.insert(L"report.txt");
        const ChildResult result = runBundledCopy(behaviour, nullptr, arguments);
        EXPECT_EQ(result.exitCode, exitCode) << result.err;
        EXPECT_TRUE(pathPresent(dir.file(L"report.txt"))) << "the application ran";
        EXPECT_TRUE(tempHoldsAgain(expected));
        EXPECT_FALSE(pendingAtRestart(dir.path())) << "nothing was left for the restart";
        removeLeftovers(expected);
        DeleteFileW(dir.file(L"report.txt").c_str());
    }
}

TEST_F(CleanupAfterRun, NothingIsLeftInTempHoweverTheApplicationEnds) {
    const struct {
        const char* name;
        const wchar_t* behaviour;
        DWORD exitCode;
    } cases[] = {{"main returns", L"", 0}, {"System.exit", L"exit7", 7}, {"main throws", L"throw", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectNothingLeft(c.behaviour, L"-q", c.exitCode, 1);
    }
}

// What the flavours left depended on timing, so each runs a few times.
TEST_F(CleanupAfterRun, NothingIsLeftInTempByAWindowedRun) { expectNothingLeft(L"", L"", 0, 3); }

TEST_F(CleanupAfterRun, NothingIsLeftInTempByTheConsoleFlavour) {
    makeConsoleProgram();
    expectNothingLeft(L"", L"-q", 0, 3);
}

// A Cancel while the application runs ends the process with its JVM, which holds the runtime and
// the jars: the launcher hands them to the deletion mode.
TEST_F(CleanupAfterRun, CancelWhileTheApplicationRunsLeavesNothing) {
    std::set<std::wstring> expected = tempEntries();
    expected.insert(L"report.txt");
    bool cancelled = false;
    const ChildResult result = runBundledCopy(
        L"wait",
        [&](DWORD processId) {
            HWND progress = findProcessWindow(processId, L"MyDialogClass", true);
            if (!progress || !pathPresent(dir.file(L"report.txt"))) return false;
            cancelled = PostMessageW(progress, WM_COMMAND, IDCANCEL, 0) != FALSE;
            return true;
        },
        L"");
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(result.exitCode, 0u) << result.err;
    EXPECT_TRUE(tempHoldsAgain(expected));
    removeLeftovers(expected);
}

// A start that fails once the JVM exists (here: a jar without the Java side in its place) shows
// its log path, so the log stays; nothing else does.
TEST_F(CleanupAfterRun, AFailedStartLeavesOnlyItsShownLog) {
    payload::InstallerPayload bundled = payload::readInstaller(readFile(image()));
    for (payload::IncludedFile& file : bundled.contents.files)
        if (file.name == "qdrruntime.jar") file.data = readFile(QDR_NOMAIN_JAR);
    writeInstaller(image(), bundled.contents);
    const std::set<std::wstring> before = tempEntries();
    const ChildResult result = runBundledCopy(L"");
    EXPECT_EQ(result.exitCode, 1u) << result.err;
    const std::vector<std::wstring> logs = findLogs(dir.path());
    ASSERT_EQ(logs.size(), 1u) << result.err;
    EXPECT_TRUE(containsText(result.err, "Log: " + narrow(logs.front()))) << result.err;
    const std::string launcherLog = readLog(logs.front());
    EXPECT_TRUE(containsText(launcherLog, "JVM created")) << launcherLog;
    std::set<std::wstring> expected = before;
    expected.insert(logs.front().substr(logs.front().find_last_of(L'\\') + 1));
    EXPECT_TRUE(tempHoldsAgain(expected));
    removeLeftovers(expected);
}

// A link that appears in the work directory while the application runs is removed after the run,
// never followed. (Wine cannot remove a Unix link, so there it stays behind with the directory.)
TEST_F(CleanupAfterRun, ALinkInTheWorkDirectoryIsNotFollowed) {
    TempDir outside;
    CreateDirectoryW(outside.file(L"sub").c_str(), nullptr);
    writeFile(outside.file(L"canary.txt"), "alive");
    writeFile(outside.file(L"sub\\canary.txt"), "alive");
    std::wstring workDir;
    bool planted = false;
    const ChildResult result = runBundledCopy(L"wait", [&](DWORD) {
        // The report may be there before the application has written it.
        if (!pathPresent(dir.file(L"report.txt"))) return false;
        workDir = widen(readReport(dir.file(L"report.txt"))["prop.vantle.tempDir"]);
        if (workDir.empty()) return false;
        planted = plantDirectoryLink(workDir + L"\\outside", outside.path());
        writeFile(dir.file(L"release.txt"), "");
        return true;
    });
    EXPECT_EQ(result.exitCode, 0u) << result.err;
    ASSERT_TRUE(planted) << narrow(workDir);
    EXPECT_TRUE(waitUntil([&] { return !pathPresent(workDir + L"\\qdrruntime.jar"); }, 60000));
    EXPECT_TRUE(waitForDeletionModes(dir.path()));
    EXPECT_TRUE(pathPresent(outside.file(L"canary.txt")));
    EXPECT_TRUE(pathPresent(outside.file(L"sub\\canary.txt")));
    EXPECT_TRUE(pathPresent(outside.file(L"sub")));
    for (const std::wstring& left : leftInTemp()) removeTree(left);
    DeleteFileW(dir.file(L"release.txt").c_str());
}

// The Java side writes its list inside the work directory, which admits only this user, SYSTEM and
// the Administrators, and the deletion mode takes it away before the directory.
TEST_F(CleanupAfterRun, TheApplicationsListLiesInItsWorkDirectory) {
    keepLogs = true;
    const std::set<std::wstring> before = tempEntries();
    const ChildResult result = runBundledCopy(L"");
    EXPECT_EQ(result.exitCode, 0u) << result.err;
    const std::wstring workDir = widen(readReport(dir.file(L"report.txt"))["prop.vantle.tempDir"]);
    ASSERT_FALSE(workDir.empty());
    EXPECT_TRUE(waitForDeletionModes(dir.path()));
    std::string listed;
    for (const std::wstring& path : findLogs(dir.path())) {
        const std::string text = readLog(path);
        const std::size_t at = text.find("deferred deletion of ");
        if (at != std::string::npos) listed = text.substr(at + 21, text.find('\r', at) - at - 21);
    }
    EXPECT_EQ(listed.rfind(narrow(workDir) + "\\qdrdel", 0), 0u) << listed;
    EXPECT_FALSE(pathPresent(workDir));
    removeLeftovers(before);
}

TEST_F(CleanupAfterRun, ApplicationCanKeepTheWorkDirectory) {
    writeFile(dir.file(L"delete-me.txt"), "x");
    const ChildResult result = runBundledCopy(L"keep");
    EXPECT_EQ(result.exitCode, 0u) << result.err;
    // Its own file going shows that the deletion ran.
    EXPECT_TRUE(waitUntil([&] { return !pathPresent(dir.file(L"delete-me.txt")); }, 60000));
    EXPECT_TRUE(waitForDeletionModes(dir.path()));
    EXPECT_EQ(pathsMatching(dir.path(), L"vtl*.tmp_dir*").size(), 1u);
    EXPECT_EQ(leftInTemp().size(), 2u) << "the directory and the file it was named after";
    for (const std::wstring& left : leftInTemp()) removeTree(left);
}

}  // namespace

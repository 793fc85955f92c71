// The deletion mode: the real launcher deleting what a list names, retrying what is held, handing
// resisting work directories to the restart at once, and refusing bad lists; the restart paths run
// in this test program, whose restart call only notes the request and whose passes are short.
#include "deferreddeletion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "child_roles.h"
#include "entry.h"
#include "testsupport.h"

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
            writeFileBytes(path, "x");
        return path;
    }
    std::wstring writeList(const std::vector<std::wstring>& lines) const { return writeListBytes(utf16Bytes(lines)); }
    std::wstring writeListBytes(const std::string& bytes) const {
        const std::wstring path = dir.file(L"list.txt");
        writeFileBytes(path, bytes);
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

TEST_F(DeferredDeletion, ResistingWorkDirectoryGoesToTheRestartAtOnce) {
    const std::wstring workDir = item(L"vtl1a2b.tmp_dir1797099566", true);
    writeFileBytes(workDir + L"\\unlisted.bin", "x");
    DeletionList list;
    list.mode = L"reboot_deletion";
    list.question = L"Restart now to finish?";
    list.directories = {workDir};
    // No question may come: a box would hold the run until the time-out.
    const ChildResult result = runLauncher(writeList(list.lines()));
    EXPECT_EQ(result.exitCode, 0u) << log;
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(countOf(log, "] pass "), 1u) << log;
    EXPECT_TRUE(pendingAtRestart(workDir)) << log;
    EXPECT_TRUE(pathPresent(workDir + L"\\unlisted.bin")) << "a directory is never emptied by the deletion";
    EXPECT_EQ(rebootCheckFile(HKEY_CURRENT_USER), L"") << "nothing else was scheduled";
}

TEST_F(DeferredDeletion, WaitsForTheSemaphoreWithoutALimit) {
    const std::wstring name = L"Local\\qdr_deletion_test_" + std::to_wstring(GetCurrentProcessId());
    HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 1, name.c_str());
    ASSERT_NE(semaphore, nullptr);
    DeletionList list;
    list.semaphore = name;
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

// End to end on the real runtime: the installer with the bundled runtime runs the reporting
// application in a directory of its own as TEMP; `behaviour` tells the application how to end.
class CleanupAfterRun : public DeferredDeletion {
   protected:
    ChildResult runInstaller(const wchar_t* behaviour, std::function<bool(DWORD)> watch = nullptr) {
        const std::wstring image = dir.file(L"setup.exe");
        CopyFileW(QDR_BUNDLED_SETUP, image.c_str(), FALSE);
        ChildOptions options;
        options.arguments = L"-q";
        options.environment = logInDirEnvironment(dir.path());
        options.environment[L"QUILDER_LOG"] = std::nullopt;
        options.environment[L"QDR_REPORT"] = dir.file(L"report.txt");
        options.environment[L"QDR_BEHAVIOUR"] = behaviour;
        options.environment[L"QDR_DELETE_ME"] = dir.file(L"delete-me.txt");
        options.environment[L"QDR_CLEANUP"] = L"yes";
        options.environment[L"QDR_RELEASE"] = dir.file(L"release.txt");
        options.timeoutMs = 120000;
        options.watch = std::move(watch);
        return runChild(image, options);
    }
    std::vector<std::wstring> leftInTemp() const { return pathsMatching(dir.path(), L"vtl*"); }
};

TEST_F(CleanupAfterRun, WorkDirectoryIsGoneOnceTheProcessHasEnded) {
    const struct {
        const char* name;
        const wchar_t* behaviour;
        DWORD exitCode;
        std::size_t launcherLogs;  // an ending through ExitProcess leaves the launcher's log
    } cases[] = {
        {"main returns", L"", 0, 0},
        {"System.exit", L"exit7", 7, 1},
        {"main throws", L"throw", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::wstring& old : findLogs(dir.path())) DeleteFileW(old.c_str());
        const std::string pendingBefore = readPending();
        const ChildResult result = runInstaller(c.behaviour);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_TRUE(pathPresent(dir.file(L"report.txt"))) << "the application ran";
        const bool gone = waitUntil([&] { return leftInTemp().empty(); }, 60000);
        EXPECT_TRUE(gone) << (leftInTemp().empty() ? "" : narrow(leftInTemp().front()));
        // The deletion mode ends by deleting its list; its own log goes when it ends.
        EXPECT_TRUE(waitUntil(
            [&] {
                return pathsMatching(dir.path(), L"qdrdel*").empty() && findLogs(dir.path()).size() == c.launcherLogs;
            },
            30000))
            << findLogs(dir.path()).size() << " logs";
        EXPECT_EQ(readPending(), pendingBefore) << "nothing was left for the restart";
        for (const std::wstring& left : leftInTemp()) removeTree(left);
        DeleteFileW(dir.file(L"report.txt").c_str());
    }
}

// A link that appears in the work directory while the application runs is removed after the run,
// never followed. (Wine cannot remove a Unix link, so there it stays behind with the directory.)
TEST_F(CleanupAfterRun, ALinkInTheWorkDirectoryIsNotFollowed) {
    TempDir outside;
    CreateDirectoryW(outside.file(L"sub").c_str(), nullptr);
    writeFileBytes(outside.file(L"canary.txt"), "alive");
    writeFileBytes(outside.file(L"sub\\canary.txt"), "alive");
    std::wstring workDir;
    bool planted = false;
    const ChildResult result = runInstaller(L"wait", [&](DWORD) {
        // The report may be there before the application has written it.
        if (!pathPresent(dir.file(L"report.txt"))) return false;
        workDir = widen(readReport(dir.file(L"report.txt"))["prop.vantle.tempDir"]);
        if (workDir.empty()) return false;
        planted = plantDirectoryLink(workDir + L"\\outside", outside.path());
        writeFileBytes(dir.file(L"release.txt"), "");
        return true;
    });
    EXPECT_EQ(result.exitCode, 0u) << result.err;
    ASSERT_TRUE(planted) << narrow(workDir);
    EXPECT_TRUE(waitUntil([&] { return !pathPresent(workDir + L"\\qdrruntime.jar"); }, 60000));
    EXPECT_TRUE(waitUntil([&] { return pathsMatching(dir.path(), L"qdrdel*").empty(); }, 30000));
    EXPECT_TRUE(pathPresent(outside.file(L"canary.txt")));
    EXPECT_TRUE(pathPresent(outside.file(L"sub\\canary.txt")));
    EXPECT_TRUE(pathPresent(outside.file(L"sub")));
    for (const std::wstring& left : leftInTemp()) removeTree(left);
    DeleteFileW(dir.file(L"release.txt").c_str());
}

TEST_F(CleanupAfterRun, ApplicationCanKeepTheWorkDirectory) {
    writeFileBytes(dir.file(L"delete-me.txt"), "x");
    const ChildResult result = runInstaller(L"keep");
    EXPECT_EQ(result.exitCode, 0u) << result.err;
    // Its own file going shows that the deletion ran.
    EXPECT_TRUE(waitUntil([&] { return !pathPresent(dir.file(L"delete-me.txt")); }, 60000));
    EXPECT_TRUE(waitUntil([&] { return pathsMatching(dir.path(), L"qdrdel*").empty(); }, 30000));
    EXPECT_EQ(pathsMatching(dir.path(), L"vtl*.tmp_dir*").size(), 1u);
    EXPECT_EQ(leftInTemp().size(), 2u) << "the directory and the file it was named after";
    for (const std::wstring& left : leftInTemp()) removeTree(left);
}

}  // namespace

// Shared fixtures of the Windows tests, beside the kit they share with the builder's tests and the
// benchmarks: installers built with the payload writer and run with their log kept, child processes
// with their own command line, environment and time-out, the launcher's log, and message boxes
// answered from the test.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kit/archives.h"
#include "kit/files.h"
#include "kit/tempdir.h"
#include "kit/text.h"
#include "kit/todo_under_wine.h"
#include "kit/wait.h"
#include "kit/wine.h"
#include "writer.h"

namespace testing_support {

// Exit code of a quiet installer run that found no Java runtime: its start-up went through and the
// work sequence reached the runtime choice.
constexpr DWORD kNoJavaRuntimeExit = 83;

using qdrkit::gzipOf;
using qdrkit::narrow;
using qdrkit::pathPresent;
using qdrkit::readFile;
using qdrkit::removeDirectoryLink;
using qdrkit::removeTree;
using qdrkit::runUnixTool;
using qdrkit::TarEntry;
using qdrkit::TarForm;
using qdrkit::tarOf;
using qdrkit::TempDir;
using qdrkit::todoUnderWine;
using qdrkit::underWine;
using qdrkit::unixPathOf;
using qdrkit::waitUntil;
using qdrkit::widen;
using qdrkit::writeFile;

// A directory link made and removed from the Unix side, since Wine can neither create nor remove
// one itself (Wine shows it as a reparse point); false when that fails.
bool plantDirectoryLink(const std::wstring& link, const std::wstring& target);
// A link made the same way, also one that leads to nothing (Wine's file calls do not see such a
// link, but opening its name follows it); false when that fails.
bool plantLink(const std::wstring& link, const std::wstring& target);
// Has another Unix account own the file, which Wine shows as an owner that is not this user; false
// when that cannot be done (not under Wine, or not as root).
bool giveToAnotherAccount(const std::wstring& path);
bool containsText(const std::string& text, const std::string& part);
// How often `part` occurs in `text`, without overlaps.
std::size_t countOf(const std::string& text, const std::string& part);
// The "key=value" lines that the Java test program qdrtest.Report writes.
std::map<std::string, std::string> readReport(const std::wstring& path);
// What is left to read from the open `file`, from where it stands.
std::string readRestOf(HANDLE file);

// The built launcher stub and this test program.
std::wstring launcherStubPath();
std::wstring ownExecutablePath();

// Writes stub + container to `target` and returns `target`.
std::wstring writeInstaller(const std::wstring& target, const payload::Contents& contents,
                            const std::wstring& stub = launcherStubPath());

// A payload that starts the launcher quietly: English messages and the given configuration.
payload::Contents minimalContents(std::vector<std::pair<int, std::string>> config = {});

struct ChildResult {
    DWORD exitCode = 0xDEADBEEF;
    bool timedOut = false;
    std::string out;
    std::string err;
};

struct ChildOptions {
    std::wstring arguments;                                           // appended after the quoted program path
    std::map<std::wstring, std::optional<std::wstring>> environment;  // set, or removed with nullopt
    DWORD timeoutMs = 30000;
    std::wstring workingDirectory;
    // Called while the child runs (every 50 ms) with its process id; return true when done watching.
    std::function<bool(DWORD processId)> watch;
};

ChildResult runChild(const std::wstring& program, const ChildOptions& options);

// Environment for a launcher child that keeps its log in `dir` (TMP and TEMP point there).
std::map<std::wstring, std::optional<std::wstring>> logInDirEnvironment(const std::wstring& dir);

// One run of an installer that the test writes into its directory, with the launcher's log kept
// there (logInDirEnvironment).
struct InstallerRun {
    payload::Contents contents = {};
    std::wstring arguments = {};
    std::map<std::wstring, std::optional<std::wstring>> environment = {};  // over the log's: set, or removed
    DWORD timeoutMs = 30000;
    std::function<bool(DWORD processId)> watch = {};  // as ChildOptions::watch
    std::wstring workingDirectory = {};
    std::wstring imageName = L"setup.exe";
    std::wstring stub = launcherStubPath();
};

struct InstallerResult {
    std::wstring image;
    ChildResult result;
    std::string log;  // of the first log file in the directory after the run; empty without one
};

// Writes the installer into `dir`, runs it and reads its log.
InstallerResult runInstaller(const TempDir& dir, const InstallerRun& run);

// The entries of `dir` that match a wildcard pattern, as full paths.
std::vector<std::wstring> pathsMatching(const std::wstring& dir, const std::wstring& pattern);
// Waits (at most `limitMs`) until no deletion list "qdrdel*" is left in `tempDir` or in a work
// directory there, and no process runs a program stored in `tempDir`: every deletion mode of an
// installer in `tempDir`, or started with a list there, has ended. False on the time-out.
bool waitForDeletionModes(const std::wstring& tempDir, DWORD limitMs = 90000);
// Log files "qdr_nlog_*.log" in `dir`, and a log's text (UTF-8, BOM removed).
std::vector<std::wstring> findLogs(const std::wstring& dir);
std::string readLog(const std::wstring& path);

// A top-level window of `processId` with the class `className` (only a visible one when asked).
HWND findProcessWindow(DWORD processId, const wchar_t* className, bool visibleOnly);

// A message box of `processId` that is showing now: its caption and text.
struct MessageBoxInfo {
    HWND window = nullptr;
    std::wstring caption;
    std::wstring text;
};
std::optional<MessageBoxInfo> findMessageBox(DWORD processId);
// A message box of `processId` that shows its text and is none of `answered`: an answered box stays
// on the screen until its process has taken the answer.
std::optional<MessageBoxInfo> findUnansweredMessageBox(DWORD processId, const std::vector<MessageBoxInfo>& answered);
MessageBoxInfo readMessageBox(HWND window);
// Presses the box's button with `commandId` (IDOK, IDNO, ...).
void answerMessageBox(const MessageBoxInfo& box, int commandId);

// Runs `program` and answers the first message box it shows with `commandId`; the box (if any)
// is returned through `seen`.
ChildResult runAnsweringMessageBox(const std::wstring& program, ChildOptions options, int commandId,
                                   std::optional<MessageBoxInfo>& seen);

}  // namespace testing_support

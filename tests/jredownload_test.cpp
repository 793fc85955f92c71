/*
 * Checks the download of the runtime archive from a local HttpServer whose options make it omit
 * the length, close early, send timed pieces, or fail or corrupt its first answers. downloadFile
 * is one attempt in this process that hands its open file to a ReceivedFile; downloadJre adds
 * retries, the digest check and the progress window, and is driven through child roles registered
 * at start-up so that exit codes, stderr and the log file can be read. useDefaultMessages fills
 * the shared messageTable before any code that shows text, and progressWindowEvents collects what
 * the recording window was told.
 */
#include "base/config.h"
#include "jre/jre_download.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <sstream>

#include "child_roles.h"
#include "format.h"
#include "httpserver.h"
#include "ids.h"
#include "jre/sha256.h"
#include "launcher_roles.h"
#include "messages_en.h"
#include "ownlog.h"
#include "progressstandin.h"
#include "setup/payload.h"
#include "testsupport.h"

using namespace qdr;

using namespace testing_support;

namespace {

// SHA-256 of "abc".
constexpr const char* kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

void useDefaultMessages() {
    // Each UTF-16 unit of a default message becomes one wchar_t; "Test" is the application name
    // that reappears in the expected progress text.
    for (const payload::Message& message : payload::defaultMessages("Test"))
        messageTable[message.id] = std::wstring(message.text.begin(), message.text.end());
}

// One attempt, in this process.
TEST(DownloadFile, OneAttemptKeepsOnlyACompleteFile) {
    useDefaultMessages();
    ASSERT_TRUE(loadWinInet());
    const std::string body(50000, 'j');
    const struct {
        const char* name;
        std::string served;
        std::wstring options;
        bool downloaded;
        int requests;
        // Each case sets what the server sends, the option it runs with, the result, the number of
        // requests the server sees and the log lines that must appear.
        std::vector<std::string> logLines;
    } cases[] = {
        {"with a content length", body, L"", true, 1, {"file size: 50000, handle ", "download successful"}},
        {"content length 0", "", L"", true, 1, {"file size: 0, handle ", "download successful"}},
        {"no content length",
         body,
         L"--no-length",
         false,
         20,
         {"ERROR: HttpQueryInfo (try 1) failed with error code ",
          "ERROR: HttpQueryInfo (try 20) failed with error code ", "ERROR: Giving up"}},
        {"connection closed early", body, L"--short", false, 1, {"ERROR: InternetReadFile failed with error code "}},
    };
    // Without a content length every HttpQueryInfo try is a new request: 20 tries give 20 requests
    // and then "Giving up". A 21st try must never show, in any case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        HttpServer server(dir, c.served, c.options);
        ASSERT_TRUE(server.running());
        const std::string destination = narrow(dir.file(L"jre.tar.gz"));
        LogMark mark;
        ReceivedFile received;
        // received is filled only on success, and its handle is then read from its current
        // position.
        EXPECT_EQ(downloadFile(nullptr, server.address(), destination.c_str(), received), c.downloaded);
        const std::string log = mark.since();
        for (const std::string& line : c.logLines) EXPECT_TRUE(containsText(log, line)) << log;
        EXPECT_EQ(countOf(log, "HttpQueryInfo (try 21)"), 0u);
        EXPECT_EQ(server.requests(), c.requests);
        if (c.downloaded) {
            EXPECT_EQ(readRestOf(received.handle()), c.served);
            // A SHA-256 digest is 32 bytes, so 64 hex characters; after reset the file must be
            // gone, so it exists only while held.
            EXPECT_EQ(received.sha256().size(), 64u);
            received.reset();
        }
        // The failing cases leave no file behind either.
        EXPECT_FALSE(pathPresent(widen(destination))) << "nothing is left once the file is closed";
    }
}

TEST(DownloadFile, NothingListeningFailsTheAttempt) {
    useDefaultMessages();
    ASSERT_TRUE(loadWinInet());
    TempDir dir;
    std::wstring address;
    {
        HttpServer server(dir, "abc");
        ASSERT_TRUE(server.running());
        address = server.address();
    }
    const std::string destination = narrow(dir.file(L"jre.tar.gz"));
    LogMark mark;
    ReceivedFile received;
    EXPECT_FALSE(downloadFile(nullptr, address, destination.c_str(), received));
    EXPECT_TRUE(containsText(mark.since(), "ERROR: InternetOpenUrl failed with error code ")) << mark.since();
    EXPECT_FALSE(pathPresent(widen(destination)));
}

// A destination that exists already is never written into, whatever it is, nor one in a missing
// directory.
TEST(DownloadFile, DestinationThatCannotBeMadeNewIsLogged) {
    useDefaultMessages();
    ASSERT_TRUE(loadWinInet());
    TempDir dir;
    HttpServer server(dir, "abc");
    ASSERT_TRUE(server.running());
    writeFile(dir.file(L"present.tar.gz"), "planted");
    // A missing directory and an existing file fail with the same log line, and the planted file
    // still holds its content afterwards.
    for (const wchar_t* name : {L"missing\\jre.tar.gz", L"present.tar.gz"}) {
        SCOPED_TRACE(narrow(name));
        const std::string destination = narrow(dir.file(name));
        LogMark mark;
        ReceivedFile received;
        EXPECT_FALSE(downloadFile(nullptr, server.address(), destination.c_str(), received));
        EXPECT_TRUE(containsText(mark.since(),
                                 "ERROR: opening the destination file " + destination + " failed with error code "))
            << mark.since();
    }
    EXPECT_EQ(readFile(dir.file(L"present.tar.gz")), "planted");
}

// While the launcher holds the received file, no other process can write it, delete it or put
// another file in its place; readers may look.
TEST(DownloadFile, ReceivedFileCanOnlyBeReadByOthers) {
    useDefaultMessages();
    ASSERT_TRUE(loadWinInet());
    TempDir dir;
    HttpServer server(dir, "abc");
    ASSERT_TRUE(server.running());
    const std::wstring destination = dir.file(L"jre.tar.gz");
    writeFile(dir.file(L"other.tar.gz"), "other");
    ReceivedFile received;
    ASSERT_TRUE(downloadFile(nullptr, server.address(), narrow(destination).c_str(), received));
    EXPECT_EQ(readFile(destination), "abc");
    // Every share mode is requested, so a failure shows that the held handle itself does not let
    // others write; the delete and both moves must fail as well, while reading by name still
    // works.
    HANDLE writer = CreateFileW(destination.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    EXPECT_FALSE(DeleteFileW(destination.c_str()));
    EXPECT_FALSE(MoveFileExW(destination.c_str(), dir.file(L"moved.tar.gz").c_str(), 0));
    EXPECT_FALSE(MoveFileExW(dir.file(L"other.tar.gz").c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING));
    // readFile used its own handle, so received's handle still reads all three bytes.
    EXPECT_EQ(readRestOf(received.handle()), "abc");
}

// Changes the working directory for a scope and restores the saved one in its destructor, because
// downloadJre writes jre.tar.gz into the current directory; the results of both calls are not
// checked.
struct CurrentDirectory {
    explicit CurrentDirectory(const std::wstring& path) {
        GetCurrentDirectoryW(MAX_PATH, before);
        SetCurrentDirectoryW(path.c_str());
    }
    ~CurrentDirectory() { SetCurrentDirectoryW(before); }
    wchar_t before[MAX_PATH] = {};
};

TEST(DownloadJre, ProgressWindowShowsTheTransfer) {
    useDefaultMessages();
    TempDir dir;
    // 70000 bytes in five pieces 300 ms apart: the status line changes at most every 500 ms.
    const std::string body(70000, 'p');
    HttpServer server(dir, body, L"--trickle 300");
    ASSERT_TRUE(server.running());
    // The recording window logs each call as an event such as "text <id> <text>", "show <id>
    // <0|1>" or "pos <id> <value>"; earlier events are cleared, so index 0 is this download's
    // first.
    HWND window = recordingProgressWindow();
    progressWindowEvents().clear();
    // The elapsed time caps how many status updates may appear.
    const ULONGLONG start = GetTickCount64();
    HANDLE archive = INVALID_HANDLE_VALUE;
    {
        CurrentDirectory inside(dir.path());
        archive = downloadJre(window, server.address());
    }
    const ULONGLONG elapsed = GetTickCount64() - start;
    DestroyWindow(window);
    EXPECT_EQ(readRestOf(archive), body);
    CloseHandle(archive);
    // Once its last handle is closed, the archive file is gone, as in the downloadFile tests.
    EXPECT_FALSE(pathPresent(dir.file(L"jre.tar.gz")));

    ASSERT_GE(progressWindowEvents().size(), 6u);
    EXPECT_EQ(progressWindowEvents()[0], "text 1003 Test is downloading the Java(TM) Runtime Environment. Please wait.");
    EXPECT_EQ(progressWindowEvents()[1], "text 2 Cancel");
    EXPECT_EQ(progressWindowEvents()[2], "show 1002 1");
    EXPECT_EQ(progressWindowEvents()[3], "text 1002 Initializing connection ...");
    EXPECT_EQ(progressWindowEvents().back(), "show 1002 0");
    // 70000 bytes appear as 0.07 MB with two decimals and the percent with one; the bar position
    // that follows each status line carries the percent cut to an integer, so 42.9% must give "pos
    // 1001 42".
    const std::regex status(R"(text 1002 (\d+\.\d\d) MB of 0\.07 MB \((\d+\.\d)%\) at \d+\.\d kb/s)");
    int updates = 0;
    double lastPercent = -1;
    // From index 4 up to the event before the final hide, events come in pairs of a status text
    // and a bar position, and the percent must rise with every pair.
    for (std::size_t i = 4; i + 1 < progressWindowEvents().size(); i += 2) {
        SCOPED_TRACE(progressWindowEvents()[i]);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(progressWindowEvents()[i], match, status));
        const double percent = std::stod(match[2]);
        EXPECT_GT(percent, lastPercent);
        EXPECT_EQ(progressWindowEvents()[i + 1], "pos 1001 " + std::to_string(static_cast<int>(percent)));
        lastPercent = percent;
        ++updates;
    }
    // The first piece shows at once, later ones only 500 ms after the last update.
    EXPECT_GE(updates, 2);
    // With integer division, a run of about 1300 ms allows at most 1 + 1300 / 500 = 3 updates.
    EXPECT_LE(updates, static_cast<int>(1 + elapsed / 500)) << elapsed << " ms";
}

// Child role: the payload of its image loaded, downloadJre from QDR_ADDRESS into the current
// directory with a recording progress window, whose events it prints one per line.
int downloadProgressRole() {
    loadOwnPayloadWithDefaultMessages();
    wchar_t address[1000] = {};
    // An unset variable leaves address empty.
    GetEnvironmentVariableW(L"QDR_ADDRESS", address, 1000);
    HWND window = recordingProgressWindow();
    // The archive handle is closed at once; only the printed events matter to the parent test.
    CloseHandle(downloadJre(window, address));
    DestroyWindow(window);
    for (const std::string& event : progressWindowEvents()) printf("%s\n", event.c_str());
    return 0;
}

// Registration happens during static initialization; the bool only gives the call a place at
// namespace scope.
const bool progressRegistered = registerChildRole("download-progress", downloadProgressRole);

// The status line of the download shows message 20008 from the payload only when it takes the four
// doubles; any other text would make the C runtime read a double as something else, so the built-in
// English text is used instead, with one log line however often the status changes.
TEST(DownloadJre, ProgressTextTakesMessage20008OnlyWhenItFitsItsArguments) {
    // Pattern of the built-in English status line.
    const std::string english = R"(\d+\.\d\d MB of 0\.07 MB \(\d+\.\d%\) at \d+\.\d kb/s)";
    const struct {
        const char* name;
        std::u16string text;
        std::string status;  // pattern of every status line
        std::string logged;  // the log line, empty when the text is used
    } cases[] = {
        {"an 8-bit string", u"%s", english,
         "ERROR: message 20008 \"%s\" does not fit its arguments; the built-in text is used"},
        {"a written count", u"%n", english,
         "ERROR: message 20008 \"%n\" does not fit its arguments; the built-in text is used"},
        {"German with the same conversions", u"%.2f MB von %.2f MB (%.1f%%), %.1f kb/s",
         R"(\d+\.\d\d MB von 0\.07 MB \(\d+\.\d%\), \d+\.\d kb/s)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // 70000 bytes in five pieces 300 ms apart: the status line changes more than once.
        HttpServer server(dir, std::string(70000, 'p'), L"--trickle 300");
        ASSERT_TRUE(server.running());
        // The child's own image carries message 20008 with the case's text, and it runs in dir, so
        // its download and its log land there.
        payload::Contents contents = minimalContents();
        contents.messages.push_back({20008, c.text});
        ChildOptions options;
        options.workingDirectory = dir.path();
        options.environment[L"QDR_ADDRESS"] = server.address();
        ChildResult result = runOwnImage(dir, "download-progress", contents, options);
        ASSERT_EQ(result.exitCode, 0u) << result.err;
        // Carriage returns are removed so that getline yields bare lines.
        std::erase(result.out, '\r');
        std::vector<std::string> statusLines;
        std::istringstream events(result.out);
        for (std::string event; std::getline(events, event);)
            if (event.starts_with("text 1002 ") && event != "text 1002 Initializing connection ...")
                statusLines.push_back(event.substr(10));
        // Two or more status lines show that a single log line covers several uses of the rejected
        // text.
        EXPECT_GE(statusLines.size(), 2u) << result.out;
        for (const std::string& line : statusLines) EXPECT_TRUE(std::regex_match(line, std::regex(c.status))) << line;
        const auto logs = findLogs(dir.path());
        ASSERT_EQ(logs.size(), 1u);
        const std::string log = readLog(logs.front());
        // Exactly one log line when the text is rejected, however many status lines used the
        // built-in text instead.
        EXPECT_EQ(countOf(log, "does not fit its arguments"), c.logged.empty() ? 0u : 1u) << log;
        if (!c.logged.empty()) {
            EXPECT_TRUE(containsText(log, "] " + c.logged + "\r\n")) << log;
        }
    }
}

// Child role: downloadJre from QDR_ADDRESS into the current directory, as a console launcher, and
// prints what it received; QDR_DIGEST, when set, is the expected digest.
int downloadJreRole() {
    // With guiMessages off, the failure text the tests expect is read from the child's stderr.
    guiMessages = false;
    useDefaultMessages();
    wchar_t address[1000] = {};
    GetEnvironmentVariableW(L"QDR_ADDRESS", address, 1000);
    char digest[100] = {};
    // Without QDR_DIGEST, GetEnvironmentVariableA returns 0 and no digest is configured; 64 hex
    // digits and the terminator fit in 100.
    if (GetEnvironmentVariableA("QDR_DIGEST", digest, 100)) configTable[ids::kDownloadSha256Id] = digest;
    // This role always returns 0, yet failing cases expect exit code 1 with the error text, so a
    // failed download does not come back here; the printf is reached only with an archive.
    HANDLE archive = downloadJre(nullptr, address);
    printf("downloaded %s\n", readRestOf(archive).c_str());
    return 0;
}

const bool registered = registerChildRole("download-jre", downloadJreRole);

// The download-jre child role in `dir`, fetching from `server`, with an expected digest when given.
ChildOptions downloadJreOptions(const TempDir& dir, const HttpServer& server, const char* digest) {
    ChildOptions options;
    options.arguments = childArgument("download-jre");
    options.workingDirectory = dir.path();
    // The log goes into dir, where findLogs must then find exactly one.
    options.environment = logInDirEnvironment(dir.path());
    options.environment[L"QDR_ADDRESS"] = server.address();
    if (digest) options.environment[L"QDR_DIGEST"] = widen(digest);
    return options;
}

TEST(DownloadJre, AttemptsRetriesAndDigest) {
    const struct {
        const char* name;
        std::wstring options;
        const char* digest;
        bool downloaded;
        int requests;
        std::size_t retries;
        std::size_t digestErrors;
    } cases[] = {
        {"first attempt", L"", nullptr, true, 1, 0, 0},
        {"fails twice, then succeeds", L"--fail-first 2", nullptr, true, 3, 2, 0},
        {"three failures", L"--fail-first 3", nullptr, false, 3, 2, 0},
        {"right digest", L"", kAbcDigest, true, 1, 0, 0},
        {"right digest in capitals", L"", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", true, 1,
         0, 0},
        {"corrupted once, then right", L"--corrupt-first 1", kAbcDigest, true, 2, 1, 1},
        {"wrong digest every time", L"", "0000000000000000000000000000000000000000000000000000000000000000", false, 3,
         2, 3},
    };
    // At most three attempts, with one retry line between attempts: two failures give 3 requests
    // and 2 retry lines, three failures give 3 requests, 2 retry lines and exit 1. A digest
    // mismatch fails its attempt too, so a wrong digest every time logs 3 digest errors and 2
    // retries; upper-case hex digits match as well.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        HttpServer server(dir, "abc", c.options);
        ASSERT_TRUE(server.running());
        ChildResult result = runChild(ownExecutablePath(), downloadJreOptions(dir, server, c.digest));
        std::erase(result.out, '\r');
        std::erase(result.err, '\r');
        const auto logs = findLogs(dir.path());
        ASSERT_EQ(logs.size(), 1u);
        const std::string log = readLog(logs.front());
        EXPECT_EQ(countOf(log, "ERROR: Retry JRE download"), c.retries) << log;
        EXPECT_EQ(countOf(log, "ERROR: the downloaded file jre.tar.gz has the SHA-256 digest "), c.digestErrors) << log;
        EXPECT_EQ(server.requests(), c.requests);
        if (c.downloaded) {
            EXPECT_EQ(result.exitCode, 0u) << result.err;
            EXPECT_EQ(result.out, "downloaded abc\n");
        } else {
            EXPECT_EQ(result.exitCode, 1u);
            EXPECT_TRUE(containsText(result.err,
                                     "Error downloading the Java(TM) Runtime Environment.\nPlease check "
                                     "your internet connection and start setup again.\n\nLog: "))
                << result.err;
        }
        // After the child exits, no jre.tar.gz remains, whether or not it downloaded.
        EXPECT_FALSE(pathPresent(dir.file(L"jre.tar.gz"))) << "the archive goes with its process";
    }
}

TEST(DownloadJre, DigestMismatchNamesBothDigests) {
    TempDir dir;
    // Only the first answer is corrupted, so the run succeeds and the log keeps the mismatch from
    // the first attempt.
    HttpServer server(dir, "abc", L"--corrupt-first 1");
    ASSERT_TRUE(server.running());
    const ChildResult result = runChild(ownExecutablePath(), downloadJreOptions(dir, server, kAbcDigest));
    ASSERT_EQ(result.exitCode, 0u) << result.err;
    // "abc" with its first byte changed is ";bc".
    const std::string log = readLog(findLogs(dir.path()).front());
    EXPECT_TRUE(containsText(log,
                             "ERROR: the downloaded file jre.tar.gz has the SHA-256 digest "
                             "f639269c4a3e002b0b32873e5a2dd5cee13499243718a5d380f5c9da680a3efd instead of " +
                                 std::string(kAbcDigest)))
        << log;
}

TEST(Sha256, KnownDigestsWhateverThePieces) {
    const struct {
        const char* name;
        std::string content;
        std::size_t piece;
        const char* digest;
    } cases[] = {
        {"empty", "", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc at once", "abc", 3, kAbcDigest},
        {"abc byte by byte", "abc", 1, kAbcDigest},
        // Pieces that do not fit the 64-byte blocks, joined in order.
        {"a million a", std::string(1000000, 'a'), 16381, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sha256 digest;
        // Pieces of c.piece bytes with a shorter last one: 1000000 bytes in pieces of 16381 make
        // 61 full pieces (999241 bytes) and one of 759. For the empty content the loop never runs.
        for (std::size_t at = 0; at < c.content.size(); at += c.piece)
            digest.update(c.content.data() + at, std::min(c.piece, c.content.size() - at));
        EXPECT_EQ(digest.hexDigest(), c.digest);
        // A second hexDigest after the first returns an empty string.
        EXPECT_EQ(digest.hexDigest(), "") << "a finished digest is not given twice";
    }
}

}  // namespace

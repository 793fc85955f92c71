/*
 * Tests the integrity check and the extraction of included files by running copies of this test
 * executable as child processes, each image being this binary's own stub followed by a freshly
 * serialized payload. The two child roles registered here run the code under test inside the child
 * and print what it returned to stdout. Each test builds payload::Contents, serializes it, and
 * writes stub plus container as image.exe in a temporary directory. It then checks the exit code,
 * the printed lines, the log written to that directory and the files in the work directory. The
 * last few tests call the path helpers directly instead.
 */
#include "base/config.h"
#include "setup/included_files.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <cstdio>
#include <random>
#include <sstream>

#include "app/command_line.h"
#include "base/fatal.h"
#include "base/run_mode.h"
#include "child_roles.h"
#include "holders.h"
#include "launcher_roles.h"
#include "messages_en.h"
#include "progressstandin.h"
#include "setup/payload.h"
#include "testsupport.h"
#include "workdir/work_dirs.h"

using namespace qdr;

using namespace testing_support;

namespace {

void useDefaultMessages() {
    // Each character of a default text is widened to one wchar_t on its own.
    for (const payload::Message& message : payload::defaultMessages("Test"))
        messageTable[message.id] = std::wstring(message.text.begin(), message.text.end());
}

// Child role: the integrity check alone, on the payload of the program's own image. Arguments
// after the role: "-nocheck" and "--window" (a counting progress window).
int verifyRole() {
    guiMessages = false;
    useDefaultMessages();
    ArgList argList;
    // The child's own command line is parsed and its switches applied, so -nocheck and -q given to
    // the child take effect before the check.
    tokenizeCommandLine(GetCommandLineW(), argList);
    applySwitches(argList);
    HWND window = nullptr;
    for (const auto& argument : argList)
        if (argument == L"--window") window = recordingProgressWindow();
    verifyPayloadIntegrity(window);
    // The bar's messages, without the control id: "pos N", "range LOW HIGH".
    for (const std::string& event : progressWindowEvents())
        for (const std::string kind : {"pos", "range"})
            if (event.rfind(kind + " 1001 ", 0) == 0)
                printf("%s %s\n", kind.c_str(), event.substr(kind.size() + 6).c_str());
    // Printed only when the check returns; the mismatch tests rely on its absence.
    printf("verified\n");
    return 0;
}

// Child role: loads the payload and extracts into QDR_WORKDIR; prints the result and position. A
// fatal end removes the work directory, as in a run. With QDR_KEEP, the file of that name stays in
// the payload, and a second line gives its range: "kept OFFSET LENGTH".
int extractRole() {
    loadOwnPayloadWithDefaultMessages();
    // Hooked at exit so that a fatal end inside extraction removes the work directory named just
    // below.
    atLauncherExit(removeWorkDir);
    char directory[MAX_PATH] = {};
    GetEnvironmentVariableA("QDR_WORKDIR", directory, MAX_PATH);
    workDir = directory;
    char keptName[MAX_PATH] = {};
    // GetEnvironmentVariableA returns 0 both when QDR_KEEP is unset and when it is empty, so only
    // a non-empty name turns keeping on.
    const bool keeping = GetEnvironmentVariableA("QDR_KEEP", keptName, MAX_PATH) > 0;
    IncludedFileRange kept;
    const int result = keeping ? extractIncludedFiles(keptName, &kept) : extractIncludedFiles();
    // Cleared once extraction has returned, so the files the tests then read are not removed at
    // exit.
    workDir.clear();
    // The tests compare this line as an exact string, for example "result 0 position 12345".
    printf("result %d position %lld\n", result, unextractedPosition);
    if (keeping) printf("kept %lld %lld\n", kept.offset, kept.length);
    return 0;
}

// Evaluated during static initialization, so the roles exist before any child parses its role; &&
// registers extract only if registering verify returned true.
const bool registered = registerChildRole("verify", verifyRole) && registerChildRole("extract", extractRole);

std::string randomBytes(std::size_t size, unsigned seed) {
    // Seeded, so the same size and seed give the same bytes on every run; each generated word is
    // cut to its low byte.
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

ChildResult runImage(const TempDir& dir, const std::string& image, const std::wstring& arguments,
                     std::map<std::wstring, std::optional<std::wstring>> environment = {}) {
    writeFile(dir.file(L"image.exe"), image);
    ChildOptions options;
    options.arguments = arguments;
    options.environment = logInDirEnvironment(dir.path());
    // Extra entries override or add to the logging environment; values pass through as optionals.
    for (auto& [name, value] : environment) options.environment[name] = value;
    return runChild(dir.file(L"image.exe"), options);
}

// The child runs this test binary's own code and roles, with only the payload replaced.
std::string ownStub() { return payload::stubImage(readFile(ownExecutablePath())); }

std::string logOf(const TempDir& dir) {
    const auto logs = findLogs(dir.path());
    // The first log found, or empty text when the child wrote none.
    return logs.empty() ? std::string() : readLog(logs.front());
}

std::vector<std::string> outputLines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // The child's output ends its lines with CRLF; the \r is dropped so lines compare with
        // plain strings.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

payload::Contents filesOf(std::size_t totalSize) {
    payload::Contents contents;
    // Only big.bin varies in size, with its bytes from seed 1.
    contents.files = {{"big.bin", randomBytes(totalSize, 1)}, {"small.txt", "hello"}};
    return contents;
}

// A small range is summed on one thread; a large one in two halves on two, joined afterwards.
TEST(Integrity, IntactPayloadPassesAndProgressOnlyGrows) {
    for (const std::size_t size : {std::size_t{3} * 1000 * 1000, std::size_t{40} * 1000 * 1000}) {
        SCOPED_TRACE(size);
        TempDir dir;
        const ChildResult result =
            runImage(dir, ownStub() + payload::serializeContainer(filesOf(size)), L"--child=verify --window");
        ASSERT_EQ(result.exitCode, 0u) << result.err;
        std::vector<std::string> lines = outputLines(result.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "verified");
        lines.pop_back();
        // Between 50 and 100 position lines, and no range line, since any other line fails the
        // prefix check below.
        EXPECT_LE(lines.size(), 100u);
        EXPECT_GE(lines.size(), 50u) << "blocks of a hundredth reach most percentages";
        int last = 0;
        for (const std::string& line : lines) {
            ASSERT_EQ(line.rfind("pos ", 0), 0u) << line;
            const int percent = std::stoi(line.substr(4));
            // Strictly greater each time, so no position is repeated or goes back.
            EXPECT_GT(percent, last);
            last = percent;
        }
        EXPECT_EQ(last, 100);
        const std::string log = logOf(dir);
        // Both log lines are written only when the range is actually summed.
        EXPECT_NE(log.find("verifying integrity length "), std::string::npos) << log;
        EXPECT_TRUE(log.find("] checksums: ") != std::string::npos) << log;
    }
}

TEST(Integrity, SwitchedOffByTheHeaderOrNocheckSkipsTheRange) {
    payload::Contents unchecked = filesOf(100000);
    unchecked.checkFlag = false;
    std::string corrupted = payload::serializeContainer(filesOf(100000));
    // Flips a byte 3 bytes from the end, so the stored checksum no longer matches.
    corrupted[corrupted.size() - 3] ^= 0x55;
    const struct {
        const char* name;
        std::string container;
        const wchar_t* arguments;
    } cases[] = {{"check flag 0", payload::serializeContainer(unchecked), L"--child=verify --window"},
                 {"-nocheck on a wrong checksum", corrupted, L"--child=verify --window -nocheck"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const ChildResult result = runImage(dir, ownStub() + c.container, c.arguments);
        ASSERT_EQ(result.exitCode, 0u) << result.err;
        // The same three lines for both ways of switching the check off.
        EXPECT_EQ(outputLines(result.out), (std::vector<std::string>{"range 100 400", "pos 101", "verified"}));
        // No "verifying integrity" line: the covered range was never read.
        EXPECT_EQ(logOf(dir).find("verifying integrity"), std::string::npos);
    }
}

// The header with a covered length of -1 and a stored checksum of 0, which summing nothing gives.
std::string negativeCoveredLength() {
    std::string container = payload::serializeContainer(filesOf(1000));
    for (int i = 8; i < 12; ++i) container[i] = 0;
    for (int i = 12; i < 20; ++i) container[i] = '\xFF';
    return container;
}

TEST(Integrity, MismatchShowsTheCorruptionBoxUnlessQuiet) {
    std::string corrupted = payload::serializeContainer(filesOf(50000));
    corrupted[corrupted.size() - 10] ^= 0x01;
    std::string wrongMagic = payload::serializeContainer(filesOf(1000));
    // The first byte of the container is changed, so its magic is wrong.
    wrongMagic[0] = 'X';
    // Summed in two halves: a flip in either shows.
    std::string largeFirstHalf = payload::serializeContainer(filesOf(40 * 1000 * 1000));
    std::string largeSecondHalf = largeFirstHalf;
    // A quarter and three quarters of the container fall in the first and second half of the
    // summed range.
    largeFirstHalf[largeFirstHalf.size() / 4] ^= 0x01;
    largeSecondHalf[largeSecondHalf.size() * 3 / 4] ^= 0x80;
    const struct {
        const char* name;
        std::string container;
    } cases[] = {{"one flipped bit", corrupted},
                 {"one flipped bit in the first half of a large payload", largeFirstHalf},
                 {"one flipped bit in the second half of a large payload", largeSecondHalf},
                 {"wrong magic", wrongMagic},
                 {"negative covered length", negativeCoveredLength()}};
    const std::wstring corruptionText = L"The installation file is corrupted. If it is a download please try it again.";
    for (const auto& c : cases) {
        // Each case runs twice, once without -q and once with it.
        for (const bool quiet : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (quiet ? ", quiet" : ""));
            TempDir dir;
            writeFile(dir.file(L"image.exe"), ownStub() + c.container);
            ChildOptions options;
            options.arguments = quiet ? L"--child=verify -q" : L"--child=verify";
            options.environment = logInDirEnvironment(dir.path());
            options.timeoutMs = 15000;
            std::optional<MessageBoxInfo> box;
            // The helper answers a shown message box with IDOK and records its text and caption in
            // `box`.
            const ChildResult result = runAnsweringMessageBox(dir.file(L"image.exe"), options, IDOK, box);
            // Exit code 1 with or without -q, and no "verified" line: the check never returned.
            EXPECT_EQ(result.exitCode, 1u);
            EXPECT_EQ(result.out.find("verified"), std::string::npos);
            if (quiet) {
                // An unattended run must end instead of waiting for a click.
                EXPECT_FALSE(box.has_value());
                // With -q the text goes to stderr instead, followed by a blank line and "Log: ".
                EXPECT_EQ(result.err.rfind(narrow(corruptionText) + "\r\n\r\nLog: ", 0), 0u) << result.err;
            } else {
                ASSERT_TRUE(box.has_value());
                EXPECT_EQ(box->text, corruptionText);
                // The caption must match exactly.
                EXPECT_EQ(box->caption, L"quilder Wizard");
            }
        }
    }
}

// A covered range of no bytes sums to 0, which a stored checksum of 0 matches; nothing is read.
TEST(Integrity, AnEmptyCoveredRangeSumsNothing) {
    std::string container = payload::serializeContainer(filesOf(1000));
    // Bytes 8 to 19 are all zeroed: a stored checksum of 0 and a covered length of 0.
    for (int i = 8; i < 20; ++i) container[i] = 0;
    TempDir dir;
    const ChildResult result = runImage(dir, ownStub() + container, L"--child=verify --window");
    ASSERT_EQ(result.exitCode, 0u) << result.err;
    // Only "verified": no range or position was set on the bar.
    EXPECT_EQ(outputLines(result.out), std::vector<std::string>{"verified"});
}

TEST(Integrity, CoveredLengthPastTheEndIsAReadError) {
    for (const std::size_t size : {std::size_t{20000}, std::size_t{40} * 1000 * 1000}) {
        SCOPED_TRACE(size);
        std::string container = payload::serializeContainer(filesOf(size));
        // The covered length is set to 5000 bytes past the end of the container, for both a small
        // and a large payload.
        const long long tooLong = static_cast<long long>(container.size()) + 5000;
        // Written in little-endian order, one byte at a time, into bytes 12 to 19.
        for (int i = 0; i < 8; ++i) container[12 + i] = static_cast<char>((tooLong >> (8 * i)) & 0xFF);
        TempDir dir;
        const ChildResult result = runImage(dir, ownStub() + container, L"--child=verify");
        EXPECT_EQ(result.exitCode, 1u);
        EXPECT_EQ(result.err.rfind("An internal error occurred (error code: 34)", 0), 0u) << result.err;
        // The log shows a failed read that returned 0 bytes.
        EXPECT_NE(logOf(dir).find("ERROR: check ReadFile failed 0 "), std::string::npos) << logOf(dir);
    }
}

// The names in `directory`, without "." and "..".
std::vector<std::wstring> entriesOf(const std::wstring& directory) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry;
    // The holder closes the search on every return; an invalid handle from a missing directory
    // gives an empty list.
    const qdr::UniqueFind search(FindFirstFileW((directory + L"\\*").c_str(), &entry));
    if (!search) return names;
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(search.get(), &entry));
    return names;
}

// Extraction into a work directory below the test's directory.
struct Extraction {
    ChildResult result;
    std::wstring work;
    std::string log;
    long long expectedEnd = 0;  // file offset where the application data starts
};

Extraction extract(const TempDir& dir, const payload::Contents& contents, std::string container = {},
                   const std::optional<std::wstring>& kept = std::nullopt) {
    Extraction run;
    run.work = dir.file(L"work");
    // The work directory exists before the child starts; the child does not create it itself.
    CreateDirectoryW(run.work.c_str(), nullptr);
    const std::string stub = ownStub();
    // A container given by the caller, for example a cut one, is used as it stands.
    if (container.empty()) container = payload::serializeContainer(contents);
    // Example: with a stub of 100000 bytes, a container of 30000 bytes and 7 bytes of application
    // data, the expected end is 129993.
    run.expectedEnd = static_cast<long long>(stub.size() + container.size() - contents.applicationData.size());
    // QDR_KEEP takes `kept` as it stands, so nullopt passes through as an empty optional.
    run.result = runImage(dir, stub + container, L"--child=extract", {{L"QDR_WORKDIR", run.work}, {L"QDR_KEEP", kept}});
    run.log = logOf(dir);
    return run;
}

TEST(Extraction, WritesFilesAndTheirFirstLevelDirectory) {
    TempDir dir;
    payload::Contents contents;
    // A random file, a file one directory down, and an empty file.
    contents.files = {{"app.jar", randomBytes(20000, 7)}, {"lib\\native.dll", "native"}, {"empty.txt", ""}};
    contents.applicationData = "APPDATA";
    const Extraction run = extract(dir, contents);
    ASSERT_EQ(run.result.exitCode, 0u) << run.result.err;
    // The position ends exactly where the application data "APPDATA" starts.
    EXPECT_EQ(outputLines(run.result.out).at(0), "result 0 position " + std::to_string(run.expectedEnd));
    EXPECT_EQ(readFile(run.work + L"\\app.jar"), contents.files[0].data);
    EXPECT_EQ(readFile(run.work + L"\\lib\\native.dll"), "native");
    EXPECT_FALSE(pathPresent(run.work + L"\\empty.txt")) << "zero-length files are not created";
    // The lib directory shows up in the log with the full work path.
    EXPECT_NE(run.log.find("creating directory " + narrow(run.work) + "\\lib"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("extracting files done"), std::string::npos);
}

// Names of any depth: the directories between are created, each once, whatever case or separator
// the names spell them with.
TEST(Extraction, WritesTreesOfAnyDepth) {
    TempDir dir;
    payload::Contents contents;
    contents.files = {{"plugins\\core\\lib\\api.jar", "api"},
                      {"plugins\\core\\plugin.xml", "xml"},
                      {"Plugins\\Core\\lib\\impl.jar", "impl"},
                      {"doc\\api\\a\\b\\c\\index.html", "html"},
                      {"top.txt", "top"}};
    const Extraction run = extract(dir, contents);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    EXPECT_EQ(outputLines(run.result.out).at(0), "result 0 position " + std::to_string(run.expectedEnd));
    for (const payload::IncludedFile& file : contents.files) {
        SCOPED_TRACE(file.name);
        // Each name is read back at its own relative path under the work directory.
        EXPECT_EQ(readFile(run.work + L"\\" + widen(file.name)), file.data);
    }
    const std::string work = narrow(run.work);
    for (const char* directory : {"\\plugins", "\\plugins\\core", "\\plugins\\core\\lib", "\\doc\\api\\a\\b\\c"}) {
        SCOPED_TRACE(directory);
        const std::string line = "creating directory " + work + directory + "\r\n";
        EXPECT_NE(run.log.find(line), std::string::npos) << run.log;
        // find and rfind agree only when the line occurs exactly once.
        EXPECT_EQ(run.log.find(line), run.log.rfind(line)) << "created and checked once";
    }
    // "Plugins\\Core\\lib\\impl.jar" goes into the directories already made for "plugins\\core",
    // so no "Plugins" line appears.
    EXPECT_EQ(run.log.find("creating directory " + work + "\\Plugins"), std::string::npos) << run.log;
}

TEST(Extraction, CountAndNameListDecideTogether) {
    const struct {
        const char* name;
        const char* count;
        const char* names;
        std::vector<const wchar_t*> present, absent;
        int recordsRead;
    } cases[] = {
        {"fewer files than names", "1", "a.txt;b.txt;c.txt;", {L"a.txt"}, {L"b.txt", L"c.txt"}, 1},
        {"runs of separators", "3", ";;a.txt;;;b.txt;c.txt", {L"a.txt", L"b.txt", L"c.txt"}, {}, 3},
        {"more files than names", "9", "a.txt;b.txt", {L"a.txt", L"b.txt"}, {L"c.txt"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        payload::Contents contents;
        contents.describeFiles = false;
        contents.config = {{2002, c.count}, {2003, c.names}};
        // The files are stored as a, b and c but written under the names of the list, such as
        // a.txt.
        contents.files = {{"a", "AAAA"}, {"b", "BBBB"}, {"c", "CCCC"}};
        const Extraction run = extract(dir, contents);
        ASSERT_EQ(run.result.exitCode, 0u) << run.result.err;
        // The test counts each unread record as 8 + 4 bytes, the 4 being its data; with
        // recordsRead 1 the position stops 2 * 12 = 24 bytes before expectedEnd.
        const long long recordsEnd = run.expectedEnd - (3 - c.recordsRead) * (8 + 4);
        EXPECT_EQ(outputLines(run.result.out).at(0), "result 0 position " + std::to_string(recordsEnd));
        for (const wchar_t* name : c.present) EXPECT_TRUE(pathPresent(run.work + L"\\" + name)) << narrow(name);
        for (const wchar_t* name : c.absent) EXPECT_FALSE(pathPresent(run.work + L"\\" + name)) << narrow(name);
    }
}

TEST(Extraction, NoIncludedFilesLeavesThePositionAtZero) {
    TempDir dir;
    const Extraction run = extract(dir, payload::Contents{});
    // An empty payload leaves the position at 0.
    EXPECT_EQ(outputLines(run.result.out).at(0), "result 0 position 0");
}

TEST(Extraction, NamesOutsideTheWorkDirectoryAreNeverWritten) {
    const char* unsafe[] = {"..\\escaped.txt", "lib\\..\\..\\escaped.txt", "C:\\escaped.txt", "c:escaped.txt",
                            "a\\b\\c\\..\\..\\..\\..\\escaped.txt", "a/b/../../../escaped.txt",
                            "a\\b\\...\\escaped.txt", "a\\b\\c\\d\\e\\NUL\\f.txt", "\\escaped.txt", "/escaped.txt",
                            "../escaped.txt", "sub/../../escaped.txt", ".. \\escaped.txt", "...\\escaped.txt",
                            "\\\\server\\share\\escaped.txt",
                            // devices, not files in the work directory
                            "NUL", "nul.txt", "Con.Txt", "aux", "PRN.log", "lib\\COM1", "lpt9.dat", "COM1 .txt",
                            "conout$", "nul\\inside.txt"};
    for (const char* name : unsafe) {
        SCOPED_TRACE(name);
        TempDir dir;
        payload::Contents contents;
        contents.describeFiles = false;
        // The count is 2, and the name to refuse comes second, after a harmless first one.
        contents.config = {{2002, "2"}, {2003, std::string("first.txt;") + name + ";"}};
        contents.files = {{"first", "first"}, {"second", "must not be written"}};
        const Extraction run = extract(dir, contents);
        ASSERT_EQ(run.result.exitCode, 0u) << run.result.err;
        // Refused: the result is 1 and the position stays at 0, yet the child exits normally.
        EXPECT_EQ(outputLines(run.result.out).at(0), "result 1 position 0");
        // The first file was written before the second name was refused.
        EXPECT_TRUE(pathPresent(run.work + L"\\first.txt"));
        EXPECT_FALSE(pathPresent(dir.file(L"escaped.txt")));
        EXPECT_FALSE(pathPresent(L"C:\\escaped.txt"));
        EXPECT_NE(run.log.find(std::string("ERROR: included file name outside the work directory: ") + name),
                  std::string::npos)
            << run.log;
    }
}

TEST(Extraction, NamesThatStayInsideAreAccepted) {
    // Dots inside a name, and names that only resemble device names (console.txt, nul2.txt, com10,
    // lpt, auxiliary), must pass.
    for (const char* name : {"a.txt", "lib\\a.jar", "a..b.txt", ".hidden", "dir.d\\x", "console.txt", "nul2.txt",
                             "com10", "lpt", "auxiliary\\a.txt", "a\\b\\c\\d.txt", "a\\b..c\\.d\\e"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(isSafeIncludedName(name));
    }
}

TEST(Extraction, CutPayloadIsAReadFailure) {
    TempDir dir;
    payload::Contents contents;
    contents.files = {{"data.bin", randomBytes(30000, 3)}};
    std::string container = payload::serializeContainer(contents);
    // 10000 bytes are cut from the tail, inside the 30000 bytes of data.bin.
    container.resize(container.size() - 10000);
    const Extraction run = extract(dir, contents, container);
    // A read failure is returned as result 1, not a fatal end.
    ASSERT_EQ(run.result.exitCode, 0u) << run.result.err;
    EXPECT_EQ(outputLines(run.result.out).at(0), "result 1 position 0");
    EXPECT_NE(run.log.find("ERROR: ReadFile failed 0 "), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("ERROR: Failed to extract "), std::string::npos) << run.log;
}

// A file left in the payload (the bundled runtime, unpacked from there): its range holds exactly its
// scrambled bytes and nothing of it is written; cut short, it fails as a file that cannot be read.
TEST(Extraction, AKeptFileStaysInThePayloadAsItsRange) {
    payload::Contents contents;
    const std::string archive = randomBytes(20000, 5);
    contents.files = {{"first.txt", "first"}, {"JRE.tar.gz", archive}, {"last.txt", "last"}};
    TempDir dir;
    // The kept name is given in lower case while the file is stored as "JRE.tar.gz".
    const Extraction run = extract(dir, contents, {}, L"jre.tar.gz");
    ASSERT_EQ(run.result.exitCode, 0u) << run.result.err;
    const std::vector<std::string> lines = outputLines(run.result.out);
    ASSERT_EQ(lines.size(), 2u) << run.result.out;
    EXPECT_EQ(lines[0], "result 0 position " + std::to_string(run.expectedEnd));
    long long offset = -1, length = -1;
    // The second line gives the offset and length within the whole image file.
    ASSERT_EQ(sscanf(lines[1].c_str(), "kept %lld %lld", &offset, &length), 2) << lines[1];
    std::string stored =
        readFile(dir.file(L"image.exe")).substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    // The stored range is unscrambled in place before it is compared.
    unscramblePayloadBytes(reinterpret_cast<unsigned char*>(stored.data()), static_cast<DWORD>(stored.size()));
    EXPECT_EQ(stored, archive);
    EXPECT_FALSE(pathPresent(run.work + L"\\JRE.tar.gz"));
    // Extraction continues after the kept file.
    EXPECT_EQ(readFile(run.work + L"\\last.txt"), "last");

    TempDir cutDir;
    // Without last.txt the kept file is the last one, so cutting 100 bytes shortens its data.
    contents.files.pop_back();
    std::string container = payload::serializeContainer(contents);
    container.resize(container.size() - 100);
    const Extraction cut = extract(cutDir, contents, container, L"jre.tar.gz");
    ASSERT_EQ(cut.result.exitCode, 0u) << cut.result.err;
    // A kept file that cannot be read reports offset -1 and length 0, with result 1.
    EXPECT_EQ(outputLines(cut.result.out), (std::vector<std::string>{"result 1 position 0", "kept -1 0"}));
    EXPECT_NE(cut.log.find("ERROR: Failed to extract "), std::string::npos) << cut.log;
}

TEST(Extraction, ATargetThatCannotBeCreatedIsAnInternalError) {
    const struct {
        const char* label;
        std::vector<std::string> names;
        std::string logged;
    } cases[] = {
        {"a file in the place of a directory", {"one", "one\\two\\three.txt"}, "a file has its name"},
        {"a file in a folder that is a file", {"one.txt", "one.txt\\two.txt"}, "a file has its name"},
        {"a file in the place of a deep directory", {"a\\b\\c", "a\\b\\c\\d\\e.txt"}, "a file has its name"},
        {"a directory in the place of a file", {"a\\b\\c\\d.txt", "a\\b"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        payload::Contents contents;
        for (const std::string& name : c.names) contents.files.push_back({name, "x"});
        const Extraction run = extract(dir, contents);
        EXPECT_EQ(run.result.exitCode, 1u);
        // Unlike a refused name, this ends the child as fatal, with exit code 1 and error code 11.
        EXPECT_EQ(run.result.err.rfind("An internal error occurred (error code: 11)", 0), 0u) << run.result.err;
        EXPECT_NE(run.log.find(c.logged), std::string::npos) << run.log;
        // Also checks that the work directory was removed.
        EXPECT_FALSE(pathPresent(run.work)) << "the directories made are let go of and removed with it";
    }
}

// The launcher takes no "\\?\" form: a file's path must stay below MAX_PATH, a directory's below
// MAX_PATH - 12. Longer ones end the run as a file that cannot be created does, before anything of
// theirs is made.
TEST(Extraction, PathsPastTheLimitsAreAnInternalError) {
    const struct {
        const char* label;
        bool directory;
        std::size_t beyond;  // characters past the limit
    } cases[] = {
        {"the longest file", false, 0},
        {"a file one longer", false, 1},
        {"the longest directory", true, 0},
        {"a directory one longer", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        // Length of the work path in characters.
        const std::size_t work = narrow(dir.file(L"work")).size();
        // Two segments for a directory, each below the 255 characters of one name.
        std::string name;
        if (c.directory) {
            // Worked numbers: the directory part is 120 + 1 + (length - 121) = length characters,
            // so work plus a backslash plus it is kMaxIncludedDirectoryPath + beyond.
            const std::size_t length = kMaxIncludedDirectoryPath - work - 1 + c.beyond;
            name = std::string(120, 'd') + "\\" + std::string(length - 121, 'e') + "\\x";
        } else {
            // Work plus a backslash plus this name is kMaxIncludedFilePath + beyond characters.
            name = std::string(kMaxIncludedFilePath - work - 1 + c.beyond, 'f');
        }
        payload::Contents contents;
        contents.files = {{name, "x"}};
        const Extraction run = extract(dir, contents);
        // At the limit itself the file is written and read back.
        if (c.beyond == 0) {
            EXPECT_EQ(run.result.exitCode, 0u) << run.result.err << run.log;
            EXPECT_EQ(readFile(run.work + L"\\" + widen(name)), "x");
            continue;
        }
        EXPECT_EQ(run.result.exitCode, 1u);
        EXPECT_EQ(run.result.err.rfind("An internal error occurred (error code: 11)", 0), 0u) << run.result.err;
        EXPECT_NE(run.log.find("ERROR: included file path too long (" +
                               std::to_string(c.directory ? kMaxIncludedDirectoryPath + 1 : kMaxIncludedFilePath + 1) +
                               " characters): "),
                  std::string::npos)
            << run.log;
        EXPECT_NE(run.log.find("extracting files"), std::string::npos);
        // No directory was created, so the length check runs before anything is made.
        EXPECT_EQ(run.log.find("creating directory"), std::string::npos) << "nothing of it was made";
        EXPECT_FALSE(pathPresent(run.work)) << "the fatal end removes the work directory";
    }
}

// A link (junction, symbolic link) in the work directory where an included file's directory would
// be, put there before the extraction, is never written through: the name is refused as one that
// leaves the work directory, at any depth.
TEST(Extraction, ALinkOnTheWayIsNeverWrittenThrough) {
    const struct {
        const char* label;
        std::vector<const wchar_t*> directories;  // made in the work directory first
        const wchar_t* link;                      // then this, leading to the target
        std::string name;
        std::string linkShown;
    } cases[] = {
        {"at the first level", {}, L"lib", "lib\\a.jar", "\\lib"},
        {"deeper",
         {L"plugins", L"plugins\\core"},
         L"plugins\\core\\lib",
         "plugins\\core\\lib\\a.jar",
         "\\plugins\\core\\lib"},
        {"in a name's other case", {L"Plugins"}, L"Plugins\\Core", "plugins\\core\\x\\a.jar", "\\plugins\\core"},
        {"spelt with a slash", {}, L"lib", "lib/a.jar", "\\lib"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir target;
        writeFile(target.file(L"canary.txt"), "alive");
        TempDir dir;
        const std::wstring work = dir.file(L"work");
        CreateDirectoryW(work.c_str(), nullptr);
        for (const wchar_t* directory : c.directories) CreateDirectoryW((work + L"\\" + directory).c_str(), nullptr);
        // The link in the work directory leads to `target`, which holds only canary.txt.
        ASSERT_TRUE(plantDirectoryLink(work + L"\\" + c.link, target.path()));
        payload::Contents contents;
        contents.files = {{"first.txt", "first"}, {c.name, "must not be written"}, {"last.txt", "last"}};
        const Extraction run = extract(dir, contents);
        EXPECT_EQ(run.result.exitCode, 0u) << run.result.err;
        EXPECT_EQ(outputLines(run.result.out).at(0), "result 1 position 0");
        // The target still holds only the canary, unchanged: nothing went through the link.
        EXPECT_EQ(entriesOf(target.path()), std::vector<std::wstring>{L"canary.txt"});
        EXPECT_EQ(readFile(target.file(L"canary.txt")), "alive");
        EXPECT_TRUE(pathPresent(work + L"\\first.txt"));
        EXPECT_FALSE(pathPresent(work + L"\\last.txt")) << "the extraction stops at the refused name";
        // The log shows the link's path spelt as in the name, for example "\\plugins\\core" for
        // the link made as "Plugins\\Core".
        EXPECT_NE(run.log.find("ERROR: included file name outside the work directory: " + c.name + " (" + narrow(work) +
                               c.linkShown + " is a link)"),
                  std::string::npos)
            << run.log;
        // The link is removed before the temporary directories go out of scope, so cleaning up
        // `dir` meets no link into `target`.
        removeDirectoryLink(work + L"\\" + c.link);
    }
}

TEST(Extraction, TheDirectoriesOfANameAreItsPrefixes) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"a.txt", {}},
        {"lib\\a.jar", {"lib"}},
        {"a\\b\\c\\d.txt", {"a", "a\\b", "a\\b\\c"}},
        {"a/b\\c.txt", {"a", "a\\b"}},
        {"a\\\\b\\c.txt", {"a", "a\\b"}},
        {"a\\b\\", {"a", "a\\b"}},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(includedDirectories(name), expected);
    }
}

TEST(Extraction, TooLongNamesTheLongestPathPastItsLimit) {
    // The limits follow from these cases: 4 + 1 + 254 = 259 characters is the longest file path,
    // so 260 is named.
    const std::string work = "C:\\w";  // 4 characters
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {std::string(254, 'f'), ""},
        {std::string(255, 'f'), work + "\\" + std::string(255, 'f')},
        {std::string(242, 'd') + "\\x", ""},
        {std::string(243, 'd') + "\\x", work + "\\" + std::string(243, 'd')},
        {"a\\" + std::string(240, 'd') + "\\" + std::string(11, 'f'), ""},
        {"a\\" + std::string(240, 'd') + "\\" + std::string(12, 'f'),
         work + "\\a\\" + std::string(240, 'd') + "\\" + std::string(12, 'f')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.size());
        EXPECT_EQ(includedPathTooLong(work, c.name), c.expected);
    }
}

// Windows opens a link itself and names it a reparse point; Wine follows a Unix link even so, and
// only the final path tells.
TEST(Extraction, ALinkShowsInTheAttributesOrTheFinalPath) {
    const DWORD directory = FILE_ATTRIBUTE_DIRECTORY;
    const struct {
        const char* label;
        DWORD attributes;
        const wchar_t* finalPath;
        bool link;
    } cases[] = {
        {"a plain directory", directory, L"C:\\w\\lib", false},
        {"in another case", directory, L"C:\\W\\LIB", false},
        {"no final path to compare", directory, L"", false},
        {"a junction", directory | FILE_ATTRIBUTE_REPARSE_POINT, L"C:\\w\\lib", true},
        {"attributes unknown", INVALID_FILE_ATTRIBUTES, L"C:\\w\\lib", true},
        {"a followed link", directory, L"D:\\elsewhere", true},
        {"a followed link to a neighbour", directory, L"C:\\w\\lib2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The expected path stays the same in every case.
        EXPECT_EQ(reachedThroughLink(c.attributes, c.finalPath, L"C:\\w\\lib"), c.link);
    }
}

// The build tree holds a directory whose file "full.bin" is a link to /dev/full: every write to it
// fails as on a full disk.
TEST(Extraction, AFullDiskIsAWriteFailure) {
    TempDir dir;
    // The work directory is the fixed one from the build tree, not one made under `dir`.
    const std::wstring work = QDR_DISK_FULL_DIR;
    payload::Contents contents;
    contents.files = {{"full.bin", randomBytes(20000, 5)}};
    const std::string stub = ownStub();
    const ChildResult result =
        runImage(dir, stub + payload::serializeContainer(contents), L"--child=extract", {{L"QDR_WORKDIR", work}});
    ASSERT_EQ(result.exitCode, 0u) << result.err;
    // A write failure is returned as result 2, not a fatal end, with the position left at 0.
    EXPECT_EQ(outputLines(result.out).at(0), "result 2 position 0");
    // The log names the 20000 bytes whose write failed.
    EXPECT_NE(logOf(dir).find("ERROR: WriteFile failed 20000 "), std::string::npos) << logOf(dir);
}

}  // namespace

/*
 * Runs the payload loader in child processes and checks what it reads. Each test either serialises
 * a payload::Contents (configuration, messages, language blocks) or appends raw bytes behind a
 * stub image of this test program or of the launcher. It then starts that image with a child role
 * such as dump-payload and checks the parsed dump, the exit code, standard error and the log. Cut
 * or corrupted containers must end with exit code 1, the failing reader's "Internal Error" text
 * and the log path. The Accessors fixture instead fills configTable and messageTable directly and
 * checks the lookup functions.
 */
#include "base/config.h"
#include "setup/payload.h"

#include <gtest/gtest.h>

#include "launcher_roles.h"
#include "testsupport.h"

using namespace qdr;

using namespace testing_support;

namespace {

// Builds a message record from an id and its UTF-16 text, to keep the table literals short.
payload::Message message(int id, const std::u16string& text) { return {id, text}; }

TEST(PayloadLoad, ReadsTablesInOrderAndLaterDuplicatesWin) {
    TempDir dir;
    payload::Contents contents;
    // Id 101 appears twice, so the dump must hold the later value "second"; 107 "1" is the
    // launcher type checked below.
    contents.config = {{101, "first"}, {122, "com.example.Main"}, {101, "second"}, {107, "1"}};
    // Id 1000 appears twice as well; 20013 carries a character outside the BMP, so a surrogate
    // pair must survive into the wide dump.
    contents.messages = {message(1000, u"Fehler"), message(20013, u"Zw\u00f6lf \u20ac \U0001F600"),
                         message(1000, u"Error")};
    const ChildResult result = runOwnImage(dir, "dump-payload", contents);
    ASSERT_EQ(result.exitCode, 0u) << result.err;
    const PayloadDump dump = parsePayloadDump(result.out);
    EXPECT_EQ(dump.config.at(101), "second");
    EXPECT_EQ(dump.config.at(122), "com.example.Main");
    EXPECT_EQ(dump.messages.at(1000), L"Error");
    EXPECT_EQ(dump.messages.at(20013), L"Zw\u00f6lf \u20ac \U0001F600");
    EXPECT_TRUE(dump.gui) << "launcher type 1 keeps message boxes";
}

TEST(PayloadLoad, LauncherTypeDecidesWhereFatalMessagesGo) {
    const struct {
        const char* type;
        bool gui;
    } cases[] = {{"1", true}, {"5", true}, {"0", false}, {"2", false}, {nullptr, false}, {"x", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type ? c.type : "absent");
        TempDir dir;
        payload::Contents contents;
        if (c.type) contents.config = {{107, c.type}};
        const ChildResult result = runOwnImage(dir, "dump-payload", contents);
        ASSERT_EQ(result.exitCode, 0u) << result.err;
        EXPECT_EQ(parsePayloadDump(result.out).gui, c.gui);
    }
}

// The container with its 20-byte header and records, for cutting at chosen places.
struct Layout {
    std::string bytes;
    // Offsets that fall inside a field of each record kind, plus where the language block count
    // starts, so a cut lands in the middle of a field.
    std::size_t inConfig, inMessages, inLanguageKey, inLanguageEntry, blockCount;
};

Layout layoutWithEveryRecordKind() {
    payload::Contents contents;
    contents.config = {{101, "abcdefgh"}};
    contents.messages = {message(1000, u"Error text")};
    contents.languages = {{"de", {message(1000, u"Fehlertext")}}};
    Layout layout;
    layout.bytes = payload::serializeContainer(contents);
    // 20-byte header plus the 4-byte configuration count gives 24.
    const std::size_t config = 20 + 4;  // after the configuration count
    // 24 + 4 id + 4 length + 3 = 35, three bytes into "abcdefgh".
    layout.inConfig = config + 4 + 4 + 3;
    // 24 + 4 + 4 + 8 ends the configuration record at 40; the 4-byte message count brings it to
    // 44.
    const std::size_t messages = config + 4 + 4 + 8 + 4;  // after the message count
    // 44 + 4 id + 4 length + 5 = 57, an odd five bytes into the 20 UTF-16 bytes of "Error text".
    layout.inMessages = messages + 4 + 4 + 5;
    // 44 + 4 + 4 + 20 = 72, just after "Error text", where the language block count begins.
    layout.blockCount = messages + 4 + 4 + 20;
    // 72 + 4 count + 4 key length + 1 = 81, one byte into the key "de".
    layout.inLanguageKey = layout.blockCount + 4 + 4 + 1;
    // After "de" come three 4-byte fields before the entry's text; 72 + 4 + 4 + 2 + 12 + 6 = 100,
    // six bytes into "Fehlertext".
    layout.inLanguageEntry = layout.blockCount + 4 + 4 + 2 + 4 + 4 + 4 + 6;
    return layout;
}

TEST(PayloadLoad, CutOrCorruptPayloadsEndWithTheReadersText) {
    const Layout layout = layoutWithEveryRecordKind();
    // Keeps only the first `at` bytes of the container.
    auto cut = [&](std::size_t at) { return layout.bytes.substr(0, at); };
    // Overwrites four bytes at `at` with `value`, least significant byte first, so 0x12345678 is
    // stored as 78 56 34 12.
    auto withIntAt = [&](std::size_t at, std::uint32_t value) {
        std::string bytes = layout.bytes;
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        return bytes;
    };
    // Each expected text names the reader that ran out: readInt or readLong for header fields and
    // counts, readString for configuration values and language keys, readWString for message
    // texts. Oversized, negative or huge lengths and counts must end in the same texts as a plain
    // cut.
    const struct {
        const char* name;
        std::string container;
        const char* text;
    } cases[] = {
        {"no payload at all", "", "Internal Error: readInt"},
        {"wrong magic", withIntAt(0, 0x12345678), "Internal Error: magic"},
        {"cut in the header", cut(10), "Internal Error: readInt"},
        {"cut in the covered length", cut(16), "Internal Error: readLong"},
        {"cut in a configuration value", cut(layout.inConfig), "Internal Error: readString"},
        {"cut in a configuration value's length", cut(20 + 4 + 4 + 2), "Internal Error: readString"},
        {"cut in a message text's length", cut(20 + 4 + 4 + 4 + 8 + 4 + 4 + 1), "Internal Error: readWString"},
        {"cut in a language key's length", cut(layout.blockCount + 4 + 3), "Internal Error: readString"},
        {"cut in a message text", cut(layout.inMessages), "Internal Error: readWString"},
        {"cut before the block count", cut(layout.blockCount), "Internal Error: readInt"},
        {"cut in a language key", cut(layout.inLanguageKey), "Internal Error: readString"},
        {"cut in a language entry", cut(layout.inLanguageEntry), "Internal Error: readWString"},
        {"configuration length past the end", withIntAt(20 + 4 + 4, 0x7FFFFFFF), "Internal Error: readString"},
        {"negative configuration length", withIntAt(20 + 4 + 4, 0xFFFFFFF0), "Internal Error: readString"},
        {"message length past the end", withIntAt(20 + 4 + 4 + 4 + 8 + 4 + 4, 0x7FFFFFFE),
         "Internal Error: readWString"},
        {"huge configuration count", withIntAt(20, 0x7FFFFFFF), "Internal Error: readString"},
    };
    // This test program's own image serves as the stub; each case's container bytes follow it in
    // image.exe.
    const std::string stub = payload::stubImage(readFile(ownExecutablePath()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir.file(L"image.exe"), stub + c.container);
        ChildOptions options;
        // The console role, so the fatal text is expected on standard error rather than in a box.
        options.arguments = L"--child=dump-payload-console";
        options.environment = logInDirEnvironment(dir.path());
        const ChildResult result = runChild(dir.file(L"image.exe"), options);
        EXPECT_EQ(result.exitCode, 1u);
        // An oversized length or count must fail promptly, not stall until the child's timeout.
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.err.rfind(c.text, 0), 0u) << result.err;
        EXPECT_NE(result.err.find("Log: "), std::string::npos) << result.err;
        // The dump prints "locale" only after loading, so its absence shows nothing ran past the
        // fatal read.
        EXPECT_EQ(result.out.find("locale"), std::string::npos) << "nothing is loaded after a fatal read";
    }
}

TEST(PayloadLoad, ShortReadOfAnIntLogsTheBytesRead) {
    TempDir dir;
    const std::string stub = payload::stubImage(readFile(ownExecutablePath()));
    // Only two bytes follow the stub, half of the four the first int read needs.
    writeFile(dir.file(L"image.exe"), stub + std::string("\xD5\x13", 2));
    ChildOptions options;
    options.arguments = L"--child=dump-payload-console";
    options.environment = logInDirEnvironment(dir.path());
    EXPECT_EQ(runChild(dir.file(L"image.exe"), options).exitCode, 1u);
    const auto logs = findLogs(dir.path());
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = readLog(logs.front());
    // The error line ends with the count of bytes actually read, 2, followed by the blank line.
    EXPECT_NE(log.find(" 2\r\n\r\n"), std::string::npos) << "\"error %d %d\\n\" with 2 bytes read: " << log;
}

TEST(PayloadLoad, WrongMagicInTheLauncherShowsABoxUnlessQuiet) {
    const struct {
        const wchar_t* arguments;
        bool box;
    } cases[] = {{L"", true}, {L"-x", true}, {L"-q", false}, {L"-c", false}, {L"-x -q", false}};
    const std::string stub = payload::stubImage(readFile(launcherStubPath()));
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.arguments));
        TempDir dir;
        // 64 'x' bytes follow the launcher stub, so the first int read cannot be the magic.
        writeFile(dir.file(L"setup.exe"), stub + std::string(64, 'x'));
        ChildOptions options;
        options.arguments = c.arguments;
        // No keep switch is set, yet exactly one log must remain, because its path was shown.
        options.environment = {{L"TMP", dir.path()}, {L"TEMP", dir.path()}};
        options.timeoutMs = 15000;
        std::optional<MessageBoxInfo> box;
        // The box is answered with IDOK so the child can go on to exit; `box` records its text and
        // caption.
        const ChildResult result = runAnsweringMessageBox(dir.file(L"setup.exe"), options, IDOK, box);
        EXPECT_EQ(result.exitCode, 1u);
        const auto logs = findLogs(dir.path());
        ASSERT_EQ(logs.size(), 1u) << "the shown log path keeps the log";
        // The box text uses bare \n line ends, while standard error below uses \r\n.
        const std::wstring text = L"Internal Error: magic\n\nLog: " + logs.front();
        if (c.box) {
            ASSERT_TRUE(box.has_value());
            EXPECT_EQ(box->text, text);
            EXPECT_EQ(box->caption, L"") << "no message table yet, so no caption";
        } else {
            // The payload is read before the switches, yet an unattended run must not wait for a click.
            EXPECT_FALSE(box.has_value());
            EXPECT_EQ(result.err, "Internal Error: magic\r\n\r\nLog: " + narrow(logs.front()) + "\r\n");
        }
    }
}

// The accessors work on the tables as loaded; these cases fill the tables directly.
class Accessors : public ::testing::Test {
   protected:
    // Both tables are cleared so that no entry left by an earlier test can satisfy a lookup.
    void SetUp() override {
        configTable.clear();
        messageTable.clear();
    }
};

TEST_F(Accessors, AbsentIdsGiveEmptyValues) {
    // The "canary" prefill shows that a missing id writes an empty string rather than leaving the
    // buffer alone.
    char buffer[16] = "canary";
    EXPECT_EQ(getConfigString(555, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(getConfigInt(555), 0);
    EXPECT_EQ(dupConfigString(555), "");
    EXPECT_EQ(getMessage(555), L"");
    EXPECT_EQ(getMessageText(555), L"");
    wchar_t wide[8] = L"canary";
    getConfigStringW(555, wide, 8);
    EXPECT_STREQ(wide, L"");
}

TEST_F(Accessors, MessageTextFallsBackToConfiguration) {
    configTable[1000] = "Config caption \xE9";
    // getMessage reads only messageTable; getMessageText falls back to the configuration, widening
    // each byte, so 0xE9 becomes U+00E9.
    EXPECT_EQ(getMessage(1000), L"");
    EXPECT_EQ(getMessageText(1000), L"Config caption \u00e9") << "bytes are widened one to one";
    messageTable[1000] = L"Message caption";
    EXPECT_EQ(getMessageText(1000), L"Message caption");
}

TEST_F(Accessors, IntegersReadLikeStrtol) {
    const struct {
        const char* value;
        int expected;
    } cases[] = {{"42", 42}, {"  -7", -7}, {"+3x", 3}, {"x3", 0}, {"", 0}, {"0012", 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        configTable[150] = c.value;
        EXPECT_EQ(getConfigInt(150), c.expected);
    }
}

TEST_F(Accessors, StringsAreCutToTheCallersBuffer) {
    configTable[160] = "abcdefghij";
    char buffer[8];
    memset(buffer, 'Z', sizeof buffer);
    // With size 5, four characters and the terminator are written and 4 is returned; buffer[5]
    // keeps its 'Z'.
    EXPECT_EQ(getConfigString(160, buffer, 5), 4);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(buffer[5], 'Z') << "nothing written past the given size";
    wchar_t wide[8];
    wmemset(wide, L'Z', 8);
    // The wide variant cuts at the same size and also leaves wide[5] untouched.
    getConfigStringW(160, wide, 5);
    EXPECT_STREQ(wide, L"abcd");
    EXPECT_EQ(wide[5], L'Z');
}

TEST(PayloadLoad, LongLauncherTypeIsCutLoggedAndConverted) {
    TempDir dir;
    payload::Contents contents;
    // 6990 zeros plus ten digits make 7000 characters. The cut to 6000 keeps 5999 characters and a
    // terminator, all of them zeros.
    contents.config = {{107, std::string(6990, '0') + "1234567890"}};
    const ChildResult result = runOwnImage(dir, "dump-payload", contents);
    ASSERT_EQ(result.exitCode, 0u) << result.err;
    const auto logs = findLogs(dir.path());
    ASSERT_EQ(logs.size(), 1u);
    // The log line gives the buffer size and the original length.
    EXPECT_NE(readLog(logs.front()).find("] ERROR: config string 107 truncated (6000 7000)\r\n"), std::string::npos);
    EXPECT_FALSE(parsePayloadDump(result.out).gui) << "5999 zeros read as 0, which is not type 1 or 5";
}

}  // namespace

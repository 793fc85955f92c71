// qdrpack build, run as a program: project files in, installers (or errors and nothing) out.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "archives/sha256.h"
#include "messages_en.h"
#include "pe_image.h"
#include "reader.h"
#include "test_support.h"

namespace {

using qdrtest::fs::path;

using BuildTest = qdrtest::ProjectBuildTest;

// Builds one project that sets readable keys in [application], [java], [[files]] and [config] at
// once, then compares the installer's whole configuration map, so a record added, dropped or
// written differently fails here.
TEST_F(BuildTest, ReadableKeysBecomeTheirConfigurationRecords) {
    qdrtest::writeFile(dir_ / "files" / "readme.txt", "read me\n");
    qdrtest::writeFile(dir_ / "files" / "app.jar", std::string("PK\3\4\0\xff", 6));
    // A development kit of old, as require_jdk and launcher_type = 1 ask for, ready for the launcher.
    const std::string jre = qdrtest::gzipOf(
        qdrtest::tarOf({{"jre/", ""}, {"jre/bin/", ""}, {"jre/bin/java.exe", "MZ"}, {"jre/bin/javaw.exe", "MZ"},
                        {"jre/bin/server/", ""}, {"jre/bin/server/jvm.dll", "MZ"}, {"lib/", ""}, {"lib/tools.jar", "PK"}}));
    // The archive holds a jre/ tree with java.exe, javaw.exe and server/jvm.dll, plus
    // lib/tools.jar beside it.
    qdrtest::writeFile(dir_ / "jre.tgz", jre);
    qdrtest::writeFile(dir_ / "data.bin", "DATA");
    // In the TOML basic string "lib\\app.jar" the escaped backslash leaves the installed name
    // lib\app.jar, which is how it appears in record 2003.
    const qdrtest::RunResult result = build(R"(
[application]
name = "Hello"
main_class = "com.example.Hello"
launcher_kind = "v"
launcher_type = 1
working_dir = "%TEMP%"
single_instance = true
check_integrity = false
data = "data.bin"

[java]
min_version = "1.8"
max_version = "17.0.99"
search = ["Y", "EJAVA_HOME", "S"]
vm_options = "-Xmx256m"
arguments = "--hello"
class_path = ["A1app.jar", "S0lib"]
allow_prerelease = false
require_jdk = true
version_options = [{ prefix = "1.8", options = "-XX:+UseG1GC" }, { prefix = "17", options = "-Xss2m" }]
jre_archive = "jre.tgz"

[[files]]
source = "files/readme.txt"

[[files]]
source = "files/app.jar"
name = "lib\\app.jar"

[config]
10003 = "app"
108 = true
151 = 123456789
)");
    // ASSERT rather than EXPECT: a failed build leaves no installer to read, and the output
    // printed here is the only diagnosis.
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // The installer is parsed back from the written file, so these checks see exactly what the
    // launcher would read.
    const payload::InstallerPayload installer = payload::readInstaller(qdrtest::readFile(output()));
    // Flags are written as "1"/"0" and lists are joined with a trailing ';', e.g. search
    // ["Y","EJAVA_HOME","S"] becomes "Y;EJAVA_HOME;S;". The arguments gain " __qdr_command_line".
    // The two version_options become a count "2" at 10200, then prefix/options pairs at 10201 to
    // 10204. Record 2003 names five files, three more than [[files]] gives, and 2002 holds that
    // count. Record 20123 is "0" because launcher_type is 1.
    const std::map<int, std::string> expected = {
        {101, "Hello"},
        {122, "com.example.Hello"},
        {2001, "v"},
        {107, "1"},
        {146, "%TEMP%"},
        {10005, "1"},
        {126, "1.8"},
        {127, "17.0.99"},
        {128, "Y;EJAVA_HOME;S;"},
        {123, "-Xmx256m"},
        {124, "--hello __qdr_command_line"},
        {121, "A1app.jar;S0lib;"},
        {130, "0"},
        {131, "1"},
        {10200, "2"},
        {10201, "1.8"},
        {10202, "-XX:+UseG1GC"},
        {10203, "17"},
        {10204, "-Xss2m"},
        {10003, "app"},
        {108, "1"},
        {151, "123456789"},
        {2002, "5"},
        {2003, "readme.txt;lib\\app.jar;app.jar;qdrruntime.jar;jre.tar.gz;"},
        {20123, "0"},
    };
    // The map is compared whole, so an unexpected extra record fails as surely as a wrong value.
    EXPECT_EQ(configOf(installer), expected);
    // check_integrity = false gives 0 here; the messages case below leaves the key unset and reads
    // 1.
    EXPECT_EQ(installer.checkFlag, 0);
    // ASSERT first, because the checks below index entries up to [4].
    ASSERT_EQ(installer.contents.files.size(), 5u);
    EXPECT_EQ(installer.contents.files[0].data, "read me\n");
    EXPECT_EQ(installer.contents.files[1].data, std::string("PK\3\4\0\xff", 6));
    // The last file carries the given .tgz bytes as they are, not a repacked archive.
    EXPECT_EQ(installer.contents.files[4].data, jre);
    EXPECT_EQ(installer.contents.applicationData, "DATA");
    // The payload's own checksum must agree with its contents after all the records and files were
    // written.
    EXPECT_TRUE(installer.checksumHolds());
}

// Each case adds download keys to the same [application] flags; the records every case shares sit
// in `common`, and each case lists only what it adds.
TEST_F(BuildTest, DownloadAndInstanceKeysBecomeTheirConfigurationRecords) {
    // A local copy holding "abc"; the third case expects its digest to equal the one the second
    // case spells out in capitals.
    qdrtest::writeFile(dir_ / "copy" / "jre.tar.gz", "abc");
    const std::string& name = qdrtest::kApplication;
    const std::string flags =
        "activate_running_instance = true\nglobal_namespace = true\nno_java_window_timeout = false\n";
    const std::string download = "download_without_asking = true\ndownload_window_only = true\n";
    // These are the values written with no launcher kind, launcher type, search or arguments
    // given: 2001 "q", the search order "EJAVA_HOME;V;Y;S;", the bare "__qdr_command_line", and
    // 20123 "1" because no launcher type is set.
    const std::map<int, std::string> common = {
        {101, "A"},   {122, "test.App"}, {2001, "q"}, {10007, "1"}, {158, "1"},  {159, "0"},
        {157, "1"},   {155, "1"},        {128, "EJAVA_HOME;V;Y;S;"}, {124, "__qdr_command_line"},
        {2002, "2"},  {2003, "app.jar;qdrruntime.jar;"}, {20123, "1"}};
    const struct {
        const char* label;
        std::string java;
        std::map<int, std::string> expected;  // beside `common`
    } cases[] = {
        {"address alone", "download_url = \"https://example.org/jre.tgz\"\n", {{150, "https://example.org/jre.tgz"}}},
        {"digest kept in lower case",
         "download_url = \"https://example.org/jre.tgz\"\n"
         "download_sha256 = \"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD\"\n",
         {{150, "https://example.org/jre.tgz"},
          {20150, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}}},
        {"digest of a local copy",
         "download_url = \"https://example.org/jre.tgz\"\ndownload_archive_copy = \"copy/jre.tar.gz\"\n",
         {{150, "https://example.org/jre.tgz"},
          {20150, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}}},
    };
    // The output is not removed between cases; each build replaces the previous installer, as
    // ReplacesAnEarlierInstaller below shows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const qdrtest::RunResult result = build(name + flags + "[java]\n" + download + c.java);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(result.output.find("warning"), std::string::npos) << result.output;
        std::map<int, std::string> expected = common;
        // map::insert leaves a key already in `common` unchanged, so a case can add records but
        // cannot override a shared one.
        expected.insert(c.expected.begin(), c.expected.end());
        EXPECT_EQ(configOf(payload::readInstaller(qdrtest::readFile(output()))), expected);
    }
}

// A console program is a command-line tool and starts where its user stands; a windowed one starts
// in the work directory as before. The key, or the raw id, decides otherwise.
TEST_F(BuildTest, KeepCallerDirectoryFollowsTheLauncherTypeUnlessSet) {
    // The record is "1" with no type or type 0, and "0" for types 1 and 5 or a raw 107 = 1. An
    // explicit keep_caller_directory or a raw 20123 wins over the type. Setting both is refused.
    const struct {
        const char* label;
        std::string application;  // lines of [application] after the name and main class
        std::string config;       // lines of [config]
        std::string written;      // configuration 20123, or
        std::string error;        // the refusal
    } cases[] = {
        {"no launcher type", "", "", "1", ""},
        {"console type", "launcher_type = 0\n", "", "1", ""},
        {"windowed type", "launcher_type = 1\n", "", "0", ""},
        {"windowed type without the javaw check", "launcher_type = 5\n", "", "0", ""},
        {"windowed type set raw", "", "107 = 1\n", "0", ""},
        {"windowed application keeps it", "launcher_type = 1\nkeep_caller_directory = true\n", "", "1", ""},
        {"console application leaves it", "keep_caller_directory = false\n", "", "0", ""},
        {"set raw", "", "20123 = \"0\"\n", "0", ""},
        {"text for the flag", "keep_caller_directory = \"yes\"\n", "", "",
         ":4:25: application.keep_caller_directory must be a boolean, not a string"},
        {"number for the flag", "keep_caller_directory = 1\n", "", "",
         ":4:25: application.keep_caller_directory must be a boolean, not an integer"},
        {"set by the key and raw", "keep_caller_directory = true\n", "20123 = \"1\"\n", "",
         ":6:1: config.20123: configuration id 20123 is already set by application.keep_caller_directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts without the previous case's installer, so a refused build cannot be
        // judged by an old file.
        qdrtest::fs::remove_all(dir_ / "out");
        // The [config] header is added only when the case has lines for it.
        const qdrtest::RunResult result =
            build(qdrtest::kApplication + c.application + (c.config.empty() ? "" : "[config]\n" + c.config));
        if (!c.error.empty()) {
            expectRefused(result, c.error);
            continue;
        }
        ASSERT_EQ(result.exitCode, 0) << result.output;
        // at() throws when record 20123 is absent, which the test framework reports as a failure;
        // so the record must be present in every accepted case.
        EXPECT_EQ(configOf(payload::readInstaller(qdrtest::readFile(output()))).at(20123), c.written);
    }
}

// A runtime kept in the user's cache is written with the digest of the tree it unpacks to: the
// tree of the archive the installer carries, here without the top folder of the source.
TEST_F(BuildTest, CacheRuntimeWritesTheDigestOfTheUnpackedTree) {
    // The two contents are 7 and 6 bytes long, the sizes that appear in the F lines of `tree`.
    const std::string java = "MZ java", jvm = "MZ jvm";
    // The source archive nests everything under jdk-17/, which the expected tree leaves out.
    qdrtest::writeFile(dir_ / "jre.tgz", qdrtest::gzipOf(qdrtest::tarOf({{"jdk-17/", ""},
                                                                         {"jdk-17/bin/", ""},
                                                                         {"jdk-17/bin/java.exe", java},
                                                                         {"jdk-17/bin/server/", ""},
                                                                         {"jdk-17/bin/server/jvm.dll", jvm}})));
    // The tree text has one line per entry, each ended by \n: "D path" for a folder, "F path size
    // sha256" for a file. Paths are relative to the runtime's root. Record 20125 is sha256Hex of
    // this text.
    const std::string tree = "D bin\nF bin/java.exe 7 " + qdrpack::sha256Hex(java) + "\nD bin/server\n" +
                             "F bin/server/jvm.dll 6 " + qdrpack::sha256Hex(jvm) + "\n";
    const std::string jre = "[java]\njre_archive = \"jre.tgz\"\n";
    // An empty `written` map means neither 20124 nor 20125 appears. A false flag writes 20124 "0"
    // and no digest.
    const struct {
        const char* label;
        std::string project;                 // after the application's name and main class
        std::map<int, std::string> written;  // configuration 20124 and 20125; absent ones empty
        std::string error;                   // or the refusal
    } cases[] = {
        {"cached", "cache_runtime = true\n" + jre, {{20124, "1"}, {20125, qdrpack::sha256Hex(tree)}}, ""},
        {"cached by the raw id",
         jre + "[config]\n20124 = true\n",
         {{20124, "1"}, {20125, qdrpack::sha256Hex(tree)}},
         ""},
        {"not cached", "cache_runtime = false\n" + jre, {{20124, "0"}}, ""},
        {"nothing said", jre, {}, ""},
        {"no bundled runtime",
         "cache_runtime = true\n",
         {},
         ":4:17: application.cache_runtime needs a bundled runtime: set java.jre_archive"},
        {"packed jars",
         "cache_runtime = true\n" + jre + "unpack200 = true\n",
         {},
         ":4:17: application.cache_runtime and java.unpack200 exclude each other: unpack200 changes the runtime "
         "after it is unpacked, so a cached one could not be checked against the installer"},
        {"text for the flag",
         "cache_runtime = \"yes\"\n" + jre,
         {},
         ":4:17: application.cache_runtime must be a boolean, not a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        qdrtest::fs::remove_all(dir_ / "out");
        const qdrtest::RunResult result = build(qdrtest::kApplication + c.project);
        if (!c.error.empty()) {
            expectRefused(result, c.error);
            continue;
        }
        ASSERT_EQ(result.exitCode, 0) << result.output;
        std::map<int, std::string> config = configOf(payload::readInstaller(qdrtest::readFile(output())));
        // Keeps only records 20124 and 20125, so the comparison ignores every other record the
        // build writes.
        std::erase_if(config, [](const auto& record) { return record.first != 20124 && record.first != 20125; });
        EXPECT_EQ(config, c.written);
    }
}

// The runtime is fetched over https://, or over plain http:// when a digest guards its bytes.
TEST_F(BuildTest, DownloadAddressesNeedHttpsOrForHttpADigest) {
    // Only the file's presence matters here; its bytes are hashed into record 20150.
    qdrtest::writeFile(dir_ / "copy.tar.gz", "abc");
    // Warnings and errors begin with this full project path, so the expected texts append only
    // ":line:col: ...".
    const std::string path = (dir_ / "project.toml").string();
    // Any 64 hex digits pass the format check; nothing is fetched at build time.
    const std::string digest = "download_sha256 = \"" + std::string(64, 'a') + "\"\n";
    const std::string copy = "download_archive_copy = \"copy.tar.gz\"\n";
    const std::string httpWarning =
        ":5:16: warning: java.download_url uses plain http://: the digest guards the runtime's bytes, but "
        "anyone on the way can see or block the download; prefer https://\n";
    const std::string httpError =
        ":5:16: java.download_url uses plain http://, so the runtime can be changed on its way; use https:// or set "
        "java.download_sha256 or java.download_archive_copy";
    const std::string schemeError =
        ":5:16: java.download_url must be an https:// address (or http:// with java.download_sha256 or "
        "java.download_archive_copy)";
    const std::string blankError = ":5:16: java.download_url must not start or end with a blank";
    // The scheme is matched regardless of case (HTTPS, HTTP, HtTp). Blanks are refused before the
    // scheme is judged: the leading-blank case fails that way even with a digest.
    const struct {
        const char* label;
        std::string address;
        std::string digest;   // keys after the address
        std::string warning;  // built with this warning, or
        std::string error;    // refused with this error
    } cases[] = {
        {"https in capitals", "HTTPS://example.org/jre.tgz", "", "", ""},
        {"http with a digest", "http://example.org/jre.tgz", digest, httpWarning, ""},
        {"HTTP with a local copy", "HTTP://example.org/jre.tgz", copy, httpWarning, ""},
        {"http without a digest", "http://example.org/jre.tgz", "", "", httpError},
        {"HtTp without a digest", "HtTp://example.org/jre.tgz", "", "", httpError},
        {"ftp", "ftp://example.org/jre.tgz", "", "", schemeError},
        {"ftp with a digest", "ftp://example.org/jre.tgz", digest, "", schemeError},
        {"file", "file:///srv/jre.tgz", copy, "", schemeError},
        {"no scheme", "example.org/jre.tgz", digest, "", schemeError},
        {"https without its slashes", "https:example.org/jre.tgz", "", "", schemeError},
        {"empty", "", "", "", schemeError},
        {"leading blank", " HTTP://example.org/jre.tgz", digest, "", blankError},
        {"trailing tab", "https://example.org/jre.tgz\\t", "", "", blankError},
    };
    // In "trailing tab" the C++ text "\\t" puts a TOML \t escape into the file, which the parser
    // turns into a real tab.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        qdrtest::fs::remove_all(dir_ / "out");
        const qdrtest::RunResult result =
            build(qdrtest::kApplication + "[java]\ndownload_url = \"" + c.address + "\"\n" + c.digest);
        if (!c.error.empty()) {
            expectRefused(result, c.error);
            continue;
        }
        ASSERT_EQ(result.exitCode, 0) << result.output;
        // Warnings are printed before the "wrote " line, so everything before it must be exactly
        // the expected warning or nothing. When "wrote " is absent, substr keeps the whole output.
        EXPECT_EQ(result.output.substr(0, result.output.find("wrote ")),
                  c.warning.empty() ? "" : "qdrpack: " + path + c.warning);
        // The address is written as given, capitals included.
        EXPECT_EQ(configOf(payload::readInstaller(qdrtest::readFile(output()))).at(150), c.address);
    }
}

// Messages start from the English defaults for the application's name. [messages] entries replace
// defaults in place, and unknown ids are appended. Each [[languages]] block keeps only its own
// entries, in file order.
TEST_F(BuildTest, MessagesStartFromTheEnglishDefaultsAndLanguagesFollowInOrder) {
    const qdrtest::RunResult result = build(R"(
application.name = "Grüße"
application.main_class = "test.App"

[messages]
20013 = "Mein Assistent 𝄞"
30000 = "extra"
20008 = "%.2f MB von %.2f MB (%.1f%%), %5.1e kb/s"

[[languages]]
key = "de"
messages = { 20012 = "Abbrechen", 1000 = "Fehler", 20005 = "Bitte ein passendes %S-Bit-JRE wählen." }

[[languages]]
key = "de_CH"
messages = { 20012 = "Abbräche" }
)");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const payload::InstallerPayload installer = payload::readInstaller(qdrtest::readFile(output()));

    // defaultMessages takes the application name, so defaults that mention it carry "Grüße".
    std::vector<payload::Message> expected = payload::defaultMessages("Grüße");
    for (payload::Message& message : expected)
        if (message.id == 20013) message.text = u"Mein Assistent \U0001D11E";
    // Texts of the messages filled in with arguments are kept as given when they take the same ones.
    for (payload::Message& message : expected)
        if (message.id == 20008) message.text = u"%.2f MB von %.2f MB (%.1f%%), %5.1e kb/s";
    // Id 30000 is not among the defaults, so it comes after all of them rather than in id order.
    expected.push_back({30000, u"extra"});
    // Compared index by index, so the order of the messages matters as well as their texts.
    ASSERT_EQ(installer.contents.messages.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(installer.contents.messages[i].id, expected[i].id);
        EXPECT_EQ(installer.contents.messages[i].text, expected[i].text);
    }
    ASSERT_EQ(installer.contents.languages.size(), 2u);
    EXPECT_EQ(installer.contents.languages[0].key, "de");
    const std::vector<payload::Message>& german = installer.contents.languages[0].entries;
    // Three entries only: a language block is not filled up with the defaults.
    ASSERT_EQ(german.size(), 3u);
    const auto prompt = std::find_if(german.begin(), german.end(), [](const auto& entry) { return entry.id == 20005; });
    ASSERT_NE(prompt, german.end());
    // "%S" is accepted for 20005, the argument the format check in
    // FormatMessageThatTakesOtherArguments requires for that id.
    EXPECT_EQ(prompt->text, u"Bitte ein passendes %S-Bit-JRE w\u00E4hlen.");
    EXPECT_EQ(installer.contents.languages[1].key, "de_CH");
    // de_CH holds only its own entry and does not take the rest of de.
    ASSERT_EQ(installer.contents.languages[1].entries.size(), 1u);
    EXPECT_EQ(installer.contents.languages[1].entries[0].text, u"Abbr\u00E4che");
    // The name record keeps the UTF-8 bytes from the project file.
    EXPECT_EQ(configOf(installer).at(101), "Grüße");
    // check_integrity is not set here, and the flag is 1.
    EXPECT_EQ(installer.checkFlag, 1);
}

// An unknown key points at the key meant where one is near: the same key in another table, or a
// key of its own table within two edits.
TEST_F(BuildTest, UnknownKeysHintAtTheKeyMeant) {
    // x.txt lets the [[files]] cases get past the required source so the unknown key is reached.
    qdrtest::writeFile(dir_ / "x.txt", "x");
    const std::string name = "[application]\nname = \"A\"\nmain_class = \"test.App\"\n";
    // Hints come from the same key in another table (vm_options, main_class, name in two places)
    // or a key of the same table within two edits: main_clas, lanucher_type, min_versoin, nmae,
    // option. search_order and max_vers are too far off for a hint, and a key at top level reports
    // no table. In the version_options case, column 35 follows the 20 characters of
    // "version_options = [{" and the 14 of "prefix = \"1\", ".
    const std::pair<std::string, std::string> cases[] = {
        {name + "vm_options = \"-Xmx1g\"\n",
         "project.toml:4:1: unknown key \"vm_options\" in [application]; did you mean java.vm_options?\n"},
        {name + "[java]\nmain_class = \"a.B\"\n",
         "project.toml:5:1: unknown key \"main_class\" in [java]; did you mean application.main_class?\n"},
        {name + "[java]\nname = \"x\"\n",
         "project.toml:5:1: unknown key \"name\" in [java]; did you mean application.name or name in [[files]]?\n"},
        {"vm_options = \"x\"\n" + name,
         "project.toml:1:1: unknown key \"vm_options\"; did you mean java.vm_options?\n"},
        {name + "[java]\nsearch_order = []\n", "project.toml:5:1: unknown key \"search_order\" in [java]\n"},
        {name + "main_clas = \"x\"\n",
         "project.toml:4:1: unknown key \"main_clas\" in [application]; did you mean application.main_class?\n"},
        {name + "lanucher_type = 1\n",
         "project.toml:4:1: unknown key \"lanucher_type\" in [application]; did you mean application.launcher_type?\n"},
        {name + "[java]\nmin_versoin = \"11\"\n",
         "project.toml:5:1: unknown key \"min_versoin\" in [java]; did you mean java.min_version?\n"},
        {name + "[java]\nmax_vers = \"11\"\n", "project.toml:5:1: unknown key \"max_vers\" in [java]\n"},
        {name + "[[files]]\nsource = \"x.txt\"\nnmae = \"y.txt\"\n",
         "project.toml:6:1: unknown key \"nmae\" in [[files]]; did you mean name in [[files]]?\n"},
        {name + "[java]\nversion_options = [{prefix = \"1\", option = \"x\"}]\n",
         "project.toml:5:35: unknown key \"option\" in java.version_options; did you mean options in "
         "java.version_options?\n"},
        {name + "[version_info]\nproduct_verison = \"1\"\n",
         "project.toml:5:1: unknown key \"product_verison\" in [version_info]; did you mean "
         "version_info.product_version?\n"},
        {name + "[signing]\ntimestamp_url = \"http://x\"\n",
         "project.toml:5:1: unknown key \"timestamp_url\" in [signing]; did you mean signing.timestamp_urls?\n"},
        {"[aplication]\nname = \"A\"\n", "project.toml:1:2: unknown key \"aplication\"; did you mean [application]?\n"},
        // Short keys are too short to guess at.
        {name + "[[files]]\nsource = \"x.txt\"\nnm = \"y.txt\"\n",
         "project.toml:6:1: unknown key \"nm\" in [[files]]\n"},
    };
    for (const auto& [project, message] : cases) {
        SCOPED_TRACE(project);
        const qdrtest::RunResult result = build(project);
        EXPECT_EQ(result.exitCode, 2);
        // std::min turns a missing "project.toml:" into size(), so substr yields "" and the
        // comparison fails instead of substr throwing.
        EXPECT_EQ(result.output.substr(std::min(result.output.find("project.toml:"), result.output.size())), message);
    }
}

// The progress window takes its title from message 20013 and its text from 20007: readable keys
// set them, in place of the English defaults, and a [messages] entry may not set them as well.
TEST_F(BuildTest, TheProgressWindowsTextsHaveReadableKeys) {
    // A narrow literal: the ellipsis reaches the project file as a UTF-8 character, and the check
    // reads it back as one UTF-16 unit.
    const std::string keys =
        "progress_title = \"Circuit Setup\"\nprogress_text = \"Circuit wird vorbereitet \u2026\"\n";
    // 20012 has no readable key, so setting it in [messages] alongside the two keys is allowed.
    const qdrtest::RunResult result = build(qdrtest::kApplication + keys + "[messages]\n20012 = \"Abbrechen\"\n");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const payload::InstallerPayload installer = payload::readInstaller(qdrtest::readFile(output()));
    std::map<int, std::u16string> messages;
    for (const payload::Message& message : installer.contents.messages) messages[message.id] = message.text;
    EXPECT_EQ(messages.at(20013), u"Circuit Setup");
    EXPECT_EQ(messages.at(20007), u"Circuit wird vorbereitet \u2026");
    EXPECT_EQ(messages.at(20012), u"Abbrechen");
    // The three messages replace defaults, so the count stays that of the defaults.
    EXPECT_EQ(installer.contents.messages.size(), payload::defaultMessages("A").size()) << "replaced, not added";

    // Ids are compared as numbers: "020007" still collides with progress_text. The third error
    // points at column 18, after the 17 characters of "progress_title = ".
    const std::pair<std::string, std::string> refused[] = {
        {keys + "[messages]\n20013 = \"Other\"\n",
         "project.toml:7:1: messages.20013 and application.progress_title both set message 20013; keep one of them\n"},
        {keys + "[messages]\n20012 = \"x\"\n020007 = \"Other\"\n",
         "project.toml:8:1: messages.020007 and application.progress_text both set message 20007; keep one of them\n"},
        {"progress_title = 1\n", "project.toml:4:18: application.progress_title must be a string, not an integer\n"},
    };
    for (const auto& [project, message] : refused) {
        SCOPED_TRACE(project);
        const qdrtest::RunResult failed = build(qdrtest::kApplication + project);
        EXPECT_EQ(failed.exitCode, 2);
        EXPECT_EQ(failed.output.substr(std::min(failed.output.find("project.toml:"), failed.output.size())), message);
    }
}

// Each case needs only the listed parts somewhere in the output, plus exit code 2 and an empty
// output directory.
TEST_F(BuildTest, BadProjectsFailWithTheirLineAndLeaveNoOutput) {
    qdrtest::writeFile(dir_ / "present.txt", "x");
    qdrtest::writeFile(dir_ / "not-gzip.tgz", "plain");
    struct Case {
        const char* label;
        std::string project;
        std::vector<std::string> expected;  // parts of the message
    };
    const std::string name = "[application]\nname = \"A\"\n";
    // "4294967296" is 2^32, one past the largest 32-bit unsigned value. "10" and "010" are the
    // same id. Names differing only in case ("PRESENT.txt") count as used twice. "\\\\" in C++
    // becomes "\\" in TOML and one backslash in the name, so "a\b\..\..\..\c.txt" climbs above the
    // install folder.
    const Case cases[] = {
        {"syntax error", name + "main_class = \"x\n", {"project.toml:3:"}},
        {"invalid UTF-8", name + "main_class = \"\xC3(\"\n", {"project.toml:3:"}},
        {"duplicate key", name + "name = \"B\"\n", {"project.toml:3:"}},
        {"unknown top-level key", name + "colour = 1\n", {"project.toml:3:1:", "unknown key \"colour\""}},
        {"unknown key", name + "main_clas = \"x\"\n", {"project.toml:3:1:", "\"main_clas\" in [application]"}},
        {"unknown key in files",
         name + "[[files]]\nsource = \"present.txt\"\nmode = 1\n",
         {"project.toml:5:1:", "\"mode\" in [[files]]"}},
        {"unknown key in a version line",
         name + "[java]\nversion_options = [{prefix=\"1\", option=\"x\"}]\n",
         {"project.toml:4:", "\"option\" in java.version_options"}},
        {"name is required", "[java]\nmin_version = \"1.8\"\n", {"project.toml:1:", "application.name is required"}},
        {"empty name", "application.name = \"\"\n", {"project.toml:1:", "application.name must not be empty"}},
        {"integer for a string",
         name + "main_class = 5\n",
         {"project.toml:3:", "application.main_class must be a string, not an integer"}},
        {"string for a flag",
         name + "single_instance = \"yes\"\n",
         {"project.toml:3:", "application.single_instance must be a boolean, not a string"}},
        {"string for an integer", name + "launcher_type = \"1\"\n", {"project.toml:3:", "must be an integer"}},
        {"integer too large", name + "launcher_type = 4294967296\n", {"project.toml:3:", "32 bits"}},
        {"table for an array", name + "[java.search]\n", {"project.toml:3:", "java.search must be an array"}},
        {"integer in a list",
         name + "[java]\nclass_path = [\"A1a.jar\", 3]\n",
         {"project.toml:4:", "java.class_path[1] must be a string"}},
        {"unknown search letter",
         name + "[java]\nsearch = [\"JAVA_HOME\"]\n",
         {"project.toml:4:", "java.search[0] must start with one of the letters"}},
        {"separator in a list entry", name + "[java]\nsearch = [\"Y;EJAVA_HOME\"]\n", {"project.toml:4:", "\";\""}},
        {"float in config", name + "[config]\n150 = 1.5\n", {"project.toml:4:", "config.150 must be a string"}},
        {"config id not a number", name + "[config]\nsplash = 1\n", {"project.toml:4:1:", "config.splash"}},
        {"config id written by files", name + "[config]\n2003 = \"a;\"\n", {"project.toml:4:", "[[files]]"}},
        {"config id also set by a readable key",
         name + "main_class = \"a.B\"\n[config]\n122 = \"c.D\"\n",
         {"project.toml:5:", "already set by application.main_class"}},
        {"one id twice in config",
         name + "[config]\n10 = \"a\"\n010 = \"b\"\n",
         {"configuration id 10 is already set by config."}},
        {"message id not a number", name + "[messages]\nerror = \"x\"\n", {"project.toml:4:1:", "messages.error"}},
        {"message not a string", name + "[messages]\n1000 = 1\n", {"project.toml:4:", "messages.1000 must be"}},
        {"language without key", name + "[[languages]]\nmessages = {}\n", {"project.toml:3:", "languages[0].key"}},
        {"bad language key", name + "[[languages]]\nkey = \"de-CH\"\n", {"project.toml:4:", "languages[0].key"}},
        {"file without source", name + "[[files]]\nname = \"a.txt\"\n", {"project.toml:3:", "files[0].source"}},
        {"missing file",
         name + "[[files]]\nsource = \"gone/away.txt\"\n",
         {"project.toml:4:", "gone/away.txt", "no such file"}},
        {"missing application data", name + "data = \"nothing.bin\"\n", {"project.toml:3:", "nothing.bin"}},
        {"directory without files",
         name + "[[files]]\nsource = \"out\"\n",
         {"project.toml:4:", "out is a directory without files"}},
        {"absolute name",
         name + "[[files]]\nsource = \"present.txt\"\nname = \"\\\\x.txt\"\n",
         {"project.toml:5:", "is absolute"}},
        {"drive letter",
         name + "[[files]]\nsource = \"present.txt\"\nname = \"C:\\\\x.txt\"\n",
         {"project.toml:5:", "drive letter"}},
        {"dot-dot segment",
         name + "[[files]]\nsource = \"present.txt\"\nname = \"..\\\\x.txt\"\n",
         {"project.toml:5:", "\"..\" segment"}},
        {"a climbing segment deep in a name",
         name + "[[files]]\nsource = \"present.txt\"\nname = \"a\\\\b\\\\..\\\\..\\\\..\\\\c.txt\"\n",
         {"project.toml:5:", "has a \"..\" segment"}},
        {"name used twice",
         name + "[[files]]\nsource = \"present.txt\"\n[[files]]\nsource = \"present.txt\"\n"
                "name = \"PRESENT.txt\"\n",
         {"project.toml:7:", "used twice"}},
        {"digest too short",
         name + "[java]\ndownload_sha256 = \"abc\"\n",
         {"project.toml:4:", "java.download_sha256 must be 64 hex digits"}},
        {"digest not hex",
         name + "[java]\ndownload_sha256 = \"" + std::string(63, '0') + "g\"\n",
         {"project.toml:4:", "java.download_sha256 must be 64 hex digits"}},
        {"digest given twice",
         name + "[java]\ndownload_sha256 = \"" + std::string(64, '0') + "\"\ndownload_archive_copy = \"present.txt\"\n",
         {"project.toml:5:",
          "java.download_archive_copy: configuration id 20150 is already set by java.download_sha256"}},
        {"missing archive copy",
         name + "[java]\ndownload_archive_copy = \"gone.tgz\"\n",
         {"project.toml:4:", "java.download_archive_copy: ", "gone.tgz"}},
        {"flag given as text",
         name + "global_namespace = \"yes\"\n",
         {"project.toml:3:", "application.global_namespace must be a boolean, not a string"}},
        {"jre archive not gzip",
         name + "[java]\njre_archive = \"not-gzip.tgz\"\n",
         {"project.toml:4:", "not-gzip.tgz is neither a Java home folder, a .tar.gz nor a .zip of one"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const qdrtest::RunResult result = build(c.project);
        EXPECT_EQ(result.exitCode, 2) << result.output;
        for (const std::string& part : c.expected)
            EXPECT_NE(result.output.find(part), std::string::npos)
                << "expected \"" << part << "\" in: " << result.output;
        // A refused build leaves nothing in the output directory, not even a partial installer.
        EXPECT_EQ(qdrtest::listDirectory(dir_ / "out"), std::vector<std::string>{});
    }
}

// A message that the launcher fills in with arguments must take the arguments of the built-in text,
// in [messages] and in every language block.
TEST_F(BuildTest, FormatMessageThatTakesOtherArgumentsIsRefused) {
    // Here the whole output must match: "qdrpack: ", the path, line:column, the error and one
    // newline.
    const std::string path = (dir_ / "project.toml").string();
    const struct {
        const char* label;
        std::string project;
        std::string error;
    } cases[] = {
        {"messages", qdrtest::kApplication + "[messages]\n20008 = \"%s of %.2f\"\n",
         ":5:9: messages.20008: \"%s of %.2f\" does not fit the launcher's format: it needs %f, %f, %f, %f "
         "(doubles) in this order"},
        {"inline table of a language block",
         qdrtest::kApplication + "[[languages]]\nkey = \"de\"\nmessages = { 20005 = \"Bitte %d\" }\n",
         ":6:22: languages[0].messages.20005: \"Bitte %d\" does not fit the launcher's format: it needs %S (an "
         "8-bit string)"},
        {"second language block",
         qdrtest::kApplication +
             "[[languages]]\nkey = \"de\"\n[[languages]]\nkey = \"fr\"\n[languages.messages]\n20006 = \"%n\"\n",
         ":9:9: languages[1].messages.20006: \"%n\" does not fit the launcher's format: it needs %S (an 8-bit "
         "string)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const qdrtest::RunResult result = build(c.project);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.output, "qdrpack: " + path + c.error + "\n");
        EXPECT_EQ(qdrtest::listDirectory(dir_ / "out"), std::vector<std::string>{});
    }
}

// Each stub fault must name the stub file and the reason, and the build must leave no output.
TEST_F(BuildTest, BadStubsFailAndLeaveNoOutput) {
    qdrtest::writeFile(dir_ / "text.exe", "not an executable at all, just text");
    std::string cut = qdrtest::minimalPe();
    // Cut at 0x300 bytes, so the header still parses but the section's data is missing.
    cut.resize(0x300);  // the section's raw data ends past the end of the file
    qdrtest::writeFile(dir_ / "cut.exe", cut);
    std::string misaligned = qdrtest::minimalPe();
    // The offset assumes the PE header starts at 0x40: past the 4-byte signature and 20-byte file
    // header (24) lies the optional header, where FileAlignment sits at 36. The little-endian
    // bytes 00 00 00 74 give 0x74000000.
    misaligned.replace(0x40 + 24 + 36, 4, std::string("\0\0\0\x74", 4));  // FileAlignment 0x74000000
    qdrtest::writeFile(dir_ / "misaligned.exe", misaligned);
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"text.exe", {"text.exe", "not a PE image"}},
        {"cut.exe", {"cut.exe", "last section runs past the end"}},
        {"misaligned.exe",
         {(dir_ / "misaligned.exe").string() +
          ": stub is not a PE image: its FileAlignment 0x74000000 is not a power of two from 512 to 65536\n"}},
        {"absent.exe", {"absent.exe", "no such file"}},
    };
    for (const auto& [stub, expected] : cases) {
        SCOPED_TRACE(stub);
        // The second argument of build is the stub path passed to qdrpack.
        const qdrtest::RunResult result = build(qdrtest::kApplication, (dir_ / stub).string());
        EXPECT_EQ(result.exitCode, 2) << result.output;
        for (const std::string& part : expected)
            EXPECT_NE(result.output.find(part), std::string::npos) << result.output;
        EXPECT_EQ(qdrtest::listDirectory(dir_ / "out"), std::vector<std::string>{});
    }
}

TEST_F(BuildTest, ReplacesAnEarlierInstallerAndCreatesTheOutputDirectory) {
    // An earlier file at the output path must be replaced, not appended to.
    qdrtest::writeFile(output(), "old");
    ASSERT_EQ(build(qdrtest::kApplication).exitCode, 0);
    // The payload offset equals the minimal stub's size, so nothing of "old" remains in front of
    // it.
    EXPECT_EQ(payload::readInstaller(qdrtest::readFile(output())).offset, qdrtest::kMinimalPeSize);
    // The directory holds only the installer, with no temporary files left beside it.
    EXPECT_EQ(qdrtest::listDirectory(dir_ / "out"), std::vector<std::string>{"setup.exe"});

    const path nested = dir_ / "new" / "dir" / "setup.exe";
    // An output path whose folders do not exist yet must have them created.
    const qdrtest::RunResult result = qdrtest::qdrpack(
        {"build", (dir_ / "project.toml").string(), "-o", nested.string(), "--stub", (dir_ / "stub.exe").string()});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(qdrtest::fs::is_regular_file(nested));
}

TEST_F(BuildTest, CommandLineMistakesAreUsageErrors) {
    // Missing command, unknown command, build without a project or -o, -o without its value, two
    // projects, and inspect with no or two files: each exits with 2 and prints the usage line.
    const std::vector<std::string> cases[] = {
        {},
        {"bake"},
        {"build"},
        {"build", "p.toml"},
        {"build", "p.toml", "-o"},
        {"build", "a", "b", "-o", "x"},
        {"inspect"},
        {"inspect", "a", "b"},
    };
    for (const std::vector<std::string>& args : cases) {
        const qdrtest::RunResult result = qdrtest::qdrpack(args);
        EXPECT_EQ(result.exitCode, 2) << result.output;
        EXPECT_NE(result.output.find("usage: qdrpack build"), std::string::npos) << result.output;
    }
}

TEST_F(BuildTest, TheExampleProjectBuilds) {
    // The project shipped under examples/hello must keep building against the test stub.
    const qdrtest::RunResult result =
        qdrtest::qdrpack({"build", (qdrtest::examplesDir() / "hello" / "project.toml").string(), "-o",
                          output().string(), "--stub", (dir_ / "stub.exe").string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const payload::InstallerPayload installer = payload::readInstaller(qdrtest::readFile(output()));
    EXPECT_TRUE(installer.checksumHolds());
    EXPECT_FALSE(installer.contents.files.empty());
}

// The payload starts right after the stub's last section, whatever followed it in the stub file.
TEST(BuildFromRealStub, TrailingBytesOfTheStubAreLeftOut) {
    // Empty when qdrpack was built without a stub of its own, and the test is then skipped.
    const std::string stubPath = qdrtest::configuredStub();
    if (stubPath.empty()) GTEST_SKIP() << "qdrpack was built without QDR_STUB";
    ASSERT_TRUE(qdrtest::fs::is_regular_file(stubPath)) << stubPath;
    qdrtest::TempDir dir;
    const std::string stub = qdrtest::readFile(stubPath);
    // Junk appended after the stub's last section; it must not reach the installer.
    const std::string junk = "TRAILING-JUNK-AFTER-THE-LAST-SECTION";
    qdrtest::writeFile(dir / "stub.exe", stub + junk);
    qdrtest::writeFile(dir / "app.jar", qdrtest::zipOf({{"test/App.class", "class"}}));
    qdrtest::writeFile(dir / "project.toml", qdrtest::kApplication + "[[files]]\nsource = \"app.jar\"\n");
    const qdrtest::RunResult result =
        qdrtest::qdrpack({"build", (dir / "project.toml").string(), "-o", (dir / "setup.exe").string(), "--stub",
                          (dir / "stub.exe").string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string installer = qdrtest::readFile(dir / "setup.exe");
    // The junk is absent anywhere in the installer, not merely moved.
    EXPECT_EQ(installer.find(junk), std::string::npos);
    const std::uint32_t end = payload::readPeLayout(stub).lastSectionEnd;
    // The payload starts exactly at the end of the stub's last section.
    EXPECT_EQ(payload::readInstaller(installer).offset, end);
    // The installer's first `end` bytes are compared with payload::stubImage(stub), not with a raw
    // prefix of the stub file.
    EXPECT_EQ(installer.substr(0, end), payload::stubImage(stub));
}

}  // namespace

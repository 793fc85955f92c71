// The user's runtime cache: the digest that recognises an unpacked runtime, and installers that
// unpack their bundled runtime there once and start from it afterwards, under Wine on the real
// runtime.
#include "jre/runtime_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "javahome.h"
#include "jre/jre_bundle.h"
#include "jre/runtime_digest.h"
#include "jre/sha256.h"
#include "reader.h"
#include "testsupport.h"

using namespace testing_support;

namespace {

// The names of what `dir` holds, sorted.
std::vector<std::wstring> namesIn(const std::wstring& dir) {
    std::vector<std::wstring> names;
    for (const std::wstring& path : pathsMatching(dir, L"*")) {
        // A path without a backslash makes rfind return npos, and npos + 1 wraps to 0, which keeps
        // the whole path as the name.
        const std::wstring name = path.substr(path.rfind(L'\\') + 1);
        if (name != L"." && name != L"..") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Hex SHA-256 of `text`, used to build the expected digests.
std::string sha256Of(const std::string& text) {
    qdr::Sha256 digest;
    digest.update(text.data(), text.size());
    return digest.hexDigest();
}

std::string fileLine(const std::string& path, const std::string& contents) {
    // One file's line in the digest input: "F", the path with forward slashes, the byte count and
    // the content hash, ending in a newline. For "MZ" that is "F bin/java.exe 2 <hash>\n". Folders
    // appear as "D <path>\n" in the expectations.
    return "F " + path + " " + std::to_string(contents.size()) + " " + sha256Of(contents) + "\n";
}

std::string digestOfLines(const std::vector<std::string>& lines) {
    std::string text;
    // Lines are joined in the order given, so each expectation must already list them in the order
    // the digest sorts them.
    for (const std::string& line : lines) text += line;
    return sha256Of(text);
}

// Unpacks a gzip-compressed tar into `target` with the launcher's reader.
bool unpackInto(const std::string& gzip, const std::wstring& target) {
    // The archive is written beside the target, as the target path plus .tar.gz, and opened for
    // reading. The UniqueFile closes it when the function returns.
    const std::wstring archivePath = target + L".tar.gz";
    writeFile(archivePath, gzip);
    CreateDirectoryW(target.c_str(), nullptr);
    const qdr::UniqueFile archive(
        CreateFileW(archivePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    // Returns whether untarGz succeeded; the reader gets the target path narrowed to a byte
    // string.
    return qdr::untarGz(qdr::wholeFileSource(archive.get()), narrow(target), nullptr, 0);
}

// The lines of qdrpack's own test of the digest: the builder and the launcher agree on them.
TEST(UnpackedRuntimeDigest, IsTheDigestOfTheSortedLinesOfTheUnpackedTree) {
    // "legal/" plus 120 characters plus ".md" is 129 characters, longer than the 100-byte name
    // field of a ustar header.
    const std::string longName = "legal/" + std::string(120, 'n') + ".md";
    // The expectations spell out the rules. Folders sort with files by path, and a "./" prefix is
    // dropped. A later entry of a name replaces the earlier one. Names that differ only in case
    // are merged under the first spelling, so "Bin/java.exe" carries the last contents, "ZM".
    const struct {
        const char* label;
        std::string gzip;
        std::vector<std::string> lines;
    } cases[] = {
        {"folders and files, sorted by path",
         gzipOf(tarOf({{"lib/", ""}, {"lib/modules", "abc"}, {"bin/", ""}, {"bin/java.exe", "MZ"}})),
         {"D bin\n", fileLine("bin/java.exe", "MZ"), "D lib\n", fileLine("lib/modules", "abc")}},
        {"names made by tar -C home .",
         gzipOf(tarOf({{"./", ""}, {"./bin/", ""}, {"./bin/java.exe", "MZ"}})),
         {"D bin\n", fileLine("bin/java.exe", "MZ")}},
        {"a long name", gzipOf(tarOf({{"legal/", ""}, {longName, "text"}})), {"D legal\n", fileLine(longName, "text")}},
        {"a later file of a name replaces the earlier one",
         gzipOf(tarOf({{"release", "one"}, {"release", "three"}})),
         {fileLine("release", "three")}},
        {"names that differ in case are one, spelled as first made",
         gzipOf(tarOf({{"Bin/", ""}, {"bin/java.exe", "MZ"}, {"BIN/JAVA.EXE", "ZM"}})),
         {"D Bin\n", fileLine("Bin/java.exe", "ZM")}},
    };
    // Each case unpacks into a fresh folder named jre and compares the launcher's digest with the
    // SHA-256 of the expected lines.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        ASSERT_TRUE(unpackInto(c.gzip, dir.file(L"jre")));
        EXPECT_EQ(qdr::unpackedRuntimeDigest(narrow(dir.file(L"jre"))), digestOfLines(c.lines));
    }
}

const std::string& smallRuntime() {
    // Built once and shared by the tests below. It has folders, nested files, a 3000-byte file and
    // a release file that the cases change.
    static const std::string archive = gzipOf(tarOf({{"bin/", ""},
                                                     {"bin/java.exe", "MZ java"},
                                                     {"bin/server/", ""},
                                                     {"bin/server/jvm.dll", "MZ jvm"},
                                                     {"lib/", ""},
                                                     {"lib/modules", std::string(3000, 'm')},
                                                     {"release", "JAVA_VERSION=\"17.0.17\""}}));
    return archive;
}

TEST(UnpackedRuntimeDigest, AnyChangeToTheTreeChangesIt) {
    // Each change returns whether it could be made, so a case that cannot be prepared fails rather
    // than passing without testing anything.
    const struct {
        const char* label;
        std::function<bool(const std::wstring& root, const std::wstring& outside)> change;
        bool unreadable;  // no digest at all
    } cases[] = {
        {"a byte changed",
         [](const std::wstring& root, const std::wstring&) {
             writeFile(root + L"\\release", "JAVA_VERSION=\"17.0.18\"");
             return true;
         },
         false},
        {"a file removed",
         [](const std::wstring& root, const std::wstring&) {
             return DeleteFileW((root + L"\\lib\\modules").c_str()) != FALSE;
         },
         false},
        {"a file added",
         [](const std::wstring& root, const std::wstring&) {
             writeFile(root + L"\\bin\\version.dll", "MZ planted");
             return true;
         },
         false},
        {"a folder added",
         [](const std::wstring& root, const std::wstring&) {
             return CreateDirectoryW((root + L"\\bin\\client").c_str(), nullptr) != FALSE;
         },
         false},
        {"a file renamed",
         [](const std::wstring& root, const std::wstring&) {
             // Renames release to RELEASE.txt, which changes both the name and its case at once.
             return MoveFileW((root + L"\\release").c_str(), (root + L"\\RELEASE.txt").c_str()) != FALSE;
         },
         false},
        {"a link planted",
         [](const std::wstring& root, const std::wstring& outside) {
             // A directory link makes the tree unreadable to the digest, which then gives an empty
             // string rather than a different hash.
             return plantDirectoryLink(root + L"\\lib\\outside", outside);
         },
         true},
    };
    TempDir dir;
    ASSERT_TRUE(unpackInto(smallRuntime(), dir.file(L"original")));
    const std::string original = qdr::unpackedRuntimeDigest(narrow(dir.file(L"original")));
    // 64 hex characters, the length of a SHA-256 digest.
    ASSERT_EQ(original.size(), 64u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir runtime, outside;
        // Each case starts from a fresh unpacking in its own folders, so the changes do not add
        // up.
        ASSERT_TRUE(unpackInto(smallRuntime(), runtime.file(L"jre")));
        // The same tree in another folder gives the same digest, so the digest depends on the tree
        // and not on its location.
        EXPECT_EQ(qdr::unpackedRuntimeDigest(narrow(runtime.file(L"jre"))), original) << "the same tree, elsewhere";
        ASSERT_TRUE(c.change(runtime.file(L"jre"), outside.path()));
        const std::string changed = qdr::unpackedRuntimeDigest(narrow(runtime.file(L"jre")));
        EXPECT_NE(changed, original);
        // Only the link case may give an empty digest; every other change must still produce one,
        // different from the original.
        EXPECT_EQ(changed.empty(), c.unreadable) << changed;
        if (c.unreadable) {
            // The link is taken out again before the case's temporary folders go.
            EXPECT_TRUE(removeDirectoryLink(runtime.file(L"jre\\lib\\outside")));
        }
    }
}

// What was checked is what the JVM loads: nothing changes or removes a held file meanwhile.
TEST(UnpackedRuntimeDigest, HeldFilesCanBeReadButNeitherChangedNorRemoved) {
    TempDir dir;
    const std::wstring root = dir.file(L"jre");
    ASSERT_TRUE(unpackInto(smallRuntime(), root));
    const std::wstring jvm = root + L"\\bin\\server\\jvm.dll";
    std::vector<qdr::UniqueFile> held;
    // Passing `held` asks the digest to keep open the handles of the files it checked, and the
    // digest must still succeed.
    ASSERT_FALSE(qdr::unpackedRuntimeDigest(narrow(root), &held).empty());
    EXPECT_EQ(readFile(jvm), "MZ jvm") << "readers share it";
    // Asking for write access while sharing everything still fails, so the held handles do not
    // share writing.
    const qdr::UniqueFile writer(CreateFileW(jvm.c_str(), GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(writer);
    // Deleting fails too, so the held handles do not share deletion either.
    EXPECT_FALSE(DeleteFileW(jvm.c_str()));
    // Clearing the vector closes the handles, after which the same delete succeeds.
    held.clear();
    EXPECT_TRUE(DeleteFileW(jvm.c_str())) << "released with the handles";
}

}  // namespace

namespace {

const payload::Contents& cachingInstaller() {
    // Parsed once from the caching installer. Callers that change it take a copy, as
    // otherApplication does.
    static const payload::Contents contents = payload::readInstaller(readFile(QDR_CACHED_SETUP)).contents;
    return contents;
}

// The value of the first config record with `id`, or empty when there is none.
std::string configOf(const payload::Contents& contents, int id) {
    for (const auto& [known, value] : contents.config)
        if (known == id) return value;
    return {};
}

void setConfig(payload::Contents& contents, int id, const std::string& value) {
    // Removes every record with `id` before appending, so exactly one remains, at the end.
    std::erase_if(contents.config, [id](const auto& record) { return record.first == id; });
    contents.config.emplace_back(id, value);
}

// The caching installer of another application, with the same runtime.
payload::Contents otherApplication() {
    payload::Contents contents = cachingInstaller();
    // Record 101 feeds the first part of entryName, so this installer gets a different entry for
    // the same runtime.
    setConfig(contents, 101, "Other");
    return contents;
}

// The caching installer with a runtime of the test doubles, whose jvm.dll creates no VM, recorded
// with its digest: a version of the application that bundled another runtime.
payload::Contents withDoublesRuntime() {
    const std::wstring doubles = QDR_TESTING_DIR;
    const std::string archive = gzipOf(tarOf({{"bin/", ""},
                                              {"bin/java.exe", readFile(doubles + L"\\fake_java.exe")},
                                              {"bin/server/", ""},
                                              {"bin/server/jvm.dll", readFile(doubles + L"\\recorder_jvm.dll")}}));
    // The archive is unpacked to a temporary folder only to compute its digest. That digest
    // becomes record 20125, so the installer's record matches what it bundles. The folder goes
    // when the function returns.
    TempDir dir;
    // EXPECT rather than ASSERT, because Google Test's ASSERT macros return from the function and
    // so work only in functions that return void.
    EXPECT_TRUE(unpackInto(archive, dir.file(L"jre")));
    payload::Contents contents = cachingInstaller();
    for (payload::IncludedFile& file : contents.files)
        if (file.name == "jre.tar.gz") file.data = archive;
    setConfig(contents, 20125, qdr::unpackedRuntimeDigest(narrow(dir.file(L"jre"))));
    return contents;
}

// The entry's name: the application's and the runtime's digests.
std::wstring entryName(const payload::Contents& contents) {
    // The first 16 hex characters of the SHA-256 of record 101, a dash, then the first 32
    // characters of record 20125: 49 characters in all, of which entries of one application share
    // the first 17.
    return widen(sha256Of(configOf(contents, 101)).substr(0, 16) + "-" + configOf(contents, 20125).substr(0, 32));
}

// What one run leaves behind: its exit result, the first log found, the report's properties (empty
// when no report was written) and the run's wall time in milliseconds.
struct Started {
    ChildResult result;
    std::string log;
    std::map<std::string, std::string> report;
    ULONGLONG millis = 0;
    bool cleanedUp = false;  // the application's clean-up has ended
};

class RuntimeCache : public ::testing::Test {
   protected:
    // Every run sets LOCALAPPDATA to appData, and the cache is expected under its
    // quilder\runtimes.
    std::wstring runtimes() const { return appData.file(L"quilder\\runtimes"); }
    std::wstring entryOf(const payload::Contents& contents) const { return runtimes() + L"\\" + entryName(contents); }
    std::vector<std::wstring> entries() const { return namesIn(runtimes()); }
    // A quiet run of the installer in `where` (its log, work directory and report go there), with
    // the cache in this test's directory, and the wait for the application's clean-up. Checks
    // nothing, so that it may run beside another.
    Started start(const payload::Contents& contents, const TempDir& where, const std::wstring& arguments = L"-q",
                  const std::wstring& workingDirectory = L"") const {
        const std::wstring image = writeInstaller(where.file(L"setup.exe"), contents);
        // Old logs and the old report are deleted first, so everything read after the run comes
        // from this run only.
        for (const std::wstring& log : findLogs(where.path())) DeleteFileW(log.c_str());
        DeleteFileW(where.file(L"report.txt").c_str());
        ChildOptions options;
        options.arguments = arguments;
        options.environment = logInDirEnvironment(where.path());
        // All runs of one test share appData, and so one cache, even when `where` differs.
        options.environment[L"LOCALAPPDATA"] = appData.path();
        options.environment[L"QDR_REPORT"] = where.file(L"report.txt");
        options.environment[L"QDR_CLEANUP"] = L"yes";
        options.workingDirectory = workingDirectory;
        options.timeoutMs = 180000;
        Started done;
        // Only runChild is timed, so writing the installer and waiting for clean-up do not count
        // toward millis.
        const ULONGLONG started = GetTickCount64();
        done.result = runChild(image, options);
        done.millis = GetTickCount64() - started;
        const std::vector<std::wstring> logs = findLogs(where.path());
        done.log = logs.empty() ? "" : readLog(logs.front());
        if (pathPresent(where.file(L"report.txt"))) done.report = readReport(where.file(L"report.txt"));
        // Waits for the application's clean-up in `where`. The result is stored, not checked, and
        // callers judge it.
        done.cleanedUp = waitForDeletionModes(where.path());
        return done;
    }
    Started run(const payload::Contents& contents, const std::wstring& arguments = L"-q",
                const std::wstring& workingDirectory = L"") const {
        // Uses the fixture's own dir and expects the clean-up to have ended.
        Started done = start(contents, dir, arguments, workingDirectory);
        EXPECT_TRUE(done.cleanedUp);
        return done;
    }

    // dir holds the installer and its output, and appData serves as the local application data
    // folder of every run.
    TempDir dir, appData;
};

TEST_F(RuntimeCache, TheRuntimeIsUnpackedOnceAndStartedFromTheCacheAfterwards) {
    // entryOf computes the path from the config alone, so the expected folder is known before any
    // run.
    const std::wstring entry = entryOf(cachingInstaller());
    const Started first = run(cachingInstaller());
    ASSERT_EQ(first.result.exitCode, 0u) << first.result.err << first.log;
    // The first run must miss the cache, unpack into a ".partial-" folder named after the entry,
    // and then report it cached there.
    for (const std::string& line :
         {"No cached JRE " + narrow(entry), "extracting JRE into " + narrow(entry) + ".partial-",
          "JRE cached in " + narrow(entry)})
        EXPECT_TRUE(containsText(first.log, line)) << line << "\n" << first.log;
    // The java.home of the started JVM, taken from the report, must be the entry.
    EXPECT_EQ(lowerFullPath(first.report.at("prop.java.home")), lowerFullPath(narrow(entry)));
    // Only the entry remains, and no ".partial-" folder is left behind.
    EXPECT_EQ(entries(), std::vector<std::wstring>{entryName(cachingInstaller())});

    const Started second = run(cachingInstaller());
    ASSERT_EQ(second.result.exitCode, 0u) << second.result.err << second.log;
    EXPECT_TRUE(containsText(second.log, "Using cached JRE " + narrow(entry))) << second.log;
    // The log must say the archive was not extracted, and no line may say that a JRE was
    // extracted.
    EXPECT_TRUE(containsText(second.log, "not extracting ")) << "the archive stays in the payload";
    EXPECT_FALSE(containsText(second.log, "extracting JRE")) << second.log;
    EXPECT_EQ(lowerFullPath(second.report.at("prop.java.home")), lowerFullPath(narrow(entry)));

    // A run restarted in its work directory finds no runtime there, but the cached one.
    TempDir previous;
    writeFile(previous.file(L"qdrruntime.jar"), readFile(QDR_RUNTIME_JAR));
    writeFile(previous.file(L"qdrtestapps.jar"), readFile(QDR_TEST_APPS_JAR));
    writeFile(previous.file(L"qdrparams.conf"), "");
    // The restart passes __qdr_lang_restart as its argument, with `previous` as its working
    // directory. That folder holds the two jars and an empty qdrparams.conf but no runtime.
    const Started restarted = run(cachingInstaller(), L"__qdr_lang_restart", previous.path());
    ASSERT_EQ(restarted.result.exitCode, 0u) << restarted.result.err << restarted.log;
    EXPECT_EQ(lowerFullPath(restarted.report.at("prop.java.home")), lowerFullPath(narrow(entry)));
    EXPECT_TRUE(containsText(restarted.log, "JRE dir: " + narrow(entry))) << restarted.log;
}

// A runtime that was changed or only partly removed is not started but unpacked again.
TEST_F(RuntimeCache, ADamagedEntryIsUnpackedAgain) {
    const std::wstring entry = entryOf(cachingInstaller());
    ASSERT_EQ(run(cachingInstaller()).result.exitCode, 0u);
    // The intact release file is kept, to check that each repair restores the same contents.
    const std::string release = readFile(entry + L"\\release");
    const struct {
        const char* label;
        std::function<void()> damage;
    } cases[] = {
        {"a file changed", [&] { writeFile(entry + L"\\release", release + "# changed"); }},
        {"a file removed", [&] { DeleteFileW((entry + L"\\release").c_str()); }},
        {"a library planted", [&] { writeFile(entry + L"\\bin\\version.dll", "MZ planted"); }},
        {"half of it removed", [&] { removeTree(entry + L"\\lib"); }},
    };
    // The cases run in turn on the same entry; each run repairs it before the next damage is
    // applied.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        c.damage();
        const Started again = run(cachingInstaller());
        ASSERT_EQ(again.result.exitCode, 0u) << again.result.err << again.log;
        // Each run must notice the damage, remove the entry and cache a fresh copy.
        for (const std::string& line : {"Cached JRE " + narrow(entry) + " is damaged, unpacking it again",
                                        "removing cached JRE " + narrow(entry), "JRE cached in " + narrow(entry)})
            EXPECT_TRUE(containsText(again.log, line)) << line << "\n" << again.log;
        EXPECT_EQ(lowerFullPath(again.report.at("prop.java.home")), lowerFullPath(narrow(entry)));
        EXPECT_EQ(readFile(entry + L"\\release"), release);
        // The planted library is gone, so the entry is replaced as a whole rather than patched.
        EXPECT_FALSE(pathPresent(entry + L"\\bin\\version.dll"));
        EXPECT_EQ(entries(), std::vector<std::wstring>{entryName(cachingInstaller())}) << "the damaged one is gone";
    }
}

// Another application keeps its own entry of the same runtime; a version of the same application
// with another runtime replaces the entry, and what unpackings that ended left goes with it.
TEST_F(RuntimeCache, EntriesAreNeverSharedAndAnotherVersionReplacesThem) {
    const payload::Contents other = otherApplication();
    const payload::Contents doubles = withDoublesRuntime();
    ASSERT_EQ(run(cachingInstaller()).result.exitCode, 0u);
    ASSERT_EQ(run(other).result.exitCode, 0u);
    // Two applications with the same runtime differ in the first 16 characters of their entry
    // names.
    EXPECT_NE(entryName(other), entryName(cachingInstaller()));
    EXPECT_TRUE(pathPresent(entryOf(other)));
    EXPECT_TRUE(pathPresent(entryOf(cachingInstaller()))) << "another application's run leaves it";

    // These 17 characters are the application's hash and its dash, so the leftovers look like
    // unpackings by this application with a runtime part of "x".
    const std::wstring prefix = entryName(cachingInstaller()).substr(0, 17);
    // A leftover whose name carries process id 4000000000; the test expects it to be treated as an
    // ended unpacking.
    const std::wstring ended = runtimes() + L"\\" + prefix + L"x.partial-4000000000-1";
    // A leftover that carries this test's own process id, which is running.
    const std::wstring running =
        runtimes() + L"\\" + prefix + L"x.partial-" + std::to_wstring(GetCurrentProcessId()) + L"-1";
    for (const std::wstring& leftover : {ended, running}) {
        CreateDirectoryW(leftover.c_str(), nullptr);
        writeFile(leftover + L"\\release", "half");
    }
    // The doubles' runtime has a different digest, so for the same application it gets a different
    // entry.
    const Started older = run(doubles);
    // Exit code 1 is expected from the doubles' jvm.dll, yet before that the runtime must have
    // been cached and the older entry removed.
    EXPECT_EQ(older.result.exitCode, 1u) << "the doubles' jvm.dll creates no VM";
    EXPECT_TRUE(containsText(older.log, "JRE cached in " + narrow(entryOf(doubles)))) << older.log;
    EXPECT_TRUE(containsText(older.log, "removing cached JRE " + narrow(entryOf(cachingInstaller())))) << older.log;
    std::vector<std::wstring> expected = {entryName(doubles), entryName(other),
                                          running.substr(running.rfind(L'\\') + 1)};
    std::sort(expected.begin(), expected.end());
    // The ended unpacking's folder is removed, the running one is kept, and the other
    // application's entry is untouched.
    EXPECT_EQ(entries(), expected) << "the ended unpacking's folder is gone";

    // Going back to the original runtime replaces the doubles' entry in turn.
    const Started newer = run(cachingInstaller());
    ASSERT_EQ(newer.result.exitCode, 0u) << newer.result.err << newer.log;
    EXPECT_TRUE(containsText(newer.log, "removing cached JRE " + narrow(entryOf(doubles)))) << newer.log;
    EXPECT_FALSE(pathPresent(entryOf(doubles)));
    EXPECT_TRUE(pathPresent(entryOf(other)));
    EXPECT_TRUE(pathPresent(running)) << "an unpacking whose process runs is left to it";
    // The running leftover is removed here, since no run removes it.
    removeTree(running);
}

// Both runs start the application; the second to unpack takes the first one's entry.
TEST_F(RuntimeCache, TwoInstancesStartingAtOnceUseOneEntry) {
    // Both runs share appData, and so the cache, but they write their installers, logs and reports
    // into separate folders.
    TempDir one, two;
    Started runs[2];
    // start checks nothing, so it can run on two threads at once; the checks come after both
    // threads are joined.
    std::thread first([&] { runs[0] = start(cachingInstaller(), one); });
    std::thread second([&] { runs[1] = start(cachingInstaller(), two); });
    first.join();
    second.join();
    const std::wstring entry = entryOf(cachingInstaller());
    int unpackedHere = 0;
    for (const Started& done : runs) {
        ASSERT_EQ(done.result.exitCode, 0u) << done.result.err << done.log;
        EXPECT_TRUE(done.cleanedUp);
        EXPECT_EQ(lowerFullPath(done.report.at("prop.java.home")), lowerFullPath(narrow(entry)));
        // Only a run that unpacked the runtime logs "JRE cached in ".
        if (containsText(done.log, "JRE cached in ")) ++unpackedHere;
    }
    // Exactly one run unpacked, and the other used its entry.
    EXPECT_EQ(unpackedHere, 1) << runs[0].log << runs[1].log;
    EXPECT_EQ(entries(), std::vector<std::wstring>{entryName(cachingInstaller())}) << "and no half-unpacked one";
    // The surviving entry's digest matches the runtime digest recorded in the installer, so the
    // entry is complete.
    EXPECT_EQ(qdr::unpackedRuntimeDigest(narrow(entry)), configOf(cachingInstaller(), 20125));
}

// A folder of the cache's path that is a link, or that another account made, is never written
// through: the runtime goes into the work directory as without the cache.
TEST_F(RuntimeCache, LinksAndForeignFoldersInTheCachePathAreNotUsed) {
    const std::wstring quilder = appData.file(L"quilder");
    const struct {
        const char* label;
        std::function<bool(const std::wstring& outside)> plant;
        std::string logLine;
    } cases[] = {
        {"quilder is a link", [&](const std::wstring& outside) { return plantDirectoryLink(quilder, outside); },
         "JRE cache: " + narrow(quilder) + " is a link or no folder"},
        {"runtimes is a link",
         [&](const std::wstring& outside) {
             CreateDirectoryW(quilder.c_str(), nullptr);
             return plantDirectoryLink(runtimes(), outside);
         },
         "JRE cache: " + narrow(runtimes()) + " is a link or no folder"},
        {"runtimes belongs to another account",
         [&](const std::wstring&) {
             CreateDirectoryW(quilder.c_str(), nullptr);
             CreateDirectoryW(runtimes().c_str(), nullptr);
             return giveToAnotherAccount(runtimes());
         },
         "JRE cache: " + narrow(runtimes()) + " belongs to another account"},
    };
    // Each case plants one obstacle, runs the installer and expects it to fall back to the work
    // directory.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir outside;
        // A case that cannot be prepared is reported as a failure and skipped, so the remaining
        // cases still run.
        if (!c.plant(outside.path())) {
            ADD_FAILURE() << "could not prepare the case";
            continue;
        }
        const Started done = run(cachingInstaller());
        ASSERT_EQ(done.result.exitCode, 0u) << done.result.err << done.log;
        EXPECT_TRUE(containsText(done.log, "ERROR: " + c.logLine)) << done.log;
        EXPECT_TRUE(containsText(done.log, "untaring JRE was successful"));
        // java.home must be the jre folder inside the run's temporary directory, which the report
        // gives as prop.vantle.tempDir.
        EXPECT_EQ(lowerFullPath(done.report.at("prop.java.home")),
                  lowerFullPath(done.report.at("prop.vantle.tempDir") + "\\jre"));
        // Nothing may appear in the link's target.
        EXPECT_TRUE(namesIn(outside.path()).empty()) << "nothing went through the link";
        // Undoes the case before the next one. runtimes is handled before quilder, so a link
        // planted as runtimes is taken out with removeDirectoryLink before quilder's tree is
        // removed.
        for (const std::wstring& folder : {runtimes(), quilder}) {
            const DWORD attributes = GetFileAttributesW(folder.c_str());
            // A folder that does not exist is skipped, as runtimes is when quilder links to an
            // empty folder.
            if (attributes == INVALID_FILE_ATTRIBUTES) continue;
            if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                EXPECT_TRUE(removeDirectoryLink(folder));
            } else {
                removeTree(folder);
            }
        }
    }
}

// A link in place of the entry is put aside like a damaged entry, never entered.
TEST_F(RuntimeCache, ALinkInPlaceOfTheEntryIsNotFollowed) {
    TempDir outside;
    // The canary checks that nothing in the link's target was added, changed or removed.
    writeFile(outside.file(L"canary.txt"), "alive");
    CreateDirectoryW(appData.file(L"quilder").c_str(), nullptr);
    CreateDirectoryW(runtimes().c_str(), nullptr);
    const std::wstring entry = entryOf(cachingInstaller());
    // The entry's own path is a directory link to `outside`, while its parent folders are real.
    ASSERT_TRUE(plantDirectoryLink(entry, outside.path()));
    const Started done = run(cachingInstaller());
    ASSERT_EQ(done.result.exitCode, 0u) << done.result.err << done.log;
    EXPECT_TRUE(containsText(done.log, "ERROR: JRE cache: " + narrow(entry) + " is a link or no folder")) << done.log;
    EXPECT_EQ(namesIn(outside.path()), std::vector<std::wstring>{L"canary.txt"});
    EXPECT_EQ(readFile(outside.file(L"canary.txt")), "alive");
    EXPECT_TRUE(containsText(done.log, "removing the link " + narrow(entry))) << done.log;
    // Windows removes the link and puts the runtime in its place; Wine cannot remove a Unix link,
    // so there the runtime goes into the work directory.
    const std::string workDirRuntime = done.report.at("prop.vantle.tempDir") + "\\jre";
    EXPECT_EQ(lowerFullPath(done.report.at("prop.java.home")),
              lowerFullPath(underWine() ? workDirRuntime : narrow(entry)));
    // Only under Wine is the link still there after the run, so only then does the test remove it.
    if (underWine()) {
        EXPECT_TRUE(removeDirectoryLink(entry));
    }
}

// An installer that asks for the cache without the runtime's digest (not one qdrpack built) still
// starts, from the work directory.
TEST_F(RuntimeCache, WithoutTheRuntimesDigestTheWorkDirectoryIsUsed) {
    payload::Contents contents = cachingInstaller();
    // Drops record 20125, the runtime digest that entryName uses.
    std::erase_if(contents.config, [](const auto& record) { return record.first == 20125; });
    const Started done = run(contents);
    ASSERT_EQ(done.result.exitCode, 0u) << done.result.err << done.log;
    EXPECT_TRUE(containsText(done.log, "ERROR: JRE not cached: no digest")) << done.log;
    EXPECT_EQ(lowerFullPath(done.report.at("prop.java.home")),
              lowerFullPath(done.report.at("prop.vantle.tempDir") + "\\jre"));
    // The cache's folder is not even created.
    EXPECT_FALSE(pathPresent(appData.file(L"quilder")));
}

// Figures, no assertion on them: the second start of a command-line installer whose runtime is
// unpacked into its work directory at every start, and of one that keeps it in the cache.
TEST_F(RuntimeCache, SecondStartWithAndWithoutTheCache) {
    payload::Contents uncached = cachingInstaller();
    // With record 20124 set to "0", this copy is the installer labelled as unpacking into the work
    // directory at every start.
    setConfig(uncached, 20124, "0");
    std::string figures;
    // A named const pointer gives both pairs the same type, pair<const char*, const
    // payload::Contents*>, which the braced list needs. &uncached alone would be a pointer to
    // non-const.
    const payload::Contents* uncachedContents = &uncached;
    for (const auto& [label, contents] : {std::pair{"unpacked into the work directory", uncachedContents},
                                          std::pair{"kept in the runtime cache", &cachingInstaller()}}) {
        std::vector<ULONGLONG> seconds;
        // Four starts each; the first is dropped, since it may have to unpack the runtime into the
        // cache.
        for (int start = 0; start < 4; ++start) {
            const Started done = run(*contents);
            ASSERT_EQ(done.result.exitCode, 0u) << done.result.err << done.log;
            if (start > 0) seconds.push_back(done.millis);
        }
        // Three timings are sorted, so seconds[1] is the median.
        std::sort(seconds.begin(), seconds.end());
        figures += std::string(label) + ": later starts " + std::to_string(seconds[0]) + ", " +
                   std::to_string(seconds[1]) + ", " + std::to_string(seconds[2]) + " ms (median " +
                   std::to_string(seconds[1]) + " ms)\n";
    }
    std::printf("%s", figures.c_str());
    // Printed and recorded as a test property, so the figures appear both in the output and in
    // Google Test's XML report.
    RecordProperty("figures", figures);
}

}  // namespace

// What makes a bundled runtime one the launcher can start, and how archive entry names are read.
#include "archives/runtime_layout.h"

#include <gtest/gtest.h>

#include "file_io.h"

namespace {

using qdrpack::RuntimeNeeds;

// This is the message when no jvm.dll lies in any of the five variant folders under bin. A
// configured folder is named before these, and a kit's paths gain a jre/ prefix.
const std::string kNoJvm = "jvm.dll in bin/hotspot, bin/client, bin/server, bin/classic or bin/jrockit";

TEST(RuntimeLayout, WhatTheLauncherMissesInAHome) {
    // As the cases show, the first field asks for bin/javaw.exe and the second for a development
    // kit laid out with jre/ and lib/tools.jar. The third names one more variant folder to look
    // in. console asks for none of these.
    const RuntimeNeeds console, windowed{true, false, ""}, custom{false, false, "custom"}, kit{false, true, ""};
    const struct {
        const char* label;
        std::vector<std::string> files;
        RuntimeNeeds needs;
        std::vector<std::string> missing;
    } cases[] = {
        {"today's runtime", {"bin/java.exe", "bin/javaw.exe", "bin/server/jvm.dll"}, windowed, {}},
        {"case as Windows ignores it", {"BIN/Java.EXE", "bin/JavaW.exe", "Bin/Server/JVM.DLL"}, windowed, {}},
        {"each variant folder counts", {"bin/java.exe", "bin/jrockit/jvm.dll"}, console, {}},
        {"no javaw.exe for a console launcher", {"bin/java.exe", "bin/client/jvm.dll"}, console, {}},
        {"no javaw.exe for a windowed launcher",
         {"bin/java.exe", "bin/client/jvm.dll"},
         windowed,
         {"bin/javaw.exe (a windowed launcher, application.launcher_type = 1, starts it)"}},
        {"jvm.dll in no variant folder", {"bin/java.exe", "bin/jvm.dll", "lib/server/jvm.dll"}, console, {kNoJvm}},
        {"the configured folder", {"bin/java.exe", "bin/custom/jvm.dll"}, custom, {}},
        {"the configured folder is named first",
         {"bin/java.exe"},
         custom,
         {"jvm.dll in bin/custom, bin/hotspot, bin/client, bin/server, bin/classic or bin/jrockit"}},
        {"nothing at all",
         {"README"},
         windowed,
         {"bin/java.exe", "bin/javaw.exe (a windowed launcher, application.launcher_type = 1, starts it)", kNoJvm}},
        // A development kit of old: its own jre's executable is used, and its jvm.dll.
        {"kit with an embedded runtime",
         {"bin/java.exe", "jre/bin/java.exe", "jre/bin/javaw.exe", "jre/bin/server/jvm.dll"},
         windowed,
         {}},
        {"kit whose embedded runtime lacks javaw.exe",
         {"bin/java.exe", "bin/javaw.exe", "jre/bin/java.exe", "jre/bin/server/jvm.dll"},
         windowed,
         {"jre/bin/javaw.exe (a windowed launcher, application.launcher_type = 1, starts it)"}},
        {"kit whose bin lends jvm.dll from its jre", {"bin/java.exe", "jre/bin/server/jvm.dll"}, console, {}},
        {"development kit asked for and given",
         {"jre/bin/java.exe", "jre/bin/server/jvm.dll", "lib/tools.jar"},
         kit,
         {}},
        {"development kit asked for, today's runtime given",
         {"bin/java.exe", "bin/server/jvm.dll"},
         kit,
         {"jre/bin/java.exe", "lib/tools.jar (java.require_jdk asks for a development kit)",
          "jvm.dll in jre/bin/hotspot, jre/bin/client, jre/bin/server, jre/bin/classic or jre/bin/jrockit"}},
    };
    // The missing parts come back in a fixed order: java.exe, then javaw.exe, then tools.jar, then
    // jvm.dll. The whole vector is compared. The third argument "" means the home is the archive's
    // root.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Where jre/bin/java.exe exists, javaw.exe is looked for under jre/bin even if
        // bin/javaw.exe is there. A bin/java.exe may take its jvm.dll from jre/bin's variant
        // folders.
        EXPECT_EQ(qdrpack::missingRuntimeParts(c.files, c.needs, ""), c.missing);
    }
}

// The top folder is put before every path in the messages. The default RuntimeNeeds asks for no
// javaw.exe, so only two parts are missing.
TEST(RuntimeLayout, MissingNamesShowTheTopFolder) {
    EXPECT_EQ(qdrpack::missingRuntimeParts({"jdk/bin/x"}, {}, "jdk/"),
              (std::vector<std::string>{"jdk/bin/java.exe",
                                        "jvm.dll in jdk/bin/hotspot, jdk/bin/client, "
                                        "jdk/bin/server, jdk/bin/classic or jdk/bin/jrockit"}));
}

// A name counts as the top folder only when every entry lies under it and it is not bin itself, in
// any case. A file at the root such as "release", two different folders, or no names at all each
// give "".
TEST(RuntimeLayout, TheTopFolderOfAPublishedArchive) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"jdk-17.0.9+9-jre/", "jdk-17.0.9+9-jre/bin/", "jdk-17.0.9+9-jre/bin/java.exe"}, "jdk-17.0.9+9-jre/"},
        {{"jdk/bin/java.exe", "jdk/release"}, "jdk/"},  // without folder entries
        {{"bin/java.exe", "bin/server/jvm.dll"}, ""},   // a home whose only folder is bin
        {{"Bin/java.exe"}, ""},
        {{"jdk/bin/java.exe", "release"}, ""},
        {{"a/bin/java.exe", "b/bin/java.exe"}, ""},
        {{"release"}, ""},
        {{}, ""},
    };
    // PrintToString shows the names on a failure, since these cases carry no label.
    for (const auto& [names, top] : cases) EXPECT_EQ(qdrpack::topFolder(names), top) << ::testing::PrintToString(names);
}

// Backslashes become slashes, "." and empty segments are dropped, and folders end in "/".
// "bin/../../evil.dll" is refused because the first ".." returns to the root and the second would
// leave it.
TEST(RuntimeLayout, EntryNamesAreReadRelativeAndMustStayInside) {
    const struct {
        const char* raw;
        bool directory;
        // A null name marks a case that must be refused; a null reason marks one that must be
        // read.
        const char* name;  // none: refused
        const char* reason;
    } cases[] = {
        {"bin/java.exe", false, "bin/java.exe", nullptr},
        {"./bin/java.exe", false, "bin/java.exe", nullptr},
        {"bin\\server\\jvm.dll", false, "bin/server/jvm.dll", nullptr},
        {"bin//./server/", true, "bin/server/", nullptr},
        {"bin", true, "bin/", nullptr},
        {"./", true, "", nullptr},
        {"../evil.dll", false, nullptr, "leaves the runtime's folder"},
        {"bin/../../evil.dll", false, nullptr, "leaves the runtime's folder"},
        {"..\\evil.dll", false, nullptr, "leaves the runtime's folder"},
        {"/etc/passwd", false, nullptr, "is an absolute path"},
        {"\\Windows\\evil.dll", false, nullptr, "is an absolute path"},
        {"C:/evil.dll", false, nullptr, "names a drive or a stream"},
        {"C:evil.dll", false, nullptr, "names a drive or a stream"},
        {"bin/java.exe:stream", false, nullptr, "names a drive or a stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        try {
            const std::string name = qdrpack::normalisedEntryName(c.raw, c.directory);
            // A case that should have been refused but was accepted stops the test here, showing
            // the name it was read as.
            ASSERT_NE(c.name, nullptr) << "accepted as " << name;
            EXPECT_EQ(name, c.name);
        } catch (const qdrpack::FileError& error) {
            ASSERT_NE(c.reason, nullptr) << error.what();
            // The error quotes the raw name, before any backslash is turned, and then gives the
            // reason.
            EXPECT_EQ(error.what(), "the entry \"" + std::string(c.raw) + "\" " + c.reason);
        }
    }
}

// A bin/java with no .exe suffix marks a runtime built for another system. A file named java
// outside bin, here lib/java, is not taken, and "" means none was found.
TEST(RuntimeLayout, AJavaExecutableWithoutExeIsForAnotherPlatform) {
    EXPECT_EQ(qdrpack::foreignJavaExecutable({"jdk-17/lib/libjvm.so", "jdk-17/bin/java"}), "jdk-17/bin/java");
    EXPECT_EQ(qdrpack::foreignJavaExecutable({"jdk.jre/Contents/Home/bin/java"}), "jdk.jre/Contents/Home/bin/java");
    EXPECT_EQ(qdrpack::foreignJavaExecutable({"bin/java.exe", "bin/javac.exe", "lib/java"}), "");
}

}  // namespace

// The version the launcher takes for the bundled runtime instead of asking its java.exe: what
// "java -version" prints between its quotes, which the release file's JAVA_VERSION holds.
TEST(RuntimeLayout, TheReleaseFileGivesTheVersionThatJavaPrints) {
    // The value may stand with or without quotes, and lines may end in CRLF. Keys that only begin
    // with JAVA_VERSION are not taken. A value that is empty, is not a number such as "seventeen",
    // or holds a space or a quote yields "".
    const struct {
        const char* release;
        const char* version;
    } cases[] = {
        {"JAVA_VERSION=\"17.0.13\"\nMODULES=\"java.base\"\n", "17.0.13"},
        {"IMPLEMENTOR=\"Eclipse Adoptium\"\r\nJAVA_VERSION=\"1.8.0_392\"\r\n", "1.8.0_392"},
        {"JAVA_VERSION=21-ea", "21-ea"},
        {"JAVA_VERSION_DATE=\"2024-10-15\"\nJAVA_VERSION=\"11.0.25+9\"", "11.0.25+9"},
        {"JAVA_RUNTIME_VERSION=\"17.0.13+11\"\n", ""},
        {"JAVA_VERSION=\"\"\n", ""},
        {"JAVA_VERSION=\"seventeen\"\n", ""},
        {"JAVA_VERSION=\"17 0\"\n", ""},
        {"JAVA_VERSION=\"17\"; del x\"\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.release);
        EXPECT_EQ(qdrpack::releaseJavaVersion(c.release), c.version);
    }
    EXPECT_EQ(qdrpack::releaseJavaVersion("JAVA_VERSION=\"1" + std::string(64, '0') + "\""), "") << "too long";
    // The explicit length 18 keeps the zero byte and the closing quote in the string; without it
    // the constructor would stop at the zero. The 64 zeros in the check before make a value of 65
    // characters.
    EXPECT_EQ(qdrpack::releaseJavaVersion(std::string("JAVA_VERSION=\"17\0\"", 18)), "") << "a zero byte";
}

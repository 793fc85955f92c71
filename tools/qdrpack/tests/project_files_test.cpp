// What a new user's project needs from qdrpack: whole directories and patterns of files, the Java
// side added, the main class checked (or read from the application's jar), the readable keys, and
// the marker that ends the configured arguments.
#include <gtest/gtest.h>

#include <map>

#include "reader.h"
#include "test_support.h"

namespace {

using qdrtest::fs::path;

using ProjectTest = qdrtest::ProjectBuildTest;

// Returns the included file names in the order the payload stores them, so a comparison checks the
// packing order as well as the set of names.
std::vector<std::string> includedNames(const payload::InstallerPayload& installer) {
    std::vector<std::string> names;
    for (const payload::IncludedFile& file : installer.contents.files) names.push_back(file.name);
    return names;
}

// Each name in the expectations uses backslashes and sorts bytewise within its source. That puts
// ".hidden.jar" before "a.jar" and "A.txt" before "x.txt", because '.' and upper case come before
// lower case.
TEST_F(ProjectTest, DirectoriesAndPatternsExpandToTheirFilesInNameOrder) {
    // Each file holds its own relative name as its bytes, so the data of an included file shows
    // which source file it came from.
    for (const char* name : {"b.jar", "a.jar", "notes.txt", "sub/x.txt", "sub/A.txt", ".hidden.jar"})
        qdrtest::writeFile(dir_ / "lib" / name, name);
    // The empty directory appears in no expected list: a directory with no files adds no entry and
    // no error.
    qdrtest::fs::create_directories(dir_ / "lib" / "emptydir");
    const struct {
        const char* label;
        std::string files;
        std::vector<std::string> expected;  // before app.jar and qdrruntime.jar
        // Every case compares only the first included file's data; its bytes are its own relative
        // name, so this confirms which source file went in first.
        std::string firstSource;             // the bytes of the first, which name their source
    } cases[] = {
        {"a directory without a name keeps its own",
         "source = \"lib\"\n",
         {"lib\\.hidden.jar", "lib\\a.jar", "lib\\b.jar", "lib\\notes.txt", "lib\\sub\\A.txt", "lib\\sub\\x.txt"},
         ".hidden.jar"},
        {"so does one named with a slash at its end",
         "source = \"./lib/sub/\"\n",
         {"sub\\A.txt", "sub\\x.txt"},
         "sub/A.txt"},
        {"an empty name puts a directory's files at the top",
         "source = \"lib\"\nname = \"\"\n",
         {".hidden.jar", "a.jar", "b.jar", "notes.txt", "sub\\A.txt", "sub\\x.txt"},
         ".hidden.jar"},
        {"a name of several levels",
         "source = \"lib/sub\"\nname = \"share\\\\doc\\\\sub\"\n",
         {"share\\doc\\sub\\A.txt", "share\\doc\\sub\\x.txt"},
         "sub/A.txt"},
        {"a directory given a name goes to that subdirectory",
         "source = \"lib/sub\"\nname = \"data\"\n",
         {"data\\A.txt", "data\\x.txt"},
         "sub/A.txt"},
        {"a pattern takes the matching files, not the hidden ones",
         "source = \"lib/*.jar\"\n",
         {"a.jar", "b.jar"},
         "a.jar"},
        {"a pattern may match a directory", "source = \"lib/s?b\"\n", {"sub\\A.txt", "sub\\x.txt"}, "sub/A.txt"},
        {"a pattern with a name", "source = \"lib\\\\*.txt\"\nname = \"docs\"\n", {"docs\\notes.txt"}, "notes.txt"},
        {"a plain file as before", "source = \"lib/notes.txt\"\n", {"notes.txt"}, "notes.txt"},
    };
    // Each case is a fresh build of the same files, with one [[files]] table after the application
    // section.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const qdrtest::RunResult result = build(qdrtest::kApplication + "[[files]]\n" + c.files);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        const payload::InstallerPayload installer = payload::readInstaller(qdrtest::readFile(output()));
        std::vector<std::string> expected = c.expected;
        // In every case, app.jar and qdrruntime.jar follow the configured files. The expected
        // lists therefore end with them, not with the files.
        expected.insert(expected.end(), {"app.jar", "qdrruntime.jar"});
        EXPECT_EQ(includedNames(installer), expected);
        EXPECT_EQ(installer.contents.files.front().data, c.firstSource);
    }
}

// A tree of any depth keeps its shape, every file under its place in the tree.
TEST_F(ProjectTest, DirectoryTreesOfAnyDepthKeepTheirShape) {
    // The tree reaches six levels ("doc/api/a/b/C.html"), and the files are written as the first
    // case's list, not in name order.
    for (const char* name : {"doc/index.html", "doc/api/a/b/C.html", "macros/x.mac", "plugins/core/lib/api.jar",
                             "plugins/core/plugin.xml", "plugins/extra/lib/native/x64/extra.dll"})
        qdrtest::writeFile(dir_ / "editor" / name, name);
    const qdrtest::RunResult result = build(qdrtest::kApplication +
                                            "[[files]]\nsource = \"editor/*\"\n"
                                            "[[files]]\nsource = \"editor/plugins\"\nname = \"more\\\\plugins\"\n");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const payload::InstallerPayload installer = payload::readInstaller(qdrtest::readFile(output()));
    // The pattern's directories come first, in name order, then the renamed copy, then the two
    // files every build adds.
    EXPECT_EQ(includedNames(installer),
              (std::vector<std::string>{
                  "doc\\api\\a\\b\\C.html", "doc\\index.html", "macros\\x.mac", "plugins\\core\\lib\\api.jar",
                  "plugins\\core\\plugin.xml", "plugins\\extra\\lib\\native\\x64\\extra.dll",
                  "more\\plugins\\core\\lib\\api.jar", "more\\plugins\\core\\plugin.xml",
                  "more\\plugins\\extra\\lib\\native\\x64\\extra.dll", "app.jar", "qdrruntime.jar"}));
    // Index 5 is the sixth name, the deepest file from the pattern. Its bytes show it came from
    // "plugins/extra/lib/native/x64/extra.dll".
    EXPECT_EQ(installer.contents.files.at(5).data, "plugins/extra/lib/native/x64/extra.dll");
    // Both sources hold the same plugin files under different names, and the build must not warn
    // about that.
    EXPECT_EQ(result.output.find("warning"), std::string::npos) << result.output;
}

// Every case must stop the build with exit code 2 and must say where in project.toml the problem
// lies and why.
TEST_F(ProjectTest, FilesTheLauncherCannotPlaceAreRefusedWithTheirReason) {
    qdrtest::writeFile(dir_ / "tree" / "top.txt", "t");
    qdrtest::writeFile(dir_ / "tree" / "one" / "two" / "deep.txt", "d");
    // NUL is a Windows device name; it sits two levels down, so the check must cover every
    // segment, not only the last.
    qdrtest::writeFile(dir_ / "tree" / "one" / "NUL" / "x.txt", "n");
    // A directory name of 230 characters at the top of the work directory gives 25 + 1 + 230 = 256
    // characters, which is over the 247 the message cites.
    qdrtest::writeFile(dir_ / "long" / std::string(230, 'd') / "f", "l");
    const struct {
        const char* label;
        std::string files;
        std::vector<std::string> expected;
    } cases[] = {
        {"a device name deep in a tree",
         "source = \"tree\"\n",
         {"project.toml:5:", "the included file name \"tree\\one\\NUL\\x.txt\" has the segment \"NUL\""}},
        {"a directory whose name is only dots",
         "source = \"tree/one/..\"\n",
         {"project.toml:5:10: files[0].source: tree/one/.. is a directory without a name of its own; give the "
          "subdirectory its files go to as name (name = \"\" for the top of the work directory)"}},
        {"a path no work directory can hold",
         "source = \"long\"\nname = \"\"\n",
         {"project.toml:6:8:", "has the directory \"" + std::string(230, 'd') +
                                   "\", whose path would be 256 characters long in a work directory of 25 characters, "
                                   "more than the 247 that Windows allows a directory"}},
        {"a pattern without matches", "source = \"tree/*.jar\"\n", {"project.toml:5:", "tree/*.jar matches no file"}},
        {"a missing directory for a pattern", "source = \"gone/*.jar\"\n", {"project.toml:5:", "gone"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const qdrtest::RunResult result = build(qdrtest::kApplication + "[[files]]\n" + c.files);
        EXPECT_EQ(result.exitCode, 2) << result.output;
        for (const std::string& part : c.expected)
            EXPECT_NE(result.output.find(part), std::string::npos) << "expected \"" << part << "\" in: " << result.output;
        // A refused build leaves the out directory empty, so no partial installer remains.
        EXPECT_EQ(qdrtest::listDirectory(dir_ / "out"), std::vector<std::string>{});
    }
}

// The lookup searches only the jar and zip files on the launcher's class path. It fails with exit
// code 2 when the class is in none of them, and it only warns when the class path names places
// outside the installer.
TEST_F(ProjectTest, TheMainClassMustBeOnTheLaunchersClassPath) {
    // sub.jar holds test/Sub.class with one byte of content; the lookup needs only the entry name.
    qdrtest::writeFile(dir_ / "sub.jar", qdrtest::zipOf({{"test/Sub.class", "c"}}));
    // Without a zip directory, broken.jar cannot be searched. The expected output shows a warning
    // naming it, and the missing class still causes exit code 2.
    qdrtest::writeFile(dir_ / "broken.jar", std::string(100, 'x'));
    const std::string name = "[application]\nname = \"A\"\n";
    const struct {
        const char* label;
        std::string project;
        int exitCode;
        std::vector<std::string> expected;
    } cases[] = {
        {"no main class at all", name, 2, {"project.toml:2:", "has no main class", "application.main_jar"}},
        {"a class in no archive",
         name + "main_class = \"test.Missing\"\n",
         2,
         {"project.toml:3:", "test.Missing is in none of the jar or zip files", "(app.jar, qdrruntime.jar)"}},
        // Only the top level and "user" are on the class path.
        {"a class in a jar of another subdirectory",
         name + "main_class = \"test.Sub\"\n[[files]]\nsource = \"sub.jar\"\nname = \"lib\\\\sub.jar\"\n",
         2,
         {"test.Sub is in none"}},
        {"a class in a jar of user", name + "main_class = \"test.Sub\"\n[[files]]\nsource = \"sub.jar\"\nname = \"user\\\\sub.jar\"\n", 0, {}},
        // Entries that name the work directory are looked into; they are no place outside.
        {"a class in a subdirectory that a class path entry scans",
         name + "main_class = \"test.Sub\"\n[java]\nclass_path = [\"S1%QUILDER_TEMPDIR%\\\\lib\"]\n"
                "[[files]]\nsource = \"sub.jar\"\nname = \"lib\\\\sub.jar\"\n",
         0,
         {}},
        {"a class in a jar that a class path entry names",
         name + "main_class = \"test.Sub\"\n[java]\nclass_path = [\"A1${QUILDER_TEMPDIR}\\\\lib\\\\Sub.jar\"]\n"
                "[[files]]\nsource = \"sub.jar\"\nname = \"lib\\\\sub.jar\"\n",
         0,
         {}},
        {"a class missing from the subdirectories that the class path names",
         name + "main_class = \"test.Missing\"\n[java]\nclass_path = [\"S1%QUILDER_TEMPDIR%\\\\lib\"]\n"
                "[[files]]\nsource = \"sub.jar\"\nname = \"lib\\\\sub.jar\"\n",
         2,
         {"(lib\\sub.jar, app.jar, qdrruntime.jar)"}},
        {"an unreadable jar is named",
         name + "main_class = \"test.Missing\"\n[[files]]\nsource = \"broken.jar\"\n",
         2,
         {"warning: cannot look into broken.jar: it has no zip directory", "test.Missing is in none"}},
        // Class path entries of the project may name places outside the installer.
        {"a class path outside the payload",
         name + "main_class = \"test.Missing\"\n[java]\nclass_path = [\"A1C:\\\\lib\\\\x.jar\"]\n",
         0,
         {"warning: the class test.Missing is in none", "outside the installer"}},
        {"a class path in the VM options",
         name + "main_class = \"test.Missing\"\n[java]\nvm_options = \"-classpath/a C:\\\\x.jar\"\n",
         0,
         {"warning: the class test.Missing"}},
        {"the Java side left out",
         name + "main_class = \"test.App\"\ninclude_runtime_jar = false\n",
         2,
         {"com.quilder.runtime.launcher.WinLauncher is in none", "(app.jar)"}},
        {"the Java side left out from an application launcher",
         name + "main_class = \"test.App\"\ninclude_runtime_jar = false\nlauncher_kind = \"v\"\n",
         2,
         {"com.vantle.runtime.WinLauncher is in none"}},
    };
    // Where a case expects exit code 0, it checks only the expected parts of the output, including
    // warnings. The installer itself is not read here.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const qdrtest::RunResult result = build(c.project);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        for (const std::string& part : c.expected)
            EXPECT_NE(result.output.find(part), std::string::npos) << "expected \"" << part << "\" in: " << result.output;
    }
}

// The main class comes from the main jar's manifest. The jar appears once in the payload even when
// [[files]] names it again by another path.
TEST_F(ProjectTest, TheMainJarNamesTheMainClassAndIsIncludedOnce) {
    // The line that starts with a space continues "Comm" as "Command". The Main-Class after "Name:
    // x" belongs to a per-entry section, and the expected main class shows that it is ignored.
    const std::string manifest = "Manifest-Version: 1.0\r\nCreated-By: test\r\nMain-Class: org.example.tool.Comm\r\n and\r\n\r\nName: x\r\nMain-Class: not.This\r\n";
    qdrtest::writeFile(dir_ / "lib" / "tool.jar",
                       qdrtest::zipOf({{"META-INF/MANIFEST.MF", manifest}, {"org/example/tool/Command.class", "c"}},
                                      /*deflate=*/true));
    // plain.jar is a valid jar whose manifest has no Main-Class, so it is refused for that reason
    // rather than as unreadable.
    qdrtest::writeFile(dir_ / "plain.jar", qdrtest::zipOf({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"}}));
    std::string claims = qdrtest::zipOf({{"META-INF/MANIFEST.MF", "Main-Class: a.B\n"}}, /*deflate=*/true);
    // Offset 24 of the zip central directory header holds the uncompressed size. Little-endian 00
    // 00 00 80 is 0x80000000 = 2147483648, the number the refusal message quotes.
    claims.replace(claims.find("PK\x01\x02") + 24, 4, std::string("\0\0\0\x80", 4));  // 2 GiB uncompressed
    qdrtest::writeFile(dir_ / "claims.jar", claims);
    const std::string name = "[application]\nname = \"A\"\n";
    // "lib/../lib/tool.jar" reaches the same file as the main_jar key through a different
    // spelling. The count below shows it is still included once.
    for (const std::string& files : {std::string(), std::string("[[files]]\nsource = \"lib/../lib/tool.jar\"\n")}) {
        SCOPED_TRACE(files.empty() ? "included by the key" : "also in [[files]]");
        const qdrtest::RunResult result = build(name + "main_jar = \"lib/tool.jar\"\n" + files);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        const payload::InstallerPayload installer = payload::readInstaller(qdrtest::readFile(output()));
        // In both passes, the main class read from the manifest lands in configuration id 122 as
        // the joined name.
        EXPECT_EQ(configOf(installer).at(122), "org.example.tool.Command");
        std::vector<std::string> names = includedNames(installer);
        EXPECT_EQ(std::count(names.begin(), names.end(), "tool.jar"), 1) << configOf(installer).at(2003);
    }
    // Each key set must stop the build with exit code 2. app.jar is built for the application and
    // has no Main-Class, and main_jar with main_class is refused even though both name a valid
    // class.
    const std::pair<std::string, std::string> refused[] = {
        {"main_jar = \"plain.jar\"\n", "the manifest of plain.jar names no Main-Class"},
        {"main_jar = \"app.jar\"\n", "the manifest of app.jar names no Main-Class"},
        {"main_jar = \"project.toml\"\n", "project.toml is no readable jar"},
        {"main_jar = \"claims.jar\"\n",
         "application.main_jar: claims.jar is no readable jar: the zip entry META-INF/MANIFEST.MF records 2147483648 "
         "bytes, more than its"},
        {"main_jar = \"lib/tool.jar\"\nmain_class = \"a.B\"\n", "exclude each other"},
    };
    for (const auto& [keys, message] : refused) {
        SCOPED_TRACE(keys);
        const qdrtest::RunResult result = build(name + keys);
        EXPECT_EQ(result.exitCode, 2) << result.output;
        EXPECT_NE(result.output.find(message), std::string::npos) << result.output;
    }
}

// Readable keys must land in the launcher's numbered configuration. Only the listed ids are
// checked, so other ids may also be present.
TEST_F(ProjectTest, ReadableKeysForWhatUsersLookFor) {
    const qdrtest::RunResult result = build(qdrtest::kApplication + R"(
error_log = "logs\\err.txt"
output_log = "$out"
append_logs = true
directory = "app"
keep_launcher_switches = true

[java]
command_line_vm_options = true
vm_options_file = true
jvm_subdirectory = "server"
unpack200 = false
previous_installations_value = "myapp"
prefer_installed = true
registry_located_only = false
native_library_dirs = ["%EXE_DIR%\\natives", "lib"]
arguments = "--mode 'two words'"
)");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::map<int, std::string> config = configOf(payload::readInstaller(qdrtest::readFile(output())));
    // Booleans become "1" or "0". The native library directories are joined with ';', with one
    // after the last entry as well. The arguments keep their quotes and end with the marker.
    const std::map<int, std::string> expected = {
        {102, "1"},     {103, "logs\\err.txt"}, {104, "1"},       {105, "$out"},   {106, "1"},
        {10003, "app"}, {125, "1"},             {166, "1"},       {152, "server"}, {153, "0"},
        {160, "myapp"}, {161, "1"},             {165, "0"},       {10004, "%EXE_DIR%\\natives;lib;"},
        {124, "--mode 'two words' __qdr_command_line_as_given"},
        // Without java.search the default sequence.
        {128, "EJAVA_HOME;V;Y;S;"},
    };
    for (const auto& [id, value] : expected) {
        ASSERT_TRUE(config.contains(id)) << id;
        EXPECT_EQ(config.at(id), value) << id;
    }
}

// The launcher reads 1999 bytes of the arguments, and the 19-character " __qdr_command_line" is
// appended to them. Values written under [config] 124 are kept as given, with no marker added.
TEST_F(ProjectTest, TheConfiguredArgumentsEndWithTheMarkerOfTheCommandLine) {
    const struct {
        const char* label;
        std::string project;
        int exitCode;
        std::string expected;  // 124, or a part of the message
    } cases[] = {
        {"no arguments", qdrtest::kApplication, 0, "__qdr_command_line"},
        {"arguments", qdrtest::kApplication + "[java]\narguments = \"-x \\\"a b\\\"\"\n", 0, "-x \"a b\" __qdr_command_line"},
        {"raw arguments stay as given", qdrtest::kApplication + "[config]\n124 = \"-x\"\n", 0, "-x"},
        {"an unclosed quote would swallow the marker",
         qdrtest::kApplication + "[java]\narguments = \"-x 'a b\"\n",
         2,
         "project.toml:5:13: java.arguments has a quote that is not closed"},
        {"the longest arguments",
         qdrtest::kApplication + "[java]\narguments = \"" + std::string(1999 - 19, 'a') + "\"\n",
         0,
         std::string(1999 - 19, 'a') + " __qdr_command_line"},
        {"one byte more",
         qdrtest::kApplication + "[java]\narguments = \"" + std::string(1999 - 18, 'a') + "\"\n",
         2,
         "java.arguments is 1981 bytes long; the launcher reads 1999 bytes"},
    };
    // 1980 'a's plus the 19-byte marker make 1999 and build. One more 'a' makes 1981 bytes, which
    // is refused before any marker is added.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const qdrtest::RunResult result = build(c.project);
        ASSERT_EQ(result.exitCode, c.exitCode) << result.output;
        // Only a successful build has an installer to read; a refused one is checked by its
        // message alone.
        if (c.exitCode == 0)
            EXPECT_EQ(configOf(payload::readInstaller(qdrtest::readFile(output()))).at(124), c.expected);
        else
            EXPECT_NE(result.output.find(c.expected), std::string::npos) << result.output;
    }
}

// Names that Windows would alter or cannot create are refused. So are values longer than the
// launcher reads, with each limit one byte less than the refused length in these cases.
TEST_F(ProjectTest, NamesAndValuesTheLauncherWouldNotKeepAreRefused) {
    qdrtest::writeFile(dir_ / "x.txt", "x");
    // The same source file is reused under different names. The two-table cases clash because
    // names are compared without regard to case ("conf" and "CONF").
    const std::string file = "[[files]]\nsource = \"x.txt\"\n";
    const struct {
        const char* label;
        std::string project;
        std::string message;
    } cases[] = {
        {"a name that Windows shortens", qdrtest::kApplication + file + "name = \"x.txt.\"\n", "ends with a dot or a blank"},
        {"a device name", qdrtest::kApplication + file + "name = \"conf\\\\NUL.txt\"\n", "device"},
        {"a name for a file and a directory",
         qdrtest::kApplication + file + "name = \"conf\"\n" + file + "name = \"CONF\\\\x.txt\"\n",
         "\"CONF\\x.txt\" is used both for a file and for a directory"},
        {"the same the other way round",
         qdrtest::kApplication + file + "name = \"conf\\\\x.txt\"\n" + file + "name = \"Conf\"\n",
         "\"Conf\" is used both for a file and for a directory"},
        {"VM options longer than the launcher reads",
         qdrtest::kApplication + "[java]\nvm_options = \"" + std::string(6000, 'x') + "\"\n",
         "java.vm_options is 6000 bytes long; the launcher reads at most 5999 bytes of it (configuration id 123)"},
        {"a raw splash text longer than the launcher reads",
         qdrtest::kApplication + "[config]\n10111 = \"" + std::string(2000, 'x') + "\"\n",
         "config.10111 is 2000 bytes long; the launcher reads at most 1999 bytes"},
        {"a runtime subdirectory longer than the launcher reads",
         qdrtest::kApplication + "[java]\njvm_subdirectory = \"" + std::string(200, 'x') + "\"\n",
         "java.jvm_subdirectory is 200 bytes long; the launcher reads at most 199"},
        {"a raw launcher kind of two letters", qdrtest::kApplication + "[config]\n2001 = \"qq\"\n",
         "config.2001 is 2 bytes long; the launcher reads at most 1"},
    };
    // Every case fails with exit code 2, and the message must include the limit or reason in the
    // expected wording.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const qdrtest::RunResult result = build(c.project);
        EXPECT_EQ(result.exitCode, 2) << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    }
    // At the limit the value is kept whole.
    const qdrtest::RunResult longest =
        build(qdrtest::kApplication + "working_dir = \"" + std::string(5999, 'w') + "\"\n");
    ASSERT_EQ(longest.exitCode, 0) << longest.output;
    // working_dir at exactly 5999 bytes is stored in full under id 146, so the limit is inclusive.
    EXPECT_EQ(configOf(payload::readInstaller(qdrtest::readFile(output()))).at(146), std::string(5999, 'w'));
}

// A name that fits the work directory the build checks against, but not a usual temporary
// directory, only warns, and the build succeeds.
TEST_F(ProjectTest, ANameTooLongForAUsualTemporaryDirectoryBuildsWithAWarning) {
    qdrtest::writeFile(dir_ / "x.txt", "x");
    // The TOML text "\\\\" becomes one backslash, so the name is 150 + 1 + 40 = 191 characters. In
    // a 74-character work directory plus separator, that is 266, over the 259 cited.
    const std::string name = std::string(150, 'd') + "\\\\" + std::string(40, 'f');
    const qdrtest::RunResult result =
        build(qdrtest::kApplication + "[[files]]\nsource = \"x.txt\"\nname = \"" + name + "\"\n");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("project.toml:6:8: warning: files[0].name: the included file name \"" +
                                 std::string(150, 'd') + "\\" + std::string(40, 'f') +
                                 "\" would make a path of 266 characters in a work directory of 74 characters, more "
                                 "than the 259 that Windows allows a file (as in a user's usual temporary directory), "
                                 "where the launcher would fail to create it; shorten it"),
              std::string::npos)
        << result.output;
}

TEST_F(ProjectTest, AnEmptyFileBuildsWithAWarningSinceTheLauncherSkipsIt) {
    qdrtest::writeFile(dir_ / "empty.txt", "");
    const qdrtest::RunResult result = build(qdrtest::kApplication + "[[files]]\nsource = \"empty.txt\"\n");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("project.toml:5:10: warning: files[0].name: the included file \"empty.txt\" is empty"),
              std::string::npos)
        << result.output;
}

// Help for the tool or any subcommand, and the version, print text and exit with code 0. "build
// p.toml -h" answers with help instead of building.
TEST(CommandLine, HelpAndVersionAnswerWithExitCodeZero) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--help"}, "qdrpack build PROJECT.toml"},
        {{"-h"}, "tools/qdrpack/README.md"},
        {{"build", "--help"}, "qdrpack inspect SETUP.exe"},
        {{"build", "p.toml", "-h"}, "qdrpack build"},
        {{"inspect", "--help"}, "qdrpack inspect"},
        {{"--version"}, "qdrpack 1."},
    };
    for (const auto& [args, expected] : cases) {
        const qdrtest::RunResult result = qdrtest::qdrpack(args);
        // Only the first argument is printed on failure, which is enough to tell the cases apart.
        EXPECT_EQ(result.exitCode, 0) << args.front() << ": " << result.output;
        EXPECT_NE(result.output.find(expected), std::string::npos) << result.output;
    }
}

}  // namespace

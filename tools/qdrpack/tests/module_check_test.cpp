// A build with a bundled runtime tells which platform modules the application's classes need and
// the runtime lacks: a warning for each, or with java.require_modules_present an error that leaves
// no output. The classes are compiled here with the host's javac or made by hand.
#include <gtest/gtest.h>

#include <map>

#include "class_files.h"
#include "test_support.h"

namespace {

namespace fs = qdrtest::fs;

// The release file of the test runtime (build/jre), trimmed to six modules.
const std::string kTrimmedRelease =
    "JAVA_VERSION=\"17.0.17\"\n"
    "MODULES=\"java.base java.datatransfer java.xml java.prefs java.desktop java.logging\"\n";
// The same six modules as the MODULES line of kTrimmedRelease. The archived-runtime test builds
// its jimage from this list, so the release and image cases only agree while both lists stay the
// same.
const std::vector<std::string> kTrimmedModules = {"java.base",  "java.datatransfer", "java.xml",
                                                  "java.prefs", "java.desktop",      "java.logging"};

// Bytes of the class files that the tests pack into jars. They are compiled from the Java sources
// in classes() the first time they are used.
struct Classes {
    std::string db;          // com/example/Db: java.sql, through java/sql/SQLException only
    std::string ui;          // com/example/Ui: java.desktop
    std::string app;         // test/App, the main class of the projects
    std::string moduleInfo;  // com.example.app: requires java.sql, requires static java.naming
    std::string main;        // com/example/app/Main
};

// A function-local static runs the lambda once per test process, so every test shares one set of
// javac runs. The sources go to two compilations: one with module-info.java and one without.
const Classes& classes() {
    static const Classes compiled = [] {
        // compiledClasses returns a map keyed by class file path, such as "com/example/Db.class".
        // The at() calls below throw if javac produced no such class, which fails every test that
        // calls classes().
        const std::map<std::string, std::string> plain = qdrtest::compiledClasses({
            {"com/example/Db.java",
             "package com.example;\n"
             "public class Db {\n"
             "    public static void check(Exception e) throws java.sql.SQLException {\n"
             "        if (e == null) throw new java.sql.SQLException(\"no connection\");\n"
             "    }\n"
             "}\n"},
            {"com/example/Ui.java",
             "package com.example;\n"
             "public class Ui { public static Object frame() { return new javax.swing.JFrame(\"x\"); } }\n"},
            {"test/App.java", "package test;\npublic class App { public static void main(String[] a) {} }\n"},
        });
        // module-info.java and Main.java are compiled together, so Main belongs to the module
        // com.example.app.
        const std::map<std::string, std::string> modular = qdrtest::compiledClasses({
            {"module-info.java", "module com.example.app { requires java.sql; requires static java.naming; }\n"},
            {"com/example/app/Main.java",
             "package com.example.app;\npublic class Main { public static void main(String[] a) {} }\n"},
        });
        // The values are in the order of the fields of Classes: db, ui, app, moduleInfo, main.
        return Classes{plain.at("com/example/Db.class"), plain.at("com/example/Ui.class"), plain.at("test/App.class"),
                       modular.at("module-info.class"), modular.at("com/example/app/Main.class")};
    }();
    return compiled;
}

// The start of every project here: the application, then [java] with the runtime on line 5.
const std::string kRuntimeAt = qdrtest::kApplication + "[java]\njre_archive = \"home\"\n";
const std::string kWhere = "project.toml:5:15: ";
// Only the first referenced class of the module is named. Db also refers to other java.sql types,
// yet the text says java/sql/SQLException.
const std::string kDbLacksSql =
    "the bundled runtime lacks the module java.sql, which com/example/Db.class in app.jar needs (it uses "
    "java/sql/SQLException)";

// The fixture supplies dir_, output() and build() from ProjectBuildTest, and adds an unpacked fake
// runtime at dir_/home that the project text kRuntimeAt points to.
class ModuleCheckTest : public qdrtest::ProjectBuildTest {
   protected:
    void SetUp() override {
        // This runs first, so that dir_ exists before the runtime files are written under it.
        ProjectBuildTest::SetUp();
        // The fake home has only these two files and a release file, with no lib/modules. Its
        // module list therefore comes from the release, which names six modules and not java.sql.
        qdrtest::writeFile(home() / "bin" / "java.exe", "MZ java");
        qdrtest::writeFile(home() / "bin" / "server" / "jvm.dll", "MZ jvm");
        qdrtest::writeFile(home() / "release", kTrimmedRelease);
    }

    fs::path home() const { return dir_ / "home"; }

    // entries is taken by value so that App can be put in front of the caller's list without
    // copying it first.
    void writeApp(std::vector<std::pair<std::string, std::string>> entries) const {
        // test/App.class always comes first, because it is the main class the projects name. A jar
        // without it would fail for another reason before the module check counts.
        entries.insert(entries.begin(), {"test/App.class", classes().app});
        qdrtest::writeFile(dir_ / "app.jar", qdrtest::zipOf(entries, true));
    }

    // The build failed with `error` (after the directory of project.toml) and left nothing in out/.
    void expectRefused(const qdrtest::RunResult& result, const std::string& error) const {
        // Exit code 2 is what every refused build gives in these tests.
        EXPECT_EQ(result.exitCode, 2) << result.output;
        // The message must be preceded by "qdrpack: " and the project directory and be followed at
        // once by a newline. So `error` has to be the whole message, not just its start.
        EXPECT_NE(result.output.find("qdrpack: " + dir_.path() + "/" + error + "\n"), std::string::npos)
            << result.output;
        // An empty out/ shows that a refused build leaves no installer and no partial file.
        EXPECT_TRUE(qdrtest::listDirectory(dir_ / "out").empty());
    }

    // The build wrote the installer with `warnings` (each after the directory of project.toml) and no other.
    void expectBuilt(const qdrtest::RunResult& result, const std::vector<std::string>& warnings) const {
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_TRUE(fs::exists(output()));
        // This counts every "warning: " in the output. An unexpected warning fails the test as
        // surely as a missing one, and each expected warning holds that text exactly once. Their
        // order is not checked.
        std::size_t lines = 0;
        for (std::size_t at = result.output.find("warning: "); at != std::string::npos;
             at = result.output.find("warning: ", at + 1))
            ++lines;
        EXPECT_EQ(lines, warnings.size()) << result.output;
        for (const std::string& warning : warnings)
            EXPECT_NE(result.output.find("qdrpack: " + dir_.path() + "/" + warning + "\n"), std::string::npos)
                << result.output;
    }
};

// require_modules_present is not set, so the missing java.sql only gives a warning and the
// installer is still written.
TEST_F(ModuleCheckTest, AClassThatUsesAModuleTheRuntimeLacksIsNamedInAWarning) {
    writeApp({{"com/example/Db.class", classes().db}});
    expectBuilt(build(kRuntimeAt), {kWhere + "warning: " + kDbLacksSql});
}

TEST_F(ModuleCheckTest, RequiringTheModulesMakesItAnErrorThatLeavesNoOutput) {
    writeApp({{"com/example/Db.class", classes().db}});
    expectRefused(build(kRuntimeAt + "require_modules_present = true\n"),
                  "project.toml:6:27: java.require_modules_present: " + kDbLacksSql);
    // An earlier installer stays as it was.
    qdrtest::writeFile(output(), "earlier");
    // An installer written before this build must not be replaced or truncated by a build that
    // fails the check, so the refusal has to come before anything is written to the output.
    EXPECT_EQ(build(kRuntimeAt + "require_modules_present = true\n").exitCode, 2);
    EXPECT_EQ(qdrtest::readFile(output()), "earlier");
}

// Ui needs java.desktop, which the trimmed runtime has. Neither value of the key gives a warning.
TEST_F(ModuleCheckTest, AnApplicationThatNeedsOnlyTheRuntimesModulesBuildsWithoutAWarning) {
    writeApp({{"com/example/Ui.class", classes().ui}});
    expectBuilt(build(kRuntimeAt + "require_modules_present = true\n"), {});
    expectBuilt(build(kRuntimeAt + "require_modules_present = false\n"), {});
}

// Each missing module is reported once, with the first class that needs it. Fast also uses
// java/sql/Date, but java.sql is already taken by Db. Later uses java.naming after Ldap, so Later
// is never named. java.desktop, which Ui needs, is present.
TEST_F(ModuleCheckTest, EveryMissingModuleIsNamedWithTheFirstClassThatNeedsIt) {
    writeApp({{"com/example/Ui.class", classes().ui},
              {"com/example/Db.class", classes().db},
              {"com/example/Ldap.class", qdrtest::classUsing("com/example/Ldap", {"javax/naming/Context"})},
              {"com/example/Fast.class", qdrtest::classUsing("com/example/Fast", {"sun/misc/Unsafe", "java/sql/Date"})},
              {"com/example/Later.class", qdrtest::classUsing("com/example/Later", {"javax/naming/Name"})}});
    expectBuilt(build(kRuntimeAt),
                {kWhere + "warning: " + kDbLacksSql,
                 kWhere + "warning: the bundled runtime lacks the module java.naming, which com/example/Ldap.class in "
                          "app.jar needs (it uses javax/naming/Context)",
                 kWhere + "warning: the bundled runtime lacks the module jdk.unsupported, which com/example/Fast.class "
                          "in app.jar needs (it uses sun/misc/Unsafe)"});
    // The earlier build left an installer, and expectRefused requires out/ to be empty.
    fs::remove(output());
    // With the key set, the three modules are joined into one error with their count. They are
    // listed by module name (java.naming, java.sql, jdk.unsupported), not in the order the classes
    // appear in the jar.
    expectRefused(build(kRuntimeAt + "require_modules_present = true\n"),
                  "project.toml:6:27: java.require_modules_present: the bundled runtime lacks 3 modules that the "
                  "application needs: the module java.naming, which com/example/Ldap.class in app.jar needs (it uses "
                  "javax/naming/Context); the module java.sql, which com/example/Db.class in app.jar needs (it uses "
                  "java/sql/SQLException); the module jdk.unsupported, which com/example/Fast.class in app.jar needs "
                  "(it uses sun/misc/Unsafe)");
}

// Because the jar contains javax/naming/Context.class itself, the reference from Ldap resolves
// inside the application and java.naming is not required.
TEST_F(ModuleCheckTest, PlatformClassesThatTheApplicationHoldsItselfAreNotNeeded) {
    writeApp({{"com/example/Ldap.class", qdrtest::classUsing("com/example/Ldap", {"javax/naming/Context"})},
              {"javax/naming/Context.class", qdrtest::classUsing("javax/naming/Context", {})}});
    expectBuilt(build(kRuntimeAt), {});
}

// A class under META-INF/versions/ is checked and named by its full entry path.
TEST_F(ModuleCheckTest, VersionedClassesJarsOffTheClassPathAndClassFilesCount) {
    writeApp({{"META-INF/versions/11/com/example/Db.class", classes().db}});
    expectBuilt(build(kRuntimeAt), {kWhere + "warning: the bundled runtime lacks the module java.sql, which "
                                             "META-INF/versions/11/com/example/Db.class in app.jar needs (it uses "
                                             "java/sql/SQLException)"});

    // Replacing app.jar with one that holds only App leaves the plugin jar as the only source of
    // the java.sql reference.
    writeApp({});
    qdrtest::writeFile(dir_ / "plugins" / "db.jar", qdrtest::zipOf({{"com/example/Db.class", classes().db}}));
    qdrtest::writeFile(dir_ / "Ldap.class", qdrtest::classUsing("Ldap", {"javax/naming/Context"}));
    // Jars and loose class files included through [[files]] are checked too. Inside a jar the
    // class is named with the jar's installer path, which uses a backslash (plugins\db.jar). A
    // loose class file is named alone, with no "in" part.
    expectBuilt(
        build(kRuntimeAt + "[[files]]\nsource = \"plugins\"\nname = \"plugins\"\n[[files]]\nsource = \"Ldap.class\"\n"),
        {"project.toml:5:15: warning: the bundled runtime lacks the module java.naming, which Ldap.class needs "
         "(it uses javax/naming/Context)",
         "project.toml:5:15: warning: the bundled runtime lacks the module java.sql, which "
         "com/example/Db.class in plugins\\db.jar needs (it uses java/sql/SQLException)"});
}

TEST_F(ModuleCheckTest, AModuleOnTheModulePathNeedsWhatItRequires) {
    writeApp({});
    qdrtest::writeFile(dir_ / "app.mod.jar", qdrtest::zipOf({{"module-info.class", classes().moduleInfo},
                                                             {"com/example/app/Main.class", classes().main}}));
    // In C++, "\\\\" becomes "\\" in the TOML text, and TOML reads that as one backslash. So the
    // installer name is mods\app.mod.jar, as the expected warning writes it.
    const std::string project = kRuntimeAt + "module_path = [\"S1%QUILDER_TEMPDIR%\\\\mods\"]\n" +
                                "[[files]]\nsource = \"app.mod.jar\"\nname = \"mods\\\\app.mod.jar\"\n";
    // `requires static java.naming` is needed at compile time only.
    expectBuilt(build(project), {kWhere + "warning: the bundled runtime lacks the module java.sql, which the module "
                                          "com.example.app (mods\\app.mod.jar) requires"});
}

// Unreadable classes and jars produce warnings, but they do not stop the other classes from being
// checked.
TEST_F(ModuleCheckTest, CodeThatCannotBeReadIsToldAndTheRestChecked) {
    // Cut is the first 20 bytes of Db, which gives the reason "ends early". Bad is counted
    // together with Cut in the single warning about 2 classes, and only the first of them is
    // named.
    writeApp({{"com/example/Db.class", classes().db},
              {"com/example/Cut.class", classes().db.substr(0, 20)},
              {"com/example/Bad.class", std::string("\xCA\xFE\xBA\xBE\0\0\0\x3D\0\x02\x0D", 11)}});
    // The six bytes "no zip" give the reason "too short for a zip archive".
    qdrtest::writeFile(dir_ / "plugins" / "broken.jar", "no zip");
    // Db is still checked alongside the unreadable entries, so its warning appears as the third
    // one.
    expectBuilt(
        build(kRuntimeAt + "[[files]]\nsource = \"plugins\"\nname = \"plugins\"\n"),
        {kWhere + "warning: cannot tell which modules 2 classes in app.jar need, among them com/example/Cut.class: "
                  "the class file ends early",
         kWhere + "warning: cannot tell which modules plugins\\broken.jar needs: it is too short for a zip archive",
         kWhere + "warning: " + kDbLacksSql});
}

// Each case bundles an archive instead of a directory and checks where the module list is read
// from.
TEST_F(ModuleCheckTest, TheModulesOfAnArchivedRuntimeAreReadFromItsReleaseOrItsImage) {
    writeApp({{"com/example/Db.class", classes().db}});
    // Every archive gets these two files under its top folder, so it looks like a runtime apart
    // from its module list.
    const std::string runtimeFiles[][2] = {{"bin/java.exe", "MZ"}, {"bin/server/jvm.dll", "MZ"}};
    // Prefixes `top` to the runtime files and to the extra files of each case. For example, top
    // "jdk/" turns lib/modules into jdk/lib/modules.
    const auto entries = [&](const std::string& top, const std::vector<std::pair<std::string, std::string>>& more) {
        std::vector<std::pair<std::string, std::string>> all;
        for (const auto& [name, bytes] : runtimeFiles) all.emplace_back(top + name, bytes);
        for (const auto& [name, bytes] : more) all.emplace_back(top + name, bytes);
        return all;
    };
    // Builds a tar of the files and gzips it.
    const auto tgz = [](const std::vector<std::pair<std::string, std::string>>& files) {
        std::vector<qdrtest::TarEntry> tar;
        for (const auto& [name, bytes] : files) tar.push_back({name, bytes});
        return qdrtest::gzipOf(qdrtest::tarOf(tar));
    };
    // trimmedImage lists the six modules of the release. fullerImage adds java.sql, so a case that
    // reads fullerImage gives no warning.
    const std::string trimmedImage = qdrtest::jimageOf(qdrtest::jimageResourcesOf(kTrimmedModules));
    std::vector<std::string> withSql = kTrimmedModules;
    withSql.push_back("java.sql");
    const std::string fullerImage = qdrtest::jimageOf(qdrtest::jimageResourcesOf(withSql));
    const std::string lacksSql = "warning: " + kDbLacksSql;
    // A release with a MODULES line wins over the image: with fullerImage beside it, java.sql is
    // still reported missing. A release without MODULES falls back to the image, which has
    // java.sql. An image outside lib/ of the top folder, or a layout with neither file, gives no
    // warning at all. A damaged image and an empty MODULES line each give a warning that the check
    // was skipped.
    const struct {
        const char* label;
        std::string file;
        std::string bytes;
        std::string expected;  // the one warning, after the place; empty for none
    } cases[] = {
        {"zip with a top folder and an image", "jre.zip",
         qdrtest::zipOf(entries("jdk-17.0.17+10-jre/", {{"lib/modules", trimmedImage}}), true), lacksSql},
        {"zip whose release outweighs its image", "jre.zip",
         qdrtest::zipOf(entries("", {{"release", kTrimmedRelease}, {"lib/modules", fullerImage}}), true), lacksSql},
        {"zip whose release lists no modules", "jre.zip",
         qdrtest::zipOf(entries("", {{"release", "JAVA_VERSION=\"17\"\n"}, {"lib/modules", fullerImage}})), ""},
        {"tar.gz with a top folder and a release", "jre.tgz", tgz(entries("jdk/", {{"release", kTrimmedRelease}})),
         lacksSql},
        {"tar.gz at the root, with an image", "jre.tgz", tgz(entries("", {{"lib/modules", trimmedImage}})), lacksSql},
        {"tar.gz whose image lies in another folder", "jre.tgz",
         tgz(entries("", {{"other/lib/modules", trimmedImage}})), ""},
        {"zip of Java 8, without either", "jre.zip", qdrtest::zipOf(entries("jre/", {{"lib/rt.jar", "PK"}})), ""},
        {"zip with a damaged image", "jre.zip", qdrtest::zipOf(entries("jdk/", {{"lib/modules", "junk"}})),
         "warning: cannot tell which modules the bundled runtime has (jdk/lib/modules): its lib/modules cannot be "
         "read: it is shorter than a jimage header; the modules the application needs are not checked"},
        {"tar.gz with an empty MODULES line", "jre.tgz", tgz(entries("", {{"release", "MODULES=\"\"\n"}})),
         "warning: cannot tell which modules the bundled runtime has (release): its release file's MODULES line is "
         "empty; the modules the application needs are not checked"},
    };
    // Each case overwrites its archive, so cases that share a file name, such as jre.zip, do not
    // disturb each other.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        qdrtest::writeFile(dir_ / c.file, c.bytes);
        const qdrtest::RunResult result = build(qdrtest::kApplication + "[java]\njre_archive = \"" + c.file + "\"\n");
        std::vector<std::string> warnings;
        if (!c.expected.empty()) warnings.push_back("project.toml:5:15: " + c.expected);
        expectBuilt(result, warnings);
    }
    // A list that cannot be read fails a build that requires the modules.
    fs::remove(output());
    qdrtest::writeFile(dir_ / "jre.zip", qdrtest::zipOf(entries("jdk/", {{"lib/modules", "junk"}})));
    // Once modules are required, a module list that cannot be read is an error rather than a
    // skipped check. The error points at the key on 6:27 and carries the same reason as the
    // warning.
    expectRefused(build(qdrtest::kApplication + "[java]\njre_archive = \"jre.zip\"\nrequire_modules_present = true\n"),
                  "project.toml:6:27: java.require_modules_present: cannot tell which modules the bundled runtime has "
                  "(jdk/lib/modules): its lib/modules cannot be read: it is shorter than a jimage header");
}

TEST_F(ModuleCheckTest, TheKeyIsCheckedLikeEveryOther) {
    writeApp({});
    expectRefused(build(kRuntimeAt + "require_modules_present = \"yes\"\n"),
                  "project.toml:6:27: java.require_modules_present must be a boolean, not a string");
    expectBuilt(build(qdrtest::kApplication + "[java]\nrequire_modules_present = true\n"),
                {"project.toml:5:27: warning: java.require_modules_present has no effect without java.jre_archive: "
                 "only a bundled runtime is checked"});
}

// The runtime the tests run on, build/jre, bundled as it is: six modules, no java.sql.
TEST_F(ModuleCheckTest, TheTrimmedTestRuntimeLacksJavaSql) {
    // The real trimmed runtime lies in build/jre, next to the examples directory.
    const fs::path runtime = qdrtest::examplesDir() / ".." / "build" / "jre";
    // The test is skipped, not failed, when the runtime has not been built.
    if (!fs::exists(runtime / "lib" / "modules")) GTEST_SKIP() << runtime << " is not there";
    writeApp({{"com/example/Db.class", classes().db}, {"com/example/Ui.class", classes().ui}});
    const std::string project = qdrtest::kApplication + "[java]\njre_archive = \"" + runtime.string() + "\"\n";
    const std::string where = "project.toml:5:15: ";
    // Only Db warns, because java.desktop, which Ui needs, is one of the runtime's six modules.
    expectBuilt(build(project), {where + "warning: " + kDbLacksSql});
    fs::remove(output());
    expectRefused(build(project + "require_modules_present = true\n"),
                  "project.toml:6:27: java.require_modules_present: " + kDbLacksSql);
}

}  // namespace

// Modular applications: what qdrpack reads of a module-info.class, and the projects it accepts or
// refuses with a main module on the module path. The jars are made here with the host's JDK.
#include <gtest/gtest.h>

#include <map>

#include "archives/module_info.h"
#include "archives/zip_reader.h"
#include "reader.h"
#include "test_support.h"

namespace {

using qdrtest::fs::path;

// The bytes of com.example.app's module-info.class (with and without its main class) and Main.class;
// the module requires java.logging, and java.sql only at compile time.
struct ModuleClasses {
    // The module-info.class taken from the jar, into which the jar tool wrote the main class.
    std::string withMainClass;
    // The module-info.class exactly as javac wrote it, without a main class.
    std::string withoutMainClass;
    std::string main;
};

// Compiles and jars the module once per test process through a function-local static. Every test
// then reads the same bytes.
const ModuleClasses& moduleClasses() {
    static const ModuleClasses classes = [] {
        // The temporary directory is removed when the lambda returns. That is fine, because every
        // result has been read into a std::string by then.
        const qdrtest::TempDir dir;
        qdrtest::writeFile(dir / "src" / "module-info.java", "module com.example.app { requires java.logging; requires static java.sql; }\n");
        qdrtest::writeFile(dir / "src" / "com" / "example" / "app" / "Main.java",
                           "package com.example.app;\npublic class Main { public static void main(String[] a) {} }\n");
        // javac needs a release of 9 or later to compile module-info.java; 11 is used here.
        const qdrtest::RunResult compiled = qdrtest::run(
            {"javac", "--release", "11", "-d", (dir / "classes").string(), (dir / "src" / "module-info.java").string(),
             (dir / "src" / "com" / "example" / "app" / "Main.java").string()});
        // EXPECT rather than ASSERT: if the JDK tools fail, the later reads give empty bytes, and
        // the tests that use them fail with their own messages.
        EXPECT_EQ(compiled.exitCode, 0) << compiled.output;
        // The jar tool writes the main class into the module's descriptor.
        const qdrtest::RunResult jarred =
            qdrtest::run({"jar", "--create", "--file", (dir / "app.jar").string(), "--main-class",
                          "com.example.app.Main", "-C", (dir / "classes").string(), "."});
        EXPECT_EQ(jarred.exitCode, 0) << jarred.output;
        const std::string jar = qdrtest::readFile(dir / "app.jar");
        const qdrpack::ZipArchive archive(jar);
        // value_or("") gives empty bytes if the jar has no module-info.class. The "empty" refusal
        // case shows what readModuleInfo does with such bytes.
        return ModuleClasses{archive.read("module-info.class").value_or(""),
                             qdrtest::readFile(dir / "classes" / "module-info.class"),
                             qdrtest::readFile(dir / "classes" / "com" / "example" / "app" / "Main.class")};
    }();
    return classes;
}

TEST(ModuleInfo, NameMainClassAndRequiredModulesAreReadFromTheDescriptor) {
    const ModuleClasses& classes = moduleClasses();
    const qdrpack::ModuleInfo withMain = qdrpack::readModuleInfo(classes.withMainClass);
    EXPECT_EQ(withMain.name, "com.example.app");
    EXPECT_EQ(withMain.mainClass, "com.example.app.Main");
    // java.base is required by every module (mandated); what it requires static it runs without.
    EXPECT_EQ(withMain.requiredModules, (std::vector<std::string>{"java.base", "java.logging"}));
    const qdrpack::ModuleInfo withoutMain = qdrpack::readModuleInfo(classes.withoutMainClass);
    EXPECT_EQ(withoutMain.name, "com.example.app");
    // The descriptor javac writes has no main class, so mainClass is empty instead of a guessed
    // class.
    EXPECT_EQ(withoutMain.mainClass, std::nullopt);
}

// Each input must make readModuleInfo throw ModuleInfoError whose message contains the given
// reason.
TEST(ModuleInfo, DamagedOrOrdinaryClassFilesAreRefusedWithTheReason) {
    const std::string& good = moduleClasses().withMainClass;
    const struct {
        const char* label;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"empty", "", "ends early"},
        {"not a class file", "PK\3\4 and more bytes", "no class file"},
        {"cut in the constant pool", good.substr(0, 30), "ends early"},
        {"cut before its attributes", good.substr(0, good.size() - 4), "ends early"},
        {"an ordinary class", moduleClasses().main, "declares no module"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            qdrpack::readModuleInfo(c.bytes);
            // This is reached only if readModuleInfo returned instead of throwing.
            ADD_FAILURE() << "accepted";
        } catch (const qdrpack::ModuleInfoError& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
    }
}

using ModuleProjectTest = qdrtest::ProjectBuildTest;

// Each case builds a project around one of the jars below and checks its exit code, parts of its
// output and, on success, records of the written installer.
TEST_F(ModuleProjectTest, TheMainModuleMustBeOnTheModulePathWithItsMainClass) {
    const ModuleClasses& classes = moduleClasses();
    const std::string mainEntry = "com/example/app/Main.class";
    qdrtest::writeFile(dir_ / "app.mod.jar",
                       qdrtest::zipOf({{"module-info.class", classes.withMainClass}, {mainEntry, classes.main}}));
    // The same module without a main class in its descriptor, for the cases that have to name the
    // class some other way.
    qdrtest::writeFile(dir_ / "nomain.mod.jar",
                       qdrtest::zipOf({{"module-info.class", classes.withoutMainClass}, {mainEntry, classes.main}}));
    // The descriptor under versions/9 is unreadable and the one under versions/11 is good. The
    // case using this jar builds without a warning, so the descriptor of the highest version is
    // the one read.
    qdrtest::writeFile(dir_ / "versioned.mod.jar",
                       qdrtest::zipOf({{"META-INF/versions/9/module-info.class", "\xCA\xFE"},
                                       {"META-INF/versions/11/module-info.class", classes.withMainClass},
                                       {mainEntry, classes.main}}));
    // A descriptor that is cut short, for the "cannot be read" warning.
    qdrtest::writeFile(dir_ / "broken.mod.jar", qdrtest::zipOf({{"module-info.class", "\xCA\xFE\xBA\xBE\0\0"}}));
    const std::string name = "[application]\nname = \"A\"\n";
    // Adds a [[files]] entry that installs the jar as mods\<jar>. In C++, "\\\\" becomes one
    // backslash once TOML has read its "\\".
    const auto files = [](const std::string& jar) {
        return "[[files]]\nsource = \"" + jar + "\"\nname = \"mods\\\\" + jar + "\"\n";
    };
    // This module path names the jar itself. The "S1…\\mods" forms used by other cases name the
    // mods directory instead.
    const std::string onPath = "[java]\nmodule_path = [\"A1%QUILDER_TEMPDIR%\\\\mods\\\\app.mod.jar\"]\n";
    const std::string min9 = "[java]\nmin_version = \"9\"\n";
    const struct {
        const char* label;
        std::string project;
        int exitCode;
        std::vector<std::string> expected;  // parts of the output
        // Records of the installer, keyed by id, that must hold the given value. An id that is
        // missing compares as "(none)".
        std::map<int, std::string> config;  // records the installer must have
    } cases[] = {
        {"the module alone takes its main class from the descriptor, and Java 9 with a warning",
         name + "main_module = \"com.example.app\"\n" + onPath + files("app.mod.jar"),
         0,
         {"project.toml:3:",
          "warning: application.main_module needs Java 9 or later; java.min_version is set to \"9\""},
         {{20122, "com.example.app"}, {20121, "A1%QUILDER_TEMPDIR%\\mods\\app.mod.jar;"}, {126, "9"}}},
        {"module and class, with a minimum of its own",
         name + "main_module = \"com.example.app/com.example.app.Main\"\n" +
             "[java]\nmin_version = \"11.0.2\"\nmodule_path = [\"S1%QUILDER_TEMPDIR%\\\\mods\"]\n" +
             files("nomain.mod.jar"),
         0,
         {},
         {{20122, "com.example.app/com.example.app.Main"}, {126, "11.0.2"}}},
        {"the class from application.main_class",
         name + "main_module = \"com.example.app\"\nmain_class = \"com.example.app.Main\"\n" +
             "[java]\nmin_version = \"9\"\nmodule_path = [\"S1%QUILDER_TEMPDIR%\\\\mods\"]\n" + files("nomain.mod.jar"),
         0,
         {},
         {{20122, "com.example.app"}, {122, "com.example.app.Main"}}},
        {"the descriptor of the highest Java version",
         name + "main_module = \"com.example.app\"\n" + min9 + "module_path = [\"S1%QUILDER_TEMPDIR%\\\\mods\"]\n" +
             files("versioned.mod.jar"),
         0,
         {},
         {}},
        {"a module path outside the installer may hold it",
         name + "main_module = \"com.example.app\"\n[java]\nmodule_path = [\"S1%QUILDER_EXEDIR%\\\\mods\"]\n",
         0,
         {"warning: the module com.example.app is declared by none of the jars on java.module_path (there are none)",
          "outside the installer"},
         {}},
        {"Java 8 allowed",
         name + "main_module = \"com.example.app\"\n[java]\nmin_version = \"1.8\"\n",
         2,
         {"project.toml:3:", "application.main_module needs Java 9 or later, but java.min_version is \"1.8\""},
         {}},
        {"a class in both keys",
         name + "main_module = \"com.example.app/com.example.app.Main\"\nmain_class = \"com.example.app.Main\"\n" +
             min9,
         2,
         {"project.toml:3:", "application.main_class names one too",
          "application.main_module = \"com.example.app\" with application.main_class"},
         {}},
        {"with a main jar",
         name + "main_module = \"com.example.app\"\nmain_jar = \"app.mod.jar\"\n" + min9,
         2,
         {"application.main_jar and application.main_module exclude each other"},
         {}},
        {"a slash without a class",
         name + "main_module = \"com.example.app/\"\n" + min9,
         2,
         {"project.toml:3:", "application.main_module must be a module name"},
         {}},
        {"a jar that is no module, and none at all outside the payload",
         name + "main_module = \"com.example.app\"\n" + onPath + "min_version = \"9\"\n",
         2,
         {"the module com.example.app is declared by none of the jars on java.module_path (there are none)"},
         {}},
        {"a module of another name",
         name + "main_module = \"com.example.other\"\n" + onPath + "min_version = \"9\"\n" + files("app.mod.jar"),
         2,
         {"the module com.example.other is declared by none of the jars on java.module_path (mods\\app.mod.jar)"},
         {}},
        {"an unreadable descriptor",
         name +
             "main_module = \"com.example.app\"\n[java]\nmin_version = \"9\"\nmodule_path = "
             "[\"S1%QUILDER_TEMPDIR%\\\\mods\"]\n" +
             files("broken.mod.jar"),
         2,
         {"warning: cannot look into mods\\broken.mod.jar: its module-info.class cannot be read",
          "declared by none of the jars on java.module_path (mods\\broken.mod.jar)"},
         {}},
        {"no main class anywhere",
         name +
             "main_module = \"com.example.app\"\n[java]\nmin_version = \"9\"\nmodule_path = "
             "[\"S1%QUILDER_TEMPDIR%\\\\mods\"]\n" +
             files("nomain.mod.jar"),
         2,
         {"the module com.example.app (mods\\nomain.mod.jar) names no main class in its descriptor",
          "application.main_module = \"com.example.app/CLASS\""},
         {}},
        {"a main class that is not in the module",
         name + "main_module = \"com.example.app/com.example.app.Gone\"\n" + onPath + "min_version = \"9\"\n" +
             files("app.mod.jar"),
         2,
         {"the class com.example.app.Gone is not in the module com.example.app (mods\\app.mod.jar)"},
         {}},
    };
    // The cases share dir_, so each one starts from a state that does not depend on the cases
    // before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Removing the installer first keeps a failing case from seeing the output of an earlier
        // successful one.
        qdrtest::fs::remove(output());
        const qdrtest::RunResult result = build(c.project);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        for (const std::string& part : c.expected)
            EXPECT_NE(result.output.find(part), std::string::npos)
                << "expected \"" << part << "\" in: " << result.output;
        if (c.exitCode != 0) {
            // A refused build must write no installer, so such cases end here.
            EXPECT_FALSE(qdrtest::fs::exists(output()));
            continue;
        }
        // A successful case that expects no output parts must give no warning of any kind.
        if (c.expected.empty()) {
            EXPECT_EQ(result.output.find("warning"), std::string::npos) << result.output;
        }
        // The written installer is parsed back into its records, so the case can check the values
        // built into it.
        const auto config = configOf(payload::readInstaller(qdrtest::readFile(output())));
        for (const auto& [id, value] : c.config) EXPECT_EQ(config.contains(id) ? config.at(id) : "(none)", value) << id;
    }
}

}  // namespace

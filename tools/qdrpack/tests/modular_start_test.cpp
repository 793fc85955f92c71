// A modular application started by the launcher on the real runtime under Wine: its main class
// belongs to its module and the modules' encapsulation holds, as under `java -m`.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

namespace fs = qdrtest::fs;

constexpr int kStartTimeoutSeconds = 240;

constexpr const char* kMain =
    "package com.example.app;\n"
    "public class Main {\n"
    "    public static void main(String[] args) throws Exception {\n"
    "        System.out.println(\"module \" + Main.class.getModule().getName());\n"
    "        System.out.println(\"lib says \" + com.example.lib.Greeting.text());\n"
    "        try {\n"
    "            java.lang.reflect.Field value =\n"
    "                Class.forName(\"com.example.lib.internal.Secret\").getDeclaredField(\"VALUE\");\n"
    "            value.setAccessible(true);\n"
    "            System.out.println(\"opened \" + value.get(null));\n"
    "        } catch (RuntimeException encapsulated) {\n"
    "            System.out.println(\"encapsulated\");\n"
    "        }\n"
    "    }\n"
    "}\n";

// Two modules: com.example.app (main class in a package it does not export) and com.example.lib,
// which exports one package and keeps com.example.lib.internal to itself.
class ModularStartTest : public ::testing::Test {
   protected:
    void SetUp() override {
        stub_ = qdrtest::configuredStub();
        wineRun_ = qdrtest::configuredWineRun();
        if (stub_.empty() || wineRun_.empty()) GTEST_SKIP() << "qdrpack was built without QDR_STUB and QDR_WINE_RUN";
        const fs::path src = dir_ / "src";
        qdrtest::writeFile(src / "com.example.app" / "module-info.java",
                           "module com.example.app { requires com.example.lib; }\n");
        qdrtest::writeFile(src / "com.example.app" / "com" / "example" / "app" / "Main.java", kMain);
        qdrtest::writeFile(src / "com.example.lib" / "module-info.java",
                           "module com.example.lib { exports com.example.lib; }\n");
        qdrtest::writeFile(src / "com.example.lib" / "com" / "example" / "lib" / "Greeting.java",
                           "package com.example.lib;\npublic class Greeting { public static String text() { return "
                           "\"hi\"; } }\n");
        qdrtest::writeFile(src / "com.example.lib" / "com" / "example" / "lib" / "internal" / "Secret.java",
                           "package com.example.lib.internal;\npublic class Secret { private static final Integer "
                           "VALUE = 42; }\n");
        run({"javac", "--release", "11", "-d", (dir_ / "classes").string(), "--module-source-path", src.string(),
             "--module", "com.example.app,com.example.lib"});
        run({"jar", "--create", "--file", (dir_ / "mods" / "app.jar").string(), "--main-class",
             "com.example.app.Main", "-C", (dir_ / "classes" / "com.example.app").string(), "."});
        run({"jar", "--create", "--file", (dir_ / "mods" / "lib.jar").string(), "-C",
             (dir_ / "classes" / "com.example.lib").string(), "."});
    }

    void run(const std::vector<std::string>& command) {
        fs::create_directories(dir_ / "mods");
        const qdrtest::RunResult result = qdrtest::run(command, 120);
        ASSERT_EQ(result.exitCode, 0) << command.front() << ": " << result.output;
    }

    // Builds the installer of `application` (the [application] keys) and `java` (more [java] keys)
    // with the pinned runtime and the module path `modulePath`, and starts it in quiet mode.
    qdrtest::RunResult buildAndStart(const std::string& application, const std::string& java,
                                     const std::string& modulePath = "\"S1%QUILDER_TEMPDIR%\\\\mods\"") {
        const fs::path runtime = fs::canonical(qdrtest::examplesDir() / ".." / "build" / "jre");
        qdrtest::writeFile(dir_ / "project.toml",
                           "[application]\nname = \"Modular\"\nlauncher_type = 1\n" + application +
                               "[java]\nmin_version = \"11\"\nsearch = [\"S\"]\njre_archive = \"" + runtime.string() +
                               "\"\nmodule_path = [" + modulePath + "]\n" + java +
                               "[[files]]\nsource = \"mods\"\nname = \"mods\"\n");
        const fs::path exe = dir_ / "modular.exe";
        const qdrtest::RunResult built =
            qdrtest::qdrpack({"build", (dir_ / "project.toml").string(), "-o", exe.string(), "--stub", stub_});
        if (built.exitCode != 0) return built;
        return qdrtest::run({"env", "-u", "JAVA_HOME", wineRun_, exe.string(), "-q"}, kStartTimeoutSeconds);
    }

    std::string stub_;
    std::string wineRun_;
    qdrtest::TempDir dir_;
};

TEST_F(ModularStartTest, TheMainClassRunsInItsModuleWithItsEncapsulation) {
    const struct {
        const char* label;
        std::string application;
        std::string java;
        const char* access;
    } cases[] = {
        {"main class from the descriptor", "main_module = \"com.example.app\"\n", "", "encapsulated\n"},
        {"main class from the key, package opened by an option",
         "main_module = \"com.example.app/com.example.app.Main\"\n",
         "vm_options = \"--add-opens=com.example.lib/com.example.lib.internal=com.example.app\"\n", "opened 42\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const qdrtest::RunResult started = buildAndStart(c.application, c.java);
        EXPECT_EQ(started.exitCode, 0) << started.output;
        std::string lines = started.output;
        std::erase(lines, '\r');  // the console's line ends
        EXPECT_NE(lines.find("module com.example.app\nlib says hi\n" + std::string(c.access)),
                  std::string::npos)
            << started.output;
    }
}

// A main module that the build could not check (its module path also names a place outside the
// installer) and that is missing at run time stops the JVM's start with the module system's
// message.
TEST_F(ModularStartTest, AMainModuleMissingAtRunTimeIsNamed) {
    const qdrtest::RunResult started =
        buildAndStart("main_module = \"com.example.gone/com.example.gone.Main\"\n", "",
                      "\"S1%QUILDER_TEMPDIR%\\\\mods\", \"D0outside-mods\"");
    EXPECT_EQ(started.exitCode, 1) << started.output;
    EXPECT_NE(started.output.find("java.lang.module.FindException: Module com.example.gone not found"),
              std::string::npos)
        << started.output;
}

}  // namespace

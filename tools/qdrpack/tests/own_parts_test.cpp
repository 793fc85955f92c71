// Where qdrpack finds the stub and the Java side it brings along: in its build tree, installed, or
// beside the executable.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "archives/zip_reader.h"
#include "build.h"
#include "test_support.h"

namespace {

using qdrtest::fs::path;

// Every layout has the executable at prefix/bin/qdrpack; "build/qdrsetup.exe" stands for the
// build tree that qdrpack was built in.
struct OwnPartsCase {
    const char* what;
    std::vector<std::string> present;  // files that exist, relative to the test directory
    bool builtWithNamed;               // whether qdrpack was built with build/qdrsetup.exe named
    std::optional<std::string> found;  // relative to the test directory
};

TEST(OwnParts, BuildTreeFirstThenTheInstallationThenBesideTheExecutable) {
    const std::vector<OwnPartsCase> cases = {
        {"the build tree wins while it exists",
         {"build/qdrsetup.exe", "prefix/share/qdrpack/qdrsetup.exe", "prefix/bin/qdrsetup.exe"},
         true,
         "build/qdrsetup.exe"},
        {"a build tree that is gone leaves the installed part",
         {"prefix/share/qdrpack/qdrsetup.exe", "prefix/bin/qdrsetup.exe"},
         true,
         "prefix/share/qdrpack/qdrsetup.exe"},
        {"no build tree named", {"prefix/share/qdrpack/qdrsetup.exe"}, false, "prefix/share/qdrpack/qdrsetup.exe"},
        {"a copy beside the executable", {"prefix/bin/qdrsetup.exe"}, true, "prefix/bin/qdrsetup.exe"},
        {"a directory of that name is no part", {"prefix/share/qdrpack/qdrsetup.exe/x"}, true, std::nullopt},
        {"nothing anywhere", {}, true, std::nullopt},
    };
    for (const OwnPartsCase& c : cases) {
        SCOPED_TRACE(c.what);
        qdrtest::TempDir dir;
        qdrtest::writeFile(dir / "prefix/bin/qdrpack", "");
        for (const std::string& file : c.present) qdrtest::writeFile(dir / file, "part");
        const path builtWith = c.builtWithNamed ? dir / "build/qdrsetup.exe" : path();
        const std::optional<path> found = qdrpack::findOwnPart(dir / "prefix/bin/qdrpack", builtWith, "qdrsetup.exe");
        if (c.found)
            EXPECT_EQ(found, dir / *c.found);
        else
            EXPECT_EQ(found, std::nullopt) << *found;
    }
}

// The Java side that every installer carries loads on Java 8 runtimes, which class-path
// applications may still use: no class of it needs a newer class-file version than 52.
TEST(OwnParts, TheJavaSideLoadsOnJava8) {
    const std::optional<path> jar = qdrpack::defaultRuntimeJar(QDR_TEST_QDRPACK);
    if (!jar) GTEST_SKIP() << "qdrpack was built without its Java side";
    const std::string bytes = qdrtest::readFile(*jar);
    const qdrpack::ZipArchive archive(bytes);
    int classes = 0;
    for (const qdrpack::ZipArchive::Entry& entry : archive.entries()) {
        if (!entry.name.ends_with(".class")) continue;
        const std::optional<std::string> data = archive.read(entry.name);
        ASSERT_TRUE(data && data->size() >= 8) << entry.name;
        const int major = (static_cast<unsigned char>((*data)[6]) << 8) | static_cast<unsigned char>((*data)[7]);
        EXPECT_LE(major, 52) << entry.name;
        ++classes;
    }
    EXPECT_GT(classes, 0);
}

}  // namespace

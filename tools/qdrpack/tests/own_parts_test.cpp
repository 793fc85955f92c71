// Where qdrpack finds the stub and the Java side it brings along: in its build tree, installed, or
// beside the executable.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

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

}  // namespace

// Which modules a bundled runtime has (its release file's MODULES line, or the index of its
// lib/modules jimage) and which platform module holds a package (the table made from JDK 17).
#include "archives/runtime_modules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "archives/platform_modules.h"
#include "archives/platform_modules_table.h"
#include "class_files.h"
#include "test_support.h"

namespace {

namespace fs = qdrtest::fs;
using Modules = std::set<std::string>;

// These are the six modules the test runtime holds and its release file lists; both the index and
// the release must give exactly this set.
const Modules kTrimmed = {"java.base", "java.datatransfer", "java.xml", "java.prefs", "java.desktop", "java.logging"};

// This is build/jre beside the examples folder, where the runtime the tests run on is fetched.
fs::path realRuntime() { return qdrtest::examplesDir() / ".." / "build" / "jre"; }

// The file's bytes, in pieces of 64 KiB, counting what was pulled.
qdrpack::ByteSource countedFile(const std::string& bytes, std::size_t& pulled) {
    // The lambda holds bytes and pulled by reference, so both must outlive the source. Each call
    // hands out the next piece of up to 64 KiB from where pulled stands, and an empty piece once
    // everything is out.
    return [&bytes, &pulled]() -> std::string_view {
        // With 150 KiB of bytes the pieces are 64, 64 and 22 KiB, then empty. std::min keeps
        // substr's start within the string, since a start past the end would throw.
        const std::string_view piece = std::string_view(bytes).substr(std::min(pulled, bytes.size()), 64 * 1024);
        pulled += piece.size();
        return piece;
    };
}

// The MODULES value is split on runs of spaces, quoted or not, and marked as read from "release".
// A file with no MODULES line is taken as a runtime from before modules. An empty line, or a name
// holding a slash, leaves the result Unknown with the reason.
TEST(ReleaseFile, TheModulesLineListsTheModules) {
    const qdrpack::RuntimeModules listed = qdrpack::modulesFromRelease(
        "IMPLEMENTOR=\"Eclipse Adoptium\"\r\nJAVA_VERSION=\"17.0.17\"\r\n"
        "MODULES=\"java.base java.datatransfer java.xml java.prefs java.desktop "
        "java.logging\"\r\nOS_NAME=\"Windows\"\r\n");
    EXPECT_EQ(listed.state, qdrpack::RuntimeModules::State::Listed);
    EXPECT_EQ(listed.names, kTrimmed);
    EXPECT_EQ(listed.source, "release");
    EXPECT_EQ(qdrpack::modulesFromRelease("MODULES=java.base  jdk.unsupported").names,
              (Modules{"java.base", "jdk.unsupported"}));

    EXPECT_EQ(qdrpack::modulesFromRelease("JAVA_VERSION=\"1.8.0_392\"\nOS_NAME=\"Windows\"\n").state,
              qdrpack::RuntimeModules::State::NotModular);
    EXPECT_EQ(qdrpack::modulesFromRelease("").state, qdrpack::RuntimeModules::State::NotModular);
    const qdrpack::RuntimeModules empty = qdrpack::modulesFromRelease("MODULES=\"\"\n");
    EXPECT_EQ(empty.state, qdrpack::RuntimeModules::State::Unknown);
    EXPECT_EQ(empty.problem, "its release file's MODULES line is empty");
    const qdrpack::RuntimeModules junk = qdrpack::modulesFromRelease("MODULES=\"java.base java/sql\"\n");
    EXPECT_EQ(junk.state, qdrpack::RuntimeModules::State::Unknown);
    EXPECT_EQ(junk.problem, "its release file's MODULES line holds \"java/sql\", which is no module name");
}

TEST(JimageModules, TheIndexNamesEachModuleByItsDescriptor) {
    const std::vector<std::string> modules = {"java.base", "java.sql", "jdk.unsupported"};
    // The same three modules must come out of an index written in either byte order.
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        const std::string image = qdrtest::jimageOf(qdrtest::jimageResourcesOf(modules), bigEndian);
        EXPECT_EQ(qdrpack::jimageModules(qdrpack::wholeSource(image)), Modules(modules.begin(), modules.end()));
    }
}

// This passes only when jimageModules throws a JimageError whose message contains `reason`. Any
// other exception escapes and fails the test.
void expectJimageRefused(const std::string& bytes, const std::string& reason) {
    // A copy of exactly its length, so that a read past the end is seen by tools that watch memory.
    const std::unique_ptr<char[]> copy(new char[bytes.size()]);
    // The heap buffer ends exactly where the bytes end. A std::string's spare capacity and
    // terminating zero could hide a read one byte too far.
    std::copy(bytes.begin(), bytes.end(), copy.get());
    try {
        qdrpack::jimageModules(qdrpack::wholeSource(std::string_view(copy.get(), bytes.size())));
        ADD_FAILURE() << "accepted";
    } catch (const qdrpack::JimageError& error) {
        EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << error.what();
    }
}

// Every cut below the resource bytes is refused. Below the 28-byte header it gets one reason; from
// there up to the end of the index it gets the other.
TEST(JimageModules, ImagesCutAtEveryLengthOfTheirIndexAreRefused) {
    const std::string image = qdrtest::jimageOf(qdrtest::jimageResourcesOf({"java.base", "java.sql"}));
    // jimageOf places the resources after the index at 8 bytes each, so the loop stops where they
    // begin.
    const std::size_t resources = 8 * qdrtest::jimageResourcesOf({"java.base", "java.sql"}).size();
    for (std::size_t length = 0; length < image.size() - resources; ++length) {
        SCOPED_TRACE(length);
        expectJimageRefused(image.substr(0, length),
                            length < 28 ? "shorter than a jimage header" : "ends inside its index");
    }
    // The resources after the index are never needed.
    EXPECT_EQ(qdrpack::jimageModules(qdrpack::wholeSource(image.substr(0, image.size() - resources))),
              (Modules{"java.base", "java.sql"}));
}

TEST(JimageModules, DamagedIndexesAreRefusedWithTheReason) {
    const std::vector<qdrtest::JimageResource> resources = qdrtest::jimageResourcesOf({"java.base"});
    const std::string good = qdrtest::jimageOf(resources);
    // This returns a copy of the good image with `bytes` written over it at `offset`.
    const auto at = [&](std::size_t offset, const std::string& bytes) {
        std::string damaged = good;
        damaged.replace(offset, bytes.size(), bytes);
        return damaged;
    };
    // This makes two overwrites in one copy, for a fault that also needs a header size changed.
    const auto twice = [&](std::size_t first, const std::string& firstBytes, std::size_t second,
                           const std::string& secondBytes) {
        std::string damaged = at(first, firstBytes);
        damaged.replace(second, secondBytes.size(), secondBytes);
        return damaged;
    };
    // u4's bytes are reversed to give the little-endian order in which the good image's header
    // stores its fields.
    const auto le = [](std::uint32_t value) {
        std::string bytes = qdrtest::u4(value);
        std::reverse(bytes.begin(), bytes.end());
        return bytes;
    };
    const std::size_t count = resources.size();
    // By these offsets, a 28-byte header is followed by two tables of 4 bytes per resource. The
    // second table starts at `offsets`, and the locations follow it.
    const std::size_t offsets = 28 + 4 * count, locations = offsets + 4 * count;
    // The header's sizes of the good image.
    const std::uint32_t locationsSize =
        static_cast<std::uint32_t>(static_cast<unsigned char>(good[20]) | static_cast<unsigned char>(good[21]) << 8);
    // Only the two low bytes of each little-endian size are read. This holds while the test
    // image's sections stay under 64 KiB.
    const std::uint32_t stringsSize =
        static_cast<std::uint32_t>(static_cast<unsigned char>(good[24]) | static_cast<unsigned char>(good[25]) << 8);
    // The strings follow the locations directly.
    const std::size_t strings = locations + locationsSize;
    // The header fields damaged here are the magic at 0, the version at 4, the table's entry count
    // at 16, the locations' size at 20 and the strings' size at 24.
    const struct {
        const char* label;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"no magic", at(0, "PK\3\4"), "no jimage file"},
        {"version 2.0", at(4, le(0x00020000)), "version 2.0, not 1.0"},
        {"version 1.1", at(4, le(0x00010001)), "version 1.1, not 1.0"},
        {"a table of 2^32 - 1 entries", at(16, le(0xFFFFFFFF)), "more than a jimage has"},
        {"locations of 4 GiB", at(20, le(0xFFFFFFFF)), "more than a jimage has"},
        {"strings of 4 GiB", at(24, le(0xFFFFFFFF)), "more than a jimage has"},
        {"a table longer than the file", at(16, le(100000)), "ends inside its index"},
        {"a location outside the locations", at(offsets, le(locationsSize)), "lies outside the index"},
        {"a location far outside", at(offsets, le(0xFFFFFFF0)), "lies outside the index"},
        {"an unknown attribute", at(locations, std::string(1, '\x48')), "unknown attribute 9"},
        {"an attribute past the locations", twice(20, le(1), locations, std::string(1, '\x0F')),
         "runs past the end of the locations"},
        {"a string outside the strings", at(locations, std::string("\x1B\xFF\xFF", 3)), "outside the strings"},
        {"a string without its end", at(strings + stringsSize - 1, "x"), "runs past the end of the strings"},
        {"no strings", at(24, le(0)), "outside the strings"},
        {"a location without its end", at(20, le(2)), "runs past the end of the locations"},
        {"no module", qdrtest::jimageOf({{"modules", "", "java.base", ""}}), "holds no module"},
        {"a module of a bad name", qdrtest::jimageOf({{"java/base", "", "module-info", "class"}}),
         "names a module \"java/base\""},
        {"no resources", qdrtest::jimageOf({}), "holds no module"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        expectJimageRefused(c.bytes, c.reason);
    }
    // modulesFromJimage turns the read's error into an Unknown result, with the message after "its
    // lib/modules cannot be read: ". "junk" is 4 bytes, short of a header.
    const qdrpack::RuntimeModules unknown = qdrpack::modulesFromJimage(qdrpack::wholeSource("junk"));
    EXPECT_EQ(unknown.state, qdrpack::RuntimeModules::State::Unknown);
    EXPECT_EQ(unknown.problem, "its lib/modules cannot be read: it is shorter than a jimage header");
}

// Every byte of the index set to each of a few values: refused with a reason or read, never more.
TEST(JimageModules, DamagedBytesAreRefusedOrRead) {
    const std::vector<qdrtest::JimageResource> resources = qdrtest::jimageResourcesOf({"java.base", "java.sql"});
    const std::string good = qdrtest::jimageOf(resources);
    std::size_t refused = 0, read = 0;
    // Only header and index bytes are changed. Each changed image must either read or throw
    // JimageError, so a crash or any other exception fails the test, and memory tools see a read
    // past the exact-size copy. Both counts must be above zero, showing the sweep met both
    // outcomes.
    for (std::size_t at = 0; at < good.size() - 8 * resources.size(); ++at) {
        for (const char value : {'\0', '\x01', '\x48', '\xFF'}) {
            std::string damaged = good;
            damaged[at] = value;
            const std::unique_ptr<char[]> copy(new char[damaged.size()]);
            std::copy(damaged.begin(), damaged.end(), copy.get());
            try {
                qdrpack::jimageModules(qdrpack::wholeSource(std::string_view(copy.get(), damaged.size())));
                ++read;
            } catch (const qdrpack::JimageError&) {
                ++refused;
            }
        }
    }
    EXPECT_GT(refused, 0u);
    EXPECT_GT(read, 0u);
}

// A runtime that jlink links from the host JDK's jmods: its lib/modules holds what its release lists.
TEST(JimageModules, ARuntimeLinkedByJlinkHasTheModulesItsReleaseLists) {
    const qdrtest::TempDir dir;
    // When jlink is missing, or the JDK has no jmods, the test is skipped rather than failed.
    const qdrtest::RunResult linked =
        qdrtest::run({"jlink", "--add-modules", "java.base,java.sql", "--output", (dir / "runtime").string()}, 240);
    if (linked.exitCode != 0)
        GTEST_SKIP() << "jlink could not link a runtime (a JDK with jmods is needed): " << linked.output;
    // jlink also adds the modules java.sql requires, so the set is larger than the two asked for.
    const Modules expected = {"java.base", "java.logging", "java.sql", "java.transaction.xa", "java.xml"};
    const std::string image = qdrtest::readFile(dir / "runtime" / "lib" / "modules");
    std::size_t pulled = 0;
    EXPECT_EQ(qdrpack::jimageModules(countedFile(image, pulled)), expected);
    // Pulling less than a tenth of the image, piece by piece, shows that the reader stops after
    // the index.
    EXPECT_LT(pulled, image.size() / 10) << "more than the index was read";
    EXPECT_EQ(qdrpack::modulesFromRelease(qdrtest::readFile(dir / "runtime" / "release")).names, expected);
}

// The runtime the tests run on (build/jre, fetched by scripts/fetch-jre.sh) is trimmed to six modules.
TEST(JimageModules, TheTestRuntimeHasTheSixModulesOfItsRelease) {
    // The test is skipped when the runtime has not been fetched.
    if (!fs::exists(realRuntime() / "lib" / "modules")) GTEST_SKIP() << realRuntime() << " has no lib/modules";
    const std::string image = qdrtest::readFile(realRuntime() / "lib" / "modules");
    std::size_t pulled = 0;
    EXPECT_EQ(qdrpack::jimageModules(countedFile(image, pulled)), kTrimmed);
    EXPECT_LT(pulled, image.size() / 10) << "more than the index was read";
    EXPECT_EQ(qdrpack::modulesFromRelease(qdrtest::readFile(realRuntime() / "release")).names, kTrimmed);
}

// Package lookups are exact, so neither a prefix such as java/sq nor a subpackage such as
// java/sql/x matches. Packages of java.base give nothing, and so does a class with no package.
TEST(PlatformModules, PackagesMapToTheModulesOfJdk17) {
    const struct {
        const char* name;  // a package, or a class when it has a capital
        const char* module;
    } cases[] = {
        {"java/sql", "java.sql"},
        {"javax/sql", "java.sql"},
        {"javax/swing", "java.desktop"},
        {"java/awt/datatransfer", "java.datatransfer"},
        {"java/util/logging", "java.logging"},
        {"java/net/http", "java.net.http"},
        {"sun/misc", "jdk.unsupported"},
        {"com/sun/net/httpserver", "jdk.httpserver"},
        {"sun/security/mscapi", "jdk.crypto.mscapi"},
        {"javax/xml/parsers", "java.xml"},
        {"com/sun/org/apache/xerces/internal/parsers", "java.xml"},  // not exported, contained
        {"java/lang", ""},
        {"sun/nio/ch", ""},
        {"java/sq", ""},
        {"java/sql/x", ""},
        {"com/example", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty optional compares as "", which is the expectation for packages the table does
        // not hold.
        EXPECT_EQ(std::string(qdrpack::platformModuleOfPackage(c.name).value_or("")), c.module);
    }
    EXPECT_EQ(qdrpack::platformModuleOfClass("java/sql/SQLException"), "java.sql");
    EXPECT_EQ(qdrpack::platformModuleOfClass("java/lang/String"), std::nullopt);
    EXPECT_EQ(qdrpack::platformModuleOfClass("Unnamed"), std::nullopt);
    // java.base counts as a platform module even though no table package maps to it. A name that
    // only begins like one, such as java.sqlx, does not.
    for (const char* module : {"java.base", "java.se", "java.sql", "jdk.unsupported", "jdk.crypto.mscapi"})
        EXPECT_TRUE(qdrpack::isPlatformModule(module)) << module;
    for (const char* module : {"com.example.app", "java.sqlx", ""}) EXPECT_FALSE(qdrpack::isPlatformModule(module));
}

// The lookups need the generated table sorted, each package once, and every module of a package known.
TEST(PlatformModules, TheGeneratedTableIsSortedAndComplete) {
    using qdrpack::platform_table::kModuleCount;
    using qdrpack::platform_table::kModules;
    using qdrpack::platform_table::kPackageCount;
    using qdrpack::platform_table::kPackages;
    // Lower bounds on the sizes catch a table that came out empty or cut short.
    EXPECT_GT(kModuleCount, 60u);
    EXPECT_GT(kPackageCount, 600u);
    // greater_equal finds the first pair not in strictly rising order. Finding none means the
    // modules are sorted with no name listed twice.
    EXPECT_TRUE(std::adjacent_find(kModules, kModules + kModuleCount, std::greater_equal<>()) ==
                kModules + kModuleCount);
    for (std::size_t i = 0; i < kPackageCount; ++i) {
        if (i > 0) {
            // Strictly rising packages mean the table is sorted and lists each package once.
            EXPECT_LT(kPackages[i - 1].package, kPackages[i].package);
        }
        EXPECT_TRUE(qdrpack::isPlatformModule(kPackages[i].module)) << kPackages[i].module;
        // No package maps to java.base, which is why java/lang looks up to nothing.
        EXPECT_NE(kPackages[i].module, "java.base");
        // Packages are written with slashes, as class names are in class files.
        EXPECT_EQ(kPackages[i].package.find('.'), std::string_view::npos) << kPackages[i].package;
    }
}

}  // namespace

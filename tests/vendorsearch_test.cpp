/*
 * Tests the search that finds a Java runtime through vendor registry keys and Program Files
 * folders, calling probeVendorRuntimes and searchJvm against fake homes built in a temporary
 * directory. The fixture deletes the vendor trees in both registry roots and both views. It also
 * clears the configuration entries the search reads and the Java environment variables, and points
 * the 64-bit and 32-bit Program Files variables at folders of its own, restoring the saved Program
 * Files values afterwards. Each test then registers homes under vendor keys or places them in
 * folders, and checks which java.exe, version and home the search reports and what it logs.
 */
#include "base/config.h"
#include "jre/vendor_search.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "base/paths.h"
#include "javahome.h"
#include "jre/java_probe.h"
#include "jre/jre_search.h"
#include "ownlog.h"
#include "setup/payload.h"
#include "testsupport.h"

using namespace qdr;

using namespace testing_support;

namespace {

// Short names for the view flags so the tables below fit; the tests register homes in either view,
// so keys are written and cleared in both.
constexpr REGSAM k64 = KEY_WOW64_64KEY;
constexpr REGSAM k32 = KEY_WOW64_32KEY;

// The trees below SOFTWARE that these tests write, in both roots and both views; the prefix has
// nothing else there. JavaSoft goes only when empty: the real runtime keeps its preferences in it.
const char* const kVendorTrees[] = {"JavaSoft\\JDK", "JavaSoft\\JRE",  "Eclipse Adoptium", "Eclipse Foundation",
                                    "AdoptOpenJDK",  "Microsoft\\JDK", "Azul Systems",     "Amazon"};

// Deletes each tree of kVendorTrees below SOFTWARE in HKLM and HKCU, in the 64-bit and 32-bit
// views, so that no key from an earlier case or test is seen. A root whose SOFTWARE cannot be
// opened with full access is skipped, and delete results are ignored, since an absent tree is the
// usual case.
void clearVendorTrees() {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        for (REGSAM view : {k64, k32}) {
            HKEY software = nullptr;
            if (RegOpenKeyExA(root, "SOFTWARE", 0, KEY_ALL_ACCESS | view, &software) != ERROR_SUCCESS) continue;
            for (const char* tree : kVendorTrees) RegDeleteTreeA(software, tree);
            RegDeleteKeyA(software, "JavaSoft");  // refused while it has subkeys
            RegCloseKey(software);
        }
}

// Creates the key, with any missing parents, in the given root and view, and stores home as a
// REG_SZ value whose size includes the terminating null. ASSERT_EQ returns only from this helper
// on failure, so the caller goes on; the key path is streamed into the failure message.
void registerHome(HKEY root, REGSAM view, const std::string& key, const char* value, const std::string& home) {
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &opened, nullptr),
              ERROR_SUCCESS)
        << key;
    EXPECT_EQ(RegSetValueExA(opened, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(home.c_str()),
                             static_cast<DWORD>(home.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(opened);
}

// Where the search takes Program Files from, and the 32-bit one that it must not use.
const char* const kProgramFilesVariables[] = {"ProgramW6432", "ProgramFiles", "ProgramFiles(x86)"};
// What the search reads of the configuration.
const int kConfigIds[] = {107, 126, 127, 128, 131, 152, 160, 165, 10003};
// Cleared in every SetUp and not restored afterwards.
const char* const kJavaVariables[] = {"JAVA_HOME", "JDK_HOME", "VANTLE_JAVA_HOME", "QUILDER_JAVA_HOME"};

// Returns nullopt when the variable is unset, empty or does not fit the 6000-byte buffer.
// GetEnvironmentVariableA returns 0 for a missing or empty variable, and the needed size, which is
// at least the buffer size, when the value is too long. An empty value is therefore saved as
// unset.
std::optional<std::string> environmentValue(const char* name) {
    char value[6000];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    if (length == 0 || length >= sizeof value) return std::nullopt;
    return std::string(value);
}

// SetEnvironmentVariableA deletes the variable when given a null value, so nullopt removes it.
void setEnvironment(const char* name, const std::optional<std::string>& value) {
    SetEnvironmentVariableA(name, value ? value->c_str() : nullptr);
}

class VendorSearch : public ::testing::Test {
   protected:
    // Program Files values are saved before they are replaced, in the order of
    // kProgramFilesVariables, which TearDown relies on to put each one back.
    void SetUp() override {
        clearVendorTrees();
        for (int id : kConfigIds) configTable.erase(id);
        configTable[10003] = narrow(dir.path());  // no location files there
        for (const char* name : kJavaVariables) SetEnvironmentVariableA(name, nullptr);
        for (const char* name : kProgramFilesVariables) saved.push_back(environmentValue(name));
        // Each test has Program Files of its own, empty until it puts a runtime there.
        SetEnvironmentVariableA("ProgramW6432", programFiles().c_str());
        SetEnvironmentVariableA("ProgramFiles", programFiles().c_str());
        // The 32-bit Program Files gets a folder apart from the 64-bit one, so a test can place a
        // runtime there and show that it is not found.
        SetEnvironmentVariableA("ProgramFiles(x86)", narrow(dir.file(L"pf86")).c_str());
    }
    // Restores only the Program Files variables, pairing saved[at] with
    // kProgramFilesVariables[at]; a nullopt entry deletes the variable again.
    void TearDown() override {
        clearVendorTrees();
        for (int id : kConfigIds) configTable.erase(id);
        for (std::size_t at = 0; at < saved.size(); ++at) setEnvironment(kProgramFilesVariables[at], saved[at]);
    }
    // Both ProgramW6432 and ProgramFiles point here, so a home whose name begins with "pf\\" lands
    // in the searched Program Files.
    std::string programFiles() const { return narrow(dir.file(L"pf")); }
    // A home below the test's folder printing `version`, with a jvm.dll that loads unless said otherwise.
    std::unique_ptr<FakeJavaHome> home(const std::string& name, const std::string& version, JavaHomeLayout layout = {},
                                       bool loadable = true) {
        // Setting jvmVariants replaces whatever the caller's layout held; with loadable false the
        // caller's layout is used unchanged.
        if (loadable) layout.jvmVariants = {"server"};
        auto made = std::make_unique<FakeJavaHome>(dir.file(widen(name)), layout);
        // The version the search reports comes from this line printed by the fake java.exe; for
        // example, home("v21", "21.0.1") yields the version "21.0.1".
        made->behave("openjdk version \"" + version + "\"");
        return made;
    }
    // Per-test root for the fake homes and the test's Program Files folders.
    TempDir dir;
    // One entry per kProgramFilesVariables item, filled in SetUp; nullopt means unset or empty.
    std::vector<std::optional<std::string>> saved;
};

// The keys current installers write, as the vendors' public issue trackers show them. Assumed where
// that is less than certain: the name of the subkey below the vendor's key is only a label (a version
// of four or more parts, or a product name for Zulu) and says nothing the search relies on; the MSI
// installers end Path with a backslash; Corretto keeps its MSI subkey directly below the version;
// the same layout serves HKCU for per-user installs.
TEST_F(VendorSearch, EveryVendorLayoutNamesItsHome) {
    const auto java = home("runtime", "17.0.9");
    const struct {
        const char* name;
        HKEY root;
        REGSAM view;
        const char* key;
        const char* value;
        const char* trailer;  // appended to the home as the installer writes it
    } layouts[] = {
        {"JavaSoft development kit 9 and later", HKEY_LOCAL_MACHINE, k64, "SOFTWARE\\JavaSoft\\JDK\\17.0.9", "JavaHome",
         ""},
        {"JavaSoft runtime 9 and later", HKEY_LOCAL_MACHINE, k64, "SOFTWARE\\JavaSoft\\JRE\\10.0.2", "JavaHome", ""},
        {"Temurin development kit", HKEY_LOCAL_MACHINE, k64, "SOFTWARE\\Eclipse Adoptium\\JDK\\17.0.9.9\\hotspot\\MSI",
         "Path", "\\"},
        {"Temurin runtime, per user", HKEY_CURRENT_USER, k64, "SOFTWARE\\Eclipse Adoptium\\JRE\\17.0.9.9\\hotspot\\MSI",
         "Path", "\\"},
        {"Temurin under the foundation's name", HKEY_LOCAL_MACHINE, k64,
         "SOFTWARE\\Eclipse Foundation\\JDK\\11.0.12.7\\hotspot\\MSI", "Path", "\\"},
        {"Temurin runtime under the foundation's name, 32-bit view", HKEY_LOCAL_MACHINE, k32,
         "SOFTWARE\\Eclipse Foundation\\JRE\\11.0.12.7\\hotspot\\MSI", "Path", "\\"},
        {"AdoptOpenJDK development kit", HKEY_LOCAL_MACHINE, k64,
         "SOFTWARE\\AdoptOpenJDK\\JDK\\11.0.11.9\\hotspot\\MSI", "Path", "\\"},
        {"AdoptOpenJDK runtime", HKEY_LOCAL_MACHINE, k64, "SOFTWARE\\AdoptOpenJDK\\JRE\\8.0.292.10\\hotspot\\MSI",
         "Path", "\\"},
        {"Microsoft build", HKEY_LOCAL_MACHINE, k64, "SOFTWARE\\Microsoft\\JDK\\17.0.9.8\\hotspot\\MSI", "Path", "\\"},
        {"Zulu, named by product", HKEY_LOCAL_MACHINE, k64, "SOFTWARE\\Azul Systems\\Zulu\\zulu-17", "InstallationPath",
         "\\"},
        {"Corretto", HKEY_LOCAL_MACHINE, k64, "SOFTWARE\\Amazon\\Amazon Corretto\\17.0.9.8.1\\MSI", "Path", ""},
    };
    // Each layout is tried alone: the trees are cleared first so that only this key can name the
    // home. Empty bounds are passed, and the search fills the lower-cased full java.exe path, the
    // version and the home.
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        clearVendorTrees();
        registerHome(layout.root, layout.view, layout.key, layout.value, java->home() + layout.trailer);
        std::string javaExe, version, found;
        ASSERT_TRUE(probeVendorRuntimes(javaExe, version, found, {}, {}));
        EXPECT_EQ(javaExe, lowerFullPath(java->javaExe()));
        EXPECT_EQ(version, "17.0.9");
        EXPECT_EQ(found, java->home()) << "the home as written, without its trailing backslash";
    }
}

TEST_F(VendorSearch, NewestWithinTheBoundsWinsWhereverItIsRegistered) {
    const auto v11 = home("v11", "11.0.21");
    const auto v17 = home("v17", "17.0.9");
    const auto v21 = home("v21", "21.0.1");
    const auto v22 = home("v22", "22.0.1");
    const auto early = home("early", "21.0.2-ea");
    const struct {
        HKEY root;
        REGSAM view;
        const char* name;
    } places[] = {{HKEY_LOCAL_MACHINE, k64, "machine, 64-bit view"},
                  {HKEY_LOCAL_MACHINE, k32, "machine, 32-bit view"},
                  {HKEY_CURRENT_USER, k64, "user, 64-bit view"},
                  {HKEY_CURRENT_USER, k32, "user, 32-bit view"}};
    // One vendor per place, so that the winner also moves between vendors.
    const struct {
        const char* key;
        const char* value;
    } vendors[] = {{"SOFTWARE\\Eclipse Adoptium\\JDK\\%s\\hotspot\\MSI", "Path"},
                   {"SOFTWARE\\Microsoft\\JDK\\%s\\hotspot\\MSI", "Path"},
                   {"SOFTWARE\\Azul Systems\\Zulu\\zulu-%s", "InstallationPath"},
                   {"SOFTWARE\\Amazon\\Amazon Corretto\\%s\\MSI", "Path"}};
    auto keyFor = [&](std::size_t vendor, const char* label) {
        char key[200];
        snprintf(key, sizeof key, vendors[vendor].key, label);
        return std::string(key);
    };
    // Each pass puts the 21.0.1 home in another of the four root and view places, and (at +
    // newest) % 4 rotates the vendors so the winner's vendor changes too. For example, with newest
    // 2 the user 64-bit view gets v21 under vendor 0, Temurin, while the machine 64-bit view gets
    // v11 under vendor 2, Zulu.
    for (std::size_t newest = 0; newest < 4; ++newest) {
        SCOPED_TRACE(std::string("newest in ") + places[newest].name);
        clearVendorTrees();
        for (std::size_t at = 0; at < 4; ++at) {
            // Odd places get 17.0.9 and even ones 11.0.21, so every pass has two older runtimes
            // inside the bounds.
            const FakeJavaHome& java = at == newest ? *v21 : at % 2 ? *v17 : *v11;
            registerHome(places[at].root, places[at].view, keyFor((at + newest) % 4, "placed"),
                         vendors[(at + newest) % 4].value, java.home());
        }
        // Newer than the winner but passed over: above the maximum, a pre-release, and a home that is gone.
        registerHome(HKEY_LOCAL_MACHINE, k64, "SOFTWARE\\JavaSoft\\JDK\\22.0.1", "JavaHome", v22->home());
        registerHome(HKEY_LOCAL_MACHINE, k64, "SOFTWARE\\JavaSoft\\JDK\\21.0.2", "JavaHome", early->home());
        registerHome(HKEY_CURRENT_USER, k32, "SOFTWARE\\JavaSoft\\JDK\\23", "JavaHome", narrow(dir.file(L"gone")));
        std::string javaExe, version, found;
        // The bounds 11 to 21.0.99 exclude 22.0.1. 21.0.2-ea lies inside them but must lose as a
        // pre-release, and the key labelled 23 points at a folder never created, leaving 21.0.1 as
        // the expected winner in every pass.
        ASSERT_TRUE(probeVendorRuntimes(javaExe, version, found, parseVersion("11"), parseVersion("21.0.99")));
        EXPECT_EQ(javaExe, lowerFullPath(v21->javaExe()));
        EXPECT_EQ(version, "21.0.1");
        EXPECT_EQ(found, v21->home());
    }
}

TEST_F(VendorSearch, FoldersServeOnlyWhenTheRegistryNamesNothingUsable) {
    // This name places the home in a Zulu folder of the test's Program Files, which makes it the
    // only runtime the folder search can reach.
    const auto folder = home("pf\\Zulu\\zulu-21", "21.0.1");
    const auto registered = home("registered", "17.0.9");
    const auto old = home("old", "1.8.0_392");
    // Entry 126 is set to "11" for every case. With the bound taken from
    // configuredMinimumVersion(), the case whose only registered runtime is 1.8.0_392 expects the
    // folder runtime instead.
    configTable[126] = "11";
    const struct {
        const char* name;
        const FakeJavaHome* registered;  // under a Temurin key, or nothing
        const FakeJavaHome* expected;
        const char* logged;
    } cases[] = {
        {"an older runtime in the registry wins over a newer one in a folder", registered.get(), registered.get(),
         "found vendor "},
        {"the registry's only runtime lies below the minimum", old.get(), folder.get(), "found vendor folder "},
        {"nothing in the registry", nullptr, folder.get(), "found vendor folder "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearVendorTrees();
        if (c.registered)
            registerHome(HKEY_LOCAL_MACHINE, k64, "SOFTWARE\\Eclipse Adoptium\\JDK\\1.2.3.4\\hotspot\\MSI", "Path",
                         c.registered->home());
        const LogMark mark;
        std::string javaExe, version, found;
        ASSERT_TRUE(probeVendorRuntimes(javaExe, version, found, configuredMinimumVersion(), {}));
        EXPECT_EQ(javaExe, lowerFullPath(c.expected->javaExe()));
        EXPECT_EQ(found, c.expected->home());
        // The log must name the source, "found vendor " for a registry hit and "found vendor
        // folder " for a folder, followed by the chosen java.exe and a space. Because "folder"
        // follows "found vendor " in the second form, the two searches cannot match each other's
        // lines. mark.since() holds only what was logged after the mark.
        EXPECT_NE(mark.since().find(c.logged + javaExe + " "), std::string::npos) << mark.since();
    }
}

TEST_F(VendorSearch, EveryVendorFolderOfThe64BitProgramFilesIsSearched) {
    // A fresh TempDir per vendor holds only that vendor's folder, with the home at
    // <vendor>\\runtime-17 directly below ProgramW6432, while ProgramFiles still points at the
    // test's empty folder.
    for (const char* vendor : {"Java", "Eclipse Adoptium", "Microsoft", "Zulu", "Amazon Corretto", "BellSoft"}) {
        SCOPED_TRACE(vendor);
        TempDir programFiles;
        SetEnvironmentVariableA("ProgramW6432", narrow(programFiles.path()).c_str());
        JavaHomeLayout loadable;
        loadable.jvmVariants = {"server"};
        FakeJavaHome java(programFiles.file(widen(vendor)) + L"\\runtime-17", loadable);
        java.behave("openjdk version \"17.0.9\"");
        std::string javaExe, version, found;
        ASSERT_TRUE(probeVendorRuntimes(javaExe, version, found, {}, {}));
        EXPECT_EQ(found, java.home());
    }

    // The home lives below "elsewhere", and each case below names that folder through a different
    // variable while the others point at the empty test Program Files.
    const auto java = home("elsewhere\\Eclipse Adoptium\\jdk-17", "17.0.9");
    const std::string elsewhere = narrow(dir.file(L"elsewhere"));
    const struct {
        const char* name;
        std::optional<std::string> w6432, programFiles, x86;
        bool found;
    } variables[] = {
        {"ProgramW6432 names it", elsewhere, programFiles(), programFiles(), true},
        {"without ProgramW6432, ProgramFiles names it", std::nullopt, elsewhere, programFiles(), true},
        {"the 32-bit Program Files is not searched", programFiles(), programFiles(), elsewhere, false},
    };
    // setEnvironment deletes a variable given nullopt. The second case therefore shows that
    // ProgramFiles is read when ProgramW6432 is absent, and the third that a home reachable only
    // through ProgramFiles(x86) yields false.
    for (const auto& v : variables) {
        SCOPED_TRACE(v.name);
        setEnvironment("ProgramW6432", v.w6432);
        setEnvironment("ProgramFiles", v.programFiles);
        setEnvironment("ProgramFiles(x86)", v.x86);
        std::string javaExe, version, found;
        EXPECT_EQ(probeVendorRuntimes(javaExe, version, found, {}, {}), v.found);
    }
}

TEST_F(VendorSearch, RuntimeKeysAreSkippedWhenADevelopmentKitIsRequired) {
    // A home that would pass as a development kit, so only the key decides.
    JavaHomeLayout kitLayout;
    kitLayout.developmentKit = true;
    kitLayout.toolsJar = true;
    const auto kit = home("kit", "1.8.0_392", kitLayout);
    const struct {
        const char* key;
        const char* value;
        bool runtimeOnly;
    } keys[] = {
        {"SOFTWARE\\JavaSoft\\JRE\\1.8.0_392", "JavaHome", true},
        {"SOFTWARE\\Eclipse Adoptium\\JRE\\8.0.392.8\\hotspot\\MSI", "Path", true},
        {"SOFTWARE\\Eclipse Foundation\\JRE\\8.0.392.8\\hotspot\\MSI", "Path", true},
        {"SOFTWARE\\AdoptOpenJDK\\JRE\\8.0.292.10\\hotspot\\MSI", "Path", true},
        {"SOFTWARE\\JavaSoft\\JDK\\1.8.0_392", "JavaHome", false},
        {"SOFTWARE\\Eclipse Adoptium\\JDK\\8.0.392.8\\hotspot\\MSI", "Path", false},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key);
        clearVendorTrees();
        registerHome(HKEY_LOCAL_MACHINE, k64, k.key, k.value, kit->home());
        std::string javaExe, version, found;
        // With entry 131 erased, every key must yield the home. With it set to "1", only the keys
        // below a JDK path must, although the same kit home sits under each key.
        configTable.erase(131);
        EXPECT_TRUE(probeVendorRuntimes(javaExe, version, found, {}, {}));
        configTable[131] = "1";
        EXPECT_EQ(probeVendorRuntimes(javaExe, version, found, {}, {}), !k.runtimeOnly);
    }
}

TEST_F(VendorSearch, A32BitRuntimeIsPassedOverForAnOlder64BitOne) {
    const auto x64 = home("x64", "17.0.9");
    const auto x86 = home("x86", "21.0.1");
    // Replaces the fake java.exe of the 21.0.1 home with a 32-bit executable from the testing
    // folder.
    ASSERT_TRUE(CopyFileA((narrow(QDR_TESTING_DIR) + "\\x86_image.exe").c_str(), x86->javaExe().c_str(), FALSE));
    // The 32-bit program prints no version; the probe cache gives it one.
    const std::string x86Exe = lowerFullPath(x86->javaExe());
    FILETIME written{};
    ASSERT_TRUE(fileExists(x86Exe, &written));
    // The cache entry is keyed by the lower-cased full path and the last write time that
    // fileExists returns, so the cached 21.0.1 applies to this exact file.
    writeCachedVersion(x86Exe, written, "21.0.1");
    registerHome(HKEY_LOCAL_MACHINE, k32, "SOFTWARE\\Eclipse Adoptium\\JDK\\21.0.1.12\\hotspot\\MSI", "Path",
                 x86->home());
    registerHome(HKEY_LOCAL_MACHINE, k64, "SOFTWARE\\Eclipse Adoptium\\JDK\\17.0.9.9\\hotspot\\MSI", "Path",
                 x64->home());
    const LogMark mark;
    std::string javaExe, version, found;
    // Although 21.0.1 is newer than 17.0.9, the 64-bit home must win, and the log must name the
    // skipped java.exe by its lower-cased path.
    ASSERT_TRUE(probeVendorRuntimes(javaExe, version, found, {}, {}));
    EXPECT_EQ(javaExe, lowerFullPath(x64->javaExe()));
    EXPECT_NE(mark.since().find("passed over 32-bit " + x86Exe), std::string::npos) << mark.since();
}

TEST_F(VendorSearch, OnlyAListedEntrySearchesAndItsResultNamesTheHome) {
    const auto java = home("runtime", "17.0.9");
    registerHome(HKEY_LOCAL_MACHINE, k64, "SOFTWARE\\Microsoft\\JDK\\17.0.9.8\\hotspot\\MSI", "Path",
                 java->home() + "\\");
    // With only a Y entry in entry 128, searchJvm must return no library and report source none,
    // even though a runtime is registered.
    configTable[128] = "Y;";
    JvmSearchResult result;
    EXPECT_EQ(searchJvm(result), nullptr);
    EXPECT_EQ(result.type, RuntimeSource::none);

    // The first entry names an undefined variable and finds nothing; the V entry then finds the
    // Microsoft-registered home. The result holds the home without the backslash written to the
    // registry.
    configTable[128] = "EQDR_NO_SUCH_HOME;V;";
    const LogMark mark;
    HMODULE library = searchJvm(result);
    ASSERT_NE(library, nullptr) << mark.since();
    EXPECT_EQ(result.type, RuntimeSource::directory);
    EXPECT_EQ(result.location, java->home());
    EXPECT_EQ(result.javaExe, lowerFullPath(java->javaExe()));
    EXPECT_NE(mark.since().find("Testing location  (type V)"), std::string::npos) << mark.since();
    // The library searchJvm loaded stays loaded until it is freed here.
    FreeLibrary(library);

    // A runtime whose library does not load stays the result, so that the failure names its home.
    const auto broken = home("broken", "21.0.1", {}, false);
    registerHome(HKEY_LOCAL_MACHINE, k64, "SOFTWARE\\Microsoft\\JDK\\21.0.1.12\\hotspot\\MSI", "Path", broken->home());
    JvmSearchResult failed;
    EXPECT_EQ(searchJvm(failed), nullptr);
    EXPECT_EQ(failed.type, RuntimeSource::directory);
    EXPECT_EQ(failed.location, broken->home());
}

TEST_F(VendorSearch, TheRealRuntimeUnderATemurinKeyIsFoundAndLoaded) {
    // Uses the real runtime home supplied to the build. Its probe cache entry is deleted before
    // and after, so no cached version from another run takes part and none is left behind.
    const std::string realHome = narrow(QDR_JRE_HOME);
    const std::string realExe = realHome + "\\bin\\java.exe";
    deleteProbeCache(realExe);
    registerHome(HKEY_LOCAL_MACHINE, k64, "SOFTWARE\\Eclipse Adoptium\\JRE\\17.0.17.10\\hotspot\\MSI", "Path",
                 realHome + "\\");
    configTable[126] = "17";
    configTable[128] = "V;";
    const LogMark mark;
    JvmSearchResult result;
    HMODULE library = searchJvm(result);
    ASSERT_NE(library, nullptr) << mark.since();
    EXPECT_EQ(result.javaExe, lowerFullPath(realExe));
    // rfind(..., 0) returns 0 only when the version begins with 17.0.17, so any longer build
    // suffix is accepted.
    EXPECT_EQ(result.version.rfind("17.0.17", 0), 0u) << result.version;
    EXPECT_EQ(result.location, realHome);
    FreeLibrary(library);
    deleteProbeCache(realExe);
}

}  // namespace

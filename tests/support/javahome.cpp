/*
 * Builds a fake Java home by copying the fake_java.exe and recorder_jvm.dll doubles from
 * QDR_TESTING_DIR into the layout's folders. The fake executable is then steered through files in
 * runtimeBin(): behave() writes fake-java.cfg, release() creates fake-java.release and starts()
 * counts the lines of fake-java.calls. The destructor only clears the probe's registry cache
 * entries; the files stay.
 */
#include "javahome.h"

#include <windows.h>

#include <stdexcept>

#include "base/paths.h"
#include "jre/java_probe.h"
#include "testsupport.h"

using namespace qdr;

namespace testing_support {

namespace {

std::string testingFile(const char* name) { return narrow(QDR_TESTING_DIR) + "\\" + name; }

void copyDouble(const char* name, const std::string& target) {
    // The FALSE lets the copy overwrite an existing file; any failure throws, so construction
    // stops at the first double that cannot be copied.
    if (!CopyFileA(testingFile(name).c_str(), target.c_str(), FALSE))
        throw std::runtime_error("cannot copy " + std::string(name) + " to " + target);
}

void makeDirectories(const std::string& path) {
    // Searching from index 3 skips the drive root: for "C:\t\home\jre\bin" it creates "C:\t",
    // "C:\t\home" and "C:\t\home\jre" in turn, then the full path on the next line; failures, such
    // as an existing folder, are ignored.
    for (std::size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1))
        CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
    CreateDirectoryA(path.c_str(), nullptr);
}

}  // namespace

std::string lowerFullPath(const std::string& path) { return getFullPath(path, false); }

void deleteProbeCache(const std::string& javaExe) {
    RegDeleteTreeA(HKEY_CURRENT_USER, cacheKeyFor(lowerFullPath(javaExe)).c_str());
}

FakeJavaHome::FakeJavaHome(const std::wstring& home, const JavaHomeLayout& layout)
    : home_(narrow(home)), layout_(layout) {
    makeDirectories(runtimeBin());
    copyDouble("fake_java.exe", runtimeBin() + "\\java.exe");
    if (layout.javaw) copyDouble("fake_java.exe", runtimeBin() + "\\javaw.exe");
    if (layout.developmentKit) {
        makeDirectories(home_ + "\\bin");
        copyDouble("fake_java.exe", home_ + "\\bin\\java.exe");
    }
    for (const std::string& variant : layout.jvmVariants) {
        makeDirectories(runtimeBin() + "\\" + variant);
        copyDouble("recorder_jvm.dll", runtimeBin() + "\\" + variant + "\\jvm.dll");
    }
    if (layout.toolsJar) {
        makeDirectories(home_ + "\\lib");
        writeFile(widen(home_ + "\\lib\\tools.jar"), "PK");
    }
}

FakeJavaHome::~FakeJavaHome() {
    // For a home that is not a development kit, bin\java.exe here and on the next line name the
    // same file.
    for (const char* name : {"java.exe", "javaw.exe"}) deleteProbeCache(runtimeBin() + "\\" + name);
    deleteProbeCache(home_ + "\\bin\\java.exe");
}

std::string FakeJavaHome::runtimeBin() const { return home_ + (layout_.developmentKit ? "\\jre\\bin" : "\\bin"); }

std::string FakeJavaHome::javaExe() const { return runtimeBin() + "\\java.exe"; }

void FakeJavaHome::behave(const std::string& firstLine, int exitCode, Ending ending) const {
    // The third line of the file is "hang", "linger" or empty for an ending at once.
    const char* mode = ending == Ending::hangs ? "hang" : ending == Ending::leavesAHolder ? "linger" : "";
    writeFile(widen(runtimeBin() + "\\fake-java.cfg"),
              firstLine + "\n" + std::to_string(exitCode) + "\n" + mode + "\n");
}

void FakeJavaHome::release() const { writeFile(widen(runtimeBin() + "\\fake-java.release"), ""); }

int FakeJavaHome::starts() const {
    const DWORD attributes = GetFileAttributesA((runtimeBin() + "\\fake-java.calls").c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    const std::string calls = readFile(widen(runtimeBin() + "\\fake-java.calls"));
    int lines = 0;
    // Each newline counts as one start, so a last line without one is not counted.
    for (char ch : calls) lines += ch == '\n';
    return lines;
}

}  // namespace testing_support

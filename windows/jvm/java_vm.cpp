/*
 * Prepares the virtual machine's process environment, creates the machine and drives the launch.
 * setupNativeLibraryPath puts the configured native directories in front of the user's PATH, in
 * both the Win32 environment and the C runtime's copy. buildSystemProperties turns launcher state
 * into -D options. createJvm passes these to buildJvmInitArgs, which puts them ahead of the
 * configured options, adds the exit hook last and stores the results in javaVm and mainEnv.
 * launchJvm then runs the Java-side handshake in a fixed order before main, and getThreadJniEnv
 * lets other threads attach afterwards.
 */
#include "jvm/java_vm.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/caller_dir.h"
#include "base/config.h"
#include "base/dll_path.h"
#include "base/fatal.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/process_end.h"
#include "base/run_mode.h"
#include "base/winapi_twins.h"
#include "ids.h"
#include "jre/jvm_library.h"
#include "jvm/java_side.h"
#include "jvm/vm_options.h"
#include "setup/included_files.h"
#include "setup/launcher_vars.h"
#include "workdir/work_dirs.h"

namespace qdr {

JavaVM* javaVm = nullptr;

namespace {

constexpr std::size_t kPropertyCapacity = 6000;
constexpr std::size_t kLibraryPathCapacity = 12000;
constexpr std::size_t kNativePathCapacity = 48000;

template <typename... Args>
std::string formatProperty(const char* format, Args... args) {
    // snprintf truncates longer output to 5999 characters plus the terminator, so a property is
    // never longer than that.
    char buffer[kPropertyCapacity];
    snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

std::string libraryPathProperty() {
    const std::string prefix = "-Djava.library.path=";
    // With the 20-character prefix the value may take at most 11980 characters, terminator
    // included.
    const DWORD room = static_cast<DWORD>(kLibraryPathCapacity - prefix.size());
    std::string value(room, '\0');
    const DWORD length = GetEnvironmentVariableA("PATH", value.data(), room);
    // When the buffer is too small, GetEnvironmentVariableA returns the size it would need, so
    // length >= room means PATH did not fit; an unset or oversized PATH gives the bare prefix.
    if (length == 0 || length >= room) return prefix;
    value.resize(length);
    return prefix + value;
}

}  // namespace

void setupNativeLibraryPath() {
    char configured[kPathCapacity];
    getConfigString(ids::kNativeLibraryDirsId, configured, kPathCapacity);
    logMessage(L"native lib dir is %S", configured);
    expandLauncherVariablesA(configured, kPathCapacity);
    // Each absolute directory also becomes a DLL search directory; the joined list is capped at
    // 47999 characters.
    std::string path = makeAbsolutePathList(configured, [](const std::string& piece) {
        if (!piece.empty()) addDllSearchDirectory(piece.c_str());
    }).substr(0, kNativePathCapacity - 1);
    if (!path.empty() && path.back() != ';') path += ';';
    // The user's PATH follows whole: cutting it would hide its directories from every child process.
    // When both do not fit one variable, directories in front give way, whole ones at a time.
    const std::string user = readPathVariable().value_or("");
    if (path.size() + user.size() > kMaxVariableLength) {
        path.resize(kMaxVariableLength - user.size());
        // Backs up to the last ';' so no directory is left half-cut: "C:\a;D:\bi" becomes "C:\a;",
        // and a cut with no ';' drops the configured part entirely.
        path.resize(path.rfind(';') == std::string::npos ? 0 : path.rfind(';') + 1);
    }
    path += user;
    if (SetEnvironmentVariableA("PATH", path.c_str()))
        logMessage(L"Setting PATH (native libs) %S", path.c_str());
    else
        logMessage(L"Setting PATH (native libs) %S failed with error %d", path.c_str(), static_cast<int>(GetLastError()));
    // _putenv updates the C runtime's own environment copy, which getenv reads;
    // SetEnvironmentVariableA alone does not change that copy.
    _putenv(("PATH=" + path).c_str());
}

std::vector<std::string> buildSystemProperties() {
    std::vector<std::string> properties;
    if (!semaphoreName.empty())
        properties.push_back(formatProperty("-D%s=%s", "vantle.semaphoreName", semaphoreName.c_str()));
    if (manualJreSelection) properties.push_back(formatProperty("-D%s=true", "vantle.manualJre"));
    if (installerKind()) properties.push_back(formatProperty("-D%s=true", "vantle.isQuilder"));
    const char* exePath = getExePath().c_str();
    properties.push_back(formatProperty("-D%s=%s", "vantle.moduleName", exePath));
    properties.push_back(formatProperty("-D%s=%s", "sun.java.command", exePath));
    properties.push_back(formatProperty("-D%s=%s", "vantle.tempDir", workDir.c_str()));
    properties.push_back(formatProperty("-D%s=%s", "vantle.callerDir", callerDirectory().c_str()));
    // A 64-bit offset: payloads past 2 GB must not come out negative.
    const long long position = restartMode && !restartFilesMissing ? -1 : unextractedPosition;
    properties.push_back(formatProperty("-D%s=%lld", "vantle.unextractedPosition", position));
    properties.push_back(libraryPathProperty());
    if (!getenv("MANPATH"))
        properties.push_back(formatProperty("-D%s=cp%d", "vantle.consoleCodepage", static_cast<int>(GetConsoleOutputCP())));
    return properties;
}

namespace {

// System.exit ends the process through the JVM's own C runtime, past this program's exit handlers.
void JNICALL onJvmExit(jint code) {
    logMessage(L"JVM exit %d", static_cast<int>(code));
    runProcessEndActions();
}

// The options with the exit hook last; kept for the life of the process like the options.
void addExitHook(JavaVMInitArgs& initArgs) {
    // The JNI invocation option "exit" takes the hook's address in extraInfo; the VM calls it when
    // the program exits through it.
    auto* options = new JavaVMOption[initArgs.nOptions + 1];
    std::copy(initArgs.options, initArgs.options + initArgs.nOptions, options);
    options[initArgs.nOptions].optionString = const_cast<char*>("exit");
    options[initArgs.nOptions].extraInfo = reinterpret_cast<void*>(&onJvmExit);
    initArgs.options = options;
    ++initArgs.nOptions;
}

}  // namespace

bool createJvm(const ArgList& argList, const std::vector<std::string>& systemProperties) {
    std::vector<const char*> slots;
    for (const std::string& property : systemProperties) slots.push_back(property.c_str());
    // The null entry ends the list, because buildJvmInitArgs stops reading at the first null.
    slots.push_back(nullptr);
    JavaVMInitArgs initArgs{};
    buildJvmInitArgs(initArgs, slots.data(), argList);
    addExitHook(initArgs);
    logMessage(L"Creating JVM");
    // Without a resolved creation entry point the VM cannot be created, and javaVm stays null.
    if (!createJavaVmEntry) return false;
    JavaVM* created = nullptr;
    // The creating thread's environment goes into mainEnv; a non-zero JNI result leaves javaVm
    // unset.
    if (createJavaVmEntry(&created, reinterpret_cast<void**>(&mainEnv), &initArgs) != 0) return false;
    javaVm = created;
    return true;
}

bool launchJvm(const ArgList& argList, bool destroyWhenDone) {
    logMessage(L"launching program");
    if (!createJvm(argList, buildSystemProperties())) {
        logError(L"could not initialize JVM");
        return false;
    }
    logMessage(L"JVM created");
    jvmCreated = true;
    // Splash settings go to the Java side only when both the splash and the runtime splash are
    // configured.
    if (getConfigInt(ids::kSplashScreenId) != 0 && getConfigInt(ids::kRuntimeSplashId) != 0) passSplashSettings();
    registerLauncherNatives();
    registerModuleMain();
    registerFailureReports();
    setWinDelExecutable();
    if (!invokeMain(argList)) {
        logError(L"could not call main");
        return false;
    }
    if (destroyWhenDone) {
        logMessage(L"dest JVM");
        // DestroyJavaVM waits until every non-daemon Java thread has ended.
        javaVm->DestroyJavaVM();
    }
    logMessage(L"launch done");
    return true;
}

JNIEnv* getThreadJniEnv() {
    if (!jvmCreated || !javaVm) return nullptr;
    JNIEnv* env = nullptr;
    // A daemon attachment does not keep DestroyJavaVM waiting; a thread that is already attached
    // gets its existing environment back.
    return javaVm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), nullptr) == 0 ? env : nullptr;
}

}  // namespace qdr

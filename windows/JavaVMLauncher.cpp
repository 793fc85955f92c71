/*
 * Loads and drives a Java VM inside the launcher process. It binds the VM-creation export from the
 * runtime library and puts the configured native library directories in front of PATH and the DLL
 * search list. It then builds the -D properties and the argument list for the Java main class, and
 * creates the VM with an exit hook. launchJvm is the main path: createJvm sets javaVm and mainEnv,
 * then splash settings, native registration and WinDel setup run, and invokeMain runs last. Every
 * JNI helper here uses mainEnv, the creating thread's environment. Other threads get theirs
 * through getThreadJniEnv.
 */
#include "JavaVMLauncher.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "javaruntime.h"
#include "ids.h"
#include "includedfiles.h"
#include "launchervars.h"
#include "log.h"
#include "payload.h"
#include "processend.h"
#include "paths.h"
#include "registration.h"
#include "runmode.h"
#include "support.h"
#include "textconv.h"
#include "vmoptions.h"
#include "winapi_twins.h"
#include "workdirs.h"

// Set only by bindCreateJavaVm; createJvm fails while it is still null.
CreateJavaVmFunction createJavaVmEntry = nullptr;
JavaVM* javaVm = nullptr;
// A JNIEnv is valid only on its own thread, so every JNI call that goes through this pointer must
// come from the thread that created the VM.
JNIEnv* mainEnv = nullptr;
// Atomic so that other threads can read it. getThreadJniEnv returns nullptr until it is set.
std::atomic<bool> jvmCreated{false};
// Set once main returns, whether or not main threw.
std::atomic<bool> applicationMainEnded{false};

namespace {

// Dotted names; mainClassPath turns them into the slash form that FindClass takes.
constexpr const char* kInstallerMainClass = "com.quilder.runtime.launcher.WinLauncher";
constexpr const char* kApplicationMainClass = "com.vantle.runtime.WinLauncher";
constexpr const char* kSplashClass = "com/vantle/runtime/WinLauncher";
constexpr const char* kCommonClass = "com/quilder/runtime/installer/platform/win32/Common";
constexpr const char* kWinDelClass = "com/vantle/runtime/util/WinDel";
constexpr const char* kFirstRunClass = "com/quilder/runtime/launcher/FirstRun";
constexpr const char* kMainSignature = "([Ljava/lang/String;)V";
// Two booleans, then four groups of a string and two ints, in the order passSplashSettings passes
// them.
constexpr const char* kSplashSignature =
    "(ZZLjava/lang/String;IILjava/lang/String;IILjava/lang/String;IILjava/lang/String;II)V";

constexpr std::size_t kPropertyCapacity = 6000;
constexpr std::size_t kLibraryPathCapacity = 12000;
constexpr std::size_t kNativePathCapacity = 48000;
constexpr int kSplashTextCapacity = 2000;
constexpr int kSplashResource = 10000;

// True only after an image was handed to splashscreen.dll, so close is called only when something
// was shown.
bool splashShown = false;
struct SplashEntryPoints {
    void(__cdecl* init)() = nullptr;
    int(__cdecl* loadMemory)(void*, int) = nullptr;
    void(__cdecl* close)() = nullptr;
} splash;

// Launcher kind 'q' selects the installer class, the isQuilder property, native registration and
// the first-run check.
bool installerKind() { return launcherKind == 'q'; }

template <typename... Args>
std::string formatProperty(const char* format, Args... args) {
    char buffer[kPropertyCapacity];
    // snprintf cuts output at kPropertyCapacity - 1 characters and always terminates, so an
    // overlong value is truncated rather than overflowing.
    snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

// An assertion failure the launch cannot recover from, such as an out-of-memory VM.
[[noreturn]] void assertionFailed(const char* expression, const char* file, int line) {
    wchar_t text[1024];
    _snwprintf(text, 1024, L"Assertion failed: %S, file %S, line %d", expression, file, line);
    // _snwprintf leaves the buffer unterminated when it truncates, so the last character is set by
    // hand. %S prints the narrow strings inside the wide format.
    text[1023] = L'\0';
    logError(L"%s", text);
    showFatalMessage(text);
    exitLauncher(3);
}
#define QDR_ASSERT(expression) \
    ((expression) ? static_cast<void>(0) : assertionFailed(#expression, "JavaVMLauncher.cpp", __LINE__))

std::string libraryPathProperty() {
    const std::string prefix = "-Djava.library.path=";
    // room is what the capacity leaves after the prefix. A PATH that is absent or does not fit
    // gives the bare prefix, an empty library path.
    const DWORD room = static_cast<DWORD>(kLibraryPathCapacity - prefix.size());
    std::string value(room, '\0');
    const DWORD length = GetEnvironmentVariableA("PATH", value.data(), room);
    if (length == 0 || length >= room) return prefix;
    value.resize(length);
    return prefix + value;
}

// A log file element of main: the expanded configuration text, made a full path unless it
// begins with "$"; empty when `enabledId` is zero.
std::wstring logFileArgument(int enabledId, int nameId) {
    if (getConfigInt(enabledId) == 0) return L"";
    // Launcher variables are expanded first, so a name that still begins with $ after expansion is
    // passed on without being made absolute.
    std::wstring name = expandLauncherVariablesW(getConfigStringW(nameId).substr(0, kPathCapacity - 1), false, kPathCapacity);
    if (!name.empty() && name[0] == L'$') return name;
    return getFullPathW(name, true, false);
}

// rfind from position 0 compares only at the start, so this tests for a prefix without scanning
// the whole text.
bool startsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

// The local references made from configuration strings for the splash call.
jstring splashString(int id) {
    char text[kSplashTextCapacity];
    getConfigString(id, text, kSplashTextCapacity);
    // Returns a new local reference, which passSplashSettings deletes after the call. A null
    // result from NewStringUTF is skipped by that delete loop.
    return mainEnv->NewStringUTF(text);
}

// The class, or nullptr after clearing the failed lookup's exception and logging `missing`.
jclass findClassOrLog(const char* name, const std::wstring& missing) {
    jclass type = mainEnv->FindClass(name);
    if (!type) {
        // A failed FindClass leaves a pending exception, which must be cleared before further JNI
        // calls.
        mainEnv->ExceptionClear();
        logError(L"%s", missing.c_str());
    }
    return type;
}

void passSplashSettings() {
    jclass launcher = findClassOrLog(kSplashClass, L"could not find main class for splash properties");
    if (!launcher) return;
    jmethodID method = mainEnv->GetStaticMethodID(launcher, "initAwtSplashConfig", kSplashSignature);
    if (!method) {
        mainEnv->ExceptionClear();
        logError(L"could not find method for splash properties");
        mainEnv->DeleteLocalRef(launcher);
        return;
    }
    jstring texts[] = {splashString(ids::kSplashLine1TextId), splashString(ids::kSplashLine1ColourId),
                       splashString(ids::kSplashLine2TextId), splashString(ids::kSplashLine2ColourId)};
    // The first boolean is always true. The second says whether the splash hides at the first
    // window. Each line's text is followed by its x and y, and each colour text by that line's
    // size and width.
    mainEnv->CallStaticVoidMethod(
        launcher, method, JNI_TRUE, getConfigInt(ids::kSplashHideOnFirstWindowId) != 0 ? JNI_TRUE : JNI_FALSE, texts[0],
        getConfigInt(ids::kSplashLine1XId), getConfigInt(ids::kSplashLine1YId), texts[1],
        getConfigInt(ids::kSplashLine1SizeId), getConfigInt(ids::kSplashLine1WidthId), texts[2],
        getConfigInt(ids::kSplashLine2XId), getConfigInt(ids::kSplashLine2YId), texts[3],
        getConfigInt(ids::kSplashLine2SizeId), getConfigInt(ids::kSplashLine2WidthId));
    reportJavaException(mainEnv, true);
    for (jstring text : texts)
        if (text) mainEnv->DeleteLocalRef(text);
    mainEnv->DeleteLocalRef(launcher);
}

// For kind 'q', com.quilder.runtime.launcher.WinLauncher becomes
// com/quilder/runtime/launcher/WinLauncher.
std::string mainClassPath() {
    std::string name = installerKind() ? kInstallerMainClass : kApplicationMainClass;
    for (char& ch : name)
        if (ch == '.') ch = '/';
    return name;
}

// wchar_t is 16 bits on Windows, so the wide strings' units go to NewString directly as jchar.
// Each element's local reference is deleted once stored, so a long argument list does not pile up
// references. A failed allocation ends the launcher through QDR_ASSERT with exit code 3.
jobjectArray newArgumentArray(const std::vector<std::wstring>& arguments) {
    jclass stringClass = mainEnv->FindClass("java/lang/String");
    jobjectArray paramArray =
        stringClass ? mainEnv->NewObjectArray(static_cast<jsize>(arguments.size()), stringClass, nullptr) : nullptr;
    QDR_ASSERT(paramArray);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        logMessage(L"param %d: %s", static_cast<int>(i), arguments[i].c_str());
        jstring jstr = mainEnv->NewString(reinterpret_cast<const jchar*>(arguments[i].c_str()),
                                          static_cast<jsize>(arguments[i].size()));
        QDR_ASSERT(jstr);
        mainEnv->SetObjectArrayElement(paramArray, static_cast<jsize>(i), jstr);
        mainEnv->DeleteLocalRef(jstr);
    }
    mainEnv->DeleteLocalRef(stringClass);
    return paramArray;
}

}  // namespace

bool bindCreateJavaVm(HMODULE jvmLibrary) {
    // A null library or a missing export returns false and keeps any earlier binding.
    if (!jvmLibrary) return false;
    auto entry = procAddress<CreateJavaVmFunction>(jvmLibrary, javaruntime::kCreateJavaVmExport);
    if (!entry) return false;
    createJavaVmEntry = entry;
    return true;
}

std::uintptr_t addDllSearchDirectory(const char* directory) {
    using AddFunction = void*(WINAPI*)(const wchar_t*);
    // AddDllDirectory is looked up at run time. Where it is missing, nothing is added and 0 is
    // returned, which removeDllSearchDirectory ignores.
    auto add = procAddress<AddFunction>(GetModuleHandleW(L"kernel32.dll"), "AddDllDirectory");
    if (!add) return 0;
    std::wstring wide = fromFileApiString(directory).substr(0, kPathCapacity - 1);
    logMessage(L"Adding DLL directory %s", wide.c_str());
    // The cookie returned here is the one value removeDllSearchDirectory takes to undo this
    // directory.
    return reinterpret_cast<std::uintptr_t>(add(wide.c_str()));
}

void removeDllSearchDirectory(std::uintptr_t cookie) {
    if (cookie == 0) return;
    using RemoveFunction = BOOL(WINAPI*)(void*);
    auto remove = procAddress<RemoveFunction>(GetModuleHandleW(L"kernel32.dll"), "RemoveDllDirectory");
    if (!remove) return;
    logMessage(L"Removing DLL directory");
    remove(reinterpret_cast<void*>(cookie));
}

// Starts with MAX_PATH. When the buffer is too small, the call returns the size needed, terminator
// included, so the loop resizes and reads again, which also copes with PATH growing in between.
// Clearing the last error first tells an absent PATH (nullopt) from an empty one (empty string).
std::optional<std::string> readPathVariable() {
    std::string value(MAX_PATH, '\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableA("PATH", value.data(), static_cast<DWORD>(value.size()));
        if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length);  // the size needed, terminator included; PATH may grow meanwhile
    }
}

void setupNativeLibraryPath() {
    char configured[kPathCapacity];
    getConfigString(ids::kNativeLibraryDirsId, configured, kPathCapacity);
    logMessage(L"native lib dir is %S", configured);
    expandLauncherVariablesA(configured, kPathCapacity);
    // Each configured directory is made absolute and added to the DLL search list as the list is
    // built, and the same list is then put in front of PATH.
    std::string path = makeAbsolutePathList(configured, [](const std::string& piece) {
        if (!piece.empty()) addDllSearchDirectory(piece.c_str());
    }).substr(0, kNativePathCapacity - 1);
    // A separator is added so that the user's PATH starts a new entry.
    if (!path.empty() && path.back() != ';') path += ';';
    // The user's PATH follows whole: cutting it would hide its directories from every child process.
    // When both do not fit one variable, directories in front give way, whole ones at a time.
    const std::string user = readPathVariable().value_or("");
    // When both do not fit, the front part is cut to what the user's PATH leaves, then back to its
    // last ';'. Example: with path "C:\a;C:\b;" and room for 6 characters, it becomes "C:\a;C" and
    // then "C:\a;".
    if (path.size() + user.size() > kMaxVariableLength) {
        path.resize(kMaxVariableLength - user.size());
        path.resize(path.rfind(';') == std::string::npos ? 0 : path.rfind(';') + 1);
    }
    path += user;
    if (SetEnvironmentVariableA("PATH", path.c_str()))
        logMessage(L"Setting PATH (native libs) %S", path.c_str());
    else
        logMessage(L"Setting PATH (native libs) %S failed with error %d", path.c_str(), static_cast<int>(GetLastError()));
    // _putenv updates the C runtime's copy of the environment as well, so getenv in this process
    // sees the same PATH.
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
    // A 64-bit offset: payloads past 2 GB must not come out negative.
    const long long position = restartMode && !restartFilesMissing ? -1 : unextractedPosition;
    properties.push_back(formatProperty("-D%s=%lld", "vantle.unextractedPosition", position));
    properties.push_back(libraryPathProperty());
    // Passed only while MANPATH is unset. Code page 437, for example, gives
    // -Dvantle.consoleCodepage=cp437.
    if (!getenv("MANPATH"))
        properties.push_back(formatProperty("-D%s=cp%d", "vantle.consoleCodepage", static_cast<int>(GetConsoleOutputCP())));
    return properties;
}

// The Java main reads these by position: launcher-type flag, main class, error log, output log and
// append flag. Empty log elements still take their slots. After them come the first command-line
// argument, the configured arguments split by tokenizeCommandLine, and the rest of the command
// line.
std::vector<std::wstring> buildMainArguments(const ArgList& argList) {
    std::vector<std::wstring> arguments;
    arguments.push_back(getConfigInt(ids::kLauncherTypeId) == 1 ? L"true" : L"false");
    arguments.push_back(getConfigStringW(ids::kMainClassId).substr(0, kPathCapacity - 1));
    arguments.push_back(logFileArgument(ids::kErrorLogEnabledId, ids::kErrorLogFileId));
    arguments.push_back(logFileArgument(ids::kOutputLogEnabledId, ids::kOutputLogFileId));
    arguments.push_back(getConfigInt(ids::kAppendLogsId) != 0 ? L"true" : L"false");
    if (!argList.empty()) arguments.push_back(argList[0]);
    constexpr std::size_t kConfiguredArgumentsCapacity = 2000;
    const std::wstring configured =
        expandLauncherVariablesW(getConfigStringW(ids::kArgumentsId).substr(0, kConfiguredArgumentsCapacity - 1), false,
                                 kConfiguredArgumentsCapacity);
    tokenizeCommandLine(configured, arguments);
    const bool dropVmArguments = getConfigInt(ids::kCommandLineVmOptionsId) != 0;
    // argList[0] was passed unfiltered. The rest drop -Dsun.locale.formatasdefault= options, and
    // also every -J option when kCommandLineVmOptionsId is set.
    for (std::size_t i = 1; i < argList.size(); ++i) {
        const std::wstring& argument = argList[i];
        if (startsWith(argument, L"-Dsun.locale.formatasdefault=")) continue;
        if (dropVmArguments && startsWith(argument, L"-J")) continue;
        arguments.push_back(argument);
    }
    return arguments;
}

namespace {

// System.exit ends the process through the JVM's own C runtime, past this program's exit handlers.
void JNICALL onJvmExit(jint code) {
    // The VM calls this hook from System.exit before it ends the process, so the process end
    // actions still run.
    logMessage(L"JVM exit %d", static_cast<int>(code));
    runProcessEndActions();
}

// The options with the exit hook last; kept for the life of the process like the options.
void addExitHook(JavaVMInitArgs& initArgs) {
    auto* options = new JavaVMOption[initArgs.nOptions + 1];
    std::copy(initArgs.options, initArgs.options + initArgs.nOptions, options);
    // The JNI invocation API's "exit" option takes the hook function in extraInfo.
    options[initArgs.nOptions].optionString = const_cast<char*>("exit");
    options[initArgs.nOptions].extraInfo = reinterpret_cast<void*>(&onJvmExit);
    initArgs.options = options;
    ++initArgs.nOptions;
}

}  // namespace

bool createJvm(const ArgList& argList, const std::vector<std::string>& systemProperties) {
    std::vector<const char*> slots;
    // slots point into systemProperties, which must stay alive while the VM is created. The list
    // ends with a null.
    for (const std::string& property : systemProperties) slots.push_back(property.c_str());
    slots.push_back(nullptr);
    JavaVMInitArgs initArgs{};
    buildJvmInitArgs(initArgs, slots.data(), argList);
    addExitHook(initArgs);
    logMessage(L"Creating JVM");
    // Fails here unless bindCreateJavaVm succeeded earlier.
    if (!createJavaVmEntry) return false;
    JavaVM* created = nullptr;
    // The call writes mainEnv. On a nonzero result, javaVm stays unset.
    if (createJavaVmEntry(&created, reinterpret_cast<void**>(&mainEnv), &initArgs) != 0) return false;
    javaVm = created;
    return true;
}

bool launchJvm(const ArgList& argList, bool destroyWhenDone) {
    logMessage(L"launching program");
    // The property vector is a temporary that lives until createJvm returns, which is long enough
    // for the pointers taken from it.
    if (!createJvm(argList, buildSystemProperties())) {
        logError(L"could not initialize JVM");
        return false;
    }
    logMessage(L"JVM created");
    jvmCreated = true;
    // Splash settings go to Java only when both the splash screen and the runtime splash are
    // enabled.
    if (getConfigInt(ids::kSplashScreenId) != 0 && getConfigInt(ids::kRuntimeSplashId) != 0) passSplashSettings();
    registerLauncherNatives();
    setWinDelExecutable();
    // invokeMain also returns true when the first-run check stops the launch, so that case is not
    // treated as a failure.
    if (!invokeMain(argList)) {
        logError(L"could not call main");
        return false;
    }
    if (destroyWhenDone) {
        logMessage(L"dest JVM");
        // DestroyJavaVM waits for the other non-daemon Java threads to end before returning.
        javaVm->DestroyJavaVM();
    }
    logMessage(L"launch done");
    return true;
}

void registerLauncherNatives() {
    // Only the installer kind registers natives. registerNatives is looked up among the exports of
    // this launcher's own executable.
    if (!installerKind()) return;
    logMessage(L"load helper dll");
    HMODULE self = GetModuleHandleA(nullptr);
    logMessage(L"helper dll (in-module) %p", self);
    using RegisterFunction = jboolean (*)(JNIEnv*, HMODULE, NativeLogFunction);
    auto registerEntry = procAddress<RegisterFunction>(self, "registerNatives");
    if (!registerEntry) {
        logError(L"did not find register natives in helper dll");
        return;
    }
    // Java is told true before registering, and false again if registering fails.
    if (!callInitFromLauncher(true)) return;
    if (!registerEntry(mainEnv, self, logError)) {
        logError(L"registering helper dll failed");
        callInitFromLauncher(false);
    }
}

// Returns false when the class or method is missing. An exception from initFromLauncher is
// reported, but the result is still true.
bool callInitFromLauncher(bool registered) {
    jclass common = findClassOrLog(kCommonClass, L"did not find " + widenBytes(kCommonClass));
    if (!common) return false;
    jmethodID init = mainEnv->GetStaticMethodID(common, "initFromLauncher", "(Z)V");
    if (!init) {
        mainEnv->ExceptionClear();
        logError(L"did not find initMethod");
        mainEnv->DeleteLocalRef(common);
        return false;
    }
    mainEnv->CallStaticVoidMethod(common, init, registered ? JNI_TRUE : JNI_FALSE);
    reportJavaException(mainEnv, true);
    mainEnv->DeleteLocalRef(common);
    return true;
}

// Stores this executable's full path in WinDel.externalExecutable. Each failure is logged and
// leaves the field unset. A length of kPathCapacity or more means GetModuleFileNameW truncated the
// path.
void setWinDelExecutable() {
    jclass winDel = findClassOrLog(kWinDelClass, L"did not find WinDel class");
    if (!winDel) return;
    wchar_t module[kPathCapacity];
    jstring path = nullptr;
    DWORD length = 0;
    jfieldID field = mainEnv->GetStaticFieldID(winDel, "externalExecutable", "Ljava/lang/String;");
    if (!field) {
        mainEnv->ExceptionClear();
        logError(L"did not find WinDel field");
    } else if ((length = GetModuleFileNameW(nullptr, module, kPathCapacity)) == 0 || length >= kPathCapacity) {
        logError(L"could not get module name for WinDel");
    } else if (!(path = mainEnv->NewString(reinterpret_cast<const jchar*>(module), static_cast<jsize>(length)))) {
        mainEnv->ExceptionClear();
        logError(L"could not create string for WinDel");
    } else {
        mainEnv->SetStaticObjectField(winDel, field, path);
        mainEnv->DeleteLocalRef(path);
    }
    mainEnv->DeleteLocalRef(winDel);
}

bool checkFirstRun() {
    char directory[2000];
    getConfigString(ids::kApplicationDirectoryId, directory, sizeof directory);
    // Only when <application directory>\.quilder\firstrun exists does FirstRun.firstRun run.
    // Without the marker, the launch goes on.
    const std::string marker = getFullPath(directory, true) + "\\.quilder\\firstrun";
    if (!pathExists(marker)) return true;
    jclass firstRun = mainEnv->FindClass(kFirstRunClass);
    if (!firstRun) {
        mainEnv->ExceptionClear();
        fatalMessageArg(ids::kInternalErrorMessageId, ids::kFirstRunClassMissingCode);
    }
    jmethodID method = mainEnv->GetStaticMethodID(firstRun, "firstRun", "()Z");
    if (!method) {
        mainEnv->ExceptionClear();
        fatalMessageArg(ids::kInternalErrorMessageId, ids::kFirstRunMethodMissingCode);
    }
    const jboolean goOn = mainEnv->CallStaticBooleanMethod(firstRun, method);
    const bool clean = reportJavaException(mainEnv, true);
    mainEnv->DeleteLocalRef(firstRun);
    // Stops the launch when firstRun returns false or throws.
    return clean && goOn;
}

bool invokeMain(const ArgList& argList) {
    if (installerKind() && !checkFirstRun()) {
        logMessage(L"checkFirstRun stopped further execution");
        return true;
    }
    // The argument array is built only after both the class and its main method are found.
    const std::string className = mainClassPath();
    logMessage(L"main class: %S", className.c_str());
    jclass mainClass = mainEnv->FindClass(className.c_str());
    if (!mainClass) {
        reportJavaException(mainEnv, false);
        logError(L"could not find main class");
        fatalMessage(ids::kMainClassNotFoundMessageId);
    }
    jmethodID main = mainEnv->GetStaticMethodID(mainClass, "main", kMainSignature);
    if (!main) {
        reportJavaException(mainEnv, false);
        logError(L"could not find main method");
        fatalMessage(ids::kMainMethodNotFoundMessageId);
    }
    const std::vector<std::wstring> arguments = buildMainArguments(argList);
    logMessage(L"param count: %d", static_cast<int>(arguments.size()));
    jobjectArray paramArray = newArgumentArray(arguments);
    logMessage(L"calling main");
    mainEnv->CallStaticVoidMethod(mainClass, main, paramArray);
    // Set even when main threw, because the exception is reported only after this point.
    applicationMainEnded = true;
    logMessage(L"main returned");
    return reportJavaException(mainEnv, true);
}

JNIEnv* getThreadJniEnv() {
    if (!jvmCreated || !javaVm) return nullptr;
    JNIEnv* env = nullptr;
    // Attaching as a daemon keeps the caller's thread from holding up DestroyJavaVM. The result is
    // nullptr before the VM exists or if attaching fails.
    return javaVm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), nullptr) == 0 ? env : nullptr;
}

void splashScreen(bool show) {
    // Showing loads the runtime's splashscreen.dll and hands it an image embedded in the
    // executable. Hiding closes the splash only if one was shown.
    if (getConfigInt(ids::kRuntimeSplashId) == 0) return;
    if (!show) {
        if (splashShown) splash.close();
        return;
    }
    // A second show does nothing once an image was loaded.
    if (splashShown) return;
    char library[kPathCapacity];
    // snprintf cuts a jvmHome that is too long rather than overflowing library.
    snprintf(library, sizeof library, "%s\\bin\\splashscreen.dll", jvmHome.c_str());
    logMessage(L"loading splashscreen dll from %S", library);
    HMODULE module = LoadLibraryA(library);
    if (!module) {
        logError(L"Could not load splashscreen.dll");
        return;
    }
    splash.close = procAddress<decltype(splash.close)>(module, "SplashClose");
    splash.init = procAddress<decltype(splash.init)>(module, "SplashInit");
    splash.loadMemory = procAddress<decltype(splash.loadMemory)>(module, "SplashLoadMemory");
    if (!splash.close || !splash.init || !splash.loadMemory) {
        logError(L"Could not find functions in splashscreen.dll");
        return;
    }
    splash.init();
    HMODULE self = GetModuleHandleA(nullptr);
    // Resource type 10 is RT_RCDATA, raw data under id kSplashResource.
    HRSRC resource = FindResourceA(self, MAKEINTRESOURCEA(kSplashResource), MAKEINTRESOURCEA(10));
    HGLOBAL loaded = resource ? LoadResource(self, resource) : nullptr;
    void* data = loaded ? LockResource(loaded) : nullptr;
    const int size = resource ? static_cast<int>(SizeofResource(self, resource)) : 0;
    if (!data) {
        logError(L"no splash image in the executable");
        return;
    }
    const int result = splash.loadMemory(data, size);
    logMessage(L"splash load memory returned %d (%p, %p, %d)", result, resource, data, size);
    // Set whatever loadMemory returned, so later show calls do not reload, and hide still calls
    // close.
    splashShown = true;
}

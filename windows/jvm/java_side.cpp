/*
 * Drives the Java side of the launch through JNI, always on the shared mainEnv. Several steps find
 * the Java WinLauncher class and either bind native callbacks to it or pass it the splash
 * settings. invokeMain first lets an installer's first-run step stop the launch, then resolves the
 * installer's or the application's main class, builds main's argument array from configuration and
 * the command line, and calls it. A missing main class, main method, or first-run hook is fatal,
 * as is a failure to build the argument array. The other lookups log their failure, clear the
 * pending exception and carry on.
 */
#include "jvm/java_side.h"

#include <windows.h>

#include "base/config.h"
#include "base/fatal.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/run_mode.h"
#include "base/winapi_twins.h"
#include "holders.h"
#include "ids.h"
#include "jni_text.h"
#include "registration.h"
#include "setup/launcher_vars.h"
#include "textconv.h"
#include "ui/progress_window.h"
#include "win_support.h"

namespace qdr {

// The JNI environment used by every function here; it must be set before any of them runs.
JNIEnv* mainEnv = nullptr;

namespace {

constexpr const char* kInstallerMainClass = "com.quilder.runtime.launcher.WinLauncher";
constexpr const char* kApplicationMainClass = "com.vantle.runtime.WinLauncher";
// The slash form of the application launcher class, the class that receives the registered natives
// and the splash settings.
constexpr const char* kJavaLauncherClass = "com/vantle/runtime/WinLauncher";
constexpr const char* kCommonClass = "com/quilder/runtime/installer/platform/win32/Common";
constexpr const char* kWinDelClass = "com/vantle/runtime/util/WinDel";
constexpr const char* kFirstRunClass = "com/quilder/runtime/launcher/FirstRun";
constexpr const char* kMainSignature = "([Ljava/lang/String;)V";
// Matches passSplashSettings' order: two flags, then for each splash line its text with x and y,
// followed by its colour with size and width.
constexpr const char* kSplashSignature =
    "(ZZLjava/lang/String;IILjava/lang/String;IILjava/lang/String;IILjava/lang/String;II)V";
// Buffer size for each splash configuration string passed to NewStringUTF.
constexpr int kSplashTextCapacity = 2000;

using LocalClass = qdr::LocalRef<jclass>;
using LocalString = qdr::LocalRef<jstring>;

// An assertion failure the launch cannot recover from, such as an out-of-memory VM.
[[noreturn]] void assertionFailed(const char* expression, const char* file, int line) {
    wchar_t text[1024];
    _snwprintf(text, 1024, L"Assertion failed: %S, file %S, line %d", expression, file, line);
    // _snwprintf leaves no terminator when the text fills the buffer, so the last slot is set
    // explicitly. The launcher then exits with code 3.
    text[1023] = L'\0';
    logError(L"%s", text);
    showFatalMessage(text);
    exitLauncher(3);
}
// The file name the message has always shown.
#define QDR_ASSERT(expression) \
    ((expression) ? static_cast<void>(0) : assertionFailed(#expression, "JavaVMLauncher.cpp", __LINE__))

// A log file element of main: the expanded configuration text, made a full path unless it
// begins with "$"; empty when `enabledId` is zero.
std::wstring logFileArgument(int enabledId, int nameId) {
    if (getConfigInt(enabledId) == 0) return L"";
    // The configured name is cut to kPathCapacity - 1 characters before launcher variables are
    // expanded.
    std::wstring name =
        expandLauncherVariablesW(getConfigStringW(nameId).substr(0, kPathCapacity - 1), false, kPathCapacity);
    if (!name.empty() && name[0] == L'$') return name;
    return getFullPathW(name, true, false);
}

// rfind starting at position 0 can only match at the start, so this tests the prefix without
// scanning the rest of the text.
bool startsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

// A Java string of a configuration string, for the splash call.
jstring splashString(int id) {
    char text[kSplashTextCapacity];
    getConfigString(id, text, kSplashTextCapacity);
    return mainEnv->NewStringUTF(text);
}

// The class, or null after clearing the failed lookup's exception and logging `missing`.
jclass findClassOrLog(const char* name, const std::wstring& missing) {
    jclass type = mainEnv->FindClass(name);
    if (!type) {
        mainEnv->ExceptionClear();
        logError(L"%s", missing.c_str());
    }
    return type;
}

// FindClass takes slash-separated class names, so "com.vantle.runtime.WinLauncher" becomes
// "com/vantle/runtime/WinLauncher".
std::string mainClassPath() {
    std::string name = installerKind() ? kInstallerMainClass : kApplicationMainClass;
    for (char& ch : name)
        if (ch == '.') ch = '/';
    return name;
}

// A failure to create the array or any element string ends the launcher through QDR_ASSERT.
// NewString is given the wide text directly because wchar_t on Windows is 16-bit UTF-16, the same
// as jchar.
jobjectArray newArgumentArray(const std::vector<std::wstring>& arguments) {
    const LocalClass stringClass(mainEnv, mainEnv->FindClass("java/lang/String"));
    jobjectArray paramArray =
        stringClass ? mainEnv->NewObjectArray(static_cast<jsize>(arguments.size()), stringClass.get(), nullptr)
                    : nullptr;
    QDR_ASSERT(paramArray);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        logMessage(L"param %d: %s", static_cast<int>(i), arguments[i].c_str());
        const LocalString text(mainEnv, mainEnv->NewString(reinterpret_cast<const jchar*>(arguments[i].c_str()),
                                                           static_cast<jsize>(arguments[i].size())));
        QDR_ASSERT(text);
        mainEnv->SetObjectArrayElement(paramArray, static_cast<jsize>(i), text.get());
    }
    return paramArray;
}

// The application class element of main: the class, or for a modular application
// "module/class", the class left empty when the module's descriptor is to name it.
std::wstring applicationClassArgument() {
    const std::wstring mainClass = getConfigStringW(ids::kMainClassId).substr(0, kPathCapacity - 1);
    const std::wstring mainModule = getConfigStringW(ids::kMainModuleId).substr(0, kPathCapacity - 1);
    if (mainModule.empty()) return mainClass;
    // A module without '/' is joined with the class, so module "app" and class "com.x.Main" give
    // "app/com.x.Main". A module such as "app/com.x.Main" is passed on as it stands.
    return mainModule.find(L'/') == std::wstring::npos ? mainModule + L"/" + mainClass : mainModule;
}

// Calls the main of a class in a named module as the java command does, through JNI, which the
// module's encapsulation does not bind: its package need not be exported to the Java side. What
// goes wrong stays a pending exception for the Java caller.
void JNICALL callModuleMain(JNIEnv* env, jclass, jclass type, jobjectArray arguments) {
    // A null class becomes a NullPointerException pending for the Java caller, not a crash.
    if (!type) {
        const LocalClass nullPointer(env, env->FindClass("java/lang/NullPointerException"));
        if (nullPointer) env->ThrowNew(nullPointer.get(), "no main class");
        return;
    }
    jmethodID main = env->GetStaticMethodID(type, "main", kMainSignature);
    // A missing main leaves GetStaticMethodID's own pending exception for the Java caller.
    if (main) env->CallStaticVoidMethod(type, main, arguments);
}

// Whether a failure now comes before the application's first window: the progress window still
// waits for one, so the Java side ends the run as the application's failure.
jboolean JNICALL firstWindowAwaited(JNIEnv*, jclass) { return awaitingJavaWindow() ? JNI_TRUE : JNI_FALSE; }

// An error line in the diagnostic log: the Java side's report of a failure, which a run without
// redirected streams would otherwise lose.
void JNICALL logJavaError(JNIEnv* env, jclass, jstring text) {
    const WideArgument line(env, text);
    // A null Java string writes no log line.
    if (!line.null()) logError(L"%s", line.get());
}

// Binds `methods` to the Java side's WinLauncher. Failures are logged; the Java side then finds the
// natives missing.
void bindToJavaLauncher(const JNINativeMethod* methods, jint count, const wchar_t* classMissing,
                        const wchar_t* notBound) {
    const LocalClass launcher(mainEnv, findClassOrLog(kJavaLauncherClass, classMissing));
    if (!launcher) return;
    if (mainEnv->RegisterNatives(launcher.get(), methods, count) != 0) {
        mainEnv->ExceptionClear();
        logError(L"%s", notBound);
    }
}

}  // namespace

// Does nothing unless a main module is configured. It binds callModuleMain as the launcher class's
// static callModuleMain(Class, String[]).
void registerModuleMain() {
    if (getConfigStringW(ids::kMainModuleId).empty()) return;
    const JNINativeMethod method{const_cast<char*>("callModuleMain"),
                                 const_cast<char*>("(Ljava/lang/Class;[Ljava/lang/String;)V"),
                                 reinterpret_cast<void*>(&callModuleMain)};
    bindToJavaLauncher(&method, 1, L"could not find main class for the module's main",
                       L"could not register the module's main call");
}

// Binds the launcher class's firstWindowAwaited0 and logError0 natives in one RegisterNatives
// call, so either both are bound or a failure is logged.
void registerFailureReports() {
    const JNINativeMethod methods[] = {{const_cast<char*>("firstWindowAwaited0"), const_cast<char*>("()Z"),
                                        reinterpret_cast<void*>(&firstWindowAwaited)},
                                       {const_cast<char*>("logError0"), const_cast<char*>("(Ljava/lang/String;)V"),
                                        reinterpret_cast<void*>(&logJavaError)}};
    bindToJavaLauncher(methods, 2, L"could not find main class for failure reports",
                       L"could not register the failure reports");
}

void passSplashSettings() {
    const LocalClass launcher(mainEnv,
                              findClassOrLog(kJavaLauncherClass, L"could not find main class for splash properties"));
    if (!launcher) return;
    jmethodID method = mainEnv->GetStaticMethodID(launcher.get(), "initAwtSplashConfig", kSplashSignature);
    if (!method) {
        mainEnv->ExceptionClear();
        logError(L"could not find method for splash properties");
        return;
    }
    const LocalString texts[] = {{mainEnv, splashString(ids::kSplashLine1TextId)},
                                 {mainEnv, splashString(ids::kSplashLine1ColourId)},
                                 {mainEnv, splashString(ids::kSplashLine2TextId)},
                                 {mainEnv, splashString(ids::kSplashLine2ColourId)}};
    // The first flag is always true; the second comes from the hide-on-first-window setting. Each
    // line's integers follow its text and its colour, as kSplashSignature requires.
    mainEnv->CallStaticVoidMethod(
        launcher.get(), method, JNI_TRUE, getConfigInt(ids::kSplashHideOnFirstWindowId) != 0 ? JNI_TRUE : JNI_FALSE,
        texts[0].get(), getConfigInt(ids::kSplashLine1XId), getConfigInt(ids::kSplashLine1YId), texts[1].get(),
        getConfigInt(ids::kSplashLine1SizeId), getConfigInt(ids::kSplashLine1WidthId), texts[2].get(),
        getConfigInt(ids::kSplashLine2XId), getConfigInt(ids::kSplashLine2YId), texts[3].get(),
        getConfigInt(ids::kSplashLine2SizeId), getConfigInt(ids::kSplashLine2WidthId));
    reportJavaException(mainEnv, true);
}

// main receives, in order: "true" when the launcher type is 1 (otherwise "false"), the application
// class, the error log and output log paths (empty when disabled), and the append flag. Then come
// the first command-line entry, the configured arguments after expansion and tokenizing, and the
// remaining command-line entries. For example, {"x", "-Jfoo", "a"} with VM options dropped
// contributes "x", then the configured arguments, then "a".
std::vector<std::wstring> buildMainArguments(const ArgList& argList) {
    std::vector<std::wstring> arguments;
    arguments.push_back(getConfigInt(ids::kLauncherTypeId) == 1 ? L"true" : L"false");
    arguments.push_back(applicationClassArgument());
    arguments.push_back(logFileArgument(ids::kErrorLogEnabledId, ids::kErrorLogFileId));
    arguments.push_back(logFileArgument(ids::kOutputLogEnabledId, ids::kOutputLogFileId));
    arguments.push_back(getConfigInt(ids::kAppendLogsId) != 0 ? L"true" : L"false");
    if (!argList.empty()) arguments.push_back(argList[0]);
    // The configured argument text is cut to 1999 characters before launcher variables are
    // expanded.
    constexpr std::size_t kConfiguredArgumentsCapacity = 2000;
    const std::wstring configured =
        expandLauncherVariablesW(getConfigStringW(ids::kArgumentsId).substr(0, kConfiguredArgumentsCapacity - 1), false,
                                 kConfiguredArgumentsCapacity);
    tokenizeCommandLine(configured, arguments);
    const bool dropVmArguments = getConfigInt(ids::kCommandLineVmOptionsId) != 0;
    for (std::size_t i = 1; i < argList.size(); ++i) {
        const std::wstring& argument = argList[i];
        if (startsWith(argument, L"-Dsun.locale.formatasdefault=")) continue;
        if (dropVmArguments && startsWith(argument, L"-J")) continue;
        arguments.push_back(argument);
    }
    return arguments;
}

// Only for the installer kind. It looks up registerNatives exported by the launcher's own
// executable, then announces registration to the Java side with initFromLauncher(true) before
// registering. If registering fails, it follows up with initFromLauncher(false).
void registerLauncherNatives() {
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
    if (!callInitFromLauncher(true)) return;
    if (!registerEntry(mainEnv, self, logError)) {
        logError(L"registering helper dll failed");
        callInitFromLauncher(false);
    }
}

// False only when the Common class or its initFromLauncher method is missing. An exception thrown
// by the call itself is reported, but the result is still true.
bool callInitFromLauncher(bool registered) {
    const LocalClass common(mainEnv, findClassOrLog(kCommonClass, L"did not find " + widenBytes(kCommonClass)));
    if (!common) return false;
    jmethodID init = mainEnv->GetStaticMethodID(common.get(), "initFromLauncher", "(Z)V");
    if (!init) {
        mainEnv->ExceptionClear();
        logError(L"did not find initMethod");
        return false;
    }
    mainEnv->CallStaticVoidMethod(common.get(), init, registered ? JNI_TRUE : JNI_FALSE);
    reportJavaException(mainEnv, true);
    return true;
}

void setWinDelExecutable() {
    const LocalClass winDel(mainEnv, findClassOrLog(kWinDelClass, L"did not find WinDel class"));
    if (!winDel) return;
    wchar_t module[kPathCapacity];
    DWORD length = 0;
    jfieldID field = mainEnv->GetStaticFieldID(winDel.get(), "externalExecutable", "Ljava/lang/String;");
    if (!field) {
        mainEnv->ExceptionClear();
        logError(L"did not find WinDel field");
    } else if ((length = GetModuleFileNameW(nullptr, module, kPathCapacity)) == 0 || length >= kPathCapacity) {
        logError(L"could not get module name for WinDel");
    } else if (const LocalString path(
                   mainEnv, mainEnv->NewString(reinterpret_cast<const jchar*>(module), static_cast<jsize>(length)));
               !path) {
        mainEnv->ExceptionClear();
        logError(L"could not create string for WinDel");
    } else {
        // The Java WinDel class receives the launcher executable's full path in its static
        // externalExecutable field.
        mainEnv->SetStaticObjectField(winDel.get(), field, path.get());
    }
}

// Without the firstrun marker under the application directory, the launch simply goes on. With it,
// a missing FirstRun class or method is fatal with its own internal error code. Otherwise the
// launch goes on only when firstRun returns true and leaves no exception.
bool checkFirstRun() {
    char directory[2000];
    getConfigString(ids::kApplicationDirectoryId, directory, sizeof directory);
    const std::string marker = getFullPath(directory, true) + "\\.quilder\\firstrun";
    if (!pathExists(marker)) return true;
    const LocalClass firstRun(mainEnv, mainEnv->FindClass(kFirstRunClass));
    if (!firstRun) {
        mainEnv->ExceptionClear();
        fatalMessageArg(ids::kInternalErrorMessageId, ids::kFirstRunClassMissingCode);
    }
    jmethodID method = mainEnv->GetStaticMethodID(firstRun.get(), "firstRun", "()Z");
    if (!method) {
        mainEnv->ExceptionClear();
        fatalMessageArg(ids::kInternalErrorMessageId, ids::kFirstRunMethodMissingCode);
    }
    const jboolean goOn = mainEnv->CallStaticBooleanMethod(firstRun.get(), method);
    return reportJavaException(mainEnv, true) && goOn;
}

bool invokeMain(const ArgList& argList) {
    // A first-run step that stops the launch counts as a normal end, so the result is true.
    if (installerKind() && !checkFirstRun()) {
        logMessage(L"checkFirstRun stopped further execution");
        return true;
    }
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
    // Set as soon as main returns, before its exception is examined, so the rest of the launcher
    // can tell an application that ran from one that never started.
    applicationMainEnded = true;
    logMessage(L"main returned");
    return reportJavaException(mainEnv, true);
}

}  // namespace qdr

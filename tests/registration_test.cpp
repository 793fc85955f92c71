/*
 * Tests the natives module against a real JVM, each case running in a child process of this same
 * executable, plus two tests of token privileges that run in-process. At static initialization
 * each child role is registered under a name with registerChildRole. A test starts this executable
 * again with childArgument(role), passes the class path and the natives module in QDR_CLASS_PATH
 * and QDR_NATIVES, and compares the lines the child printed on stdout. Each role builds its JVM
 * with createTestJvm, prints, flushes and ends with ExitProcess. Exit codes 11 to 13 mean setup
 * failed before the role printed its results.
 */
#include "registration.h"

#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "child_roles.h"
#include "holders.h"
#include "jre/java_probe.h"
#include "jre/jvm_library.h"
#include "jvm/java_vm.h"
#include "launcher_roles.h"
#include "support.h"
#include "testsupport.h"

using namespace qdr;

using namespace testing_support;

namespace {

// Child role: creates the real virtual machine on the class path QDR_CLASS_PATH, registers the
// natives of the module QDR_NATIVES and prints the result, what was logged, and which classes'
// natives can be called.
std::wstring logged;

// Appends one formatted line, ending in a newline, to `logged`, which registerRole prints after
// "log ". Because every entry ends in a newline, the first logged message completes the "log "
// line that has() matches.
void recordLog(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    wchar_t line[1024];
    // When the text fills all 1024 characters, _vsnwprintf truncates it and writes no terminator,
    // so the next line always terminates the buffer.
    _vsnwprintf(line, 1024, format, args);
    line[1023] = L'\0';
    va_end(args);
    logged += line;
    logged += L"\n";
}

// The buffer starts zeroed, so an unset variable gives an empty string.
std::string environmentValue(const char* name) {
    char value[MAX_PATH] = {};
    GetEnvironmentVariableA(name, value, MAX_PATH);
    return value;
}

// Whether calling `method` (no arguments, any result) of `className` works or throws
// UnsatisfiedLinkError because it is not bound.
bool callable(JNIEnv* env, const char* className, const char* method, const char* signature) {
    // A class that cannot be found leaves a pending exception; clearing it lets later JNI calls
    // run under -Xcheck:jni.
    jclass type = env->FindClass((std::string(kNativePackage) + className).c_str());
    if (!type) {
        env->ExceptionClear();
        return false;
    }
    jmethodID id = env->GetStaticMethodID(type, method, signature);
    if (!id) {
        env->ExceptionClear();
        return false;
    }
    // The call goes through CallStaticVoidMethod whatever the method returns, because only whether
    // it threw matters. Any exception, not only UnsatisfiedLinkError, counts as not callable.
    env->CallStaticVoidMethod(type, id);
    const bool failed = env->ExceptionCheck();
    env->ExceptionClear();
    return !failed;
}

// The real virtual machine of the tests, on QDR_CLASS_PATH, with every JNI call checked.
JNIEnv* createTestJvm() {
    // bindCreateJavaVm must succeed on the library loaded for the test JRE's java.exe before
    // createJavaVmEntry can be called.
    const std::string javaExe = narrow(QDR_JRE_HOME) + "\\bin\\java.exe";
    if (!bindCreateJavaVm(loadJvmLibrary(javaExe))) return nullptr;
    // The option keeps a char pointer into this string, so it is static and outlives the call. It
    // is built from the environment only on the first call.
    static std::string classPath = "-Djava.class.path=" + environmentValue("QDR_CLASS_PATH");
    JavaVMOption options[] = {{classPath.data(), nullptr}, {const_cast<char*>("-Xcheck:jni"), nullptr}};
    // The two options come first, then ignoreUnrecognized = JNI_TRUE, so an option the JVM does
    // not know does not stop it from starting.
    JavaVMInitArgs initArgs{JNI_VERSION_1_2, 2, options, JNI_TRUE};
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    // Only the JNIEnv is kept; the JavaVM pointer is dropped and the VM is never destroyed, since
    // the role ends with ExitProcess.
    return createJavaVmEntry(&vm, reinterpret_cast<void**>(&env), &initArgs) == JNI_OK ? env : nullptr;
}

int registerRole() {
    JNIEnv* env = createTestJvm();
    if (!env) return 11;
    HMODULE natives = LoadLibraryA(environmentValue("QDR_NATIVES").c_str());
    if (!natives) return 12;
    // Failures are reported only through recordLog and the returned flag.
    const bool registered = registerNatives(env, natives, recordLog);
    // A failed registration can leave an exception pending, which would make the probes below
    // fail.
    env->ExceptionClear();
    printf("registered %d\n", registered ? 1 : 0);
    printf("log %s", narrow(logged).c_str());
    // One probe per class. The tests read the pattern of 1s and 0s to see where registration
    // stopped.
    printf("FolderInfo.getWindowsDirectory0 %d\n",
           callable(env, "FolderInfo", "getWindowsDirectory0", "()Ljava/lang/String;") ? 1 : 0);
    printf("Misc.reboot0 %d\n", callable(env, "Misc", "reboot0", "()V") ? 1 : 0);
    printf("Registry.changeNotifyAssociations0 %d\n",
           callable(env, "Registry", "changeNotifyAssociations0", "()V") ? 1 : 0);
    printf("Win32UserInfo.getUserSid0 %d\n",
           callable(env, "Win32UserInfo", "getUserSid0", "()Ljava/lang/String;") ? 1 : 0);
    printf("ShellLink.initialize0 %d\n", callable(env, "ShellLink", "initialize0", "()Z") ? 1 : 0);
    fflush(stdout);
    ExitProcess(0);  // the virtual machine's threads need not be waited for
}

// Child role: the string helpers of the natives on real Java strings.
int stringHelpersRole() {
    JNIEnv* env = createTestJvm();
    if (!env) return 11;
    // A null result prints as null; any other text is bracketed, so an empty string shows as "[]".
    auto show = [](const wchar_t* text) { return text ? "[" + narrow(text) + "]" : std::string("null"); };
    // This four-character Java string holds a NUL at index 2. show() reads a C string, so it
    // prints only "ab", as the test expects.
    const jchar withNul[] = {'a', 'b', 0, 'c'};
    // A high and low surrogate pair between two letters, terminated. The round trip must give back
    // an equal string under wcscmp.
    const wchar_t surrogates[] = {L'x', 0xD83D, 0xDE00, L'y', 0};
    // A null jstring gives a null result, which is why fromNull is not released below.
    wchar_t* fromNull = jstringToWide(env, nullptr);
    wchar_t* fromEmpty = jstringToWide(env, env->NewStringUTF(""));
    wchar_t* fromNul = jstringToWide(env, env->NewString(withNul, 4));
    wchar_t* roundTrip = jstringToWide(env, wideToJstring(env, surrogates));
    printf("null %s\nempty %s\nnul %s\nsurrogates %d\n", show(fromNull).c_str(), show(fromEmpty).c_str(),
           show(fromNul).c_str(), wcscmp(roundTrip, surrogates) == 0 ? 1 : 0);
    // The converted strings belong to the caller and are released with delete[].
    delete[] fromEmpty;
    delete[] fromNul;
    delete[] roundTrip;
    // Every text comes back in its place, the empty one and the surrogate pair included.
    const std::vector<std::wstring> texts = {L"one", L"", surrogates};
    // The test expects "array 3 3 0": three elements, all three equal to their source, and a
    // zero-length array, not null, for an empty vector.
    jobjectArray array = newStringArray(env, texts);
    int same = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // LocalRef releases each element's reference within its iteration.
        const qdr::LocalRef<jstring> element(
            env, static_cast<jstring>(env->GetObjectArrayElement(array, static_cast<jsize>(i))));
        wchar_t* back = jstringToWide(env, element.get());
        same += texts[i] == back ? 1 : 0;
        delete[] back;
    }
    jobjectArray empty = newStringArray(env, {});
    printf("array %d %d %d\n", static_cast<int>(env->GetArrayLength(array)), same,
           static_cast<int>(env->GetArrayLength(empty)));
    fflush(stdout);
    ExitProcess(0);
}

// Called directly as a C function, not through Java, with a null class argument. It returns the
// listener handle as a jlong, and -1 is checked as failure.
extern "C" JNIEXPORT jlong JNICALL
Java_com_quilder_runtime_installer_platform_win32_Win32CommunicationBackend_createListener0(JNIEnv*, jclass, jstring);

// Child role: the listener pipe as the Java side creates it; prints who its DACL lets in.
int pipeAccessRole() {
    JNIEnv* env = createTestJvm();
    if (!env) return 11;
    // The process id in the pipe name keeps concurrent runs from clashing.
    const std::wstring name = L"\\\\.\\pipe\\qdr-access-" + std::to_wstring(GetCurrentProcessId());
    const jlong listener = Java_com_quilder_runtime_installer_platform_win32_Win32CommunicationBackend_createListener0(
        env, nullptr, env->NewString(reinterpret_cast<const jchar*>(name.c_str()), static_cast<jsize>(name.size())));
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (listener == -1 || GetSecurityInfo(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(listener)), SE_KERNEL_OBJECT,
                                          DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                                          &descriptor) != ERROR_SUCCESS || !dacl)
        return 12;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    // SE_DACL_PROTECTED means the DACL does not take inheritable entries from a parent.
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    printf("protected %d\n", (control & SE_DACL_PROTECTED) ? 1 : 0);
    // Entries print in DACL order. The current user's SID is printed as "user" so the expected
    // output does not depend on the account; other SIDs are printed as strings.
    for (WORD i = 0; i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        wchar_t* sid = nullptr;
        // Each entry is read through the ACCESS_ALLOWED_ACE layout, and any other ACE type prints
        // as "other".
        if (GetAce(dacl, i, reinterpret_cast<void**>(&ace)) && ConvertSidToStringSidW(&ace->SidStart, &sid)) {
            const std::wstring who = sid == currentUserSid() ? L"user" : sid;
            printf("%s %s\n", ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE ? "allow" : "other", narrow(who).c_str());
            LocalFree(sid);
        }
    }
    fflush(stdout);
    ExitProcess(0);
}

// Pastes a Class_method suffix onto the JNI name prefix of the win32 package, so these natives can
// be declared and called directly.
#define QDR_NATIVE_NAME(name) Java_com_quilder_runtime_installer_platform_win32_##name
extern "C" {
JNIEXPORT jobjectArray JNICALL QDR_NATIVE_NAME(Registry_enumSubKeys0)(JNIEnv*, jclass, jint, jstring, jint);
JNIEXPORT jobjectArray JNICALL QDR_NATIVE_NAME(Registry_enumValues0)(JNIEnv*, jclass, jint, jstring, jint);
JNIEXPORT jobject JNICALL QDR_NATIVE_NAME(Registry_getValue0)(JNIEnv*, jclass, jint, jstring, jstring, jint);
JNIEXPORT jboolean JNICALL QDR_NATIVE_NAME(Registry_setValue0)(JNIEnv*, jclass, jint, jstring, jstring, jobject, jint,
                                                               jint);
JNIEXPORT jobjectArray JNICALL QDR_NATIVE_NAME(Misc_getEnvVarPairs0)(JNIEnv*, jclass);
JNIEXPORT jobjectArray JNICALL QDR_NATIVE_NAME(Misc_getRunningModules0)(JNIEnv*, jclass, jboolean);
}

// Codes the registry natives take as arguments. The key below is created under HKEY_CURRENT_USER,
// so the root code passed must select that hive.
constexpr jint kCurrentUser = 2;
constexpr jint kMultiStringCode = 3;
// More than the 32 local references a native's frame starts with.
constexpr int kManyNames = 40;

// Built from the UTF-16 length rather than a terminator, so empty strings keep their length; this
// relies on wchar_t being 16 bits.
jstring javaText(JNIEnv* env, const std::wstring& text) {
    return env->NewString(reinterpret_cast<const jchar*>(text.c_str()), static_cast<jsize>(text.size()));
}

// A String[] of kManyNames new strings, which nothing else refers to.
jobjectArray manyStrings(JNIEnv* env) {
    const qdr::LocalRef<jclass> stringClass(env, env->FindClass("java/lang/String"));
    // Each element's local reference is freed once stored, so building the array uses no more
    // references as kManyNames grows. Only the array's own reference goes back to the caller.
    jobjectArray array = env->NewObjectArray(kManyNames, stringClass.get(), nullptr);
    for (int i = 0; i < kManyNames; ++i) {
        const qdr::LocalRef<jstring> text(env, javaText(env, L"text " + std::to_wstring(i)));
        env->SetObjectArrayElement(array, i, text.get());
    }
    return array;
}

// How many elements of `array` stay reachable once the caller has let go of the array (its local
// reference is deleted here). A native that kept a local reference per element keeps each of them
// alive until its frame ends, however often the collector runs.
int elementsHeldBeyond(JNIEnv* env, jobjectArray array) {
    // Weak global references track the elements without keeping them alive themselves.
    std::vector<jweak> elements;
    for (jsize i = 0; i < env->GetArrayLength(array); ++i) {
        const qdr::LocalRef<> element(env, env->GetObjectArrayElement(array, i));
        elements.push_back(env->NewWeakGlobalRef(element.get()));
    }
    // After this, an element stays reachable only if the native still holds a reference to it, or
    // if something else refers to it.
    env->DeleteLocalRef(array);
    const qdr::LocalRef<jclass> system(env, env->FindClass("java/lang/System"));
    const jmethodID gc = env->GetStaticMethodID(system.get(), "gc", "()V");
    int held = 0;
    // A collection may leave a weakly reachable string for a later one.
    for (int collection = 0; collection < 10; ++collection) {
        env->CallStaticVoidMethod(system.get(), gc);
        // A throwing System.gc gives -1, which the caller reports as a failure.
        if (env->ExceptionCheck()) return -1;
        held = 0;
        // A weak reference compares equal to null once its object is collected. For example, a
        // native that kept all 40 elements gives held = 40 after ten collections.
        for (jweak element : elements) held += env->IsSameObject(element, nullptr) ? 0 : 1;
        if (held == 0) break;
    }
    // The weak references are freed whatever the outcome.
    for (jweak element : elements) env->DeleteWeakGlobalRef(element);
    return held;
}

// Child role: the natives that pass many strings, each called directly inside a local frame of
// this thread; prints "<case> ok" when the array had at least its minimum length and none of its
// elements outlived it, else what was found.
int localReferencesRole() {
    JNIEnv* env = createTestJvm();
    if (!env) return 11;
    // The process id keeps the key unique to this run.
    const std::wstring path = L"SOFTWARE\\brenvask\\qdr-local-references-" + std::to_wstring(GetCurrentProcessId());
    std::wstring multiString;
    {
        qdr::UniqueKey key;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                            nullptr) != ERROR_SUCCESS)
            return 12;
        for (int i = 0; i < kManyNames; ++i) {
            const std::wstring name = L"name " + std::to_wstring(i);
            qdr::UniqueKey child;
            // Each of the kManyNames rounds adds a subkey, a string value and a QDR_MANY_i
            // environment variable, so every enumeration returns at least kManyNames entries.
            RegCreateKeyExW(key.get(), name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, child.put(), nullptr);
            // Four bytes are the letter and its UTF-16 terminator.
            RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(L"v"), 4);
            SetEnvironmentVariableW((L"QDR_MANY_" + std::to_wstring(i)).c_str(), L"v");
            multiString += name + L'\0';
        }
        // Each name already ends in a NUL; this extra NUL ends the REG_MULTI_SZ list, and the byte
        // size below counts both.
        multiString += L'\0';
        RegSetValueExW(key.get(), L"multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multiString.data()),
                       static_cast<DWORD>(multiString.size() * sizeof(wchar_t)));
    }
    // For running modules the minimum is 1, since the number of modules depends on the process.
    struct Case {
        const char* label;
        int minimumLength;
        // The array whose elements must not outlive it: what the native returned, or what it was given.
        std::function<jobjectArray()> run;
    };
    const Case cases[] = {
        {"subkeys", kManyNames,
         [&] { return QDR_NATIVE_NAME(Registry_enumSubKeys0)(env, nullptr, kCurrentUser, javaText(env, path), 0); }},
        {"values", kManyNames,
         [&] { return QDR_NATIVE_NAME(Registry_enumValues0)(env, nullptr, kCurrentUser, javaText(env, path), 0); }},
        {"multi-string value", kManyNames,
         [&] {
             return static_cast<jobjectArray>(QDR_NATIVE_NAME(Registry_getValue0)(
                 env, nullptr, kCurrentUser, javaText(env, path), javaText(env, L"multi"), 0));
         }},
        {"multi-string written", kManyNames,
         [&] {
             // Here the array checked is the one passed in: setValue0 must not keep its elements
             // alive.
             jobjectArray strings = manyStrings(env);
             QDR_NATIVE_NAME(Registry_setValue0)(env, nullptr, kCurrentUser, javaText(env, path),
                                                 javaText(env, L"written"), strings, kMultiStringCode, 0);
             return strings;
         }},
        {"string arguments", kManyNames,
         [&] {
             jobjectArray strings = manyStrings(env);
             // The result of wideStrings is not checked; only whether the elements of its argument
             // outlive the array.
             wideStrings(env, strings);
             return strings;
         }},
        {"environment", kManyNames, [&] { return QDR_NATIVE_NAME(Misc_getEnvVarPairs0)(env, nullptr); }},
        {"running modules", 1, [&] { return QDR_NATIVE_NAME(Misc_getRunningModules0)(env, nullptr, JNI_TRUE); }},
    };
    for (const Case& test : cases) {
        // Each case gets its own frame of 16 references, fewer than kManyNames. Popping it frees
        // whatever the native left behind. The measurement is taken before the pop, so references
        // left in the frame still count as held.
        if (env->PushLocalFrame(16) != 0) return 13;
        jobjectArray array = test.run();
        // A null array gives length -1, below every minimum, so it prints as a failure with 0
        // held.
        const jsize length = array ? env->GetArrayLength(array) : -1;
        const int held = array ? elementsHeldBeyond(env, array) : 0;
        env->PopLocalFrame(nullptr);
        if (length >= test.minimumLength && held == 0)
            printf("%s ok\n", test.label);
        else
            printf("%s: %d of %d held\n", test.label, held, static_cast<int>(length));
    }
    // RegDeleteTreeW empties the key, and RegDeleteKeyW then removes the key itself.
    RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str());
    fflush(stdout);
    ExitProcess(0);
}

// Keeping the result in a namespace-scope constant makes the registrations run at static
// initialization. Because of &&, a registration that returns false skips the ones after it.
const bool registered = registerChildRole("register", registerRole) &&
                        registerChildRole("string-helpers", stringHelpersRole) &&
                        registerChildRole("pipe-access", pipeAccessRole) &&
                        registerChildRole("local-references", localReferencesRole);

struct Registration {
    ChildResult result;
    // Child stdout is in text mode, so each printed "\n" arrives as "\r\n". A line is matched only
    // where it ends, followed by that pair.
    bool has(const std::string& line) const { return result.out.find(line + "\r\n") != std::string::npos; }
};

// Each run gets its own log directory and loads the natives module from QDR_TESTING_DIR, with a
// 60-second limit.
Registration registerWith(const std::wstring& classPath, const wchar_t* natives) {
    TempDir dir;
    ChildOptions options;
    options.arguments = childArgument("register");
    options.environment = logInDirEnvironment(dir.path());
    options.environment[L"QDR_CLASS_PATH"] = classPath;
    options.environment[L"QDR_NATIVES"] = std::wstring(QDR_TESTING_DIR) + L"\\" + natives;
    options.timeoutMs = 60000;
    return {runChild(ownExecutablePath(), options)};
}

// A role of this program on the test JVM with the Java side on its class path.
ChildResult runOnTheJavaSide(const std::string& role) {
    TempDir dir;
    ChildOptions options;
    options.arguments = childArgument(role);
    options.environment = logInDirEnvironment(dir.path());
    options.environment[L"QDR_CLASS_PATH"] = std::wstring(QDR_RUNTIME_JAR);
    options.timeoutMs = 60000;
    return runChild(ownExecutablePath(), options);
}

TEST(NativeHelpers, StringsAndStringArrays) {
    const ChildResult result = runOnTheJavaSide("string-helpers");
    ASSERT_EQ(result.exitCode, 0u) << result.out << result.err;
    // The exact stdout of stringHelpersRole, one line per printf line in the order printed.
    EXPECT_EQ(result.out, "null null\r\nempty []\r\nnul [ab]\r\nsurrogates 1\r\narray 3 3 0\r\n");
}

// The application's pipe lets in only its own user, SYSTEM and the Administrators, not the default
// security, which on Windows lets everyone read it.
// Natives that build or read many Java strings let each one go once it is stored or read, so that
// neither the native's frame nor the strings grow with the number of names.
TEST(NativeLocalReferences, NoStringOutlivesTheArrayItCameIn) {
    // Seven lines, one per case in the order of the cases array; a failing case prints how many of
    // its elements stayed held.
    const ChildResult result = runOnTheJavaSide("local-references");
    ASSERT_EQ(result.exitCode, 0u) << result.out << result.err;
    EXPECT_EQ(result.out,
              "subkeys ok\r\nvalues ok\r\nmulti-string value ok\r\nmulti-string written ok\r\n"
              "string arguments ok\r\nenvironment ok\r\nrunning modules ok\r\n");
}

TEST(NativeHelpers, ListenerPipeOnlyLetsInTheUserSystemAndAdministrators) {
    const ChildResult result = runOnTheJavaSide("pipe-access");
    ASSERT_EQ(result.exitCode, 0u) << result.out << result.err;
    // Exactly three allowing entries, in this order: the user, LocalSystem (S-1-5-18) and the
    // builtin Administrators (S-1-5-32-544). The DACL must also be protected.
    EXPECT_EQ(result.out, "protected 1\r\nallow user\r\nallow S-1-5-18\r\nallow S-1-5-32-544\r\n");
}

// The state of a privilege in the process token: absent when the token does not hold it.
std::optional<bool> privilegeEnabled(const wchar_t* name) {
    LUID wanted{};
    if (!LookupPrivilegeValueW(nullptr, name, &wanted)) return std::nullopt;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
    DWORD size = 0;
    // The first call only reports the size needed; the second fills a buffer of that size.
    GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    const bool read = GetTokenInformation(token, TokenPrivileges, buffer.data(), size, &size);
    CloseHandle(token);
    if (!read) return std::nullopt;
    const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
        const LUID_AND_ATTRIBUTES& entry = privileges->Privileges[i];
        // LUID has no equality operator, so the two halves are compared separately.
        if (entry.Luid.LowPart == wanted.LowPart && entry.Luid.HighPart == wanted.HighPart)
            return (entry.Attributes & SE_PRIVILEGE_ENABLED) != 0;
    }
    return std::nullopt;
}

TEST(NativeHelpers, TokenPrivilegeHeldIsSwitchedBothWays) {
    const wchar_t* name = L"SeShutdownPrivilege";
    const std::optional<bool> before = privilegeEnabled(name);
    if (!before) GTEST_SKIP() << "the token of this process does not hold SeShutdownPrivilege";
    // The sequence enable, disable, enable checks both directions and a second enable.
    for (bool enable : {true, false, true}) {
        SCOPED_TRACE(enable ? "enable" : "disable");
        // A nonzero last error is left before each call, so the result must not depend on an error
        // code left over from earlier calls.
        SetLastError(0xdeadbeef);
        EXPECT_TRUE(setTokenPrivilege(name, enable));
        EXPECT_EQ(privilegeEnabled(name), std::optional<bool>(enable));
    }
    // Puts the privilege back as it was before the test.
    setTokenPrivilege(name, *before);
}

// AdjustTokenPrivileges succeeds for a privilege the token lacks and only says so through
// ERROR_NOT_ALL_ASSIGNED; the helper must not take that for a change.
TEST(NativeHelpers, TokenPrivilegeNotHeldIsAFailure) {
    const wchar_t* missing = nullptr;
    // Picks the first of these privileges whose name resolves but which the token lacks.
    for (const wchar_t* name : {L"SeTcbPrivilege", L"SeCreateTokenPrivilege", L"SeAssignPrimaryTokenPrivilege",
                                L"SeLockMemoryPrivilege", L"SeMachineAccountPrivilege"}) {
        LUID luid{};
        if (LookupPrivilegeValueW(nullptr, name, &luid) && !privilegeEnabled(name)) {
            missing = name;
            break;
        }
    }
    if (!missing) GTEST_SKIP() << "the token of this process holds every privilege tried";
    SCOPED_TRACE(narrow(missing));
    {
        HANDLE token = nullptr;
        ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
        TOKEN_PRIVILEGES change{1, {{{}, SE_PRIVILEGE_ENABLED}}};
        LookupPrivilegeValueW(nullptr, missing, &change.Privileges[0].Luid);
        SetLastError(0xdeadbeef);
        // Checks the platform behaviour the test relies on; if AdjustTokenPrivileges does not
        // report ERROR_NOT_ALL_ASSIGNED for a missing privilege, the test is skipped.
        const BOOL adjusted = AdjustTokenPrivileges(token, FALSE, &change, 0, nullptr, nullptr);
        const DWORD error = GetLastError();
        CloseHandle(token);
        if (!adjusted || error != ERROR_NOT_ALL_ASSIGNED)
            GTEST_SKIP() << "AdjustTokenPrivileges here gives " << adjusted << " with error " << error
                         << " for a privilege the token lacks";
    }
    for (bool enable : {true, false}) {
        SCOPED_TRACE(enable ? "enable" : "disable");
        SetLastError(0);
        // Both directions must fail, and the privilege must still be absent from the token
        // afterwards.
        EXPECT_FALSE(setTokenPrivilege(missing, enable));
        EXPECT_FALSE(privilegeEnabled(missing).has_value());
    }
    SetLastError(0);
    // An unknown name fails at the name lookup, before any change is attempted.
    EXPECT_FALSE(setTokenPrivilege(L"SeNoSuchPrivilege", true)) << "a name that no privilege has";
}

TEST(RegisterNatives, AllTwelveClassesWithEveryExport) {
    // The test expects registration to succeed and all five probes to be bound.
    const Registration run = registerWith(QDR_RUNTIME_JAR, L"all_natives.dll");
    ASSERT_EQ(run.result.exitCode, 0u) << run.result.out << run.result.err;
    EXPECT_TRUE(run.has("registered 1")) << run.result.out;
    EXPECT_FALSE(run.has("log ")) << "nothing logged on success";
    for (const char* native : {"FolderInfo.getWindowsDirectory0", "Misc.reboot0", "Registry.changeNotifyAssociations0",
                               "Win32UserInfo.getUserSid0", "ShellLink.initialize0"})
        EXPECT_TRUE(run.has(std::string(native) + " 1")) << native << "\n" << run.result.out;
}

TEST(RegisterNatives, AMissingExportStopsAtItsClass) {
    // A natives module built without the Misc_launch0 export.
    const Registration run = registerWith(QDR_RUNTIME_JAR, L"natives_without_launch0.dll");
    ASSERT_EQ(run.result.exitCode, 0u) << run.result.out << run.result.err;
    EXPECT_TRUE(run.has("registered 0"));
    EXPECT_TRUE(run.has("log did not find Java_com_quilder_runtime_installer_platform_win32_Misc_launch0"))
        << run.result.out;
    EXPECT_TRUE(run.has("FolderInfo.getWindowsDirectory0 1")) << "classes before it stay registered";
    EXPECT_TRUE(run.has("Misc.reboot0 0")) << "its own class is not registered";
    EXPECT_TRUE(run.has("Registry.changeNotifyAssociations0 0")) << "later classes are not attempted";
}

TEST(RegisterNatives, AMissingClassStopsTheRegistration) {
    // With ObjectPicker missing from the jar, Misc is still registered but Registry is not, so
    // registration takes ObjectPicker after Misc and before Registry.
    const Registration run =
        registerWith(std::wstring(QDR_TESTING_DIR) + L"\\qdrruntime-without-picker.jar", L"all_natives.dll");
    ASSERT_EQ(run.result.exitCode, 0u) << run.result.out << run.result.err;
    EXPECT_TRUE(run.has("registered 0"));
    EXPECT_TRUE(run.has("log could not load class com/quilder/runtime/installer/platform/win32/ObjectPicker"))
        << run.result.out;
    EXPECT_TRUE(run.has("Misc.reboot0 1"));
    EXPECT_TRUE(run.has("Registry.changeNotifyAssociations0 0"));
}

}  // namespace

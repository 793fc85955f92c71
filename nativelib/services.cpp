// The natives of the Java class Win32Services: each opens the local service control manager and
// the service afresh, does one job and closes both; results are Windows error codes, 0 for success.
#include <jni.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "holders.h"
#include "support.h"

namespace qdr {

// Builds the JNI export name of each native of the Java class Win32Services, as QDR_REGISTRY does
// for Registry.
#define QDR_SERVICES(name) Java_com_quilder_runtime_installer_platform_win32_Win32Services_##name

namespace {

// Returned by every native that opens the manager when OpenSCManagerW fails, in place of its
// error.
constexpr jint kNoManager = 5000;
// Returned by stopService0 when the stop control was accepted but waitForStop did not see
// SERVICE_STOPPED.
constexpr jint kStopIncomplete = 5001;
// Returned by setRestartServiceConfig0 when advapi32 does not export ChangeServiceConfig2W.
constexpr jint kNoConfig2 = 1;
// Room for QUERY_SERVICE_CONFIGW and the strings it points to. A larger configuration makes the
// query fail with ERROR_INSUFFICIENT_BUFFER, and that code is returned.
constexpr DWORD kConfigBufferBytes = 8192;
// Limit in units on the list built by buildDependencies, both terminators included.
constexpr std::size_t kDependencyUnits = 8192;
// Interval between status polls while a stop is pending.
constexpr DWORD kStopPollMs = 500;

using ServiceHandle = qdr::UniqueServiceHandle;

// Opens the manager and the service and runs `job` on the service; 5000 when the manager does not
// open, the error of the service's opening when that fails.
template <typename Job>
jint withService(JNIEnv* env, jstring name, DWORD managerAccess, DWORD serviceAccess, Job job) {
    // The job runs while both handles are open. They are closed when withService returns, the
    // service before the manager.
    const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, managerAccess));
    if (!manager) return kNoManager;
    const WideArgument serviceName(env, name);
    const ServiceHandle service(OpenServiceW(manager.get(), serviceName.get(), serviceAccess));
    // The error from OpenServiceW, such as ERROR_SERVICE_DOES_NOT_EXIST, is returned without
    // running the job.
    if (!service) return static_cast<jint>(GetLastError());
    return job(service.get());
}

// Returns 0 on success, otherwise GetLastError. That must be read before any other call can
// overwrite it.
jint resultOf(BOOL succeeded) { return succeeded ? 0 : static_cast<jint>(GetLastError()); }

// The double-NUL-terminated list of the names between the commas; false when it does not fit.
bool buildDependencies(const wchar_t* text, std::vector<wchar_t>& list) {
    list.clear();
    // Example: "a,,b" gives "a", U+0000, "b", U+0000, then the closing U+0000; the empty name
    // between the commas is skipped. Names are not trimmed, so " b" keeps its space.
    for (const wchar_t* at = text ? text : L""; *at;) {
        const wchar_t* comma = wcschr(at, L',');
        const std::size_t length = comma ? static_cast<std::size_t>(comma - at) : wcslen(at);
        if (length > 0) {
            list.insert(list.end(), at, at + length);
            list.push_back(L'\0');
        }
        at += length + (comma ? 1 : 0);
    }
    // A null or empty text gives two U+0000 units, an empty list. ChangeServiceConfigW reads that
    // as removing all dependencies, not leaving them unchanged.
    if (list.empty()) list.push_back(L'\0');
    list.push_back(L'\0');
    return list.size() <= kDependencyUnits;
}

// Maps the two spellings of the system account to "LocalSystem", comparing case-sensitively. Other
// names, and null, pass through unchanged.
const wchar_t* mappedAccount(const wchar_t* account) {
    if (account &&
        (wcscmp(account, L"NT AUTHORITY\\System") == 0 || wcscmp(account, L"NT AUTHORITY\\LocalSystem") == 0))
        return L"LocalSystem";
    return account;
}

// Waits while the service is stop-pending and its checkpoint advances within its wait hint.
bool waitForStop(SC_HANDLE service) {
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service, &status)) return false;
    DWORD since = GetTickCount();
    DWORD checkpoint = status.dwCheckPoint;
    while (status.dwCurrentState == SERVICE_STOP_PENDING) {
        Sleep(kStopPollMs);
        if (!QueryServiceStatus(service, &status)) return false;
        // Progress restarts the timer, so the wait lasts as long as the service keeps advancing
        // its checkpoint.
        if (status.dwCheckPoint > checkpoint) {
            checkpoint = status.dwCheckPoint;
            since = GetTickCount();
        } else if (GetTickCount() - since > status.dwWaitHint) {
            break;
        }
    }
    // A service already stopped skips the loop and gives true. Giving up, or any other end state,
    // gives false.
    return status.dwCurrentState == SERVICE_STOPPED;
}

// The service's configuration in an 8,192-byte buffer; the error code when the query fails.
jint queryConfig(SC_HANDLE service, std::vector<BYTE>& buffer) {
    buffer.assign(kConfigBufferBytes, 0);
    DWORD needed = 0;
    return resultOf(QueryServiceConfigW(service, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data()),
                                        kConfigBufferBytes, &needed));
}

// The configuration's strings point into `buffer`, so it must outlive every pointer taken from the
// result.
const QUERY_SERVICE_CONFIGW* configOf(const std::vector<BYTE>& buffer) {
    return reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(buffer.data());
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL QDR_SERVICES(installService0)(JNIEnv* env, jclass, jstring name, jstring displayName,
                                                     jstring executable) {
    const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) return kNoManager;
    const WideArgument serviceName(env, name), display(env, displayName), path(env, executable);
    // Creates the service as its own process, started on demand, with normal error control. The
    // null account runs it as LocalSystem, and no dependencies are set. ERROR_SERVICE_EXISTS comes
    // back when the name is taken.
    const ServiceHandle service(CreateServiceW(manager.get(), serviceName.get(), display.get(), SERVICE_ALL_ACCESS,
                                               SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                               path.get(), nullptr, nullptr, nullptr, nullptr, nullptr));
    return service ? 0 : static_cast<jint>(GetLastError());
}

JNIEXPORT jint JNICALL QDR_SERVICES(changeServiceConfig0)(JNIEnv* env, jclass, jstring name, jstring displayName,
                                                          jstring executable, jint serviceType, jint startType,
                                                          jstring dependencies, jstring account, jstring password,
                                                          jstring description) {
    return withService(env, name, SC_MANAGER_ALL_ACCESS, SERVICE_ALL_ACCESS, [&](SC_HANDLE service) -> jint {
        const WideArgument display(env, displayName), path(env, executable), names(env, dependencies),
            user(env, account), secret(env, password), text(env, description);
        std::vector<wchar_t> list;
        if (!buildDependencies(names.get(), list)) return static_cast<jint>(ERROR_INSUFFICIENT_BUFFER);
        // SERVICE_NO_CHANGE keeps the error control. A null path, account, password or display
        // name keeps its current value, but the dependency list is always replaced.
        if (!ChangeServiceConfigW(service, static_cast<DWORD>(serviceType), static_cast<DWORD>(startType),
                                  SERVICE_NO_CHANGE, path.get(), nullptr, nullptr, list.data(),
                                  mappedAccount(user.get()), secret.get(), display.get()))
            return static_cast<jint>(GetLastError());
        // A null description leaves the current one. Whether setting it succeeds does not change
        // the 0 returned.
        if (!text.null()) {
            SERVICE_DESCRIPTIONW info{const_cast<wchar_t*>(text.get())};
            ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &info);
        }
        return 0;
    });
}

JNIEXPORT jint JNICALL QDR_SERVICES(setRestartServiceConfig0)(JNIEnv* env, jclass, jstring name, jboolean restart,
                                                              jint delayMs) {
    return withService(
        env, name, SC_MANAGER_ALL_ACCESS, SERVICE_CHANGE_CONFIG | SERVICE_START, [&](SC_HANDLE service) -> jint {
            HMODULE advapi = GetModuleHandleW(L"advapi32.dll");
            if (!advapi) return 0;
            using ChangeConfig2Function = BOOL(WINAPI*)(SC_HANDLE, DWORD, void*);
            // Looked up at run time rather than linked.
            const auto changeConfig2 = procAddress<ChangeConfig2Function>(advapi, "ChangeServiceConfig2W");
            if (!changeConfig2) return kNoConfig2;
            SC_ACTION action{SC_ACTION_RESTART, static_cast<DWORD>(delayMs)};
            // With restart false, the action count is 0 while the action pointer is set, which
            // removes any failure actions. The reset period is 0, and the reboot message and
            // command are left unchanged.
            SERVICE_FAILURE_ACTIONSW actions{0, nullptr, nullptr, restart ? 1u : 0u, &action};
            return resultOf(changeConfig2(service, SERVICE_CONFIG_FAILURE_ACTIONS, &actions));
        });
}

JNIEXPORT jint JNICALL QDR_SERVICES(setDelayedAutoStart0)(JNIEnv* env, jclass, jstring name, jboolean delayed) {
    return withService(env, name, SC_MANAGER_ALL_ACCESS, SERVICE_ALL_ACCESS, [&](SC_HANDLE service) -> jint {
        // Takes effect only for services that start automatically.
        SERVICE_DELAYED_AUTO_START_INFO info{delayed ? TRUE : FALSE};
        return resultOf(ChangeServiceConfig2W(service, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &info));
    });
}

JNIEXPORT jint JNICALL QDR_SERVICES(stopService0)(JNIEnv* env, jclass, jstring name) {
    return withService(env, name, SC_MANAGER_CONNECT, SERVICE_STOP | SERVICE_QUERY_STATUS,
                       [](SC_HANDLE service) -> jint {
                           SERVICE_STATUS status{};
                           // An already stopped service fails here, for example with
                           // ERROR_SERVICE_NOT_ACTIVE.
                           if (!ControlService(service, SERVICE_CONTROL_STOP, &status))
                               return static_cast<jint>(GetLastError());
                           return waitForStop(service) ? 0 : kStopIncomplete;
                       });
}

// A null element of the arguments is passed as an empty string, which the service can take.
JNIEXPORT jint JNICALL QDR_SERVICES(startService0)(JNIEnv* env, jclass, jstring name, jobjectArray arguments) {
    return withService(env, name, SC_MANAGER_CONNECT, SERVICE_START, [&](SC_HANDLE service) -> jint {
        // `texts` owns the strings, so the pointers in `vector` stay valid until StartServiceW
        // returns.
        const std::vector<std::wstring> texts = wideStrings(env, arguments);
        std::vector<const wchar_t*> vector;
        for (const std::wstring& text : texts) vector.push_back(text.c_str());
        const DWORD count = static_cast<DWORD>(texts.size());
        // With no arguments, a null vector is passed.
        return resultOf(StartServiceW(service, count, count ? vector.data() : nullptr));
    });
}

JNIEXPORT jint JNICALL QDR_SERVICES(uninstallService0)(JNIEnv* env, jclass, jstring name) {
    // DeleteService only marks the service; it is removed once it has stopped and every handle to
    // it is closed.
    return withService(env, name, SC_MANAGER_ALL_ACCESS, DELETE,
                       [](SC_HANDLE service) -> jint { return resultOf(DeleteService(service)); });
}

JNIEXPORT jint JNICALL QDR_SERVICES(queryStatus0)(JNIEnv* env, jclass, jstring name) {
    return withService(env, name, SC_MANAGER_CONNECT, SERVICE_QUERY_STATUS, [](SC_HANDLE service) -> jint {
        SERVICE_STATUS status{};
        if (!QueryServiceStatus(service, &status)) return static_cast<jint>(GetLastError());
        // Negated so a state can be told apart from the positive error codes: SERVICE_RUNNING, 4,
        // returns -4 and SERVICE_STOPPED, 1, returns -1.
        return -static_cast<jint>(status.dwCurrentState);
    });
}

JNIEXPORT jint JNICALL QDR_SERVICES(getStartType0)(JNIEnv* env, jclass, jstring name) {
    return withService(env, name, SC_MANAGER_CONNECT, SERVICE_QUERY_CONFIG, [](SC_HANDLE service) -> jint {
        std::vector<BYTE> buffer;
        if (const jint error = queryConfig(service, buffer)) return error;
        // Negated as in queryStatus0: SERVICE_DEMAND_START, 3, returns -3.
        return -static_cast<jint>(configOf(buffer)->dwStartType);
    });
}

JNIEXPORT jstring JNICALL QDR_SERVICES(getServiceBinary0)(JNIEnv* env, jclass, jstring name) {
    std::wstring binary;
    const jint error = withService(env, name, SC_MANAGER_CONNECT, SERVICE_QUERY_CONFIG, [&](SC_HANDLE service) -> jint {
        std::vector<BYTE> buffer;
        if (const jint failed = queryConfig(service, buffer)) return failed;
        const wchar_t* path = configOf(buffer)->lpBinaryPathName;
        binary = path ? path : L"";
        return 0;
    });
    // On failure the string is a space followed by the decimal code, for example " 1060" for a
    // missing service or " 5000" when the manager does not open.
    if (error != 0) binary = L" " + std::to_wstring(error);
    return wideToJstring(env, binary.c_str());
}

}  // extern "C"

}  // namespace qdr

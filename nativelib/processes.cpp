// The natives of the Java class Misc: the running processes and their windows, starting and ending
// programs, the environment, memory and disk space, renames at the next boot, and the reboot.
#include <jni.h>
#include <windows.h>
// The tool help declarations need windows.h first.
// clang-format off
#include <tlhelp32.h>
// clang-format on

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "holders.h"
#include "exit_windows.h"
#include "processes.h"
#include "support.h"

namespace qdr {

#define QDR_MISC(name) Java_com_quilder_runtime_installer_platform_win32_Misc_##name

namespace {

// Results of terminateProcesses0.
constexpr jint kNotReached = 0;
// kNotReached (0) also covers a null id array. kAllEnded means every process was reached and, when
// a wait was made, ended.
constexpr jint kAllEnded = 1;
constexpr jint kWaitFailed = 2;
constexpr jint kTimedOut = 3;

// Room for this many process ids; a system running more is listed only up to this count.
constexpr DWORD kProcessIdRoom = 8196;
constexpr DWORD kModuleTextUnits = 4096;
constexpr int kTitleUnits = 4096;
constexpr UINT kBroadcastTimeoutMs = 5000;
// GlobalMemoryStatusEx needs dwLength set to the structure's size, which the static_assert below
// ties to this value.
constexpr DWORD kMemoryStatusSize = 64;
constexpr std::size_t kLongestPathUnits = 32767;

// Only the process id of an entry is read; it sits at the same place in the ANSI and wide forms.
static_assert(sizeof(PROCESSENTRY32W) == 568);
static_assert(sizeof(MODULEENTRY32W) == 1080);
static_assert(sizeof(MEMORYSTATUSEX) == kMemoryStatusSize);
static_assert(sizeof(STARTUPINFOW) == 104);

using qdr::UniqueFile;
using qdr::UniqueHandle;
using UniqueLibrary = qdr::UniqueModule;

using EnumProcessesFunction = BOOL(WINAPI*)(DWORD*, DWORD, DWORD*);
using ModuleFileNameFunction = DWORD(WINAPI*)(HANDLE, HMODULE, wchar_t*, DWORD);
using ImageNameFunction = BOOL(WINAPI*)(HANDLE, DWORD, wchar_t*, DWORD*);
using SnapshotFunction = HANDLE(WINAPI*)(DWORD, DWORD);
using ProcessWalkFunction = BOOL(WINAPI*)(HANDLE, PROCESSENTRY32W*);
using FirstModuleFunction = BOOL(WINAPI*)(HANDLE, MODULEENTRY32W*);
using MoveFileFunction = BOOL(WINAPI*)(const wchar_t*, const wchar_t*, DWORD);

// Looked up on the first moveWithDelayUntilReboot0 call and kept. The Kernel32 handle loaded for
// it is not released, so the pointer stays usable.
MoveFileFunction moveFileEx = nullptr;

// Case-sensitive, and the text must be longer than the four units of ".tmp" itself: "a.tmp"
// matches, while ".tmp" and "a.TMP" do not.
bool endsInTmp(const wchar_t* text) {
    const std::size_t length = wcslen(text);
    return length > 4 && wcscmp(text + length - 4, L".tmp") == 0;
}

// "<id> <image path>" of every process that opens, found through the process id list.
void listByProcessIds(std::vector<std::wstring>& found) {
    const UniqueLibrary psapi(LoadLibraryA("Psapi.DLL"));
    const UniqueLibrary kernel(LoadLibraryA("Kernel32.DLL"));
    if (!psapi || !kernel) return;
    const auto enumProcesses = procAddress<EnumProcessesFunction>(psapi.get(), "EnumProcesses");
    const auto moduleFileName = procAddress<ModuleFileNameFunction>(psapi.get(), "GetModuleFileNameExW");
    const auto imageName = procAddress<ImageNameFunction>(kernel.get(), "QueryFullProcessImageNameW");
    // QueryFullProcessImageNameW is preferred, but GetModuleFileNameExW alone suffices; with it
    // alone the process must also grant memory reads.
    if (!enumProcesses || (!moduleFileName && !imageName)) return;
    std::vector<DWORD> ids(kProcessIdRoom);
    DWORD bytes = 0;
    // bytes tells how much of the array was filled; fewer than four bytes means no id at all.
    if (!enumProcesses(ids.data(), kProcessIdRoom * sizeof(DWORD), &bytes) || bytes < sizeof(DWORD)) return;
    const DWORD access = imageName ? PROCESS_QUERY_INFORMATION : PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;
    for (DWORD i = 0; i < bytes / sizeof(DWORD) && i < kProcessIdRoom; ++i) {
        // Id 0 is the idle process, which cannot be opened.
        if (ids[i] == 0) continue;
        UniqueHandle process(OpenProcess(access, FALSE, ids[i]));
        // Processes that cannot be opened or named are left out of the list.
        if (!process) continue;
        wchar_t text[kModuleTextUnits] = {};
        // The id and a space come first and the path is written after them. For id 1234 the prefix
        // has 5 units, leaving 4091 for the path.
        const int prefix = swprintf(text, kModuleTextUnits, L"%d ", static_cast<int>(ids[i]));
        wchar_t* path = text + prefix;
        const DWORD room = kModuleTextUnits - static_cast<DWORD>(prefix);
        DWORD size = room;
        const bool obtained = imageName ? imageName(process.get(), 0, path, &size) != FALSE
                                        : moduleFileName(process.get(), nullptr, path, room) != 0;
        if (!obtained) continue;
        // A program started from a temporary copy reports that copy; its main module tells more.
        if (imageName && moduleFileName && endsInTmp(text)) {
            process.reset();
            process.reset(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ids[i]));
            if (process) moduleFileName(process.get(), nullptr, path, room);
            // Keeps the line terminated if the module name filled the buffer.
            text[kModuleTextUnits - 1] = L'\0';
        }
        found.emplace_back(text);
    }
}

// The same list from a system snapshot, with the path of each process's first module.
void listBySnapshot(std::vector<std::wstring>& found) {
    const UniqueLibrary kernel(LoadLibraryA("Kernel32.DLL"));
    const auto snapshotOf = procAddress<SnapshotFunction>(kernel.get(), "CreateToolhelp32Snapshot");
    const auto firstProcess = procAddress<ProcessWalkFunction>(kernel.get(), "Process32First");
    const auto nextProcess = procAddress<ProcessWalkFunction>(kernel.get(), "Process32Next");
    const auto firstModule = procAddress<FirstModuleFunction>(kernel.get(), "Module32FirstW");
    // Without the three process-walk functions nothing is listed; the print shows which pointers
    // are missing.
    if (!snapshotOf || !firstProcess || !nextProcess) {
        printf("could not load functions %p %p %p %p %p %d\n", reinterpret_cast<void*>(snapshotOf),
               reinterpret_cast<void*>(firstProcess), reinterpret_cast<void*>(nextProcess),
               reinterpret_cast<void*>(firstModule), static_cast<void*>(kernel.get()),
               static_cast<int>(GetLastError()));
        fflush(stdout);
        return;
    }
    const UniqueFile snapshot(snapshotOf(TH32CS_SNAPALL, 0));
    if (!snapshot) return;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = firstProcess(snapshot.get(), &entry); more; more = nextProcess(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == 0 || !firstModule) continue;
        // One module snapshot per process; its first module is the program's executable.
        const UniqueFile modules(snapshotOf(TH32CS_SNAPMODULE, entry.th32ProcessID));
        if (!modules) continue;
        MODULEENTRY32W module{};
        module.dwSize = sizeof module;
        if (!firstModule(modules.get(), &module)) continue;
        // Keeps the path terminated within its MAX_PATH units before it is copied.
        module.szExePath[MAX_PATH - 1] = L'\0';
        found.push_back(std::to_wstring(entry.th32ProcessID) + L" " + module.szExePath);
    }
}

// The working data of one graceful termination, handed to the window enumeration.
struct CloseRequest {
    // ids and count refer to the elements taken from the Java array. asked marks each id that owns
    // at least one visible top-level window. result starts at kAllEnded and falls to kNotReached
    // when a post fails.
    const jint* ids;
    jsize count;
    std::vector<bool> asked;
    jint result;
};

// Called for every top-level window and always returns TRUE, so the enumeration runs to the end.
// Each visible window of a listed process is sent WM_CLOSE, so a process with several windows gets
// several.
BOOL CALLBACK askToClose(HWND window, LPARAM parameter) {
    auto* request = reinterpret_cast<CloseRequest*>(parameter);
    if (!IsWindowVisible(window)) return TRUE;
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    for (jsize i = 0; i < request->count; ++i) {
        if (static_cast<DWORD>(request->ids[i]) != owner) continue;
        request->asked[i] = true;
        if (!PostMessageW(window, WM_CLOSE, 0, 0)) request->result = kNotReached;
    }
    return TRUE;
}

// Tries every id even after a failure, with exit code 0. Any process that cannot be opened or
// ended makes the result kNotReached.
jint terminateForcibly(const jint* ids, jsize count) {
    jint result = kAllEnded;
    for (jsize i = 0; i < count; ++i) {
        const UniqueHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(ids[i])));
        if (!process || !TerminateProcess(process.get(), 0)) result = kNotReached;
    }
    return result;
}

jint closeGracefully(const jint* ids, jsize count, DWORD timeoutMs) {
    CloseRequest request{ids, count, std::vector<bool>(static_cast<std::size_t>(count), false), kAllEnded};
    EnumWindows(askToClose, reinterpret_cast<LPARAM>(&request));
    // A process with no visible window was never asked, so nothing is waited for, although the
    // others have already been sent WM_CLOSE.
    for (bool asked : request.asked)
        if (!asked) request.result = kNotReached;
    if (request.result == kNotReached) return kNotReached;
    jint result = kAllEnded;
    // opened owns the handles for the rest of the call; handles lists the same ones as the plain
    // array the wait takes.
    std::vector<UniqueHandle> opened;
    std::vector<HANDLE> handles;
    for (jsize i = 0; i < count; ++i) {
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(ids[i]));
        if (!process) {
            // An id that cannot be opened for waiting makes the call return before any wait.
            result = kWaitFailed;
            continue;
        }
        opened.emplace_back(process);
        handles.push_back(process);
    }
    if (result != kAllEnded) return result;
    // More than 64 handles, or none, make the wait fail.
    const DWORD waited = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), TRUE, timeoutMs);
    if (waited == WAIT_TIMEOUT) return kTimedOut;
    return waited == WAIT_OBJECT_0 ? kAllEnded : kWaitFailed;
}

// The title of the first visible, titled top-level window of a process, else of its last titled one.
struct TitleSearch {
    DWORD processId;
    // Zero-initialised by the caller, so a process without titled windows gives an empty title.
    wchar_t title[kTitleUnits];
};

// Each titled window of the process overwrites the title, and the first visible one stops the
// enumeration by returning FALSE.
BOOL CALLBACK takeTitle(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<TitleSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId) return TRUE;
    wchar_t title[kTitleUnits] = {};
    if (GetWindowTextW(window, title, kTitleUnits) <= 0) return TRUE;
    // The local copy is cut at its last unit, so wcscpy cannot overrun search->title, which has
    // the same size.
    title[kTitleUnits - 1] = L'\0';
    wcscpy(search->title, title);
    return IsWindowVisible(window) ? FALSE : TRUE;
}

// Every visible top-level window of this process is brought forward, then its last active popup,
// which is the window itself when it has none.
BOOL CALLBACK bringToFront(HWND window, LPARAM) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (IsWindowVisible(window) && owner == GetCurrentProcessId()) {
        SetForegroundWindow(window);
        SetForegroundWindow(GetLastActivePopup(window));
    }
    return TRUE;
}

}  // namespace

// GlobalMemoryStatusEx reports the total in 64 bits. When it is missing or fails,
// GlobalMemoryStatus is used instead.
jlong totalPhysicalMemory(MemoryStatusFunction memoryStatus) {
    if (memoryStatus) {
        MEMORYSTATUSEX status{};
        status.dwLength = kMemoryStatusSize;
        if (memoryStatus(&status)) return static_cast<jlong>(status.ullTotalPhys);
    }
    MEMORYSTATUS status{};
    status.dwLength = sizeof status;
    GlobalMemoryStatus(&status);
    return static_cast<jlong>(status.dwTotalPhys);
}

extern "C" {

JNIEXPORT void JNICALL QDR_MISC(reboot0)(JNIEnv*, jclass) {
    // The reboot is only asked for once the shutdown privilege has been set.
    if (setTokenPrivilege(L"SeShutdownPrivilege", true)) exitWindows(EWX_REBOOT, 0);
}

JNIEXPORT jobjectArray JNICALL QDR_MISC(getRunningModules0)(JNIEnv* env, jclass, jboolean withoutDebugPrivilege) {
    // The debug privilege lets more processes be opened for their names; it is asked for unless
    // withoutDebugPrivilege is set.
    setTokenPrivilege(L"SeDebugPrivilege", !withoutDebugPrivilege);
    std::vector<std::wstring> found;
    listByProcessIds(found);
    // The snapshot is tried only when the id listing found nothing. If neither finds anything,
    // Java gets null rather than an empty array.
    if (found.empty()) listBySnapshot(found);
    return found.empty() ? nullptr : newStringArray(env, found);
}

JNIEXPORT jobjectArray JNICALL QDR_MISC(getEnvVarPairs0)(JNIEnv* env, jclass) {
    std::vector<std::wstring> entries;
    if (const qdr::UniqueEnvironmentStrings block(GetEnvironmentStringsW()); block) {
        // The block is a run of NUL-terminated NAME=value strings ended by an empty one; each is
        // taken as it stands.
        for (const wchar_t* entry = block.get(); *entry; entry += wcslen(entry) + 1) entries.emplace_back(entry);
    }
    return newStringArray(env, entries);
}

JNIEXPORT void JNICALL QDR_MISC(broadcastSettingChange0)(JNIEnv*, jclass) {
    // Tells top-level windows that the environment changed. SMTO_ABORTIFHUNG skips hung windows,
    // and each window gets up to five seconds.
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"), SMTO_ABORTIFHUNG,
                        kBroadcastTimeoutMs, nullptr);
}

JNIEXPORT jlong JNICALL QDR_MISC(getPhysicalMemory0)(JNIEnv*, jclass) {
    const UniqueLibrary kernel(LoadLibraryA("Kernel32.DLL"));
    return totalPhysicalMemory(procAddress<MemoryStatusFunction>(kernel.get(), "GlobalMemoryStatusEx"));
}

JNIEXPORT jlong JNICALL QDR_MISC(getFreeDiskSpace0)(JNIEnv* env, jclass, jstring directory) {
    const WideArgument path(env, directory);
    ULARGE_INTEGER available{};
    // A null directory would mean the current drive; the caller always names one.
    if (path.null() || !GetDiskFreeSpaceExW(path.get(), &available, nullptr, nullptr)) return -1;
    // This is the space free to this caller, which quotas can make less than the disk's free
    // space.
    return static_cast<jlong>(available.QuadPart);
}

JNIEXPORT jboolean JNICALL QDR_MISC(moveWithDelayUntilReboot0)(JNIEnv* env, jclass, jstring existing, jstring newName) {
    if (!moveFileEx) moveFileEx = procAddress<MoveFileFunction>(LoadLibraryA("Kernel32.DLL"), "MoveFileExW");
    const WideArgument from(env, existing);
    const WideArgument to(env, newName);
    if (!moveFileEx || from.null()) return JNI_FALSE;
    // A null newName is passed on, which makes the file be deleted at the next boot instead of
    // renamed.
    return moveFileEx(from.get(), to.get(), MOVEFILE_DELAY_UNTIL_REBOOT) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL QDR_MISC(toFront0)(JNIEnv*, jclass) { EnumWindows(bringToFront, 0); }

JNIEXPORT jint JNICALL QDR_MISC(terminateProcesses0)(JNIEnv* env, jclass, jintArray processIds, jboolean forced,
                                                     jint timeoutMs) {
    if (!processIds) return kNotReached;
    const jsize count = env->GetArrayLength(processIds);
    jint* ids = env->GetIntArrayElements(processIds, nullptr);
    if (!ids) return kNotReached;
    const jint result =
        forced ? terminateForcibly(ids, count) : closeGracefully(ids, count, static_cast<DWORD>(timeoutMs));
    // The ids were only read, so they are not copied back.
    env->ReleaseIntArrayElements(processIds, ids, JNI_ABORT);
    return result;
}

JNIEXPORT jstring JNICALL QDR_MISC(getWindowTitle0)(JNIEnv* env, jclass, jint processId) {
    TitleSearch search{static_cast<DWORD>(processId), {}};
    EnumWindows(takeTitle, reinterpret_cast<LPARAM>(&search));
    return wideToJstring(env, search.title);
}

JNIEXPORT jint JNICALL QDR_MISC(launch0)(JNIEnv* env, jclass, jstring applicationName, jstring commandLine) {
    const WideArgument application(env, applicationName);
    const WideArgument command(env, commandLine);
    // Results are Windows error codes, with 0 once the program has started; the program is not
    // waited for.
    if (application.null() && command.null()) return ERROR_INVALID_PARAMETER;
    // No Windows path is longer, so such a name names no program; Wine's CreateProcessW would crash on it.
    if (!application.null() && wcslen(application.get()) > kLongestPathUnits) return ERROR_FILENAME_EXCED_RANGE;
    // Windows may write into the command line, so it gets a copy of its own.
    std::vector<wchar_t> line;
    // The copy keeps the terminator. An empty command still gives a one-unit line, so an empty
    // string rather than null is passed.
    if (!command.null()) line.assign(command.get(), command.get() + wcslen(command.get()) + 1);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    qdr::UniqueProcessInformation started;
    if (!CreateProcessW(application.get(), line.empty() ? nullptr : line.data(), nullptr, nullptr, FALSE,
                        NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup, started.put()))
        return static_cast<jint>(GetLastError());
    return 0;
}

}  // extern "C"

}  // namespace qdr

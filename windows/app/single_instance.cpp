/*
 * Keeps one running instance per executable path and hands later command lines to it. With single
 * instance configured, the first process creates a semaphore named after the executable's full
 * path, records its process id in the registry and may open a mailslot named by that id, whose
 * listener thread passes each message to the Java side's Controller.startupPerformed. A later
 * process finding the semaphore waits for that id, checks that it runs the same program, activates
 * its windows if configured, sends its command-line tail and exits. Otherwise the process takes
 * the first free numbered semaphore name.
 */
#include "app/single_instance.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/fatal.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/process_end.h"
#include "base/run_mode.h"
#include "base/winapi_twins.h"
#include "holders.h"
#include "ids.h"
#include "jvm/java_vm.h"
#include "setup/payload.h"
#include "ui/process_windows.h"

namespace qdr {

namespace {

// A process's mailslot is this prefix and its decimal id, so a later instance needs only the
// registered id to find it.
constexpr const char* kMailslotPrefix = "\\\\.\\mailslot\\quilder_notification_";
// Largest message in bytes, 32768 UTF-16 characters.
constexpr DWORD kMaxMessage = 65536;
constexpr int kMaxCounter = 100000;

std::string lowerCasedExePath() { return getFullPath(getExePath(), false); }

// Kernel object names may hold no backslash after the namespace prefix; the configuration picks
// Global or Local.
std::string semaphoreBaseName() {
    return std::string(getConfigInt(ids::kGlobalNamespaceId) != 0 ? "Global\\" : "Local\\") +
           toObjectNameChars(lowerCasedExePath());
}

void logSemaphore(HANDLE semaphore, DWORD error) {
    logMessage(L"semaphore name %S, code %d, value %p", semaphoreName.c_str(), static_cast<int>(error), semaphore);
}

// The id the instance that holds the name registered; it may not have done so yet.
DWORD waitForRunningPid() {
    // Up to 50 retries of 100 ms, about five seconds; 0 still means no id.
    DWORD runningPid = readRunningPid();
    for (int retry = 0; runningPid == 0 && retry < 50; ++retry) {
        Sleep(100);
        runningPid = readRunningPid();
    }
    logMessage(L"other pid %d", static_cast<int>(runningPid));
    return runningPid;
}

// Whether `pid` runs this same program: another process may hold the name, and a registered id may
// be stale or used anew.
bool sameProgramRuns(DWORD pid) {
    // A zero id is not opened, and a process that cannot be opened counts as not running.
    const qdr::UniqueHandle process(pid ? OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid) : nullptr);
    return process && runsThisProgram(process.get());
}

// A second instance: activate the first, hand it the command line when asked, and end.
[[noreturn]] void leaveToRunningInstance(DWORD runningPid, bool notifyRunning) {
    if (getConfigInt(ids::kActivateRunningInstanceId) != 0) activateProcessWindows(runningPid, true);
    if (notifyRunning) sendCommandLine(runningPid, commandLineTail(GetCommandLineW()));
    logMessage(L"exiting");
    exitLauncher(0);
}

// Removes the registered id when it is still this process's, so that no later start trusts it.
void unregisterOwnPid() {
    // Another instance may have written its own id under the same name since; that value is left.
    if (readRunningPid() == GetCurrentProcessId())
        RegDeleteKeyValueA(HKEY_CURRENT_USER, ids::kPidsKey, lowerCasedExePath().c_str());
}

void listenForLaterInstances() {
    const std::string name = mailslotNameFor(GetCurrentProcessId());
    qdr::UniqueFile mailslot(CreateMailslotA(name.c_str(), kMaxMessage, MAILSLOT_WAIT_FOREVER, nullptr));
    if (!mailslot) {
        logMessage(L"creating mailslot failed");
        return;
    }
    logMessage(L"creating mailslot successful");
    // On success the listener owns the mailslot handle and closes it when it stops; the thread
    // handle is closed here while the thread goes on.
    const qdr::UniqueHandle thread(CreateThread(nullptr, 0, mailslotListener, mailslot.get(), 0, nullptr));
    // Without a reader the mailslot goes, so that later instances fail to reach it and say so,
    // instead of handing it command lines that nobody reads.
    if (thread)
        mailslot.release();
    else
        logError(L"starting the mailslot listener failed with error code %d", static_cast<int>(GetLastError()));
}

// Tries base0, base1 and so on until the name is new: with two copies holding ..._0 and ..._1, a
// third takes ..._2. Each refused attempt's handle is closed by reset.
void takeNumberedSemaphore(const std::string& base) {
    int counter = 0;
    semaphoreName = base + "0";
    qdr::UniqueHandle semaphore(CreateSemaphoreA(nullptr, 1, 1, semaphoreName.c_str()));
    DWORD error = GetLastError();
    while (error == ERROR_ALREADY_EXISTS && counter < kMaxCounter) {
        semaphoreName = base + std::to_string(++counter);
        semaphore.reset(CreateSemaphoreA(nullptr, 1, 1, semaphoreName.c_str()));
        error = GetLastError();
    }
    logSemaphore(semaphore.get(), error);
    // Held as long as this process runs: the name tells the deletion mode when it has ended.
    semaphore.release();
}

void guardSingleInstance(bool notifyRunning) {
    logMessage(L"single instance mode");
    qdr::UniqueHandle semaphore(CreateSemaphoreA(nullptr, 1, 1, semaphoreName.c_str()));
    const DWORD error = GetLastError();
    logSemaphore(semaphore.get(), error);
    if (error == ERROR_ALREADY_EXISTS) {
        // Closing this handle at once keeps the other instance's semaphore from outliving it
        // because of this process.
        semaphore.reset();
        const DWORD runningPid = waitForRunningPid();
        if (sameProgramRuns(runningPid)) leaveToRunningInstance(runningPid, notifyRunning);
        logError(L"%S is not held by a running instance of this program; running without the single-instance guard",
                 semaphoreName.c_str());
        // semaphoreName is still the base here, so numbering starts from it; this process
        // registers no id and opens no mailslot.
        takeNumberedSemaphore(semaphoreName);
        return;
    }
    // The handle stays open: the semaphore exists exactly as long as this instance runs.
    semaphore.release();
    // Later instances read this id to find and check the running one; atProcessEnd removes it
    // again.
    registerOwnPid();
    atProcessEnd(unregisterOwnPid);
    if (notifyRunning) listenForLaterInstances();
}

// The Java side's receiver of later command lines, looked up once it exists.
struct Controller {
    jclass type = nullptr;
    jmethodID startupPerformed = nullptr;

    bool resolve(JNIEnv* env) {
        // Cached after the first success; a failed lookup is tried again with the next message.
        if (startupPerformed) return true;
        // This thread never returns to Java, so a local reference would live as long as the process.
        const qdr::LocalRef<jclass> found(env, env->FindClass("com/vantle/Controller"));
        jmethodID method =
            found ? env->GetStaticMethodID(found.get(), "startupPerformed", "(Ljava/lang/String;)V") : nullptr;
        // Clears what a failed lookup leaves pending, since further JNI calls need no exception
        // pending.
        env->ExceptionClear();
        if (!found || !method) {
            logMessage(L"error mailslot methods %p %p", found.get(), method);
            return false;
        }
        // The global reference keeps the class across messages after the local one is released.
        type = static_cast<jclass>(env->NewGlobalRef(found.get()));
        startupPerformed = method;
        return true;
    }

    void deliver(JNIEnv* env, const std::vector<wchar_t>& message) {
        const std::wstring marker = kEmptyCommandLineMarker;
        // The marker stands for an empty command line and reaches Java as a null String.
        if (message.size() == marker.size() && std::wstring(message.begin(), message.end()) == marker) {
            env->CallStaticVoidMethod(type, startupPerformed, nullptr);
        } else if (const qdr::LocalRef<jstring> text(env, env->NewString(reinterpret_cast<const jchar*>(message.data()),
                                                                         static_cast<jsize>(message.size())));
                   text) {
            env->CallStaticVoidMethod(type, startupPerformed, text.get());
        } else {
            logMessage(L"error mailslot string");
        }
        reportJavaException(env, true);
    }
};

}  // namespace

void singleInstanceGuard(bool notifyRunning) {
    const std::string base = semaphoreBaseName();
    semaphoreName = base;
    if (getConfigInt(ids::kSingleInstanceId) != 0)
        guardSingleInstance(notifyRunning);
    else
        takeNumberedSemaphore(base);
}

LSTATUS registerOwnPid() {
    qdr::UniqueKey key;
    // The value is named by the executable's path and holds the id as a REG_DWORD.
    const LSTATUS created =
        RegCreateKeyExA(HKEY_CURRENT_USER, ids::kPidsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr);
    if (created != ERROR_SUCCESS) return created;
    const DWORD pid = GetCurrentProcessId();
    return RegSetValueExA(key.get(), lowerCasedExePath().c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&pid),
                          sizeof pid);
}

DWORD readRunningPid() {
    qdr::UniqueKey key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, ids::kPidsKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return 0;
    // Room for more than four bytes, so that a value of another size is seen and refused.
    BYTE data[8] = {};
    DWORD size = sizeof data;
    DWORD type = REG_NONE;
    const LSTATUS queried = RegQueryValueExA(key.get(), lowerCasedExePath().c_str(), nullptr, &type, data, &size);
    // A missing key or value, another type or another size gives 0, which callers take as no
    // registered instance.
    if (queried != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(DWORD)) return 0;
    DWORD pid = 0;
    memcpy(&pid, data, sizeof pid);
    return pid;
}

std::string toObjectNameChars(const std::string& source) {
    // "C:\Program Files\app.exe" becomes "C:_Program_Files_app.exe"; other characters, the colon
    // too, stay.
    std::string name = source;
    for (char& ch : name)
        if (ch == '\\' || ch == ' ') ch = '_';
    return name;
}

std::string mailslotNameFor(DWORD processId) {
    const std::string name = kMailslotPrefix + std::to_string(processId);
    logMessage(L"mailslot name %S", name.c_str());
    return name;
}

// Skips the program name: for a quoted name followed by two blanks and "-q file", the blank is
// searched from the closing quote and the tail is "-q file". An unclosed quote or no blank gives
// an empty tail.
std::wstring commandLineTail(const std::wstring& commandLine) {
    std::size_t from = 0;
    if (!commandLine.empty() && commandLine[0] == L'"') {
        from = commandLine.find(L'"', 1);
        if (from == std::wstring::npos) return {};
    }
    const std::size_t blank = commandLine.find(L' ', from);
    if (blank == std::wstring::npos) return {};
    const std::size_t start = commandLine.find_first_not_of(L' ', blank);
    return start == std::wstring::npos ? std::wstring() : commandLine.substr(start);
}

void sendCommandLine(DWORD processId, const std::wstring& tail) {
    const std::string name = mailslotNameFor(processId);
    qdr::UniqueFile mailslot;
    // Up to 51 attempts 100 ms apart, since the running instance may not have its mailslot yet; a
    // mailslot client must pass FILE_SHARE_READ.
    for (int attempt = 0; attempt <= 50; ++attempt) {
        if (attempt > 0) Sleep(100);
        mailslot.reset(CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
        if (mailslot) break;
    }
    if (!mailslot) {
        logMessage(L"error mailslot CreateFile %d", static_cast<int>(GetLastError()));
        return;
    }
    // An empty tail is sent as the marker; the text goes as UTF-16 bytes without terminator, so
    // "-q" is 4 bytes.
    const std::wstring message = tail.empty() ? kEmptyCommandLineMarker : tail;
    const DWORD expected = static_cast<DWORD>(message.size() * sizeof(wchar_t));
    DWORD written = 0;
    if (!WriteFile(mailslot.get(), message.data(), expected, &written, nullptr))
        logMessage(L"error mailslot WriteFile %d", static_cast<int>(GetLastError()));
    else if (written != expected)
        logMessage(L"error mailslot WriteFile length %d %d", static_cast<int>(written), static_cast<int>(expected));
}

MailslotRead readMailslotMessage(HANDLE mailslot, std::vector<wchar_t>& message) {
    DWORD size = 0;
    if (!GetMailslotInfo(mailslot, nullptr, &size, nullptr, nullptr)) {
        logMessage(L"error reading from mailslot %d", static_cast<int>(GetLastError()));
        return MailslotRead::failed;
    }
    if (size == MAILSLOT_NO_MESSAGE) {
        logMessage(L"mailslot empty");
        return MailslotRead::empty;
    }
    // Room for a terminator; an odd byte count leaves its last byte out of the text.
    std::vector<char> buffer(static_cast<std::size_t>(size) + 2, '\0');
    DWORD read = 0;
    // The whole message is read in one call, since a mailslot read takes a complete message.
    if (!ReadFile(mailslot, buffer.data(), size, &read, nullptr)) {
        logMessage(L"error mailslot ReadFile %d", static_cast<int>(GetLastError()));
        return MailslotRead::failed;
    }
    if (read != size) {
        logMessage(L"error mailslot read %d instead of %d", static_cast<int>(read), static_cast<int>(size));
        return MailslotRead::failed;
    }
    // Whole characters only: 7 bytes give 3.
    message.assign(size / sizeof(wchar_t), L'\0');
    memcpy(message.data(), buffer.data(), message.size() * sizeof(wchar_t));
    return MailslotRead::message;
}

DWORD WINAPI mailslotListener(void* parameter) {
    // Owns the mailslot from here; any break ends the thread and closes it, so later instances can
    // no longer reach this one.
    const qdr::UniqueFile owned(static_cast<HANDLE>(parameter));
    HANDLE mailslot = owned.get();
    logMessage(L"listening to mailslot");
    JNIEnv* env = nullptr;
    Controller controller;
    for (;;) {
        DWORD read = 0;
        char probe = 0;
        // A read of no bytes returns once a message waits.
        if (!ReadFile(mailslot, &probe, 0, &read, nullptr) && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            logMessage(L"error waiting for mailslot %d", static_cast<int>(GetLastError()));
            break;
        }
        std::vector<wchar_t> message;
        const MailslotRead next = readMailslotMessage(mailslot, message);
        if (next == MailslotRead::failed) break;
        if (next == MailslotRead::empty) {
            // Woken with nothing queued: wait a second and block again.
            Sleep(1000);
            continue;
        }
        // Messages may arrive before the VM exists; the first is held until a JNI environment is
        // available, checked every 100 ms.
        while (!env) {
            env = getThreadJniEnv();
            if (!env) Sleep(100);
        }
        // A class or method that cannot be found drops this message.
        if (controller.resolve(env)) controller.deliver(env, message);
    }
    return 0;
}

}  // namespace qdr

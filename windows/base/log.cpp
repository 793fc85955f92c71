#include "base/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "base/process_end.h"
#include "base/temp_dir.h"
#include "base/winapi_twins.h"
#include "holders.h"
#include "textconv.h"

namespace qdr {

bool keepLog = false;
bool logPathShown = false;

namespace {

CRITICAL_SECTION* logLock = nullptr;
bool logInitialised = false;
// Asked for by a switch or the environment when the log was started.
bool logKeptOnRequest = false;
std::wstring logPath;
qdr::UniqueFile logStream;
ULONGLONG logStartMillis = 0;
// The numbered names tried in a directory, then the random ones.
constexpr int kLogNames = 1000;
constexpr int kRandomLogNames = 10;

ULONGLONG currentMillis() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return ((static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime) / 10000;
}

// Writes UTF-16 text as UTF-8, turning every "\n" into CR LF as a text-mode stream would.
void writeText(const std::wstring& text) {
    if (!logStream) return;
    std::wstring lines;
    for (wchar_t ch : text) {
        if (ch == L'\n') lines += L'\r';
        lines += ch;
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, lines.data(), static_cast<int>(lines.size()), nullptr, 0,
                                         nullptr, nullptr);
    if (size <= 0) return;
    std::string utf8(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, lines.data(), static_cast<int>(lines.size()), utf8.data(), size, nullptr,
                        nullptr);
    DWORD written = 0;
    WriteFile(logStream.get(), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

// Creates `path` as a new file with the BOM. A name that exists is never opened, and a link there
// never followed: in a shared temporary directory another account may have placed either. The
// handle may delete the file, so that the discard takes exactly this file away.
bool createNewLog(const std::wstring& path) {
    logStream.reset(CreateFileW(path.c_str(), GENERIC_WRITE | DELETE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!logStream) return false;
    logPath = path;
    DWORD written = 0;
    WriteFile(logStream.get(), "\xEF\xBB\xBF", 3, &written, nullptr);
    return true;
}

bool nameTaken() {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

// "qdr_nlog_<n>.log" in `dir` for the first n from 1 to kLogNames that is free, then a few random
// numbers, which nobody can prepare a file or link for. Stops at a failure other than a taken name:
// the other names would fail alike.
bool createLogIn(const std::wstring& dir) {
    const auto named = [&](long long n) { return createNewLog(dir + L"qdr_nlog_" + std::to_wstring(n) + L".log"); };
    for (int n = 1; n <= kLogNames; ++n) {
        if (named(n)) return true;
        if (!nameTaken()) return false;
    }
    for (int attempt = 0; attempt < kRandomLogNames; ++attempt) {
        if (named(kLogNames + 1 + static_cast<unsigned>(unpredictableNumber()))) return true;
        if (!nameTaken()) return false;
    }
    return false;
}

void closeStream() { logStream.reset(); }

bool environmentSaysKeep(const char* name) {
    char value[kPathCapacity] = {};
    const DWORD length = GetEnvironmentVariableA(name, value, kPathCapacity);
    return length > 0 && length < kPathCapacity && std::string(value) == "yes";
}

std::wstring logDirectory() {
    std::wstring dir = cachedTempPathW();
    if (dir.empty()) return L"c:\\";
    if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
    return dir;
}

// In the temporary directory, else in c:\.
bool createLog() {
    const std::wstring dir = logDirectory();
    return createLogIn(dir) || (dir != L"c:\\" && createLogIn(L"c:\\"));
}

void writeHeader() {
    wchar_t module[kPathCapacity] = {};
    GetModuleFileNameW(nullptr, module, kPathCapacity);
    const time_t now = time(nullptr);
    const char* started = ctime(&now);
    const std::wstring header = std::wstring(L"Started executable ") + module + L" at " +
                                widenBytes(started ? started : "") + L"\n";
    writeText(header);
    logStartMillis = currentMillis();
}

void enterLogLock() {
    if (!logLock) {
        logLock = new CRITICAL_SECTION;
        InitializeCriticalSection(logLock);
    }
    EnterCriticalSection(logLock);
}

// Enters the lock and creates the log on first use; the stream then stays open to the end of the
// process, or until the log is discarded. The caller leaves the lock.
void openLog() {
    enterLogLock();
    if (logInitialised) return;
    logInitialised = true;
    logKeptOnRequest = keepLog || environmentSaysKeep("VANTLE_LOG") || environmentSaysKeep("QUILDER_LOG");
    if (!logKeptOnRequest) atProcessEnd(discardLogUnlessKept);
    if (createLog()) writeHeader();
}

void writeLine(bool error, const wchar_t* format, va_list args) {
    openLog();
    if (logStream) {
        const DWORD elapsed = static_cast<DWORD>(currentMillis()) - static_cast<DWORD>(logStartMillis);
        wchar_t prefix[64];
        _snwprintf(prefix, 64, L"[%d:%d] ", static_cast<int>(elapsed / 1000), static_cast<int>(elapsed % 1000));
        // One unbuffered write per line: the file on disk is always complete up to its last line.
        writeText(prefix + std::wstring(error ? L"ERROR: " : L"") + formatText(format, args) + L"\n");
    }
    LeaveCriticalSection(logLock);
}

}  // namespace

std::wstring formatText(const wchar_t* format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    const int length = _vscwprintf(format, measure);
    va_end(measure);
    if (length <= 0) return {};
    std::wstring text(length + 1, L'\0');
    _vsnwprintf(text.data(), text.size(), format, args);
    text.resize(length);
    return text;
}

void logMessage(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    writeLine(false, format, args);
    va_end(args);
}

void logError(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    writeLine(true, format, args);
    va_end(args);
}

void discardLogUnlessKept() {
    enterLogLock();
    if (!logKeptOnRequest && !logPathShown && logStream) {
        // Through the handle: whatever has the name by now, only the file this process made goes.
        FILE_DISPOSITION_INFO disposition{TRUE};
        SetFileInformationByHandle(logStream.get(), FileDispositionInfo, &disposition, sizeof disposition);
        closeStream();
        logPath.clear();
    }
    LeaveCriticalSection(logLock);
}

const wchar_t* logPathForDisplay() {
    if (logPath.empty()) return nullptr;
    logPathShown = true;
    return logPath.c_str();
}

bool reportJavaException(JNIEnv* env, bool describe) {
    jthrowable exception = env->ExceptionOccurred();
    if (!exception) return true;
    logError(L"an exception occurred");
    // JNI allows no calls but a few while an exception is pending, so it is taken aside while its
    // toString runs and thrown again only for the JVM to print it.
    env->ExceptionClear();
    if (const qdr::LocalRef<jclass> type(env, env->GetObjectClass(exception)); type) {
        if (jmethodID toString = env->GetMethodID(type.get(), "toString", "()Ljava/lang/String;")) {
            const qdr::LocalRef<jstring> text(env, static_cast<jstring>(env->CallObjectMethod(exception, toString)));
            if (text && !env->ExceptionCheck()) {
                if (const qdr::JavaStringChars chars(env, text.get()); chars) {
                    const std::wstring copy(reinterpret_cast<const wchar_t*>(chars.get()),
                                            env->GetStringLength(text.get()));
                    logError(L"%s", copy.c_str());
                }
            }
        }
    }
    env->ExceptionClear();
    if (describe) {
        env->Throw(exception);
        env->ExceptionDescribe();
    }
    env->ExceptionClear();
    return false;
}

}  // namespace qdr

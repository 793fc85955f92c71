/*
 * Downloads the Java runtime archive over HTTP through WinINet functions bound at run time from
 * wininet.dll. loadWinInet fills the shared `inet` table once per process, and every later WinINet
 * call goes through its pointers, so it must succeed before downloadFile runs. downloadJre drives
 * the attempts: each downloadFile opens a session and the address, retries the content-length
 * query, and then lets receive stream exactly that many bytes into a delete-on-close file while
 * hashing them. matchesExpectedDigest then checks the hash against the configured one, and the
 * surviving handle passes to the caller as the only way to the file.
 */
#include "jre/jre_download.h"

#include <commctrl.h>
#include <wininet.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>
#include <vector>

#include "../resources/resource.h"
#include "base/config.h"
#include "base/fatal.h"
#include "base/log.h"
#include "format.h"
#include "ids.h"
#include "jre/sha256.h"
#include "setup/payload.h"
#include "win_support.h"

namespace qdr {

namespace {

// The read buffer size, and also the most that one InternetReadFile call is asked for.
constexpr DWORD kReadChunk = 16384;
// The content-length query gets up to 20 tries with 300 ms pauses, reopening the address each
// time, so at most 19 pauses (about 5.7 s) are spent waiting.
constexpr int kLengthTries = 20;
constexpr DWORD kLengthRetryDelay = 300;
// Whole download attempts, with one second between a failed attempt and the next.
constexpr int kAttempts = 3;
constexpr DWORD kAttemptDelay = 1000;
// Progress is redrawn at most every 500 ms after the first chunk.
constexpr ULONGLONG kProgressInterval = 500;
// Bytes per megabyte for display: 3145728 bytes show as 3.0.
constexpr double kMegabyte = 1048576.0;

using InternetOpenUrlFn = HINTERNET(WINAPI*)(HINTERNET, LPCWSTR, LPCWSTR, DWORD, DWORD, DWORD_PTR);
using InternetOpenFn = HINTERNET(WINAPI*)(LPCWSTR, DWORD, LPCWSTR, LPCWSTR, DWORD);
using HttpQueryInfoFn = BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, LPDWORD, LPDWORD);
using InternetAttemptConnectFn = DWORD(WINAPI*)(DWORD);
using InternetCloseHandleFn = BOOL(WINAPI*)(HINTERNET);
using InternetReadFileFn = BOOL(WINAPI*)(HINTERNET, LPVOID, DWORD, LPDWORD);

// `attempted` is set on the first loadWinInet, so later calls return `loaded` without loading
// again; `loaded` is true only when all six pointers were bound.
struct WinInet {
    bool attempted = false;
    bool loaded = false;
    InternetOpenUrlFn openUrl = nullptr;
    InternetOpenFn open = nullptr;
    HttpQueryInfoFn queryInfo = nullptr;
    InternetAttemptConnectFn attemptConnect = nullptr;
    InternetCloseHandleFn closeHandle = nullptr;
    InternetReadFileFn readFile = nullptr;
};
// Process-wide; openAddress and InternetTraits::close call through it, so no WinINet handle may be
// made before loadWinInet succeeded.
WinInet inet;

// The flags ask for passive FTP mode and keep the response out of the WinINet cache.
HINTERNET openAddress(HINTERNET internet, const std::wstring& address) {
    return inet.openUrl(internet, address.c_str(), nullptr, 0, INTERNET_FLAG_PASSIVE | INTERNET_FLAG_NO_CACHE_WRITE, 0);
}

void setStatus(HWND window, const wchar_t* text) {
    if (window) SetDlgItemTextW(window, IDC_PROGRESS_STATUS, text);
}

// With 524288 of 2097152 bytes after 1000 ms: percent 25, bar position 25, rate 524.288. A zero
// total shows 100 percent instead of dividing by zero.
void showProgress(HWND window, DWORD received, DWORD total, ULONGLONG elapsedMillis) {
    const double percent = total ? 100.0 * received / total : 100.0;
    // The rate is bytes per millisecond, shown as kb/s; a first read within the same tick counts as 1 ms.
    const double rate = static_cast<double>(received) / static_cast<double>(std::max<ULONGLONG>(elapsedMillis, 1));
    const std::wstring text =
        formattedMessage(ids::kDownloadProgressMessageId, received / kMegabyte, total / kMegabyte, percent, rate);
    setStatus(window, text.c_str());
    SendDlgItemMessageW(window, IDC_PROGRESS_BAR, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
}

// A WinINet handle, closed through the bound function however the download ends.
struct InternetTraits {
    static HINTERNET invalid() { return nullptr; }
    // Closes through the bound InternetCloseHandle, which therefore must be loaded before any
    // handle exists.
    static void close(HINTERNET handle) { inet.closeHandle(handle); }
};
using InternetHandle = qdr::UniqueResource<HINTERNET, InternetTraits>;

// Writes the announced `length` bytes of `url` into a new `destination`, hashing them on the way.
bool receive(HWND window, HINTERNET url, DWORD length, const char* destination, ReceivedFile& received) {
    logMessage(L"file size: %d, handle %p", static_cast<int>(length), url);
    // Only readers may share it and it goes with its last handle: what is hashed here is what is
    // unpacked later, through this same handle, and no name is ever opened again.
    HANDLE file = CreateFileA(destination, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        logError(L"opening the destination file %S failed with error code %d", destination,
                 static_cast<int>(GetLastError()));
        return false;
    }
    // From here `receiving` owns the handle, so every early return through `fail` closes it and
    // the system deletes the partial file.
    ReceivedFile receiving(file);
    Sha256 digest;
    // Logs a write or a read error with GetLastError and always yields false, so each call site
    // can simply return its result.
    auto fail = [&](bool writing) {
        if (writing)
            logError(L"writing the destination file %S failed with error code %d", destination,
                     static_cast<int>(GetLastError()));
        else
            logError(L"InternetReadFile failed with error code %d", static_cast<int>(GetLastError()));
        return false;
    };
    std::vector<char> buffer(kReadChunk);
    const ULONGLONG start = GetTickCount64();
    ULONGLONG lastShown = 0;
    DWORD count = 0;
    // Each read asks for no more than the remaining bytes, so the loop stops exactly at `length`:
    // 40000 bytes arrive as 16384, 16384 and 7232.
    while (count < length) {
        DWORD got = 0;
        if (!inet.readFile(url, buffer.data(), std::min(kReadChunk, length - count), &got)) return fail(false);
        // Nothing read before the announced length: the server closed the connection early.
        if (got == 0) return fail(false);
        DWORD written = 0;
        if (!WriteFile(file, buffer.data(), got, &written, nullptr) || written != got) return fail(true);
        // The hash is updated only after the write succeeded, so the digest covers exactly the
        // bytes in the file.
        digest.update(buffer.data(), got);
        count += got;
        const ULONGLONG now = GetTickCount64();
        // `lastShown == 0` makes the first chunk show at once, before the interval applies.
        if (window && (lastShown == 0 || now - lastShown >= kProgressInterval)) {
            lastShown = now;
            showProgress(window, count, length, now - start);
        }
    }
    LARGE_INTEGER first{};
    // Rewinds so the caller reads the archive from its first byte through this same handle.
    if (!SetFilePointerEx(file, first, nullptr, FILE_BEGIN)) return fail(true);
    receiving.setSha256(digest.hexDigest());
    // `received` is touched only on success; on failure the caller's object stays as it was.
    received = std::move(receiving);
    logMessage(L"download successful");
    return true;
}

// Whether the received bytes have the digest the payload names; no digest named means they are
// accepted.
bool matchesExpectedDigest(const ReceivedFile& received, const char* name) {
    // An empty configured digest turns the check off.
    const std::string expected = dupConfigString(ids::kDownloadSha256Id);
    if (expected.empty()) return true;
    const std::string& actual = received.sha256();
    if (actual.empty()) {
        logError(L"computing the SHA-256 digest of %S failed", name);
        return false;
    }
    // The comparison ignores letter case, and since both ranges are given, a digest of another
    // length never matches.
    const bool same = std::equal(expected.begin(), expected.end(), actual.begin(), actual.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    if (!same)
        logError(L"the downloaded file %S has the SHA-256 digest %S instead of %S", name, actual.c_str(),
                 expected.c_str());
    return same;
}

}  // namespace

bool loadWinInet() {
    // A failed load is not retried within the process.
    if (inet.attempted) return inet.loaded;
    inet.attempted = true;
    HMODULE module = LoadLibraryA("wininet.dll");
    if (!module) {
        logError(L"Could not load wininet.dll");
        return false;
    }
    inet.openUrl = procAddress<decltype(inet.openUrl)>(module, "InternetOpenUrlW");
    inet.open = procAddress<decltype(inet.open)>(module, "InternetOpenW");
    inet.queryInfo = procAddress<decltype(inet.queryInfo)>(module, "HttpQueryInfoW");
    inet.attemptConnect = procAddress<decltype(inet.attemptConnect)>(module, "InternetAttemptConnect");
    inet.closeHandle = procAddress<decltype(inet.closeHandle)>(module, "InternetCloseHandle");
    inet.readFile = procAddress<decltype(inet.readFile)>(module, "InternetReadFile");
    // All six functions are required; one missing leaves `loaded` false for good.
    if (!inet.openUrl || !inet.open || !inet.queryInfo || !inet.attemptConnect || !inet.closeHandle || !inet.readFile) {
        logError(L"Could not load wininet functions");
        return false;
    }
    inet.loaded = true;
    return true;
}

bool downloadFile(HWND progressWindow, const std::wstring& address, const char* destination, ReceivedFile& received) {
    if (progressWindow) setStatus(progressWindow, getMessage(ids::kConnectingMessageId).c_str());
    // A nonzero result is only logged and the download goes ahead.
    if (const DWORD result = inet.attemptConnect(0))
        logError(L"InternetAttemptConnect returned %d", static_cast<int>(result));
    // `url` is declared after `internet`, so it is destroyed, and closed, first on every return.
    const InternetHandle internet(
        inet.open(L"quilder download agent", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!internet.get()) {
        logError(L"InternetOpen failed with error code %d", static_cast<int>(GetLastError()));
        return false;
    }
    InternetHandle url(openAddress(internet.get(), address));
    if (!url.get()) {
        logError(L"InternetOpenUrl failed with error code %d", static_cast<int>(GetLastError()));
        return false;
    }
    DWORD length = 0;
    // receive needs the announced length because it reads exactly that many bytes.
    // HTTP_QUERY_FLAG_NUMBER returns the length as a DWORD in `length`.
    for (int tries = 1;; ++tries) {
        DWORD size = sizeof length;
        if (inet.queryInfo(url.get(), HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size, nullptr))
            break;
        logError(L"HttpQueryInfo (try %d) failed with error code %d", tries, static_cast<int>(GetLastError()));
        if (tries == kLengthTries) {
            logError(L"Giving up");
            return false;
        }
        Sleep(kLengthRetryDelay);
        // The old request is closed before the address is opened again.
        url.reset();
        url.reset(openAddress(internet.get(), address));
        if (!url.get()) {
            logError(L"InternetOpenUrl 2 failed with error code %d", static_cast<int>(GetLastError()));
            return false;
        }
    }
    return receive(progressWindow, url.get(), length, destination, received);
}

HANDLE downloadJre(HWND progressWindow, const std::wstring& address) {
    if (progressWindow) {
        SetDlgItemTextW(progressWindow, IDC_MESSAGE, getMessage(ids::kDownloadingMessageId).c_str());
        SetDlgItemTextW(progressWindow, IDCANCEL, getMessage(ids::kCancelButtonMessageId).c_str());
        ShowWindow(GetDlgItem(progressWindow, IDC_PROGRESS_STATUS), SW_SHOW);
    }
    // fatalMessage ends the process, so everything below runs with WinINet bound.
    if (!loadWinInet()) fatalMessage(ids::kNoWinInetMessageId);
    ReceivedFile archive;
    // A failed download and a digest mismatch both use up an attempt. Either way the file is
    // closed and deleted (by `receive` or by `reset`), so the next attempt's CREATE_NEW can create
    // the same name again.
    for (int attempt = 1;; ++attempt) {
        if (downloadFile(progressWindow, address, ids::kBundledJreArchiveName, archive)) {
            if (matchesExpectedDigest(archive, ids::kBundledJreArchiveName)) break;
            archive.reset();
        }
        // After the last attempt the process ends without a final pause.
        if (attempt == kAttempts) fatalMessage(ids::kDownloadFailedMessageId);
        Sleep(kAttemptDelay);
        logError(L"Retry JRE download");
    }
    if (progressWindow) ShowWindow(GetDlgItem(progressWindow, IDC_PROGRESS_STATUS), SW_HIDE);
    // Ownership passes to the caller, whose close deletes the archive.
    return archive.release();
}

}  // namespace qdr

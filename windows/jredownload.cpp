/*
 * Downloads the runtime archive over WinInet, checks it against the SHA-256 digest named in the
 * payload, and shows progress in a dialog when one is given. WinInet and bcrypt are bound at run
 * time into the tables inet and the one returned by loadCng. loadWinInet must have succeeded
 * before downloadFile runs, since downloadFile calls through inet without checking. downloadJre
 * drives the flow: downloadFile queries the announced length and hands both Internet handles to
 * receive, which writes the file. archiveMatchesDigest then hashes it through sha256OfFile and
 * hashStream, and a failed download or digest is retried.
 */
#include "jredownload.h"

#include <bcrypt.h>
#include <commctrl.h>
#include <wininet.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "format.h"
#include "log.h"
#include "payload.h"

namespace {

// Controls of the progress dialog: the bar, the status line with sizes and rate, and the main
// text.
constexpr int kProgressBar = 1001;
constexpr int kStatusLine = 1002;
constexpr int kText = 1003;
// The dialog's button that is relabelled with message 20012 while downloading.
constexpr int kCancelButton = 2;
constexpr DWORD kReadChunk = 16384;
// Up to 20 queries of the content length with 300 ms between them: at most 19 pauses, or 5.7 s of
// waiting.
constexpr int kLengthTries = 20;
constexpr DWORD kLengthRetryDelay = 300;
// Three whole downloads at most, 1 s apart, before message 20003.
constexpr int kAttempts = 3;
constexpr DWORD kAttemptDelay = 1000;
// The status is redrawn at most every 500 ms of GetTickCount64 time.
constexpr ULONGLONG kProgressInterval = 500;
constexpr double kMegabyte = 1048576.0;
// A relative name, so the archive lands in the current directory.
constexpr const char* kArchiveName = "jre.tar.gz";

using InternetOpenUrlFn = HINTERNET(WINAPI*)(HINTERNET, LPCWSTR, LPCWSTR, DWORD, DWORD, DWORD_PTR);
using InternetOpenFn = HINTERNET(WINAPI*)(LPCWSTR, DWORD, LPCWSTR, LPCWSTR, DWORD);
using HttpQueryInfoFn = BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, LPDWORD, LPDWORD);
using InternetAttemptConnectFn = DWORD(WINAPI*)(DWORD);
using InternetCloseHandleFn = BOOL(WINAPI*)(HINTERNET);
using InternetReadFileFn = BOOL(WINAPI*)(HINTERNET, LPVOID, DWORD, LPDWORD);

// attempted makes loadWinInet bind only once, and loaded holds that one result for every later
// call.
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
WinInet inet;

template <typename Function>
void bind(HMODULE module, const char* name, Function& function) {
    // GetProcAddress returns a generic FARPROC; going through void* converts it to the exact
    // pointer type, and a missing name leaves the pointer null.
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

HINTERNET openAddress(HINTERNET internet, const std::wstring& address) {
    // INTERNET_FLAG_NO_CACHE_WRITE keeps the download out of the WinInet cache;
    // INTERNET_FLAG_PASSIVE only matters for FTP addresses.
    return inet.openUrl(internet, address.c_str(), nullptr, 0, INTERNET_FLAG_PASSIVE | INTERNET_FLAG_NO_CACHE_WRITE, 0);
}

void setStatus(HWND window, const wchar_t* text) {
    if (window) SetDlgItemTextW(window, kStatusLine, text);
}

void showProgress(HWND window, DWORD received, DWORD total, ULONGLONG elapsedMillis) {
    // An announced total of 0 shows 100%. Example: 5 MiB of 20 MiB after 2000 ms gives 25% and a
    // rate of 5242880 / 2000 = 2621.44.
    const double percent = total ? 100.0 * received / total : 100.0;
    // The rate is bytes per millisecond, shown as kb/s; a first read within the same tick counts as 1 ms.
    const double rate = static_cast<double>(received) / static_cast<double>(std::max<ULONGLONG>(elapsedMillis, 1));
    const std::wstring text = formattedMessage(20008, received / kMegabyte, total / kMegabyte, percent, rate);
    setStatus(window, text.c_str());
    // The percent is truncated to a whole number for the bar, so 25.9 shows as 25.
    SendDlgItemMessageW(window, kProgressBar, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
}

// Writes the announced `length` bytes of `url` into `destination`; both Internet handles are
// closed on return.
bool receive(HWND window, HINTERNET internet, HINTERNET url, DWORD length, const char* destination) {
    logMessage(L"file size: %d, handle %p", static_cast<int>(length), url);
    FILE* file = fopen(destination, "wb");
    if (!file) {
        logError(L"opening the destination file %S failed with error code %d", destination,
                 static_cast<int>(GetLastError()));
        inet.closeHandle(url);
        inet.closeHandle(internet);
        return false;
    }
    // Every failure after the file is open closes and deletes the file, so no partial archive is
    // left behind, and closes both Internet handles.
    auto fail = [&](bool writing) {
        // The error is read before fclose and DeleteFileA, which may overwrite it.
        const int error = static_cast<int>(GetLastError());
        fclose(file);
        DeleteFileA(destination);
        inet.closeHandle(url);
        inet.closeHandle(internet);
        if (writing)
            logError(L"writing the destination file %S failed with error code %d", destination, error);
        else
            logError(L"InternetReadFile failed with error code %d", error);
        return false;
    };
    std::vector<char> buffer(kReadChunk);
    const ULONGLONG start = GetTickCount64();
    ULONGLONG lastShown = 0;
    DWORD received = 0;
    while (received < length) {
        DWORD got = 0;
        // Each read asks for at most what remains, so no more than `length` bytes are written; a
        // length of 0 skips the loop and leaves an empty file.
        if (!inet.readFile(url, buffer.data(), std::min(kReadChunk, length - received), &got)) return fail(false);
        // Nothing read before the announced length: the server closed the connection early.
        if (got == 0) return fail(false);
        if (fwrite(buffer.data(), 1, got, file) != got) return fail(true);
        received += got;
        const ULONGLONG now = GetTickCount64();
        // A lastShown of 0 forces a display after the first read; later displays wait
        // kProgressInterval.
        if (window && (lastShown == 0 || now - lastShown >= kProgressInterval)) {
            lastShown = now;
            showProgress(window, received, length, now - start);
        }
    }
    fclose(file);
    inet.closeHandle(url);
    inet.closeHandle(internet);
    logMessage(L"download successful");
    return true;
}

// Whether the archive has the digest the payload names; no digest named means it is accepted.
bool archiveMatchesDigest(const char* path) {
    const std::string expected = dupConfigString(payload::kDownloadSha256Id);
    if (expected.empty()) return true;
    std::string actual;
    if (!sha256OfFile(path, actual)) return false;
    // Case is ignored and both lengths must match, so an expected digest in upper case matches the
    // lower-case one sha256OfFile returns, while a shorter one never matches.
    const bool same = std::equal(expected.begin(), expected.end(), actual.begin(), actual.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    if (!same)
        logError(L"the downloaded file %S has the SHA-256 digest %S instead of %S", path, actual.c_str(),
                 expected.c_str());
    return same;
}

using OpenAlgorithmFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE*, LPCWSTR, LPCWSTR, ULONG);
using GetPropertyFn = NTSTATUS(WINAPI*)(BCRYPT_HANDLE, LPCWSTR, PUCHAR, ULONG, ULONG*, ULONG);
using CreateHashFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, BCRYPT_HASH_HANDLE*, PUCHAR, ULONG, PUCHAR, ULONG, ULONG);
using HashDataFn = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
using FinishHashFn = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
using DestroyHashFn = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE);
using CloseAlgorithmFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, ULONG);

struct Cng {
    OpenAlgorithmFn openAlgorithm = nullptr;
    GetPropertyFn getProperty = nullptr;
    CreateHashFn createHash = nullptr;
    HashDataFn hashData = nullptr;
    FinishHashFn finishHash = nullptr;
    DestroyHashFn destroyHash = nullptr;
    CloseAlgorithmFn closeAlgorithm = nullptr;
};

// bcrypt.dll only from the system directory, bound once; null when it or a function is missing.
const Cng* loadCng() {
    static const Cng* bound = []() -> const Cng* {
        static Cng cng;
        HMODULE module = LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!module) return nullptr;
        bind(module, "BCryptOpenAlgorithmProvider", cng.openAlgorithm);
        bind(module, "BCryptGetProperty", cng.getProperty);
        bind(module, "BCryptCreateHash", cng.createHash);
        bind(module, "BCryptHashData", cng.hashData);
        bind(module, "BCryptFinishHash", cng.finishHash);
        bind(module, "BCryptDestroyHash", cng.destroyHash);
        bind(module, "BCryptCloseAlgorithmProvider", cng.closeAlgorithm);
        const bool complete = cng.openAlgorithm && cng.getProperty && cng.createHash && cng.hashData &&
                              cng.finishHash && cng.destroyHash && cng.closeAlgorithm;
        return complete ? &cng : nullptr;
    }();
    return bound;
}

// Hashes the open `file` with an open SHA-256 provider into `digest` (32 bytes).
bool hashStream(const Cng& cng, BCRYPT_ALG_HANDLE algorithm, FILE* file, unsigned char* digest) {
    // The hash object is allocated by the caller, as systems before Windows 7 require.
    ULONG objectLength = 0;
    ULONG written = 0;
    if (cng.getProperty(algorithm, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectLength), sizeof objectLength,
                        &written, 0) < 0)
        return false;
    // The object memory must outlive the hash; destroyHash runs below, before the vector goes out
    // of scope.
    std::vector<UCHAR> object(objectLength);
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (cng.createHash(algorithm, &hash, object.data(), objectLength, nullptr, 0, 0) < 0) return false;
    std::vector<UCHAR> buffer(65536);
    bool ok = true;
    // Reads 64 KiB blocks until fread returns 0; ferror then tells a read error apart from the end
    // of the file.
    for (std::size_t got; ok && (got = fread(buffer.data(), 1, buffer.size(), file)) > 0;)
        ok = cng.hashData(hash, buffer.data(), static_cast<ULONG>(got), 0) >= 0;
    // finishHash writes the 32-byte digest only when every block was read cleanly and hashed.
    ok = ok && !ferror(file) && cng.finishHash(hash, digest, 32, 0) >= 0;
    cng.destroyHash(hash);
    return ok;
}

}  // namespace

bool loadWinInet() {
    // A failed load is not retried: later calls return the stored false.
    if (inet.attempted) return inet.loaded;
    inet.attempted = true;
    HMODULE module = LoadLibraryA("wininet.dll");
    if (!module) {
        logError(L"Could not load wininet.dll");
        return false;
    }
    bind(module, "InternetOpenUrlW", inet.openUrl);
    bind(module, "InternetOpenW", inet.open);
    bind(module, "HttpQueryInfoW", inet.queryInfo);
    bind(module, "InternetAttemptConnect", inet.attemptConnect);
    bind(module, "InternetCloseHandle", inet.closeHandle);
    bind(module, "InternetReadFile", inet.readFile);
    // A missing function leaves loaded false, so every later call returns false too.
    if (!inet.openUrl || !inet.open || !inet.queryInfo || !inet.attemptConnect || !inet.closeHandle || !inet.readFile) {
        logError(L"Could not load wininet functions");
        return false;
    }
    inet.loaded = true;
    return true;
}

bool downloadFile(HWND progressWindow, const std::wstring& address, const char* destination) {
    if (progressWindow) setStatus(progressWindow, getMessage(20009).c_str());
    // A non-zero result is only logged; the download goes on.
    if (const DWORD result = inet.attemptConnect(0))
        logError(L"InternetAttemptConnect returned %d", static_cast<int>(result));
    HINTERNET internet = inet.open(L"quilder download agent", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!internet) {
        logError(L"InternetOpen failed with error code %d", static_cast<int>(GetLastError()));
        return false;
    }
    HINTERNET url = openAddress(internet, address);
    if (!url) {
        logError(L"InternetOpenUrl failed with error code %d", static_cast<int>(GetLastError()));
        inet.closeHandle(internet);
        return false;
    }
    DWORD length = 0;
    for (int tries = 1;; ++tries) {
        DWORD size = sizeof length;
        // HTTP_QUERY_FLAG_NUMBER makes the length arrive as a DWORD; on failure the address is
        // opened again before the next try.
        if (inet.queryInfo(url, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size, nullptr)) break;
        logError(L"HttpQueryInfo (try %d) failed with error code %d", tries, static_cast<int>(GetLastError()));
        if (tries == kLengthTries) {
            logError(L"Giving up");
            inet.closeHandle(url);
            inet.closeHandle(internet);
            return false;
        }
        Sleep(kLengthRetryDelay);
        inet.closeHandle(url);
        url = openAddress(internet, address);
        if (!url) {
            logError(L"InternetOpenUrl 2 failed with error code %d", static_cast<int>(GetLastError()));
            inet.closeHandle(internet);
            return false;
        }
    }
    // receive now owns both handles and closes them on every path.
    return receive(progressWindow, internet, url, length, destination);
}

void downloadJre(HWND progressWindow, const std::wstring& address) {
    if (progressWindow) {
        SetDlgItemTextW(progressWindow, kText, getMessage(20001).c_str());
        SetDlgItemTextW(progressWindow, kCancelButton, getMessage(20012).c_str());
        ShowWindow(GetDlgItem(progressWindow, kStatusLine), SW_SHOW);
    }
    if (!loadWinInet()) fatalMessage(20002);
    for (int attempt = 1;; ++attempt) {
        if (downloadFile(progressWindow, address, kArchiveName)) {
            // A digest mismatch deletes the archive and counts as a failed attempt, just like a
            // failed download.
            if (archiveMatchesDigest(kArchiveName)) break;
            DeleteFileA(kArchiveName);
        }
        // After the third failure, fatalMessage(20003) is called instead of another retry.
        if (attempt == kAttempts) fatalMessage(20003);
        Sleep(kAttemptDelay);
        logError(L"Retry JRE download");
    }
    // The status line is shown only during the download and is hidden again once the archive is
    // accepted.
    if (progressWindow) ShowWindow(GetDlgItem(progressWindow, kStatusLine), SW_HIDE);
}

bool sha256OfFile(const char* path, std::string& hexDigest) {
    const Cng* cng = loadCng();
    if (!cng) {
        logError(L"Could not load the SHA-256 functions of bcrypt.dll");
        return false;
    }
    FILE* file = fopen(path, "rb");
    if (!file) {
        logError(L"opening %S for its SHA-256 digest failed with error code %d", path,
                 static_cast<int>(GetLastError()));
        return false;
    }
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    unsigned char digest[32] = {};
    // The provider is opened for each call and closed right after hashing, while the file stays
    // open until both are done.
    bool ok = cng->openAlgorithm(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0;
    if (ok) {
        ok = hashStream(*cng, algorithm, file, digest);
        cng->closeAlgorithm(algorithm, 0);
    }
    fclose(file);
    if (!ok) {
        logError(L"computing the SHA-256 digest of %S failed", path);
        return false;
    }
    static const char kHex[] = "0123456789abcdef";
    // hexDigest is cleared first, then filled with 64 lower-case digits, two per byte.
    hexDigest.clear();
    for (unsigned char byte : digest) {
        hexDigest += kHex[byte >> 4];
        hexDigest += kHex[byte & 15];
    }
    return true;
}

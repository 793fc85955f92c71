/*
 * Unpacks the bundled Java runtime and then loads it through useIncludedJre. extractIncludedJre
 * chooses the archive: a downloaded file handle, a byte range of the payload, or an archive file
 * in the work directory. It lets the runtime cache unpack it first, and otherwise calls untarGz.
 * untarGz enters the target directory and runs TarReader over an InflatedArchive, reading 512-byte
 * headers and streaming each file's data to disk. Entry names pass isSafeRuntimeEntryName before
 * anything is created, and a damaged archive ends in a fatal message.
 */
#include "jre/jre_bundle.h"

#include <commctrl.h>
#include <direct.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "../resources/resource.h"
#include "base/config.h"
#include "base/fatal.h"
#include "base/log.h"
#include "device_names.h"
#include "holders.h"
#include "ids.h"
#include "jre/java_probe.h"
#include "jre/jre_search.h"
#include "jre/jre_unpack.h"
#include "jre/runtime_cache.h"
#include "setup/payload.h"
#include "textconv.h"
#include "ui/progress_window.h"
#include "workdir/work_dirs.h"

namespace qdr {

// extractIncludedJre takes this handle over once and puts INVALID_HANDLE_VALUE back, so later
// calls fall back to the payload or the archive file.
HANDLE downloadedJreArchive = INVALID_HANDLE_VALUE;
// A negative offset or a zero length means the runtime is not read from the payload.
IncludedFileRange bundledJreInPayload;

namespace {

constexpr std::size_t kBlock = 512;
// The longest long name accepted, terminator included; also the size of its buffer.
constexpr std::size_t kNameCapacity = 6000;
// The most handed to one WriteFile: a whole file of a runtime's usual sizes at once.
constexpr long long kWriteMost = 1 << 20;
// The minimum time between progress updates while one file is written, in milliseconds.
constexpr DWORD kProgressInterval = 200;
constexpr const char* kCorruptedJreText =
    "The bundled JRE is corrupted. If you downloaded the setup file please download it again.";

// Writes all of `bytes` to `file`.
bool writeAll(HANDLE file, std::string_view bytes) {
    // WriteFile may write fewer bytes than asked, so the loop goes on. A write of zero bytes
    // counts as failure so the loop cannot spin.
    while (!bytes.empty()) {
        DWORD wrote = 0;
        if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr) || wrote == 0)
            return false;
        bytes.remove_prefix(wrote);
    }
    return true;
}

// Walks a tar stream entry by entry, creating directories and files relative to the current
// directory. `total` is the expected inflated size used for progress, and `extractedFile` and
// `regularEnd` tell untarGz how the walk ended.
struct TarReader {
    InflatedArchive& stream;
    HWND progressWindow;
    long long total;
    bool extractedFile = false;
    bool regularEnd = false;
    int shownProgress = -1;
    char header[kBlock] = {};

    void showProgress() {
        if (!progressWindow) return;
        const float share = total > 0 ? static_cast<float>(stream.position()) / static_cast<float>(total) : 0.0f;
        // The bar's position runs from 100 to 200: 50 of 200 bytes is a share of 0.25, which gives
        // 125. An unknown total stays at 100.
        const int position = 100 + static_cast<int>(share * 100.0f);
        // The same position again would only cost a round trip to the window's thread.
        if (position == shownProgress) return;
        shownProgress = position;
        SendDlgItemMessageW(progressWindow, IDC_PROGRESS_BAR, PBM_SETPOS, position, 0);
    }

    // An end at a header boundary is regular, though an archive that gave no file logs it as
    // unexpected. It returns false so that run stops, and run then returns true.
    bool regularEndOfStream() {
        if (!extractedFile) logError(L"unexpected eof");
        regularEnd = true;
        return false;
    }

    // True when a header was read; false at the regular end or after a failure.
    bool readHeader() {
        const std::size_t got = stream.read(header, kBlock);
        // A stream that ends at a block boundary has ended regularly.
        if (got == 0 && !stream.failed()) return regularEndOfStream();
        // A partial header, or a stream that ended because it failed.
        if (got != kBlock) {
            logError(L"gzread failed");
            return false;
        }
        // The ustar magic lies at offset 257. Blocks without it, such as the zero blocks that end
        // an archive, count as the regular end.
        if (memcmp(header + 257, "ustar", 5) != 0) {
            if (!extractedFile) logError(L"no magic number");
            regularEnd = true;
            return false;
        }
        return true;
    }

    // Discards `count` bytes in pieces of at most kWriteMost; an early end logs `failure`.
    bool skip(long long count, const wchar_t* failure) {
        while (count > 0) {
            const std::string_view passed =
                stream.next(static_cast<std::size_t>(std::min<long long>(count, kWriteMost)));
            if (passed.empty()) {
                logError(L"%s", failure);
                return false;
            }
            count -= static_cast<long long>(passed.size());
        }
        return true;
    }

    bool extractFile(const std::string& name, long long size) {
        logMessage(L"extracting %S (size %d)", name.c_str(), static_cast<int>(size));
        qdr::UniqueFile out(CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!out) {
            char text[kNameCapacity + 32];
            snprintf(text, sizeof text, "Could not open file %s\n", name.c_str());
            logError(L"%S", text);
            // A file that cannot be created is reported through fatalText.
            fatalText(widenBytes(text).c_str());
        }
        long long copied = 0;
        bool streamError = false;
        DWORD lastProgress = GetTickCount();
        while (copied < size) {
            const std::string_view piece =
                stream.next(static_cast<std::size_t>(std::min<long long>(size - copied, kWriteMost)));
            // An empty piece means the stream ended or failed; the size comparison below reports
            // it.
            if (piece.empty()) break;
            if (!writeAll(out.get(), piece)) {
                streamError = true;
                break;
            }
            copied += static_cast<long long>(piece.size());
            // DWORD tick subtraction stays correct across the counter's wraparound.
            if (GetTickCount() - lastProgress >= kProgressInterval) {
                lastProgress = GetTickCount();
                showProgress();
            }
        }
        // The file is closed before the outcome is judged, so a short file is not left open.
        out.reset();
        if (streamError) {
            logError(L"stream error");
            return false;
        }
        if (copied != size) {
            logError(L"sizes don't match: %d, %d", static_cast<int>(copied), static_cast<int>(size));
            return false;
        }
        return true;
    }

    // Reads the long name entry's data; the header of the entry it names follows.
    bool readLongName(long long size, std::string& name) {
        // The name and its terminator must fit the buffer, so sizes from 1 to kNameCapacity - 1
        // are accepted.
        if (size <= 0 || size >= static_cast<long long>(kNameCapacity)) {
            logError(L"long file name of %d bytes refused", static_cast<int>(size));
            return false;
        }
        char buffer[kNameCapacity];
        if (stream.read(buffer, static_cast<std::size_t>(size)) != static_cast<std::size_t>(size)) {
            logError(L"gzread failed for long file name");
            return false;
        }
        buffer[size] = '\0';
        name = buffer;
        // The data is padded to whole blocks: a 120-byte name skips 392 more bytes.
        if (size % kBlock != 0 && !skip(kBlock - size % kBlock, L"gzseek 4 failed")) return false;
        return true;
    }

    static bool badSize() {
        logError(L"tar entry size out of range");
        return false;
    }

    // The archive loop; false as soon as a step fails.
    bool run() {
        while (readHeader()) {
            // The size is an octal field of 12 bytes at offset 124, and the type byte is at offset
            // 156.
            long long size = parseTarSize(header + 124, 12);
            char type = header[156];
            if (size < 0) return badSize();
            std::string name;
            // A long name entry carries the name as data; the header after it supplies the real
            // type and size, and the name is used with its separators as read.
            if (type == 'L') {
                if (!readLongName(size, name)) return false;
                if (!readHeader()) return false;
                size = parseTarSize(header + 124, 12);
                type = header[156];
                if (size < 0) return badSize();
            } else {
                // The 100-byte name field need not be terminated, hence strnlen.
                name.assign(header, strnlen(header, 100));
                for (char& ch : name)
                    if (ch == '/') ch = '\\';
            }
            // Only files and directories create anything, so only their names are checked; other
            // entries are skipped without writing.
            if ((type == '0' || type == '5') && !isSafeRuntimeEntryName(name)) {
                logError(L"tar entry outside the JRE directory: %S", name.c_str());
                return false;
            }
            if (type == '5') {
                // The result is ignored, so a directory that already exists is not an error.
                CreateDirectoryA(name.c_str(), nullptr);
            } else if (type == '0') {
                showProgress();
                if (!extractFile(name, size)) {
                    logError(L"extract file failed");
                    return false;
                }
                extractedFile = true;
            } else if (!skip(size, L"gzseek 2 failed")) {
                return false;
            }
            // Every entry's data is padded to a whole block; a size of 0 skips nothing.
            if (size % kBlock != 0 && !skip(kBlock - size % kBlock, L"gzseek 3 failed")) return false;
        }
        // True only after a regular end; every failing step returns false earlier or leaves
        // regularEnd unset.
        return regularEnd;
    }
};

[[noreturn]] void failOnDamagedArchive() {
    logError(L"Could not untar JRE");
    fatalText(widenBytes(kCorruptedJreText).c_str());
}

}  // namespace

// Rejects empty or rooted names, any colon (drive letters and streams), climbing segments and
// reserved device names, checking both separators. "./bin/java.exe" passes, while "a/../b" and
// "bin/NUL" do not. Looping while at <= size also checks the last segment after a final separator.
bool isSafeRuntimeEntryName(const std::string& name) {
    if (name.empty() || name[0] == '\\' || name[0] == '/' || name.find(':') != std::string::npos) return false;
    std::size_t at = 0;
    while (at <= name.size()) {
        const std::size_t end = name.find_first_of("\\/", at);
        const std::size_t stop = end == std::string::npos ? name.size() : end;
        const std::string segment = name.substr(at, stop - at);
        at = stop + 1;
        // "tar -C home ." names every entry "./..."; an empty segment comes from a trailing "/".
        if (segment.empty() || segment == ".") continue;
        // Windows drops trailing dots and blanks, so ". ." and ".. " climb like "..".
        if (segment.find_last_not_of(". ") == std::string::npos) return false;
        if (isReservedDeviceName(segment)) return false;
    }
    return true;
}

// Skips leading blanks and zeros, then reads octal digits up to a blank or NUL: "00000001750 "
// gives 1000.
long long parseTarSize(const char* field, std::size_t length) {
    std::size_t at = 0;
    while (at < length && (field[at] == ' ' || field[at] == '0')) ++at;
    long long size = 0;
    for (; at < length && field[at] != ' ' && field[at] != '\0'; ++at) {
        // More digits than a 12-byte field can hold only come from damage; stop before overflowing.
        if (size > (1LL << 40)) return -1;
        size = size * 8 + (field[at] - '0');
    }
    return size;
}

// Returns true only when the walk ended regularly and at least one file was written. The working
// directory is changed for the whole walk, so it must not run beside other code that relies on it.
bool untarGz(const JreArchiveSource& archive, const std::string& targetDir, HWND progressWindow, long long total) {
    if (archive.file == INVALID_HANDLE_VALUE) {
        logError(L"Could not open gz-file");
        return false;
    }
    // Saved so the original working directory can be restored after the walk.
    char previous[MAX_PATH + 1] = {};
    GetCurrentDirectoryA(sizeof previous, previous);
    // Unpacked anywhere else, the runtime would land in the work directory itself.
    if (_chdir(targetDir.c_str()) != 0) {
        logError(L"Could not change to the JRE dir %S", targetDir.c_str());
        return false;
    }
    bool ended = false;
    bool extractedFile = false;
    {
        // Inflating starts only once the target is entered, and stops before the directory is left.
        InflatedArchive stream(archive);
        TarReader reader{stream, progressWindow, total};
        ended = reader.run();
        extractedFile = reader.extractedFile;
    }
    _chdir(previous);
    // An archive that ends regularly but holds no file still fails.
    const bool success = ended && extractedFile;
    if (success)
        logMessage(L"untaring JRE was successful");
    else
        logError(L"untaring JRE was unsuccessful");
    return success;
}

// Delete-on-close with DELETE access makes closing this handle remove the archive file; other
// openers may only read it.
HANDLE openIncludedJreArchive() {
    return CreateFileA(ids::kBundledJreArchiveName, GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

bool bundledJreLeftInPayload() { return bundledJreInPayload.offset >= 0 && bundledJreInPayload.length > 0; }

void extractIncludedJre(HWND progressWindow) {
    // A runtime already in the cache is used without touching any archive.
    if (!cachedRuntime().empty()) {
        useIncludedJre(true);
        return;
    }
    const DWORD started = GetTickCount();
    logMessage(L"extracting JRE");
    // Order of sources: a downloaded archive, then the range left in the payload, then the archive
    // file in the work directory.
    const bool downloaded = downloadedJreArchive != INVALID_HANDLE_VALUE;
    const bool inPayload = !downloaded && bundledJreLeftInPayload();
    qdr::UniqueFile archive(downloaded  ? std::exchange(downloadedJreArchive, INVALID_HANDLE_VALUE)
                            : inPayload ? openPayloadFile()
                                        : openIncludedJreArchive());
    const JreArchiveSource source =
        inPayload ? includedFileSource(archive.get(), bundledJreInPayload.offset, bundledJreInPayload.length)
                  : wholeFileSource(archive.get());
    // Only the launcher's own runtime goes through the cache; a downloaded one is always unpacked
    // into the work directory.
    const CacheUnpacking cached =
        !downloaded && runtimeCacheApplies() ? unpackIntoCache(source, progressWindow) : CacheUnpacking::NotCached;
    if (cached == CacheUnpacking::ArchiveDamaged) failOnDamagedArchive();
    if (cached == CacheUnpacking::Cached) {
        archive.reset();
        extractMillis = static_cast<long>(GetTickCount() - started);
        useIncludedJre(true);
        return;
    }
    // Failing to create the directory is only logged; untarGz fails anyway if it cannot enter it.
    if (!CreateDirectoryA(ids::kBundledJreDirName, nullptr)) logError(L"Could not create JRE dir");
    const bool unpacked = untarGz(source, ids::kBundledJreDirName, progressWindow, getConfigInt(ids::kJreTarSizeId));
    // Closing the archive of the work directory deletes it.
    archive.reset();
    if (!unpacked) failOnDamagedArchive();
    extractMillis = static_cast<long>(GetTickCount() - started);
    // After a packed runtime is unpacked, both jar directories are processed, with a progress
    // thread when there is a window.
    if (getConfigInt(ids::kUnpack200Id) != 0) {
        logMessage(L"JRE is packed");
        if (progressWindow) startWindowThread(jreUnpackProgress, progressWindow, THREAD_PRIORITY_ABOVE_NORMAL);
        unpackJarDirs(ids::kBundledJreDirName);
        unpackJarDirs("jre\\jre");
        unpackDone = true;
    }
    // A downloaded runtime does not take the configured bundled version as known.
    useIncludedJre(!downloaded);
}

void useIncludedJre(bool fromOwnPayload) {
    std::string dir = cachedRuntime();
    char full[2000] = {};
    // Falls back to the relative directory name when _fullpath fails.
    if (dir.empty()) dir = _fullpath(full, ids::kBundledJreDirName, sizeof full) ? full : ids::kBundledJreDirName;
    logMessage(L"JRE dir: %S", dir.c_str());
    // The configured version is trusted only for a runtime from the launcher's own payload, and
    // only when one is configured.
    if (const std::string version = dupConfigString(ids::kBundledRuntimeVersionId); fromOwnPayload && !version.empty())
        knowVersionOfHome(dir, version);
    // The bundled directory is tried first, then LoadDLL without a directory; if both fail the
    // launcher reports a fatal error.
    if (LoadDLL(false, dir.c_str(), false)) return;
    logError(L"Could not load bundled JRE. Trying to find another JRE.");
    if (LoadDLL(false, nullptr, false)) return;
    logError(L"Could not find another JRE.");
    if (tempPathDegraded) fatalMessageArg(ids::kNoTempDirMessageId, nullptr);
    fatalText(L"Could not use bundled JRE. Please send this log file to your software vendor:");
}

}  // namespace qdr

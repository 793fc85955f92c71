#include "setup/included_files.h"

#include <commctrl.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "../payload/format.h"
#include "../resources/resource.h"
#include "base/config.h"
#include "base/fatal.h"
#include "base/lists.h"
#include "base/log.h"
#include "base/run_mode.h"
#include "device_names.h"
#include "holders.h"
#include "ids.h"
#include "setup/payload.h"
#include "textconv.h"
#include "workdir/deletion_targets.h"
#include "workdir/work_dirs.h"

namespace qdr {

long long unextractedPosition = 0;

namespace {

// Large blocks: under Wine every read and write is a round trip of its own, which small blocks
// made cost more than the bytes.
constexpr DWORD kCheckBlock = 1 << 20;
constexpr DWORD kCopyBlock = 1 << 20;

long long filePosition(HANDLE file) {
    LARGE_INTEGER zero{}, position{};
    SetFilePointerEx(file, zero, &position, FILE_CURRENT);
    return position.QuadPart;
}

void setProgress(HWND window, WPARAM position) {
    if (window) SendDlgItemMessageA(window, IDC_PROGRESS_BAR, PBM_SETPOS, position, 0);
}

// A part of the covered range, summed from where its handle stands.
struct ChecksumPiece {
    long long start = 0;
    long long length = 0;
    std::atomic<long long>* done = nullptr;  // bytes summed by all pieces, for the progress
    std::function<void()> progress;          // after each block; only where the window lives
    DWORD blockSize = kCheckBlock;
    std::uint32_t crc = crc32Begin();
    long long reached = 0;
    bool failed = false;
    DWORD got = 0;  // of the failed read, with its error
    DWORD error = 0;

    void sum(HANDLE file) {
        std::vector<unsigned char> block(blockSize);
        while (reached < length) {
            const DWORD wanted = length - reached < blockSize ? static_cast<DWORD>(length - reached) : blockSize;
            if (!ReadFile(file, block.data(), wanted, &got, nullptr) || got == 0) {
                failed = true;
                error = GetLastError();
                return;
            }
            crc = crc32Update(crc, block.data(), got);
            reached += got;
            *done += got;
            if (progress) progress();
        }
    }

    // The thread of the second half: a handle of its own, moved to the piece's start.
    static DWORD WINAPI sumOnItsOwn(void* argument) {
        auto* piece = static_cast<ChecksumPiece*>(argument);
        const qdr::UniqueFile file(openPayloadFile());
        LARGE_INTEGER at{};
        at.QuadPart = piece->start;
        if (file && SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN)) {
            piece->sum(file.get());
        } else {
            piece->failed = true;
            piece->error = GetLastError();
        }
        return 0;
    }
};

// The CRC-32 of two ranges one after the other from theirs. zlib's length is a 32-bit long here,
// so a longer second range is stepped over in parts: joining with 0 shifts the first one's CRC.
std::uint32_t joinedCrc32(std::uint32_t first, std::uint32_t second, long long secondLength) {
    constexpr long long kStep = 1LL << 30;
    uLong joined = first;
    for (; secondLength > kStep; secondLength -= kStep) joined = crc32_combine(joined, 0, static_cast<z_off_t>(kStep));
    return static_cast<std::uint32_t>(crc32_combine(joined, second, static_cast<z_off_t>(secondLength)));
}

// Below this a second thread costs more than it saves.
constexpr long long kSplitCheckFrom = 16LL << 20;

// CRC-32 of the covered range that follows the header, with progress as whole percentages. A large
// range is summed as two halves on two threads, whose checksums are then joined.
std::uint32_t checksumCoveredRange(HANDLE file, long long covered, HWND window) {
    std::atomic<long long> done{0};
    long long lastPercent = 0;
    const auto showProgress = [&] {
        if (!window || covered <= 0) return;
        const long long percent = done * 100 / covered;
        if (percent > lastPercent) {
            setProgress(window, static_cast<WPARAM>(percent));
            lastPercent = percent;
        }
    };
    const long long half = covered >= kSplitCheckFrom ? covered / 2 : covered;
    // Blocks of a hundredth at most, so that the bar passes every percentage.
    const DWORD blockSize = static_cast<DWORD>(std::clamp<long long>(covered / 100, 4096, kCheckBlock));
    ChecksumPiece first{filePosition(file), half, &done, showProgress, blockSize};
    ChecksumPiece second{first.start + half, covered - half, &done, nullptr, blockSize};
    qdr::UniqueHandle secondThread;
    if (second.length > 0)
        secondThread.reset(CreateThread(nullptr, 0, ChecksumPiece::sumOnItsOwn, &second, 0, nullptr));
    first.sum(file);
    if (secondThread)
        WaitForSingleObject(secondThread.get(), INFINITE);
    else if (!first.failed)
        second.sum(file);  // no second thread: after the first half, where the handle stands
    for (const ChecksumPiece* piece : {&first, &second}) {
        if (!piece->failed) continue;
        logError(L"check ReadFile failed %d %d %I64d", static_cast<int>(piece->got), static_cast<int>(piece->error),
                 piece->start - first.start + piece->reached);
        fatalMessageArg(ids::kInternalErrorMessageId, ids::kCheckReadFailedCode);
    }
    showProgress();
    return crc32End(joinedCrc32(first.crc, second.crc, second.length));
}

// Opens a directory itself, never what a link at its end leads to, and keeps it from being
// renamed, removed or replaced while the handle is held (no delete sharing).
HANDLE openDirectoryItself(const std::string& path) {
    return CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

DWORD attributesOf(HANDLE item) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    return GetFileInformationByHandleEx(item, FileAttributeTagInfo, &info, sizeof info) ? info.FileAttributes
                                                                                        : INVALID_FILE_ATTRIBUTES;
}

// The directories of the work directory that included files go to, each created (or found) and
// checked once, then held open until the extraction ends: a directory checked to be no link cannot
// be swapped for one before the files below it are written.
class ExtractionDirectories {
   public:
    enum class Outcome { Ready, Link, Failed };

    // Makes the directories that `name` passes through; `link` is then the first one that is a link.
    Outcome prepare(const std::string& name, std::string& link) {
        for (const std::string& relative : includedDirectories(name)) {
            std::string key = relative;  // Windows names ignore case
            lowerAsciiLetters(key);
            if (held_.contains(key)) continue;
            if (!root_ && !holdRoot()) return Outcome::Failed;
            const std::string directory = workDir + "\\" + relative;
            logMessage(L"creating directory %S", directory.c_str());
            if (!CreateDirectoryA(directory.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
                logError(L"failed to create directory %S", directory.c_str());
                return Outcome::Failed;
            }
            qdr::UniqueFile opened(openDirectoryItself(directory));
            if (!opened) {
                logError(L"failed to open directory %S (%d)", directory.c_str(), static_cast<int>(GetLastError()));
                return Outcome::Failed;
            }
            const DWORD attributes = attributesOf(opened.get());
            const std::wstring expected =
                rootPath_.empty() ? std::wstring() : rootPath_ + L"\\" + fromFileApiString(relative);
            if (reachedThroughLink(attributes, expected.empty() ? L"" : finalPathOf(opened.get()), expected)) {
                link = directory;
                return Outcome::Link;
            }
            if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                logError(L"failed to create directory %S: a file has its name", directory.c_str());
                return Outcome::Failed;
            }
            held_.emplace(std::move(key), std::move(opened));
        }
        return Outcome::Ready;
    }

    // Lets go of every directory, so that they can be removed.
    void release() {
        held_.clear();
        root_.reset();
    }

   private:
    // The work directory itself, whose final path the directories below it must continue.
    bool holdRoot() {
        root_ = qdr::UniqueFile(openDirectoryItself(workDir));
        if (!root_) {
            logError(L"failed to open the work directory %S (%d)", workDir.c_str(), static_cast<int>(GetLastError()));
            return false;
        }
        rootPath_ = finalPathOf(root_.get());
        return true;
    }

    qdr::UniqueFile root_;
    std::wstring rootPath_;
    std::map<std::string, qdr::UniqueFile> held_;  // by the relative path in lower case
};

// The directories that the extraction under way holds; a fatal end lets go of them first, or the
// removal of the work directory that follows could not remove them.
ExtractionDirectories* heldByExtraction = nullptr;

[[noreturn]] void endAsNotCreated() {
    if (heldByExtraction) heldByExtraction->release();
    fatalMessageArg(ids::kInternalErrorMessageId, ids::kIncludedFileNotCreatedCode);
}

}  // namespace

// XOR with the key, eight bytes at a time where the block allows.
void unscramblePayloadBytes(unsigned char* bytes, DWORD size) {
    constexpr std::uint64_t wideKey = 0x0101010101010101ull * payload::kScrambleKey;
    DWORD i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        memcpy(&word, bytes + i, 8);
        word ^= wideKey;
        memcpy(bytes + i, &word, 8);
    }
    for (; i < size; ++i) bytes[i] ^= payload::kScrambleKey;
}

std::uint32_t crc32Begin() { return static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0)); }

std::uint32_t crc32Update(std::uint32_t state, const void* bytes, std::size_t size) {
    return static_cast<std::uint32_t>(crc32(state, static_cast<const Bytef*>(bytes), static_cast<uInt>(size)));
}

// zlib keeps the state complemented already, so its running value is the final one.
std::uint32_t crc32End(std::uint32_t state) { return state; }

void verifyPayloadIntegrity(HWND progressWindow) {
    qdr::UniqueFile payloadFile(openPayloadFile());
    HANDLE file = payloadFile.get();
    seekPayloadStart(file);
    logMessage(L"starting at %d", static_cast<int>(filePosition(file)));
    std::uint32_t expected = 1;
    std::uint32_t computed = 0;
    if (static_cast<std::uint32_t>(readInt(file)) == payload::kMagic) {
        expected = 0;
        if (integrityCheckEnabled && readInt(file) != 0) {
            expected = static_cast<std::uint32_t>(readInt(file));
            const long long covered = readLong(file);
            logMessage(L"verifying integrity length %I64d", covered);
            if (covered < 0) {
                // Nothing would be summed, and a stored checksum of 0 would match.
                logError(L"negative integrity length");
                computed = ~expected;
            } else {
                computed = checksumCoveredRange(file, covered, progressWindow);
            }
            logMessage(L"checksums: %u %u %d %d", computed, expected, computed, expected);
        } else if (progressWindow) {
            SendDlgItemMessageA(progressWindow, IDC_PROGRESS_BAR, PBM_SETRANGE, 0, MAKELPARAM(100, 400));
            setProgress(progressWindow, 101);
        }
    }
    payloadFile.reset();
    if (computed != expected) {
        // Unattended runs must end, not wait for someone to close a box.
        if (quietMode)
            showFatalMessage(getMessage(ids::kCorruptedMessageId).c_str());
        else
            MessageBoxW(progressWindow, getMessage(ids::kCorruptedMessageId).c_str(),
                        getMessage(ids::kWizardTitleMessageId).c_str(), MB_ICONERROR | MB_OK);
        exitLauncher(1);
    }
}

bool isSafeIncludedName(const std::string& name) {
    if (name.empty() || name[0] == '\\' || name[0] == '/' || name.find(':') != std::string::npos) return false;
    std::size_t at = 0;
    while (at <= name.size()) {
        const std::size_t end = name.find_first_of("\\/", at);
        const std::size_t stop = end == std::string::npos ? name.size() : end;
        std::string segment = name.substr(at, stop - at);
        // A device is not a file in the work directory.
        if (isReservedDeviceName(segment)) return false;
        // Windows drops trailing dots and blanks, so ". ." and ".. " also climb.
        while (!segment.empty() && (segment.back() == '.' || segment.back() == ' ')) segment.pop_back();
        if (segment.empty() && stop > at) return false;
        at = stop + 1;
    }
    return true;
}

std::vector<std::string> includedDirectories(const std::string& name) {
    std::vector<std::string> directories;
    std::string relative;
    for (std::size_t at = 0;;) {
        const std::size_t end = name.find_first_of("\\/", at);
        if (end == std::string::npos) return directories;
        if (end > at) {
            relative += (relative.empty() ? "" : "\\") + name.substr(at, end - at);
            directories.push_back(relative);
        }
        at = end + 1;
    }
}

std::string includedPathTooLong(const std::string& workDir, const std::string& name) {
    const std::vector<std::string> directories = includedDirectories(name);
    if (!directories.empty() && workDir.size() + 1 + directories.back().size() > kMaxIncludedDirectoryPath)
        return workDir + "\\" + directories.back();
    if (workDir.size() + 1 + name.size() > kMaxIncludedFilePath) return workDir + "\\" + name;
    return {};
}

bool reachedThroughLink(DWORD attributes, const std::wstring& finalPath, const std::wstring& expected) {
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    if (finalPath.empty() || expected.empty()) return false;
    return CompareStringOrdinal(finalPath.c_str(), static_cast<int>(finalPath.size()), expected.c_str(),
                                static_cast<int>(expected.size()), TRUE) != CSTR_EQUAL;
}

int extractIncludedFiles(const char* skipped, IncludedFileRange* kept) {
    logMessage(L"extracting files");
    const int count = getConfigInt(ids::kIncludedFileCountId);
    logMessage(L"Included files: %d", count);
    if (count == 0) return kExtractOk;
    const qdr::UniqueFile payloadFile(openPayloadFile());
    HANDLE file = payloadFile.get();
    LARGE_INTEGER offset;
    offset.QuadPart = includedFilesOffset;
    SetFilePointerEx(file, offset, nullptr, FILE_BEGIN);
    ExtractionDirectories directories;
    heldByExtraction = &directories;
    const qdr::ScopeExit forget([] { heldByExtraction = nullptr; });
    int written = 0;
    for (const std::string& name : splitList(dupConfigString(ids::kIncludedFileNamesId))) {
        if (written >= count) break;
        if (!isSafeIncludedName(name)) {
            logError(L"included file name outside the work directory: %S", name.c_str());
            return kExtractReadFailed;
        }
        if (skipped && _stricmp(name.c_str(), skipped) == 0) {
            const std::string target = workDir + "\\" + name;
            if (!kept)
                skipFile(file, target);
            else if (keepFile(file, target, *kept) != kExtractOk) {
                logError(L"Failed to extract %S", target.c_str());
                return kExtractReadFailed;
            }
            ++written;
            continue;
        }
        if (const std::string tooLong = includedPathTooLong(workDir, name); !tooLong.empty()) {
            logError(L"included file path too long (%d characters): %S", static_cast<int>(tooLong.size()),
                     tooLong.c_str());
            endAsNotCreated();
        }
        std::string link;
        switch (directories.prepare(name, link)) {
            case ExtractionDirectories::Outcome::Link:
                logError(L"included file name outside the work directory: %S (%S is a link)", name.c_str(),
                         link.c_str());
                return kExtractReadFailed;
            case ExtractionDirectories::Outcome::Failed:
                endAsNotCreated();
            case ExtractionDirectories::Outcome::Ready:
                break;
        }
        const std::string target = workDir + "\\" + name;
        const int result = extractFile(file, target);
        if (result != kExtractOk) {
            logError(L"Failed to extract %S", target.c_str());
            return result;
        }
        ++written;
    }
    unextractedPosition = filePosition(file);
    logMessage(L"extracting files done");
    return kExtractOk;
}

void skipFile(HANDLE payloadFile, const std::string& target) {
    LARGE_INTEGER length{};
    length.QuadPart = readLong(payloadFile);
    logMessage(L"not extracting %S (size: %I64d)", target.c_str(), length.QuadPart);
    SetFilePointerEx(payloadFile, length, nullptr, FILE_CURRENT);
}

int keepFile(HANDLE payloadFile, const std::string& target, IncludedFileRange& kept) {
    const long long length = readLong(payloadFile);
    logMessage(L"not extracting %S (size: %I64d)", target.c_str(), length);
    if (length <= 0) return kExtractOk;
    const long long offset = filePosition(payloadFile);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(payloadFile, &size) || size.QuadPart - offset < length) {
        logError(L"ReadFile failed %d %d %I64d", 0, static_cast<int>(GetLastError()),
                 std::max(size.QuadPart - offset, 0LL));
        return kExtractReadFailed;
    }
    LARGE_INTEGER step{};
    step.QuadPart = length;
    SetFilePointerEx(payloadFile, step, nullptr, FILE_CURRENT);
    kept = {offset, length};
    return kExtractOk;
}

int extractFile(HANDLE payloadFile, const std::string& target) {
    const long long length = readLong(payloadFile);
    logMessage(L"extracting %S (size: %I64d)", target.c_str(), length);
    if (length <= 0) return kExtractOk;
    const qdr::UniqueFile output(
        CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!output) endAsNotCreated();
    return copyPayloadBytes(payloadFile, output.get(), length);
}

int copyPayloadBytes(HANDLE source, HANDLE target, long long count) {
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[std::min<long long>(count, kCopyBlock) + 1]);
    unsigned char* block = buffer.get();
    long long copied = 0;
    DWORD got = 0;
    while (copied < count) {
        const DWORD wanted = count - copied < kCopyBlock ? static_cast<DWORD>(count - copied) : kCopyBlock;
        if (!ReadFile(source, block, wanted, &got, nullptr) || got == 0) break;
        unscramblePayloadBytes(block, got);
        DWORD left = got;
        while (left > 0) {
            DWORD wrote = 0;
            if (!WriteFile(target, block + (got - left), left, &wrote, nullptr) || wrote == 0) {
                logError(L"WriteFile failed %d %d", static_cast<int>(left), static_cast<int>(GetLastError()));
                return kExtractWriteFailed;
            }
            left -= wrote;
        }
        copied += got;
    }
    if (copied == count) return kExtractOk;
    logError(L"ReadFile failed %d %d %I64d", static_cast<int>(got), static_cast<int>(GetLastError()), copied);
    return kExtractReadFailed;
}

}  // namespace qdr

/*
 * Implements the native file interface with Win32 calls. HANDLEs are kept in std::intptr_t with
 * INVALID_HANDLE_VALUE meaning none, and failures are read from GetLastError, so lastErrorReason
 * and lastErrorWasNameTaken must directly follow the failing call. Owner-only files and private
 * directories use a security descriptor built from the current user's SID; when it cannot be made,
 * creating them fails rather than falling back to the usual access. Reads and writes are split
 * into pieces of at most 2^30 bytes, and writes pass their offset in an OVERLAPPED structure.
 */
#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "file_io.h"
#include "holders.h"
#include "platform/native_files.h"
#include "platform/wide_text.h"

namespace qdrpack::native {

namespace fs = std::filesystem;

namespace {

// With pieces of at most 1 GiB each count stays inside a DWORD, so a file over 4 GiB is handled in
// several calls.
constexpr DWORD kMaxPiece = 1u << 30;  // ReadFile and WriteFile count in DWORDs

[[noreturn]] void fail(const fs::path& path, const std::string& reason) { throw FileError(path.string(), reason); }

HANDLE handleOf(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
std::intptr_t valueOf(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }
// The value an empty holder keeps; it is also what CreateFileW returns on failure.
const std::intptr_t kNoHandle = valueOf(INVALID_HANDLE_VALUE);

// The string form of this process's user SID, for access control entries; empty when unknown.
std::wstring currentUserSid() {
    qdr::UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return {};
    DWORD size = 0;
    // This first call passes no buffer and only reports the size needed; a size of 0 means the
    // token could not be queried.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
    qdr::UniqueLocal<wchar_t> text;
    // The SID lies inside buffer, so buffer has to live until the SID is converted.
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, text.put())) return {};
    return text.get();
}

// A security descriptor whose protected DACL grants this user full access and nobody anything
// else; null (with the error set) when it cannot be made.
qdr::UniqueLocal<void> ownerOnlyDescriptor() {
    const std::wstring sid = currentUserSid();
    qdr::UniqueLocal<void> descriptor;
    if (sid.empty()) return descriptor;
    // "P" protects the DACL, so the parent's inheritable entries are not added to it.
    const std::wstring sddl = L"D:P(A;;FA;;;" + sid + L")";
    ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, descriptor.put(), nullptr);
    return descriptor;
}

}  // namespace

std::string lastErrorReason() {
    // Read first, since the calls below may change the last error.
    const DWORD error = GetLastError();
    qdr::UniqueLocal<wchar_t> text;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(text.put()), 0, nullptr);
    // Without a system message, the numeric code is shown instead.
    std::string reason = length ? utf8FromWide({text.get(), length}) : "system error " + std::to_string(error);
    // Messages end in ".\r\n", which would break the line they are put into.
    while (!reason.empty() &&
           (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.' || reason.back() == ' '))
        reason.pop_back();
    // Only an ASCII capital is lowered: "Access is denied.\r\n" becomes "access is denied".
    if (!reason.empty() && reason.front() >= 'A' && reason.front() <= 'Z') reason.front() += 'a' - 'A';
    return reason;
}

bool lastErrorWasNameTaken() {
    const DWORD error = GetLastError();
    // Both codes are accepted, since file and directory creation may report a taken name with
    // either one.
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

// FILE_FLAG_BACKUP_SEMANTICS opens a directory too, so that it can be named as one.
ReadableFile::ReadableFile(const fs::path& path)
    : path_(path),
      handle_(valueOf(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr))) {
    if (handle_ == kNoHandle) fail(path_, lastErrorReason());
    BY_HANDLE_FILE_INFORMATION information{};
    // Tested first so that pipes, consoles and other devices are refused before their information
    // is queried; a directory also reports FILE_TYPE_DISK and is caught below.
    if (GetFileType(handleOf(handle_)) != FILE_TYPE_DISK) fail(path_, "not a regular file");
    if (!GetFileInformationByHandle(handleOf(handle_), &information)) fail(path_, lastErrorReason());
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) fail(path_, "is a directory, not a file");
    // The size comes as two 32-bit halves; readAll reads exactly this many bytes.
    size_ = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
}

ReadableFile::~ReadableFile() { qdr::UniqueFile closed(handleOf(handle_)); }

std::string ReadableFile::readAll() const {
    std::string bytes(static_cast<std::size_t>(size_), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD got = 0;
        // Each request is capped at kMaxPiece, so a 3 GiB file takes three reads.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, kMaxPiece));
        if (!ReadFile(handleOf(handle_), bytes.data() + done, want, &got, nullptr)) fail(path_, lastErrorReason());
        // A successful read of 0 bytes means the file ended before size_ bytes.
        if (got == 0) fail(path_, "became shorter while it was read");
        done += got;
    }
    return bytes;
}

NewFile::NewFile(NewFile&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, kNoHandle);
    }
    return *this;
}

NewFile::~NewFile() { close(); }

// FILE_SHARE_DELETE lets the console control handler remove the file while it is being written.
bool NewFile::create(const fs::path& path, Access access) {
    close();
    qdr::UniqueLocal<void> descriptor;
    // bInheritHandle FALSE keeps the handle from child processes, as create promises.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    if (access == Access::ownerOnly) {
        descriptor = ownerOnlyDescriptor();
        // ownerOnly is not weakened to the usual access: without a descriptor, creation fails.
        if (!descriptor) return false;
        attributes.lpSecurityDescriptor = descriptor.get();
    }
    // CREATE_NEW fails when the name exists, which lastErrorWasNameTaken then detects.
    const HANDLE created = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, &attributes,
                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    handle_ = valueOf(created);
    return handle_ != kNoHandle;
}

bool NewFile::writeAt(std::uint64_t at, std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const std::uint64_t offset = at + done;
        // The offset given here positions each write, so earlier writes do not decide where the
        // bytes go.
        OVERLAPPED position{};
        position.Offset = static_cast<DWORD>(offset);
        position.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, kMaxPiece));
        DWORD wrote = 0;
        // A write that reports 0 bytes counts as failure, so the loop cannot spin.
        if (!WriteFile(handleOf(handle_), bytes.data() + done, want, &wrote, &position) || wrote == 0) return false;
        done += wrote;
    }
    return true;
}

bool NewFile::close() {
    if (handle_ == kNoHandle) return true;
    // The handle is cleared before it is closed, so later calls, such as the destructor's, find
    // none and return true.
    return CloseHandle(handleOf(std::exchange(handle_, kNoHandle))) != 0;
}

bool createDirectory(const fs::path& path) { return CreateDirectoryW(path.c_str(), nullptr) != 0; }

std::optional<fs::path> createPrivateDirectory(const fs::path& parent, const std::string& prefix) {
    qdr::UniqueLocal<void> descriptor = ownerOnlyDescriptor();
    if (!descriptor) return std::nullopt;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    // 62 characters in 6 places give about 5.7e10 names, and a taken name is retried up to 100
    // times.
    constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i) name += kLetters[random() % kLetters.size()];
        const fs::path created = (parent.empty() ? fs::path(".") : parent) / name;
        if (CreateDirectoryW(created.c_str(), &attributes)) return created;
        // Any failure other than a taken name ends the search at once, leaving the error for
        // lastErrorReason.
        if (!lastErrorWasNameTaken()) return std::nullopt;
    }
    return std::nullopt;
}

bool replaceFile(const fs::path& from, const fs::path& to) {
    // MOVEFILE_REPLACE_EXISTING lets the move overwrite `to`; without MOVEFILE_COPY_ALLOWED, a
    // move to another volume fails.
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void allowStarting(const fs::path&) {}

void copyPermissions(const fs::path&, const fs::path&) {}

void removeFileNow(const wchar_t* path) { DeleteFileW(path); }

void removeDirectoryNow(const wchar_t* path) { RemoveDirectoryW(path); }

}  // namespace qdrpack::native

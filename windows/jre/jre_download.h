// Downloading a Java runtime archive over HTTP through WinINet, bound at run time so that the
// launcher starts on systems without it.
#pragma once

#include <windows.h>

#include <string>
#include <utility>

#include "holders.h"

namespace qdr {

// Binds InternetOpenUrlW, InternetOpenW, HttpQueryInfoW, InternetAttemptConnect,
// InternetCloseHandle and InternetReadFile of wininet.dll, once per process. False (after an error
// line) when the library or one of the functions is missing.
bool loadWinInet();

// A file that downloadFile made: open for reading and writing, shared with other processes for
// reading only, and deleted by the system when its last handle closes; with the SHA-256 digest of
// exactly the bytes written through this handle (empty when the hash failed).
class ReceivedFile {
   public:
    ReceivedFile() = default;
    explicit ReceivedFile(HANDLE handle) : file_(handle) {}

    HANDLE handle() const { return file_.get(); }
    const std::string& sha256() const { return sha256_; }
    void setSha256(std::string digest) { sha256_ = std::move(digest); }
    // The handle, now the caller's to close (which deletes the file).
    HANDLE release() { return file_.release(); }
    // Closes the handle, which deletes the file.
    void reset() { file_.reset(); }

   private:
    qdr::UniqueFile file_;
    std::string sha256_;
};

// One attempt, after a successful loadWinInet: fetches `address` into a new `destination` (an
// 8-bit path; an existing file fails the attempt); the server must announce the content length.
// With a `progressWindow`, its status line 1002 and bar 1001 show the progress. True when every
// announced byte was written: `received` then holds the file, positioned at its start. On failure
// nothing is left.
bool downloadFile(HWND progressWindow, const std::wstring& address, const char* destination, ReceivedFile& received);

// Downloads the runtime archive into a new "jre.tar.gz" of the current directory, in up to three
// attempts. When the payload carries an expected SHA-256 digest, an archive with another digest
// counts as a failed attempt. Returns only on success, with the archive's handle positioned at its
// start: the only way to the verified bytes, since the name is never opened again; closing it
// deletes the archive. Ends the process with message 20002 when WinINet is missing and with
// message 20003 after three failed attempts.
HANDLE downloadJre(HWND progressWindow, const std::wstring& address);

}  // namespace qdr

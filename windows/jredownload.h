// Downloading a Java runtime archive over HTTP through WinINet, bound at run time so that the
// launcher starts on systems without it.
#pragma once

#include <windows.h>

#include <string>

// Binds InternetOpenUrlW, InternetOpenW, HttpQueryInfoW, InternetAttemptConnect,
// InternetCloseHandle and InternetReadFile of wininet.dll, once per process. False (after an error
// line) when the library or one of the functions is missing.
bool loadWinInet();

// One attempt, after a successful loadWinInet: fetches `address` into `destination` (an 8-bit
// path); the server must announce the content length. With a `progressWindow`, its status line
// 1002 and bar 1001 show the progress. True when every announced byte was written; on failure no
// partial file is left.
bool downloadFile(HWND progressWindow, const std::wstring& address, const char* destination);

// Downloads the runtime archive into "jre.tar.gz" of the current directory, in up to three
// attempts. When the payload carries an expected SHA-256 digest, an archive with another digest
// counts as a failed attempt. Returns only on success; ends the process with message 20002 when
// WinINet is missing and with message 20003 after three failed attempts.
void downloadJre(HWND progressWindow, const std::wstring& address);

// The SHA-256 digest of the file at `path` as 64 lower-case hex digits, computed with the
// system's CNG provider; false (after an error line) when the file or the provider fails.
bool sha256OfFile(const char* path, std::string& hexDigest);

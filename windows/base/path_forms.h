// Path forms and existence checks that need no state of the run: used below the log, so they
// log nothing.
#pragma once

#include <windows.h>

#include <string>

#include "textconv.h"

namespace qdr {

// True unless the path is drive-absolute ("X:\...") or UNC ("\\..."); a leading quote is skipped.
bool isRelativePath(const std::string& path);
bool isRelativePathW(const std::wstring& path);

// Reduces every run of backslashes to one, except that the first two characters are always kept
// (so a UNC prefix survives). The ANSI form works through UTF-16 and leaves the input in place when
// converting back would be lossy.
void collapseBackslashes(std::string& path);
void collapseBackslashesW(std::wstring& path);

// The form of `path` that the ANSI APIs open: itself where the code page of the file APIs can show
// it, else its short name; empty when neither can stand for it.
std::string ansiFormOf(const std::wstring& path);

// True when FindFirstFile finds the path; its last-write time goes to lastWrite when given.
bool fileExists(const std::string& path, FILETIME* lastWrite = nullptr);
bool fileExistsW(const std::wstring& path, FILETIME* lastWrite = nullptr);

// fileExists, except that a drive root ("X:\", "X:\.", "X:\.\.") exists without a look-up.
bool pathExists(const std::string& path);
bool pathExistsW(const std::wstring& path);

// Applies a wide rewrite to an ANSI path, keeping the input when converting back loses characters.
template <typename Rewrite>
void throughWide(std::string& path, Rewrite rewrite) {
    std::wstring wide = fromFileApiString(path);
    rewrite(wide);
    bool lossy = false;
    std::string back = toFileApiString(wide, &lossy);
    if (!lossy) path = back;
}

}  // namespace qdr

// The launcher's own executable and directory, and paths made absolute against them.
#pragma once

#include <windows.h>

#include <string>

#include "base/path_forms.h"

namespace qdr {

// Path of the launcher executable that the ANSI APIs can open (long name where lossless, else
// the short name). Computed with getExePathW on first use.
const std::string& getExePath();
// Long path of the launcher executable.
const std::wstring& getExePathW();

// Whether `process` runs the same executable file as this process; false when that cannot be read.
bool runsThisProgram(HANDLE process);

// Full directory paths of the executable, each with a trailing backslash; exeDirFromAnsiW is
// exeDirA widened byte by byte, so it keeps any short names of the ANSI form.
struct ExeDirs {
    std::string exeDirA;
    std::wstring exeDirFromAnsiW;
    std::wstring exeDirW;
};
const ExeDirs& initExeDir();

// The path made absolute against the directory of `baseFile` (when given) or of the executable,
// with backslashes collapsed. Dot segments stay.
std::string makeAbsolutePath(const std::string& path, const char* baseFile = nullptr);
std::wstring makeAbsolutePathW(const std::wstring& path, const wchar_t* baseFile, bool useAnsiDir);

// makeAbsolutePath against the executable's directory, then GetFullPathName (resolving "." and
// ".."), lower-cased (A-Z only) unless keepCase, backslashes collapsed.
std::string getFullPath(const std::string& path, bool keepCase);
std::wstring getFullPathW(const std::wstring& path, bool keepCase, bool useAnsiDir);

}  // namespace qdr

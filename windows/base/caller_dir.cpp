/*
 * Takes the caller's directory once and keeps it in a wide and an ANSI form; the ANSI form is
 * derived at capture time by ansiFormOf, so both always describe the same capture, and
 * enterCallerDirectory later switches back to the wide one.
 */
#include "base/caller_dir.h"

#include <windows.h>

#include "base/config.h"
#include "base/log.h"
#include "base/path_forms.h"
#include "ids.h"

namespace qdr {

namespace {

std::wstring callerW;
std::string callerA;

// The first call gives the size with its terminator, the second the length without it; for
// "C:\App" size is 7 and length 6. A failure (0) or a length no smaller than the size, when the
// directory changed in between, yields an empty string.
std::wstring currentDirectoryW() {
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    std::wstring directory(size, L'\0');
    const DWORD length = size ? GetCurrentDirectoryW(size, directory.data()) : 0;
    directory.resize(length < size ? length : 0);
    return directory;
}

}  // namespace

void rememberCallerDirectory() {
    callerW = currentDirectoryW();
    callerA = ansiFormOf(callerW);
    logMessage(L"caller's working dir: %s", callerW.c_str());
}

const std::wstring& callerDirectoryW() { return callerW; }
const std::string& callerDirectory() { return callerA; }

bool keepsCallerDirectory() { return getConfigInt(ids::kKeepCallerDirectoryId) != 0; }

void enterCallerDirectory() {
    // An empty capture is treated as a failure and only logged.
    if (!callerW.empty() && SetCurrentDirectoryW(callerW.c_str()))
        logMessage(L"Keeping the caller's working dir %s", callerW.c_str());
    else
        logError(L"Could not change working dir to %s (%d)", callerW.c_str(), static_cast<int>(GetLastError()));
}

}  // namespace qdr

/*
 * Adds and removes DLL search directories through kernel32 functions looked up at run time, so the
 * program still runs where they are missing, and reads PATH at whatever length it has.
 */
#include "base/dll_path.h"

#include <windows.h>

#include "base/log.h"
#include "base/winapi_twins.h"
#include "textconv.h"
#include "win_support.h"

namespace qdr {

std::uintptr_t addDllSearchDirectory(const char* directory) {
    using AddFunction = void*(WINAPI*)(const wchar_t*);
    auto add = procAddress<AddFunction>(GetModuleHandleW(L"kernel32.dll"), "AddDllDirectory");
    if (!add) return 0;
    std::wstring wide = fromFileApiString(directory).substr(0, kPathCapacity - 1);
    logMessage(L"Adding DLL directory %s", wide.c_str());
    return reinterpret_cast<std::uintptr_t>(add(wide.c_str()));
}

void removeDllSearchDirectory(std::uintptr_t cookie) {
    if (cookie == 0) return;
    using RemoveFunction = BOOL(WINAPI*)(void*);
    auto remove = procAddress<RemoveFunction>(GetModuleHandleW(L"kernel32.dll"), "RemoveDllDirectory");
    if (!remove) return;
    logMessage(L"Removing DLL directory");
    remove(reinterpret_cast<void*>(cookie));
}

std::optional<std::string> readPathVariable() {
    std::string value(MAX_PATH, '\0');
    for (;;) {
        // GetEnvironmentVariableA also returns 0 for a set but empty PATH, so only a cleared last
        // error tells that apart from a missing one; an empty PATH yields an empty string.
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableA("PATH", value.data(), static_cast<DWORD>(value.size()));
        if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        // A result below the buffer size is the copied length, otherwise the size needed: a
        // 300-character PATH returns 301 for the MAX_PATH buffer, then 300 on the second pass.
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length);  // the size needed, terminator included; PATH may grow meanwhile
    }
}

}  // namespace qdr

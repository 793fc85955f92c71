/*
 * Restores the jars of a runtime shipped as pack200 files by running the runtime's own
 * unpack200.exe on each, one at a time. unpackJarDirs finds packed jars in lib and lib\ext, skips
 * those whose jar already exists, and calls unpackPackFile for the rest, printing one notice on
 * stdout before the first.
 */
#include "jre/jre_unpack.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "base/fatal.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/quoting.h"
#include "holders.h"
#include "ids.h"
#include "jre/java_runtime.h"

namespace qdr {

void unpackJarDirs(const std::string& runtimeDir) {
    bool announced = false;
    for (const char* subdirectory : {"lib", "lib\\ext"}) {
        const std::string directory = runtimeDir + "\\" + subdirectory;
        WIN32_FIND_DATAA found;
        const qdr::UniqueFind search(FindFirstFileA((directory + "\\*.jar.pack").c_str(), &found));
        if (!search) continue;
        do {
            const std::string name = found.cFileName;
            // Drops the ".pack" suffix: "rt.jar.pack" becomes "rt.jar".
            const std::string target = directory + "\\" + name.substr(0, name.size() - 5);
            logMessage(L"checking %S", target.c_str());
            // An existing jar means this pack was expanded before, so repeated runs do no work.
            if (pathExists(target)) continue;
            if (!announced) {
                logMessage(L"Unpacking JRE");
                fputs("Preparing JRE ...\n", stdout);
                fflush(stdout);
                announced = true;
            }
            unpackPackFile(runtimeDir, directory + "\\" + name);
        } while (FindNextFileA(search.get(), &found));
    }
    if (announced) logMessage(L"Unpacking JRE done");
}

void unpackPackFile(const std::string& runtimeDir, const std::string& packPath) {
    // Removes the same five-character suffix; a path shorter than that gives an empty jar path.
    const std::string jarPath = packPath.substr(0, packPath.size() >= 5 ? packPath.size() - 5 : 0);
    if (!pathExists(packPath)) {
        logMessage(L"pack path doesn't exists");
        return;
    }
    const std::string program = runtimeDir + "\\bin\\" + javaruntime::kUnpack200Exe;
    char arguments[3 * 6000];
    _snprintf(arguments, sizeof arguments, javaruntime::kUnpack200Arguments, packPath.c_str(), jarPath.c_str());
    // _snprintf leaves no terminator when the text fills the buffer, so one is forced.
    arguments[sizeof arguments - 1] = '\0';
    logMessage(L"%S", program.c_str());
    logMessage(L"%S", arguments);
    // The program leads its own command line, so that unpack200 reads "-r" as its first argument.
    std::string commandLine = quotedCommandLine(program, " " + std::string(arguments));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    qdr::UniqueProcessInformation process;
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS, nullptr,
                        nullptr, &startup, process.put())) {
        logMessage(L"could not create unpack process");
        fatalMessageArg(ids::kInternalErrorMessageId, ids::kUnpack200NotStartedCode);
    }
    logMessage(L"waiting for unpack200 to finish");
    // Waits without a limit, so the pack file is deleted only after unpack200 has finished writing
    // the jar.
    WaitForSingleObject(process.get().hProcess, INFINITE);
    logMessage(L"unpack done");
    process.reset();
    // A pack file that is already gone is not logged; any other delete failure is logged and the
    // jar is kept.
    if (!DeleteFileA(packPath.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        logMessage(L"could not delete packed file (error %d)", static_cast<int>(GetLastError()));
}

}  // namespace qdr

/*
 * Runs launcher routines in a child copy of the test program that carries a payload. runOwnImage
 * writes that copy and starts it in a role; the dump-payload roles print what loading produced, in
 * lines that parsePayloadDump reads back; launchInPreparedWorkDir replays the launcher's start-up
 * up to the launch. Messages cross the pipe as hex so that any UTF-16 text survives the line
 * format.
 */
#include "launcher_roles.h"

#include <cstdio>
#include <sstream>

#include "app/command_line.h"
#include "app/work_sequence.h"
#include "base/config.h"
#include "base/fatal.h"
#include "base/run_mode.h"
#include "child_roles.h"
#include "jre/java_probe.h"
#include "jre/jvm_library.h"
#include "jvm/java_vm.h"
#include "messages_en.h"
#include "setup/included_files.h"
#include "setup/language.h"
#include "setup/launcher_vars.h"
#include "setup/payload.h"
#include "workdir/work_dir_handover.h"
#include "workdir/work_dirs.h"

using namespace qdr;

namespace testing_support {

namespace {

// Each UTF-16 unit becomes exactly four lower-case hex digits, so L"Hi" gives "00480069"; the
// buffer of 8 holds the digits and the terminator.
std::string hexOf(const std::wstring& text) {
    std::string out;
    char unit[8];
    for (wchar_t ch : text) {
        snprintf(unit, sizeof unit, "%04x", static_cast<unsigned>(ch));
        out += unit;
    }
    return out;
}

std::wstring fromHex(const std::string& hex) {
    std::wstring out;
    // Reads four digits at a time; a trailing group of fewer than four is dropped.
    for (std::size_t i = 0; i + 4 <= hex.size(); i += 4) out.push_back(static_cast<wchar_t>(std::stoul(hex.substr(i, 4), nullptr, 16)));
    return out;
}

// Loads the payload as the launcher does and prints what it found. With `console`, fatal reader
// errors go to standard error instead of a message box.
int dumpPayload(bool console) {
    // Set before loading, so that reader failures inside loadPayload already go the chosen way.
    guiMessages = !console;
    ArgList argList;
    tokenizeCommandLine(GetCommandLineW(), argList);
    loadPayload(argList);
    std::string language, country;
    getLanguageCode(language);
    const bool hasCountry = getCountryCode(country);
    printf("locale %s\nlanguage %s\ncountry %d %s\ngui %d\n", localeName.c_str(), language.c_str(), hasCountry ? 1 : 0,
           country.c_str(), guiMessages ? 1 : 0);
    for (const auto& [id, value] : configTable) printf("config %d %s\n", id, value.c_str());
    for (const auto& [id, text] : messageTable) printf("message %d %s\n", id, hexOf(text).c_str());
    fflush(stdout);
    return 0;
}

// Registration runs during static initialization, ahead of main's lookup of the --child= argument;
// the && only chains the two calls, as each returns true.
const bool registered = registerChildRole("dump-payload", [] { return dumpPayload(false); }) &&
                        registerChildRole("dump-payload-console", [] { return dumpPayload(true); });

}  // namespace

ArgList loadOwnPayloadWithDefaultMessages() {
    guiMessages = false;
    ArgList argList;
    tokenizeCommandLine(GetCommandLineW(), argList);
    loadPayload(argList);
    // Only ids the payload lacks are filled, so payload messages win over the English defaults;
    // the text is widened element by element.
    for (const payload::Message& message : payload::defaultMessages("Test"))
        if (!messageTable.count(message.id)) messageTable[message.id] = std::wstring(message.text.begin(), message.text.end());
    return argList;
}

PayloadDump parsePayloadDump(const std::string& out) {
    PayloadDump dump;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // Output read from a child's pipe can end its lines in CRLF; the stray '\r' would
        // otherwise end up in the last field.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "locale") fields >> dump.locale;
        if (kind == "language") fields >> dump.language;
        // hasCountry reads the 0 or 1 that dumpPayload prints; an absent country prints nothing
        // after the flag, and the failed read leaves it empty.
        if (kind == "country") fields >> dump.hasCountry >> dump.country;
        if (kind == "gui") fields >> dump.gui;
        if (kind == "config" || kind == "message") {
            int id = 0;
            fields >> id;
            std::string value;
            std::getline(fields, value);
            // Only the one separating space is removed, so spaces inside a config value are kept;
            // lines of any other kind are ignored.
            if (!value.empty() && value[0] == ' ') value.erase(0, 1);
            if (kind == "config")
                dump.config[id] = value;
            else
                dump.messages[id] = fromHex(value);
        }
    }
    return dump;
}

ChildResult runOwnImage(const TempDir& dir, const std::string& role, const payload::Contents& contents,
                        ChildOptions options) {
    const std::wstring exe = writeInstaller(dir.file(L"image.exe"), contents, ownExecutablePath());
    options.arguments = childArgument(role) + (options.arguments.empty() ? L"" : L" " + options.arguments);
    // Variables the caller set win; the log environment only fills names the caller left out.
    for (const auto& [name, value] : logInDirEnvironment(dir.path()))
        if (!options.environment.count(name)) options.environment[name] = value;
    return runChild(exe, options);
}

int launchInPreparedWorkDir(const std::wstring& roleArgument, long long position,
                            const std::function<void()>& beforeLaunch) {
    ArgList argList;
    tokenizeCommandLine(GetCommandLineW(), argList);
    processArguments(GetModuleHandleW(nullptr), argList);
    applySwitches(argList);
    guiMessages = false;
    wchar_t work[MAX_PATH] = {};
    GetEnvironmentVariableW(L"QDR_WORK_DIR", work, MAX_PATH);
    workDir = narrow(work);
    atLauncherExit(removeWorkDirOrHandOver);  // as the work sequence does
    unextractedPosition = position;
    // A zero length means QDR_RECORDER is not set, and then the real runtime under QDR_JRE_HOME is
    // bound.
    if (GetEnvironmentVariableW(L"QDR_RECORDER", nullptr, 0) == 0) {
        const std::string javaExe = narrow(QDR_JRE_HOME) + "\\bin\\java.exe";
        // The codes 90 and 91 tell the test which binding failed, the real runtime or the
        // recorder.
        if (!bindCreateJavaVm(loadJvmLibrary(javaExe))) return 90;
        recordSelectedJvm(javaExe.c_str(), "17.0.17");
    } else {
        if (!bindCreateJavaVm(LoadLibraryW((std::wstring(QDR_TESTING_DIR) + L"\\recorder_jvm.dll").c_str()))) return 91;
        recordSelectedJvm("C:\\recorded\\bin\\java.exe", "17.0.17");
    }
    setupNativeLibraryPath();
    // Removes every element equal to the role argument, so launchApplication does not pass it on.
    std::erase(argList, roleArgument);
    if (beforeLaunch) beforeLaunch();
    launchApplication(argList);
    return 0;
}

}  // namespace testing_support

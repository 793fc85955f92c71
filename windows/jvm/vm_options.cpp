/*
 * Collects every VM option into one VmOptions and then turns it into the JNI array. The order is
 * the launcher's -D options, the configured option line, the first matching version-specific line,
 * optional -J arguments and the locale settings. Then comes an optional .vmoptions file beside the
 * executable, the module options and, last, one -Djava.class.path. classifyVmOption is the one
 * sink: it follows -include-options lines up to kMaxIncludeDepth and keeps the three -classpath
 * overrides apart. Every other option goes to the list. When the application keeps the caller's
 * directory, relative class path and module path pieces are rebased onto the work directory.
 */
#include "jvm/vm_options.h"

#include <share.h>
#include <windows.h>

#include <string_view>

#include "base/caller_dir.h"
#include "base/config.h"
#include "base/fatal.h"
#include "base/lists.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/winapi_twins.h"
#include "holders.h"
#include "ids.h"
#include "setup/language.h"
#include "setup/launcher_vars.h"
#include "setup/payload.h"
#include "textconv.h"
#include "workdir/work_dirs.h"

namespace qdr {

namespace {

// fgets splits a longer line into pieces, and each piece is then handled as a line of its own.
constexpr std::size_t kLineCapacity = 30000;
// The trailing space matches the file form "-include-options path"; addOptionTokens rebuilds that
// form from two tokens.
const std::wstring kInclude = L"-include-options ";
// VM options whose value is a class path or module path; of "-javaagent:", the part before "=".
constexpr std::string_view kPathListOptions[] = {
    "--module-path=", "--upgrade-module-path=", "-Xbootclasspath/a:", "-javaagent:"};

bool startsWith(const std::wstring& text, const std::wstring& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The root of the work directory's drive or share ("C:", "\\server\share").
std::string workDirRoot() {
    // "C:\w\x" gives "C:"; "\\srv\share\w" gives "\\srv\share", and a UNC path with no third
    // backslash is returned whole.
    if (workDir.compare(0, 2, "\\\\") != 0) return workDir.substr(0, 2);
    const std::size_t share = workDir.find('\\', workDir.find('\\', 2) + 1);
    return workDir.substr(0, share);
}

// A piece as the VM resolved it while the work directory was its current one. A name relative to
// the current directory of another drive ("D:lib") is left to Windows.
std::string againstWorkDir(const std::string& piece) {
    // With workDir "C:\w": "lib\a.jar" becomes "C:\w\lib\a.jar", "\lib" becomes "C:\lib", and
    // "D:lib" or an absolute path stays as it is.
    if (!isRelativePath(piece) || (piece.size() >= 2 && piece[1] == ':')) return piece;
    if (piece[0] == '\\' || piece[0] == '/') return workDirRoot() + piece;
    return workDir + "\\" + piece;
}

// An application that keeps the caller's directory would find relative class path and module path
// pieces there; they are made absolute against the work directory, where they were meant.
std::string workDirPathList(const std::string& list) {
    if (!keepsCallerDirectory()) return list;
    std::string absolute;
    // Pieces are rebased one by one and joined again with ';'.
    for (const std::string& piece : splitList(list)) absolute += (absolute.empty() ? "" : ";") + againstWorkDir(piece);
    return absolute;
}

// A VM option of kPathListOptions with its paths made absolute that way; any other as it is.
std::string withWorkDirPaths(const std::string& option) {
    if (!keepsCallerDirectory()) return option;
    for (const std::string_view prefix : kPathListOptions) {
        if (option.compare(0, prefix.size(), prefix) != 0) continue;
        // Only the agent's path before '=' is rebased: "-javaagent:ag.jar=debug" becomes
        // "-javaagent:C:\w\ag.jar=debug"; the other prefixes take the whole remainder as the list.
        const std::size_t end = prefix == "-javaagent:" ? option.find('=') : std::string::npos;
        const std::string paths = option.substr(prefix.size(), end == std::string::npos ? end : end - prefix.size());
        return std::string(prefix) + workDirPathList(paths) + (end == std::string::npos ? "" : option.substr(end));
    }
    return option;
}

FILE* openShared(const std::wstring& path) { return _wfsopen(path.c_str(), L"rt", _SH_DENYNO); }

void includeFile(const wchar_t* baseFile, const std::wstring& rest, VmOptions& destination) {
    const std::wstring expanded = expandLauncherVariablesW(rest, false, kPathCapacity);
    logMessage(L"after exp from %s %s", expanded.c_str(), rest.c_str());
    // The path is resolved by makeAbsolutePathW with the including file as the base.
    const std::wstring path = makeAbsolutePathW(expanded, baseFile, false);
    // This is checked before opening, so an include beyond the limit is logged with its resolved
    // path and skipped.
    if (destination.includeDepth >= kMaxIncludeDepth) {
        logError(L"vmoptions include depth %d reached, not reading %s", kMaxIncludeDepth, path.c_str());
        return;
    }
    FILE* file = openShared(path);
    logMessage(L"adding vmoptions from (%p) <%s> (%s)", file, path.c_str(), expanded.c_str());
    // The depth rises around the nested read, so includes inside the included file count towards
    // the limit; readVmOptionsFile closes the file, and a file that failed to open adds nothing.
    ++destination.includeDepth;
    readVmOptionsFile(path.c_str(), file, destination);
    --destination.includeDepth;
    logMessage(L"adding vmoptions 2");
    logMessage(L"adding vmoptions 3");
}

// Strips trailing CR and LF, then spaces only, so tabs stay: "  -Xmx1g \r\n" becomes "-Xmx1g".
std::string trimmedLine(const char* raw) {
    std::string line = raw;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const std::size_t last = line.find_last_not_of(' ');
    return line.substr(first, last - first + 1);
}

FILE* openBeside(const std::wstring& exe) {
    // "app.exe" gives "app.vmoptions" first, then "app.exe.vmoptions"; the last four characters
    // are cut whatever they are.
    const std::wstring first = exe.substr(0, exe.size() >= 4 ? exe.size() - 4 : 0) + L".vmoptions";
    FILE* file = openShared(first);
    logMessage(L"vmoptions2: exe %s file: %s, file: %p", exe.c_str(), first.c_str(), file);
    if (file) return file;
    const std::wstring second = exe + L".vmoptions";
    file = openShared(second);
    logMessage(L"vmoptions: opts2: %s, file: %p", second.c_str(), file);
    return file;
}

// The configuration holds pairs: a prefix at kVersionOptionPrefixId + 2i and a line at
// kVersionOptionLineId + 2i. Only the first prefix that starts jvmVersion adds its line, so "17"
// matches "17.0.2", and an empty prefix matches any version.
void addVersionSpecificOptions(VmOptions& destination) {
    const int count = getConfigInt(ids::kVersionOptionCountId);
    if (count > 0)
        logMessage(L"check %d version specific vm option lines for %S", count, jvmVersion ? jvmVersion->c_str() : "");
    if (!jvmVersion) return;
    for (int i = 0; i < count; ++i) {
        const std::string prefix = dupConfigString(ids::kVersionOptionPrefixId + 2 * i);
        const bool matches = jvmVersion->compare(0, prefix.size(), prefix) == 0 && jvmVersion->size() >= prefix.size();
        logMessage(L"checking version %S %d", prefix.c_str(), matches ? 1 : 0);
        if (!matches) continue;
        wchar_t line[kPathCapacity];
        getConfigStringW(ids::kVersionOptionLineId + 2 * i, line, kPathCapacity);
        logMessage(L"adding specific %s", line);
        ArgList tokens;
        tokenizeCommandLine(expandLauncherVariablesW(std::wstring(line), true, kPathCapacity), tokens);
        addOptionTokens(tokens, destination);
        return;
    }
}

void addLocaleOptions(const ArgList& argList, VmOptions& destination) {
    const std::wstring property = L"-Dsun.locale.formatasdefault=";
    const std::wstring* last = nullptr;
    // The last such argument wins and is passed on as an option.
    for (const std::wstring& argument : argList)
        if (startsWith(argument, property)) last = &argument;
    if (last) classifyVmOption(nullptr, *last, destination);
    // Only the exact value "true" suppresses the language and country options; any other value
    // still adds them when codes are known.
    if (last && *last == property + L"true") return;
    std::string code;
    if (getLanguageCode(code)) classifyVmOption(nullptr, L"-Duser.language=" + widenBytes(code), destination);
    if (getCountryCode(code)) classifyVmOption(nullptr, L"-Duser.country=" + widenBytes(code), destination);
}

std::string classpathOption(const VmOptions& destination) {
    std::string text = "-Djava.class.path=";
    if (destination.classpathPrepend) text += workDirPathList(*destination.classpathPrepend) + ";";
    appendArchivesOfDirectory(text, workDir, "jar");
    appendArchivesOfDirectory(text, workDir, "zip");
    const std::string user = workDir + "\\user";
    appendArchivesOfDirectory(text, user, "jar");
    appendArchivesOfDirectory(text, user, "zip");
    if (destination.classpathReplace)
        text += workDirPathList(*destination.classpathReplace);
    else
        buildConfiguredClasspath(text);
    if (destination.classpathAppend) {
        if (text.back() != ';') text += ';';
        text += workDirPathList(*destination.classpathAppend);
    }
    if (text.back() == ';') text.pop_back();
    return text;
}

// One configured class path entry; a mandatory entry that finds nothing ends the process.
void appendConfiguredEntry(std::string& classpath, const std::string& entry) {
    // An entry is a kind letter, a flag character and the name: "A1lib\app.jar" is a mandatory A
    // entry. An unknown kind appends nothing, and is fatal when mandatory.
    const char kind = entry[0];
    const bool mandatory = entry.size() > 1 && entry[1] == '1';
    const std::string name = expandLauncherVariablesA(entry.size() > 2 ? entry.substr(2) : std::string());
    bool found = false;
    if (kind == 'A' || kind == 'D') {
        const std::string path = makeAbsolutePathList(name);
        // The existence check runs on the whole absolute string, so an A or D entry naming several
        // pieces is checked as one path.
        found = pathExists(path);
        classpath += path + ";";
    } else if (kind == 'E') {
        char value[kPathCapacity] = {};
        // A successful call leaves the last error alone, so an earlier failure must not show through.
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableA(name.c_str(), value, kPathCapacity);
        if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
            if (mandatory) fatalMessageArgA(ids::kVariableUndefinedMessageId, name.c_str());
            return;
        }
        // An empty value, or one too long for the buffer, finds nothing: 1006 below when mandatory.
        if (length > 0 && length < kPathCapacity) {
            std::string text = value;
            // Surrounding quotes are removed: "\"C:\x;C:\y\"" becomes "C:\x;C:\y" before rebasing.
            if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
            text = workDirPathList(text);
            classpath += text;
            if (text.empty() || text.back() != ';') classpath += ';';
            found = true;
        }
    } else if (kind == 'S') {
        const std::string directory = makeAbsolutePath(name);
        // found only says whether the directory exists; an existing directory without archives
        // still counts as found.
        found = appendArchivesOfDirectory(classpath, directory, "jar");
        appendArchivesOfDirectory(classpath, directory, "zip");
    }
    if (mandatory && !found) fatalMessageArgA(ids::kFileNotFoundMessageId, name.c_str());
}

// The entries of configuration `id`, written as class path entries are, appended to `list`;
// `what` names the list in the log.
void appendConfiguredEntries(std::string& list, int id, const wchar_t* what) {
    char configured[kPathCapacity];
    getConfigString(id, configured, kPathCapacity);
    logMessage(L"%s entry %S", what, configured);
    const std::vector<std::string> entries = splitList(configured);
    logMessage(L"%s entries %d", what, static_cast<int>(entries.size()));
    for (const std::string& entry : entries) appendConfiguredEntry(list, entry);
}

// A modular application's module path, and its main module as a root of the boot layer, so that
// the Java side finds the module there as the java command's -m would.
void addModuleOptions(VmOptions& destination) {
    std::string modulePath;
    appendConfiguredEntries(modulePath, ids::kModulePathEntriesId, L"module path");
    // The trailing ';' from the entries is dropped; no option is added when no entry gave a path.
    if (!modulePath.empty() && modulePath.back() == ';') modulePath.pop_back();
    if (!modulePath.empty()) destination.options.push_back("--module-path=" + modulePath);
    const std::string mainModule = dupConfigString(ids::kMainModuleId);
    if (!mainModule.empty())
        destination.options.push_back("--add-modules=" + mainModule.substr(0, mainModule.find('/')));
}

}  // namespace

// A later override of the same kind replaces an earlier one. The offsets 11 and 13 are the lengths
// of "-classpath " and "-classpath/p "; "-classpath/p x" cannot match "-classpath " because its
// eleventh character is '/'.
void classifyVmOption(const wchar_t* baseFile, const std::wstring& text, VmOptions& destination) {
    if (startsWith(text, kInclude)) {
        includeFile(baseFile, text.substr(kInclude.size()), destination);
    } else if (startsWith(text, L"-classpath ")) {
        destination.classpathReplace = toFileApiString(text.substr(11));
    } else if (startsWith(text, L"-classpath/p ")) {
        destination.classpathPrepend = toFileApiString(text.substr(13));
    } else if (startsWith(text, L"-classpath/a ")) {
        destination.classpathAppend = toFileApiString(text.substr(13));
    } else {
        destination.options.push_back(withWorkDirPaths(toFileApiString(text)));
    }
}

void addOptionTokens(const ArgList& tokens, VmOptions& destination) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        // Tokenizing splits the include form into two tokens, so they are joined again; a final
        // "-include-options" with no path becomes an ordinary option.
        if (tokens[i] == L"-include-options" && i + 1 < tokens.size()) {
            classifyVmOption(nullptr, tokens[i] + L" " + tokens[i + 1], destination);
            ++i;
        } else {
            classifyVmOption(nullptr, tokens[i], destination);
        }
    }
}

void readVmOptionsFile(const wchar_t* baseFile, FILE* file, VmOptions& destination) {
    // The owner closes the file on every return; a null file adds nothing.
    const qdr::UniqueStdioFile owned(file);
    if (!owned) return;
    std::vector<char> buffer(kLineCapacity);
    while (fgets(buffer.data(), static_cast<int>(buffer.size()), file)) {
        const std::string line = trimmedLine(buffer.data());
        // Blank lines and '#' comments are skipped before variable expansion.
        if (line.empty() || line[0] == '#') continue;
        const std::wstring expanded = expandLauncherVariablesW(widenBytes(line), true, kLineCapacity);
        classifyVmOption(baseFile, expanded, destination);
    }
}

FILE* openDefaultVmOptionsFile() {
    // The module file name is tried only when nothing sits beside getExePathW's path.
    if (FILE* file = openBeside(getExePathW())) return file;
    wchar_t module[kPathCapacity] = {};
    GetModuleFileNameW(nullptr, module, kPathCapacity);
    return openBeside(module);
}

// Order matters: a later -classpath override from the -J arguments replaces a configured one.
// "-J-Xmx2g" becomes "-Xmx2g", and -J arguments are read only when their configuration is set.
void addConfiguredVmOptions(const ArgList& argList, VmOptions& destination) {
    wchar_t configured[kPathCapacity];
    getConfigStringW(ids::kVmOptionsId, configured, kPathCapacity);
    ArgList tokens;
    tokenizeCommandLine(expandLauncherVariablesW(std::wstring(configured), true, kPathCapacity), tokens);
    logMessage(L"adding options");
    addOptionTokens(tokens, destination);
    addVersionSpecificOptions(destination);
    if (getConfigInt(ids::kCommandLineVmOptionsId) != 0)
        for (const std::wstring& argument : argList)
            if (startsWith(argument, L"-J")) classifyVmOption(nullptr, argument.substr(2), destination);
    addLocaleOptions(argList, destination);
}

void buildConfiguredClasspath(std::string& classpath) {
    appendConfiguredEntries(classpath, ids::kClassPathEntriesId, L"classpath");
}

bool appendArchivesOfDirectory(std::string& classpath, const std::string& directory, const std::string& extension) {
    if (!pathExists(directory)) return false;
    // Returns true for an existing directory even when nothing matches; each match is appended
    // with a trailing ';'.
    for (const std::string& name : listFilesWithExtension(directory, extension))
        classpath += makeAbsolutePath(directory + "\\" + name) + ";";
    return true;
}

std::vector<std::string> listFilesWithExtension(const std::string& directory, const std::string& extension) {
    std::vector<std::string> names;
    // "jar" and ".jar" both give the pattern "dir\*.jar".
    const std::string pattern = directory + "\\*" + (extension.rfind('.', 0) == 0 ? "" : ".") + extension;
    WIN32_FIND_DATAA found;
    const qdr::UniqueFind search(FindFirstFileA(pattern.c_str(), &found));
    if (!search) return names;
    // FindFirstFileA has already filled in the first match, hence do-while; the handle closes when
    // search leaves scope.
    do names.push_back(found.cFileName);
    while (FindNextFileA(search.get(), &found));
    return names;
}

std::string makeAbsolutePathList(const std::string& list, const std::function<void(const std::string&)>& eachPiece) {
    std::string output;
    // The input is capped at kPathCapacity - 1 characters; the callback receives each piece in its
    // absolute form.
    for (const std::string& piece : splitList(list.substr(0, kPathCapacity - 1))) {
        const std::string absolute = makeAbsolutePath(piece);
        if (!output.empty()) output += ';';
        output += absolute;
        if (eachPiece) eachPiece(absolute);
    }
    return output;
}

void buildJvmInitArgs(JavaVMInitArgs& initArgs, const char* const* extraOptions, const ArgList& argList) {
    VmOptions destination;
    // The extra options come first, so the launcher's system properties precede every configured
    // option.
    for (const char* const* extra = extraOptions; extra && *extra; ++extra) destination.options.push_back(*extra);
    addConfiguredVmOptions(argList, destination);
    if (getConfigInt(ids::kVmOptionsFileId) != 0) {
        FILE* file = openDefaultVmOptionsFile();
        logMessage(L"default vmoptions file: %p", file);
        readVmOptionsFile(nullptr, file, destination);
    }
    addModuleOptions(destination);
    // The class path comes last, after every override has been seen.
    destination.options.push_back(classpathOption(destination));

    // Kept for the life of the process: the virtual machine may hold on to them.
    auto* options = new JavaVMOption[destination.options.size()];
    for (std::size_t i = 0; i < destination.options.size(); ++i) {
        const std::string& text = destination.options[i];
        // Each string gets its own heap copy, because destination and its strings end with this
        // function.
        char* copy = new char[text.size() + 1];
        memcpy(copy, text.c_str(), text.size() + 1);
        options[i].optionString = copy;
        options[i].extraInfo = nullptr;
    }
    initArgs.version = JNI_VERSION_1_2;
    initArgs.nOptions = static_cast<jint>(destination.options.size());
    initArgs.options = options;
    // Under JNI, only unrecognized options starting with "-X" or "_" are ignored; any other
    // unknown option makes creation fail.
    initArgs.ignoreUnrecognized = JNI_TRUE;
    logMessage(L"vmoption count %d", initArgs.nOptions);
    for (jint i = 0; i < initArgs.nOptions; ++i)
        logMessage(L"vmoption %d: %S", static_cast<int>(i), options[i].optionString);
}

}  // namespace qdr

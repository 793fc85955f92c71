// A stand-in for java.exe and javaw.exe. It reads "fake-java.cfg" beside itself:
//   line 1: the text to write to standard error ("\n" in it starts a new line; CR LF is written)
//   line 2: the exit code (0 when absent)
//   line 3: "hang" to sleep until it is ended; "linger" to leave behind a process of its own that
//           holds its standard error until "fake-java.release" appears beside it (at most a minute),
//           as a console that Windows made for it may
// Without the file it behaves like a Java 8 runtime. Every start is appended to "fake-java.calls"
// beside it, so tests can tell whether a probe ran, and the installation marker the launcher held at
// that moment to "fake-java.markers" ("none" when it was not set).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string besideMe(const char* name) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string directory = path;
    directory.resize(directory.find_last_of('\\') + 1);
    return directory + name;
}

std::string unescapeLines(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += "\r\n";
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string chomp(const char* line) {
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::string installMarker() {
    DWORD value = 0, size = sizeof value;
    if (RegGetValueA(HKEY_CURRENT_USER, "SOFTWARE\\brenvask\\vantle", "InstallStarted", RRF_RT_REG_DWORD, nullptr, &value,
                     &size) != ERROR_SUCCESS)
        return "none";
    return std::to_string(value);
}

// The process "linger" leaves behind; it inherited the standard error.
int holdOutputUntilReleased() {
    const std::string release = besideMe("fake-java.release");
    for (int waited = 0; waited < 60000 && GetFileAttributesA(release.c_str()) == INVALID_FILE_ATTRIBUTES; waited += 50)
        Sleep(50);
    return 0;
}

void leaveHolderBehind() {
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string command = std::string("\"") + self + "\" --hold-output";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessA(self, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "--hold-output") == 0) return holdOutputUntilReleased();
    if (FILE* calls = fopen(besideMe("fake-java.calls").c_str(), "a")) {
        fprintf(calls, "%s\n", GetCommandLineA());
        fclose(calls);
    }
    if (FILE* markers = fopen(besideMe("fake-java.markers").c_str(), "ab")) {
        fprintf(markers, "%s\n", installMarker().c_str());
        fclose(markers);
    }
    std::string firstLine = "java version \"1.8.0_80\"";
    int exitCode = 0;
    std::string mode;
    if (FILE* config = fopen(besideMe("fake-java.cfg").c_str(), "r")) {
        char line[4096];
        if (fgets(line, sizeof line, config)) firstLine = chomp(line);
        if (fgets(line, sizeof line, config)) exitCode = atoi(line);
        if (fgets(line, sizeof line, config)) mode = chomp(line);
        fclose(config);
    }
    const std::string output = unescapeLines(firstLine) + "\r\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), output.data(), static_cast<DWORD>(output.size()), &written, nullptr);
    if (mode == "linger") leaveHolderBehind();
    if (mode == "hang") Sleep(INFINITE);
    return exitCode;
}

// The plain loops beside which the natives' throughput is measured: registry set and get round
// trips with the calls the natives make (opening and closing the key each time) and with the key
// held open, and 1 MiB length-prefixed blocks through a named pipe to a second process that takes
// them. Prints lines in the form of the Java side's benchmark.
// Arguments: none, or "--drain PIPE" for the second process.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Timed rounds per registry measurement; roundsPerSecond runs 200 untimed rounds before these.
constexpr int kRounds = 5000;
constexpr int kBlocks = 256;
// 1 << 20 is 1,048,576 bytes, so 256 blocks are 268,435,456 bytes, printed as about 268.4 MB
// because the rate divides by 1e6.
constexpr DWORD kBlockBytes = 1 << 20;
// Path under HKEY_CURRENT_USER; main deletes the key after both registry measurements.
constexpr const wchar_t* kKey = L"SOFTWARE\\qdrnatives-bench-baseline";

double secondsSince(const LARGE_INTEGER& start) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// One round trip on a key the caller holds open. The written size counts the terminating null:
// "value 7" is 7 characters, so (7 + 1) * 2 = 16 bytes.
void setAndGet(HKEY key, int round) {
    const std::wstring text = L"value " + std::to_wstring(round);
    RegSetValueExW(key, L"v", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    // Allocated once, on the first call, so later rounds time no allocation; size is reset to the
    // buffer's capacity before every query because RegQueryValueExW replaces it with the value's
    // length.
    static std::vector<BYTE> data(100000);
    DWORD type = 0, size = static_cast<DWORD>(data.size());
    RegQueryValueExW(key, L"v", nullptr, &type, data.data(), &size);
}

// As the natives do it: every call opens the key and closes it again.
void openingRoundTrip(int round) {
    HKEY key = nullptr;
    // Creates the key on the first round and opens it on later ones; the write and the read each
    // get their own handle, so one round costs two opens and two closes.
    RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    const std::wstring text = L"value " + std::to_wstring(round);
    RegSetValueExW(key, L"v", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key);
    static std::vector<BYTE> data(100000);
    DWORD type = 0, size = static_cast<DWORD>(data.size());
    RegQueryValueExW(key, L"v", nullptr, &type, data.data(), &size);
    RegCloseKey(key);
}

template <typename Round>
double roundsPerSecond(Round round) {
    // Warm-up rounds numbered 0 to 199, then the timed ones restart at 0, so the same values are
    // written again.
    for (int i = 0; i < 200; ++i) round(i);
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    for (int i = 0; i < kRounds; ++i) round(i);
    // For example, 5000 rounds in 0.25 s give 20000 round trips per second.
    return kRounds / secondsSince(start);
}

// A block goes as its 4-byte length and then its bytes, the framing that drain reads.
bool writeBlock(HANDLE pipe, const std::vector<BYTE>& block) {
    const DWORD length = static_cast<DWORD>(block.size());
    DWORD written = 0;
    if (!WriteFile(pipe, &length, sizeof length, &written, nullptr)) return false;
    // WriteFile may take fewer bytes than asked, so the loop advances by what was written until
    // the whole body is sent.
    for (DWORD done = 0; done < length; done += written)
        if (!WriteFile(pipe, block.data() + done, length - done, &written, nullptr)) return false;
    return FlushFileBuffers(pipe) != FALSE;
}

int drain(const wchar_t* name) {
    // Waits up to 30 s for the single server instance to be free before opening it.
    WaitNamedPipeW(name, 30000);
    HANDLE pipe = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return 1;
    std::vector<BYTE> block(kBlockBytes);
    for (;;) {
        DWORD length = 0, read = 0;
        // The loop ends on a failed read, a short length prefix (as when the server closes its
        // end) or a length larger than the 1 MiB buffer.
        if (!ReadFile(pipe, &length, sizeof length, &read, nullptr) || read < sizeof length || length > block.size())
            break;
        for (DWORD done = 0; done < length; done += read)
            if (!ReadFile(pipe, block.data() + done, length - done, &read, nullptr) || read == 0) return 0;
    }
    CloseHandle(pipe);
    return 0;
}

double pipeMegabytesPerSecond() {
    // The process id in the name keeps two concurrent runs from sharing a pipe.
    const std::wstring name = L"\\\\.\\pipe\\qdrnatives-bench-baseline-" + std::to_wstring(GetCurrentProcessId());
    HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                   65536, 65536, 0, nullptr);
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // Starts this same executable in --drain mode, its path quoted so that spaces in it survive.
    std::wstring command = L"\"" + std::wstring(self) + L"\" --drain " + name;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION peer{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &peer))
        return -1;
    // ERROR_PIPE_CONNECTED means the client connected between creation and this call, which counts
    // as connected.
    if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return -1;
    std::vector<BYTE> block(kBlockBytes);
    // Eight untimed blocks before the clock starts.
    for (int i = 0; i < 8; ++i) writeBlock(pipe, block);
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    for (int i = 0; i < kBlocks; ++i)
        if (!writeBlock(pipe, block)) return -1;
    const double seconds = secondsSince(start);
    // Closing the server end makes the peer's next length read fail, so it leaves its loop and
    // exits.
    CloseHandle(pipe);
    WaitForSingleObject(peer.hProcess, 30000);
    CloseHandle(peer.hProcess);
    CloseHandle(peer.hThread);
    return kBlocks * static_cast<double>(kBlockBytes) / 1e6 / seconds;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wstring(argv[1]) == L"--drain") return drain(argv[2]);
    printf("registry %.0f round trips/s\n", roundsPerSecond(openingRoundTrip));
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    // The lambda holds the one handle opened above, so no round opens or closes the key.
    printf("registry, key held open %.0f round trips/s\n", roundsPerSecond([key](int i) { setAndGet(key, i); }));
    RegCloseKey(key);
    RegDeleteKeyW(HKEY_CURRENT_USER, kKey);
    printf("pipe %.1f MB/s\n", pipeMegabytesPerSecond());
    return 0;
}

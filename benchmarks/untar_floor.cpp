// The floor of unpacking a runtime: creates the directories and writes the files that an inflated
// tar holds, with the same names, sizes and bytes, and nothing else (no decompression, no log, no
// checks). The tar is read into memory before the clock starts. Prints "ok <files> <seconds>".
// Arguments: <inflated tar> <target dir>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

constexpr std::size_t kBlock = 512;

struct Entry {
    std::string name;
    bool directory;
    const char* data;
    std::size_t size;
};

std::size_t octal(const char* field, std::size_t length) {
    std::size_t value = 0;
    for (std::size_t i = 0; i < length && field[i] >= '0' && field[i] <= '7'; ++i) value = value * 8 + (field[i] - '0');
    return value;
}

std::size_t padded(std::size_t size) { return (size + kBlock - 1) / kBlock * kBlock; }

// The directories and regular files, as the launcher's reader takes them from the tar.
std::vector<Entry> entriesOf(const std::string& tar) {
    std::vector<Entry> entries;
    std::string longName;
    for (std::size_t at = 0; at + kBlock <= tar.size();) {
        const char* header = tar.data() + at;
        if (memcmp(header + 257, "ustar", 5) != 0) break;
        std::size_t size_at = 124;
        while (size_at < 136 && header[size_at] == ' ') ++size_at;
        const std::size_t size = octal(header + size_at, 136 - size_at);
        const char type = header[156];
        const char* data = header + kBlock;
        at += kBlock + padded(size);
        if (type == 'L') {
            longName.assign(data, strnlen(data, size));
            continue;
        }
        std::string name = longName.empty() ? std::string(header, strnlen(header, 100)) : longName;
        longName.clear();
        for (char& ch : name)
            if (ch == '/') ch = '\\';
        if (type == '5') entries.push_back({name, true, nullptr, 0});
        if (type == '0') entries.push_back({name, false, data, size});
    }
    return entries;
}

bool writeEntry(const Entry& entry) {
    if (entry.directory) return CreateDirectoryA(entry.name.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
    HANDLE file = CreateFileA(entry.name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool wrote =
        entry.size == 0 ||
        (WriteFile(file, entry.data, static_cast<DWORD>(entry.size), &written, nullptr) && written == entry.size);
    return CloseHandle(file) && wrote;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: untar_floor INFLATED_TAR TARGET_DIR\n");
        return 2;
    }
    const std::string tar = bench::readFile(argv[1]);
    const std::vector<Entry> entries = entriesOf(tar);
    CreateDirectoryA(argv[2], nullptr);
    if (!SetCurrentDirectoryA(argv[2])) {
        fprintf(stderr, "cannot enter %s\n", argv[2]);
        return 1;
    }
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    std::size_t files = 0;
    for (const Entry& entry : entries) {
        if (!writeEntry(entry)) {
            printf("failed %s\n", entry.name.c_str());
            return 1;
        }
        files += entry.directory ? 0 : 1;
    }
    QueryPerformanceCounter(&end);
    printf("ok %zu %.3f\n", files,
           static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart));
    return 0;
}

// Unpacking speed of the bundled-runtime reader: for each installer given, takes its jre.tar.gz,
// writes it to <output dir>\<n>.tar.gz (for the host's tar to unpack the same bytes) and times
// untarGz on it into a fresh directory. Prints the uncompressed size, the seconds and MB/s.
// Arguments: <output dir> <installer>...
#include <windows.h>

#include <cstdio>
#include <string>

#include "bench_support.h"
#include "jre/jre_bundle.h"
#include "reader.h"

using namespace qdr;

namespace {

double seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: untar_benchmark OUTPUT_DIR INSTALLER...\n");
        return 2;
    }
    const std::string output = argv[1];
    int failures = 0;
    for (int i = 2; i < argc; ++i) {
        const payload::InstallerPayload installer = payload::readInstaller(bench::readFile(argv[i]));
        std::string archive;
        long long tarSize = 0;
        for (const payload::IncludedFile& file : installer.contents.files)
            if (file.name == "jre.tar.gz") archive = file.data;
        for (const auto& [id, value] : installer.contents.config)
            if (id == 151) tarSize = std::stoll(value);
        const std::string archivePath = output + "\\" + std::to_string(i - 1) + ".tar.gz";
        bench::writeFile(archivePath, archive);
        const std::string target = output + "\\" + std::to_string(i - 1) + ".untargz";
        CreateDirectoryA(target.c_str(), nullptr);
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        HANDLE archiveFile = CreateFileA(archivePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        const bool unpacked = untarGz(archiveFile, target, nullptr, tarSize);
        if (archiveFile != INVALID_HANDLE_VALUE) CloseHandle(archiveFile);
        QueryPerformanceCounter(&end);
        const double elapsed = seconds(start, end);
        printf("%s %lld %.3f %.1f\n", unpacked ? "ok" : "failed", tarSize, elapsed, tarSize / 1e6 / elapsed);
        failures += unpacked ? 0 : 1;
    }
    return failures == 0 ? 0 : 1;
}

// Unpacking speed of the bundled-runtime reader, in two steps that scripts/untar-benchmark.sh runs:
//   archive <installer> <archive.tar.gz>: writes the installer's jre.tar.gz (for the floor and the
//     host's tar to take the same bytes); prints "ok <tar size>" (configuration 151).
//   unpack <archive.tar.gz> <target dir> <tar size>: times untarGz from opening the archive to the
//     last file written, into a new target directory; prints "ok <seconds>" or "failed <seconds>".
//   inflate <archive.tar.gz>: times the inflating alone (the archive's bytes taken and dropped), the
//     share of the unpacking that the writing thread does not wait for; prints "ok <seconds>".
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench_support.h"
#include "holders.h"
#include "jre/jre_bundle.h"
#include "reader.h"

using namespace qdr;

namespace {

double seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

int writeArchive(const char* installerPath, const char* archivePath) {
    const payload::InstallerPayload installer = payload::readInstaller(bench::readFile(installerPath));
    std::string archive;
    long long tarSize = 0;
    for (const payload::IncludedFile& file : installer.contents.files)
        if (file.name == "jre.tar.gz") archive = file.data;
    for (const auto& [id, value] : installer.contents.config)
        if (id == 151) tarSize = std::stoll(value);
    if (archive.empty()) {
        printf("failed no jre.tar.gz\n");
        return 1;
    }
    bench::writeFile(archivePath, archive);
    printf("ok %lld\n", tarSize);
    return 0;
}

int unpackArchive(const char* archivePath, const std::string& target, long long tarSize) {
    CreateDirectoryA(target.c_str(), nullptr);
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    const qdr::UniqueFile archive(CreateFileA(archivePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    const bool unpacked = untarGz(wholeFileSource(archive.get()), target, nullptr, tarSize);
    QueryPerformanceCounter(&end);
    printf("%s %.3f\n", unpacked ? "ok" : "failed", seconds(start, end));
    return unpacked ? 0 : 1;
}

int inflateArchive(const char* archivePath) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    const qdr::UniqueFile archive(CreateFileA(archivePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    InflatedArchive stream(wholeFileSource(archive.get()));
    while (!stream.next(1 << 20).empty()) {
    }
    QueryPerformanceCounter(&end);
    printf("%s %.3f\n", stream.failed() ? "failed" : "ok", seconds(start, end));
    return stream.failed() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "archive") == 0) return writeArchive(argv[2], argv[3]);
    if (argc == 5 && strcmp(argv[1], "unpack") == 0) return unpackArchive(argv[2], argv[3], std::stoll(argv[4]));
    if (argc == 3 && strcmp(argv[1], "inflate") == 0) return inflateArchive(argv[2]);
    fprintf(stderr,
            "usage: untar_benchmark archive INSTALLER ARCHIVE.tar.gz\n"
            "       untar_benchmark unpack ARCHIVE.tar.gz TARGET_DIR TAR_SIZE\n"
            "       untar_benchmark inflate ARCHIVE.tar.gz\n");
    return 2;
}

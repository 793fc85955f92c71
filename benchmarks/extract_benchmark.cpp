// Throughput of the integrity check plus extraction of 200 MB of included files (one of 150 MB,
// 512 of 100 KB), beside CopyFileW of the same set of files in alternating rounds (the fair
// baseline, since creating a file costs the same either way), and for comparison CopyFileW of one
// file as large as the image and crc32 over the image in memory. Also the peak working set. Run without arguments; it
// writes a copy of itself with the payload appended and measures inside that copy, as the launcher reads its own image.
#include <windows.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "kit/files.h"
#include "kit/tempdir.h"
#include "setup/included_files.h"
#include "setup/payload.h"
#include "workdir/work_dirs.h"
#include "writer.h"

using namespace qdr;

namespace {

constexpr std::size_t kLargeFile = 150u << 20;
constexpr std::size_t kSmallFile = 100u << 10;
constexpr int kSmallFiles = 512;
constexpr int kRounds = 7;

// The included files in payload order: one large file, then the small ones in a subdirectory.
std::vector<std::string> includedNames() {
    std::vector<std::string> names{"large.bin"};
    for (int i = 0; i < kSmallFiles; ++i) names.push_back("small\\file" + std::to_string(i) + ".bin");
    return names;
}

double seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

LARGE_INTEGER now() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter;
}

std::wstring ownPath() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

std::wstring environmentValue(const wchar_t* name) {
    wchar_t value[MAX_PATH] = {};
    GetEnvironmentVariableW(name, value, MAX_PATH);
    return value;
}

int prepareAndRun() {
    const qdrkit::TempDir dir;
    std::mt19937 generator(42);
    auto randomBytes = [&generator](std::size_t size) {
        std::string bytes(size, '\0');
        for (char& byte : bytes) byte = static_cast<char>(generator());
        return bytes;
    };
    payload::Contents contents;
    for (const std::string& name : includedNames())
        contents.files.push_back({name, randomBytes(contents.files.empty() ? kLargeFile : kSmallFile)});
    const std::wstring image = dir.file(L"image.exe");
    qdrkit::writeFile(image, payload::buildInstaller(qdrkit::readFile(ownPath()), contents));
    contents.files.clear();

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring commandLine = L"\"" + image + L"\" --measure";
    SetEnvironmentVariableW(L"QDR_BENCH_DIR", dir.path().c_str());
    if (!CreateProcessW(image.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process))
        return 1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

// One round of check plus extraction into a fresh `work`; the files stay for the copy baseline.
struct Extraction {
    double check = 0, extraction = 0;
    double total() const { return check + extraction; }
};

bool checkAndExtract(const std::string& work, Extraction& timing) {
    CreateDirectoryA(work.c_str(), nullptr);
    workDir = work;
    const LARGE_INTEGER start = now();
    verifyPayloadIntegrity(nullptr);
    const LARGE_INTEGER verified = now();
    const int result = extractIncludedFiles();
    const LARGE_INTEGER extracted = now();
    workDir.clear();
    timing = {seconds(start, verified), seconds(verified, extracted)};
    return result == kExtractOk;
}

// CopyFileW of every included file from `from` into a fresh `to`, subdirectory included, as the
// extraction writes them; the time, or a negative value when a copy failed.
double copySet(const std::wstring& from, const std::wstring& to) {
    CreateDirectoryW(to.c_str(), nullptr);
    const LARGE_INTEGER start = now();
    bool copied = CreateDirectoryW((to + L"\\small").c_str(), nullptr) != FALSE;
    for (const std::string& name : includedNames()) {
        const std::wstring relative(name.begin(), name.end());
        copied = CopyFileW((from + L"\\" + relative).c_str(), (to + L"\\" + relative).c_str(), FALSE) && copied;
    }
    const LARGE_INTEGER end = now();
    return copied ? seconds(start, end) : -1;
}

int measure() {
    const std::wstring dir = environmentValue(L"QDR_BENCH_DIR");
    loadPayload({ownPath()});
    const std::wstring work = dir + L"\\work";
    const std::wstring copies = dir + L"\\copies";

    // Rounds alternate the two ways of writing the same files; medians are compared.
    bench::Series extractions, checks, setCopies;
    for (int round = 0; round < kRounds; ++round) {
        Extraction timing;
        if (!checkAndExtract(std::string(work.begin(), work.end()), timing)) return 1;
        const double setCopy = copySet(work, copies);
        qdrkit::removeTree(copies);
        qdrkit::removeTree(work);
        if (setCopy < 0) return 1;
        extractions.add(timing.total() * 1000), checks.add(timing.check * 1000), setCopies.add(setCopy * 1000);
    }
    // Before anything else here reads the whole image into memory.
    const double peakMegabytes = bench::peakWorkingSetMegabytes(GetCurrentProcess());

    const std::wstring copy = dir + L"\\copy.bin";
    double bestFileCopy = 0;
    for (int round = 0; round < kRounds; ++round) {
        const LARGE_INTEGER copyStart = now();
        CopyFileW(ownPath().c_str(), copy.c_str(), FALSE);
        const LARGE_INTEGER copied = now();
        DeleteFileW(copy.c_str());
        if (round == 0 || seconds(copyStart, copied) < bestFileCopy) bestFileCopy = seconds(copyStart, copied);
    }

    const std::string bytes = qdrkit::readFile(ownPath());
    std::uint32_t crc = 0;
    double bestCrc = 0;
    for (int round = 0; round < kRounds; ++round) {
        const LARGE_INTEGER crcStart = now();
        crc = crc32End(crc32Update(crc32Begin(), bytes.data(), bytes.size()));
        const LARGE_INTEGER crcEnd = now();
        if (round == 0 || seconds(crcStart, crcEnd) < bestCrc) bestCrc = seconds(crcStart, crcEnd);
    }

    // The extraction and the set copy deliver the files' bytes; the single copy and the crc32 go
    // over the whole image.
    const double fileMegabytes = static_cast<double>(kLargeFile + kSmallFiles * kSmallFile) / (1 << 20);
    const double imageMegabytes = static_cast<double>(bytes.size()) / (1 << 20);
    const double extractRate = fileMegabytes * 1000 / extractions.median();
    const double setCopyRate = fileMegabytes * 1000 / setCopies.median();
    const double fileCopyRate = imageMegabytes / bestFileCopy;
    printf(
        "payload: %.1f MB image, files 1 of 150 MB and %d of 100 KB (%.1f MB), crc %08x; %d alternating rounds, "
        "median (25th-75th percentile)\n",
        imageMegabytes, kSmallFiles, fileMegabytes, static_cast<unsigned>(crc), kRounds);
    printf("  integrity check + extraction:       %s, %7.1f MB/s (check %s)\n", extractions.text("ms").c_str(),
           extractRate, checks.text("ms").c_str());
    printf("  baseline CopyFileW, same %d files: %s, %7.1f MB/s\n", kSmallFiles + 1, setCopies.text("ms").c_str(),
           setCopyRate);
    printf("  check+extract / same-set copy throughput: %.2f, paired %.2f (target >= 0.9)\n", extractRate / setCopyRate,
           1 / bench::pairedRatio(extractions, setCopies));
    printf("  peak working set of the process that checked and extracted: %.1f MB\n", peakMegabytes);
    printf(
        "  for comparison, best of %d: CopyFileW of one image file %.1f MB/s (check+extract %.2f of it); crc32 "
        "in memory %.1f MB/s (the check over the file takes %.2f of its time)\n",
        kRounds, fileCopyRate, extractRate / fileCopyRate, imageMegabytes / bestCrc, checks.median() / 1000 / bestCrc);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return argc > 1 && std::string(argv[1]) == "--measure" ? measure() : prepareAndRun();
}

// The memory query of the Misc natives: GlobalMemoryStatusEx when it works, else the older
// GlobalMemoryStatus after a line "error <code>" on standard output.
#include "processes.h"

#include <gtest/gtest.h>
#include <io.h>

#include <cstdio>

#include "testsupport.h"

using namespace testing_support;

namespace {

BOOL WINAPI failingMemoryStatus(MEMORYSTATUSEX*) {
    SetLastError(1234);
    return FALSE;
}

// Runs `job` with standard output going into a file and returns what it printed.
template <typename Job>
std::string printedBy(Job job) {
    TempDir dir;
    const std::wstring path = dir.path() + L"\\stdout.txt";
    fflush(stdout);
    const int saved = _dup(_fileno(stdout));
    FILE* file = _wfopen(path.c_str(), L"wb");
    _dup2(_fileno(file), _fileno(stdout));
    job();
    fflush(stdout);
    _dup2(saved, _fileno(stdout));
    _close(saved);
    fclose(file);
    return readFileBytes(path);
}

jlong olderTotal() {
    MEMORYSTATUS status{};
    status.dwLength = sizeof status;
    GlobalMemoryStatus(&status);
    return static_cast<jlong>(status.dwTotalPhys);
}

TEST(PhysicalMemory, TakesTheExtendedQueryWhenItWorks) {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));
    jlong total = 0;
    EXPECT_EQ("", printedBy([&] { total = totalPhysicalMemory(GlobalMemoryStatusEx); }));
    EXPECT_EQ(static_cast<jlong>(status.ullTotalPhys), total);
}

TEST(PhysicalMemory, FallsBackToTheOlderQuery) {
    struct Case {
        const char* label;
        MemoryStatusFunction query;
        const char* printed;
    };
    for (const Case& c : {Case{"missing", nullptr, ""}, Case{"failing", failingMemoryStatus, "error 1234\n"}}) {
        SCOPED_TRACE(c.label);
        jlong total = 0;
        EXPECT_EQ(c.printed, printedBy([&] { total = totalPhysicalMemory(c.query); }));
        EXPECT_EQ(olderTotal(), total);
        EXPECT_GT(total, 0);
    }
}

}  // namespace

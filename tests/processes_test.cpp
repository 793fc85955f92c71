// The memory query of the Misc natives: GlobalMemoryStatusEx when it works, else the older
// GlobalMemoryStatus.
#include "processes.h"

#include <gtest/gtest.h>

#include "testsupport.h"

using namespace qdr;

using namespace testing_support;

namespace {

// Fails with an arbitrary error code, standing in for an extended query that does not work.
BOOL WINAPI failingMemoryStatus(MEMORYSTATUSEX*) {
    SetLastError(1234);
    return FALSE;
}

// The older query's total, which the fallback must return.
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
    EXPECT_EQ(static_cast<jlong>(status.ullTotalPhys), totalPhysicalMemory(GlobalMemoryStatusEx));
}

TEST(PhysicalMemory, FallsBackToTheOlderQuery) {
    struct Case {
        const char* label;
        MemoryStatusFunction query;
    };
    // A missing query (null) and a failing one must both yield the older query's total, and it
    // must be positive.
    for (const Case& c : {Case{"missing", nullptr}, Case{"failing", failingMemoryStatus}}) {
        SCOPED_TRACE(c.label);
        const jlong total = totalPhysicalMemory(c.query);
        EXPECT_EQ(olderTotal(), total);
        EXPECT_GT(total, 0);
    }
}

}  // namespace

// The task dialog native in a process that has no common controls loaded: it shows nothing and
// returns 0, the result Java reads as "no task dialog here".
#include <gtest/gtest.h>

#include "testsupport.h"

using namespace testing_support;

namespace {

TEST(TaskDialogWithoutCommonControls, ResultIsZeroAndNothingIsShown) {
    ChildResult result = runChild(QDR_TESTING_DIR L"\\taskdialog_probe.exe", {});
    std::erase(result.out, '\r');
    EXPECT_EQ(result.exitCode, 0u) << result.err;
    EXPECT_EQ(result.out, "comctl32 0 result 0\n");
}

}  // namespace

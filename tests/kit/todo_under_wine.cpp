/*
 * Under Wine, runs a check inside a gtest failure interceptor. Its failures become a printed note
 * and a test property, and a clean pass becomes a failure of its own. Outside Wine the check
 * simply runs.
 */
#include "kit/todo_under_wine.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>

#ifdef _WIN32
#include "kit/wine.h"
#endif

namespace qdrkit {

bool windowsProgramsRunUnderWine() {
#ifdef _WIN32
    return underWine();
#else
    return true;
#endif
}

void todoUnderWine(const std::string& reason, const std::function<void()>& check,
                   const std::function<void()>& underWine) {
    if (!windowsProgramsRunUnderWine()) {
        check();
        return;
    }
    ::testing::TestPartResultArray failures;
    {
        const ::testing::ScopedFakeTestPartResultReporter intercept(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        check();
    }
    std::string seen;
    for (int i = 0; i < failures.size(); ++i)
        if (failures.GetTestPartResult(i).failed()) seen += failures.GetTestPartResult(i).message() + std::string("\n");
    if (seen.empty()) {
        ADD_FAILURE() << "todo under Wine now passes: remove the todo (" << reason << ")";
        return;
    }
    ::testing::Test::RecordProperty("todo_under_wine", reason);
    std::printf("[ TODO WINE] %s\n%s", reason.c_str(), seen.c_str());
    std::fflush(stdout);
    // Runs after the interceptor has gone, so its failures are the test's own.
    if (underWine) underWine();
}

}  // namespace qdrkit

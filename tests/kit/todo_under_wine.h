// Checks written for Windows that Wine is known to fail, kept running instead of skipped.
#pragma once

#include <functional>
#include <string>

namespace qdrkit {

// Whether the Windows programs of this test run under Wine: on Windows, whether this program does;
// on the build machine they always do.
bool windowsProgramsRunUnderWine();

// Runs `check`, written with the Windows expectation. Not under Wine its failures are the test's.
// Under Wine they are a known difference named by `reason`: noted as the test property
// "todo_under_wine" and on the output, and the test passes. When they are, `underWine` runs too
// and checks what Wine does instead, so that another change is still caught. A check that passes
// under Wine fails the test: Wine now agrees and the todo is to be removed.
void todoUnderWine(const std::string& reason, const std::function<void()>& check,
                   const std::function<void()>& underWine = {});

}  // namespace qdrkit

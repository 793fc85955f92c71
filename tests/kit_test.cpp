// The test kit that the Windows tests, the builder's tests and the benchmarks share: its temporary
// directory goes with everything in it but never through a link, its files read back what was
// written, and a todo under Wine turns a known difference into a note and an agreement into a failure.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "testsupport.h"

using namespace testing_support;

namespace {

TEST(KitTempDir, GoesWithItsContentsButNotThroughALink) {
    TempDir outside;
    writeFile(outside.file(L"kept.txt"), "kept");
    std::wstring path;
    {
        TempDir dir;
        path = dir.path();
        writeFile(dir.file(L"sub\\deeper\\file.bin"), std::string("\0\xFF", 2));
        EXPECT_EQ(readFile(dir.file(L"sub\\deeper\\file.bin")), std::string("\0\xFF", 2));
        ASSERT_TRUE(plantDirectoryLink(dir.file(L"link"), outside.path()));
        EXPECT_NE(TempDir().path(), path) << "every holder has a directory of its own";
    }
    EXPECT_FALSE(pathPresent(path));
    EXPECT_EQ(readFile(outside.file(L"kept.txt")), "kept");
}

TEST(KitFiles, ReadingWhatIsMissingThrows) {
    TempDir dir;
    EXPECT_THROW(readFile(dir.file(L"missing.txt")), std::runtime_error);
}

// A known difference under Wine passes with a note; the check runs as written elsewhere.
TEST(KitTodoUnderWine, FailingCheckIsTheTestsOwnOnlyOutsideWine) {
    if (underWine()) {
        todoUnderWine("a check that fails under Wine", [] { ADD_FAILURE() << "the Windows expectation"; });
    } else {
        EXPECT_NONFATAL_FAILURE(
            todoUnderWine("a check that fails", [] { ADD_FAILURE() << "the Windows expectation"; }),
            "the Windows expectation");
    }
}

TEST(KitTodoUnderWine, PassingCheckUnderWineAsksForTheTodoToGo) {
    if (!underWine()) GTEST_SKIP() << "only Wine can agree where a todo under Wine stands";
    EXPECT_NONFATAL_FAILURE(todoUnderWine("a check that passes", [] {}),
                            "todo under Wine now passes: remove the todo (a check that passes)");
}

TEST(KitTodoUnderWine, WhatWineDoesInsteadIsStillChecked) {
    if (!underWine()) GTEST_SKIP() << "the check of what Wine does runs only under Wine";
    EXPECT_NONFATAL_FAILURE(todoUnderWine(
                                "a known difference", [] { ADD_FAILURE() << "the Windows expectation"; },
                                [] { ADD_FAILURE() << "not what Wine was known to do"; }),
                            "not what Wine was known to do");
}

}  // namespace

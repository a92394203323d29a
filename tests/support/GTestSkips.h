// GoogleTest's run, with a skip ctest can see (SKIP_RETURN_CODE 77): a run that skipped
// something and failed nothing says so in its exit code.
#pragma once

#include <gtest/gtest.h>

inline constexpr int SkippedExitCode = 77;

inline int runAllTestsShowingSkips() {
    const int failed = RUN_ALL_TESTS();
    if (failed == 0 && testing::UnitTest::GetInstance()->skipped_test_count() > 0)
        return SkippedExitCode;
    return failed;
}

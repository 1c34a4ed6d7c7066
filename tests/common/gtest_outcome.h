// How a GoogleTest program ends, so that CTest can tell a skip from a pass: when no case failed
// and at least one was skipped, the program exits with LB_TEST_SKIPPED_STATUS, which CTest shows
// as "skipped" (SKIP_RETURN_CODE, set by lb_add_gtest). A failure always wins over a skip.
#ifndef LUMENBROOK_TESTS_GTEST_OUTCOME_H
#define LUMENBROOK_TESTS_GTEST_OUTCOME_H

#include <gtest/gtest.h>

namespace lb_test {

inline int exit_status(int run_all_tests_result) {
    if (run_all_tests_result != 0) return run_all_tests_result;
    return ::testing::UnitTest::GetInstance()->skipped_test_count() > 0 ? LB_TEST_SKIPPED_STATUS
                                                                        : 0;
}

} // namespace lb_test

#endif

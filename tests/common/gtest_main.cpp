// The entry of the GoogleTest programs that need no arguments of their own.
#include "gtest_outcome.h"

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return lb_test::exit_status(RUN_ALL_TESTS());
}

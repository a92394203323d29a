/*
 * Runs the linked GoogleTest tests; skips without failures end in exit code 77.
 */
#include "tests/support/GTestSkips.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return runAllTestsShowingSkips();
}

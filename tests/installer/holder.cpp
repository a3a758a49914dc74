// A program entry that holds the package's run until the test lets it go (tests/installer/holding.h).
#include "tests/installer/holding.h"

int main() {
    test::HoldUntilReleased(test::kProgramBegan, test::kProgramReleased);
    return 0;
}

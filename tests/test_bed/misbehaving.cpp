// Each of these must be reported as a failure.
#include "tests/support/test.h"

TEST_CASE("assertion") { CHECK(GetCurrentProcessId() == 0); }

TEST_CASE("crash") {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

TEST_CASE("early_exit") { ExitProcess(0); }

TEST_CASE("hang") { Sleep(INFINITE); }

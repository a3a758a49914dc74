// What tests of kernel code use around the stand-in kernel (see standin.h).
#pragma once

#include "tests/outside/kernel/standin.h"
#include "tests/support/test.h"

#include <string>

namespace test {

// Fails the test with each violation that the stand-in found since the last reset.
inline void CheckNoViolations() {
    const int count = Standin_ViolationCount();
    for (int index = 0; index < count; ++index)
        FAIL_CHECK("stand-in kernel: " << std::string(Standin_Violation(index)));
    CHECK(count == 0);
}

// A test's own fresh kernel, checked for violations when the test ends.
class FreshKernel {
public:
    FreshKernel() { Standin_Reset(); }
    FreshKernel(const FreshKernel&) = delete;
    FreshKernel& operator=(const FreshKernel&) = delete;
    ~FreshKernel() { CheckNoViolations(); }
};

}  // namespace test

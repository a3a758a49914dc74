// A load that fails anywhere gives back everything that it took.
#include <windows.h>

#include "tests/kernel_env/driver_image.h"
#include "tests/outside/kernel/kernel_test.h"

namespace {

constexpr long kUnsuccessful = static_cast<long>(0xC0000001);
constexpr long kNameCollision = static_cast<long>(0xC0000035);

// The kernel after a failed load: nothing of the driver is left in it.
void CheckNothingLeft() {
    CHECK(Standin_Devices() == 0);
    CHECK(Standin_SymbolicLinks() == 0);
    CHECK(Standin_PoolBlocks() == 0);
    CHECK(Standin_LockedSections() == 0);
    CHECK(Standin_OpenHandles() == 0);
    CHECK(Standin_ThreadNotifyRoutines() == 0);
    CHECK(Standin_Irql() == 0);
    test::CheckNoViolations();
}

}  // namespace

TEST_CASE("a load that fails at any one allocation leaves nothing behind") {
    Standin_Reset();
    int allocations;
    {
        test::DriverImage image(test::KenvlayPath());
        REQUIRE(image.Start() == 0);
        allocations = Standin_Allocations();
    }
    REQUIRE(allocations > 0);
    int failed = 0;
    for (int failing = 1; failing <= allocations; ++failing) {
        CAPTURE(failing);
        Standin_Reset();
        test::DriverImage image(test::KenvlayPath());
        Standin_FailAllocation(failing);
        const long status = image.Start();
        Standin_FailAllocation(0);
        if (status == 0) continue;  // an allocation the driver can do without
        ++failed;
        CheckNothingLeft();
    }
    MESSAGE(failed, " of ", allocations, " failed allocations made the load fail");
    CHECK(failed > 0);
}

TEST_CASE("a load whose kernel calls fail undoes what it did and answers as it should") {
    const struct {
        const char* routine;
        int nth;
        long failure, status;
    } cases[] = {
        {"IoCreateDevice", 1, kNameCollision, kNameCollision},
        {"IoCreateSymbolicLink", 1, kNameCollision, kNameCollision},
        {"MmLockPagableDataSection", 1, 0, kUnsuccessful},
        {"MmLockPagableDataSection", 2, 0, kUnsuccessful},
    };
    for (const auto& c : cases) {
        CAPTURE(c.routine);
        CAPTURE(c.nth);
        Standin_Reset();
        test::DriverImage image(test::KenvlayPath());
        Standin_FailRoutine(c.routine, c.nth, c.failure);
        CHECK(image.Start() == c.status);
        CheckNothingLeft();
    }
    Standin_Reset();
}

#include "kernel_env/layer/guard_state.h"

#include "kernel_env/runtime/record_table.h"
#include "tests/kernel_env/layer_fixture.h"

using namespace kenvlay;

namespace {

// The layer as the driver starts it: with its guard column.
struct GuardedLayer : test::Layer {
    GuardedLayer() {
        g_guard_column = AddColumn(sizeof(GuardRecord));
        REQUIRE(g_guard_column != 0);
    }
    ~GuardedLayer() { ReleaseThreadExclusions(); }
};

}  // namespace

TEST_CASE("exclusions are counted per thread and their entry goes with the last end") {
    GuardedLayer layer;
    const int before = Standin_PoolBlocks();
    CHECK(BeginThreadExclusion() == 1);
    CHECK(BeginThreadExclusion() == 1);
    EndThreadExclusion();
    CHECK(GetThreadExclusion() == 1);
    void* other = Standin_NewThread();
    test::AsThread(other, [] {
        CHECK(GetThreadExclusion() == 0);
        EndThreadExclusion();  // never began one
        CHECK(GetThreadExclusion() == 0);
    });
    Standin_EndThread(other);
    CHECK(GetThreadExclusion() == 1);
    EndThreadExclusion();
    CHECK(GetThreadExclusion() == 0);
    CHECK(Standin_PoolBlocks() == before);
}

TEST_CASE("an exclusion count at its limit stays there instead of wrapping to none") {
    GuardedLayer layer;
    REQUIRE(BeginThreadExclusion() == 1);
    // The thread's entry, as pool holds it behind its header: next, thread, count.
    auto* entry = static_cast<uint32_t*>(Standin_LatestPoolBlock()) + 2;
    REQUIRE(entry[1] == reinterpret_cast<uintptr_t>(Standin_CurrentThread()));
    REQUIRE(entry[2] == 1);
    entry[2] = 0xFFFFFFFE;
    CHECK(BeginThreadExclusion() == 1);
    CHECK(BeginThreadExclusion() == 0);
    CHECK(static_cast<uint32_t>(GetThreadExclusion()) == 0xFFFFFFFF);
    CHECK(EnterGuard() == 0);
    EndThreadExclusion();
    CHECK(static_cast<uint32_t>(GetThreadExclusion()) == 0xFFFFFFFE);
    entry[2] = 1;
    EndThreadExclusion();
    CHECK(GetThreadExclusion() == 0);
}

TEST_CASE("an excluded thread enters a guarded section only when it insists") {
    GuardedLayer layer;
    REQUIRE(BeginThreadExclusion() == 1);
    CHECK(EnterGuard() == 0);
    CHECK(IsInGuard() == 0);
    CHECK(EnterGuardAlways() == 1);
    CHECK(IsInGuard() == 1);
    LeaveGuard();
    CHECK(IsInGuard() == 0);
    EndThreadExclusion();
}

TEST_CASE("guarded sections do not nest, and leaving one that was never entered leaves no record") {
    GuardedLayer layer;
    const int before = Standin_PoolBlocks();
    CHECK(EnterGuard() == 1);
    CHECK(EnterGuard() == 0);
    CHECK(EnterGuardAlways() == 0);
    CHECK(IsInGuard() == 1);
    LeaveGuard();
    CHECK(IsInGuard() == 0);
    CHECK(Standin_PoolBlocks() == before);
    LeaveGuard();
    CHECK(Standin_PoolBlocks() == before);
}

TEST_CASE("without memory an exclusion or a guarded section is refused and nothing changes") {
    GuardedLayer layer;
    Standin_FailAllocation(1);
    CHECK(BeginThreadExclusion() == 0);
    CHECK(GetThreadExclusion() == 0);
    Standin_FailAllocation(1);
    CHECK(EnterGuard() == 0);
    Standin_FailAllocation(0);
    CHECK(IsInGuard() == 0);
}

TEST_CASE("a thread that ended passes neither its exclusions nor its guarded section to its object's next thread") {
    GuardedLayer layer;
    const int before = Standin_PoolBlocks();
    void* ended = Standin_NewThread();
    test::AsThread(ended, [] {
        REQUIRE(BeginThreadExclusion() == 1);
        REQUIRE(EnterGuardAlways() == 1);
    });
    ForgetThread(static_cast<PKTHREAD>(ended));
    CHECK(Standin_PoolBlocks() == before);
    test::AsThread(ended, [] {
        CHECK(GetThreadExclusion() == 0);
        CHECK(IsInGuard() == 0);
        CHECK(EnterGuard() == 1);
        LeaveGuard();
    });
    Standin_EndThread(ended);
}

TEST_CASE("a failed initialisation undoes what it did") {
    Standin_Reset();
    for (const char* routine : {"MmLockPagableDataSection"}) {
        for (int nth = 1; nth <= 2; ++nth) {
            CAPTURE(nth);
            Standin_FailRoutine(routine, nth, 0);
            CHECK(InitializeLayer() == 0);
            CHECK(Standin_LockedSections() == 0);
            CHECK(Standin_PoolBlocks() == 0);
        }
    }
    Standin_FailAllocation(5);
    CHECK(InitializeLayer() == 0);
    CHECK(Standin_LockedSections() == 0);
    CHECK(Standin_PoolBlocks() == 0);
    Standin_FailAllocation(0);
    test::ExpectNoViolations();
}

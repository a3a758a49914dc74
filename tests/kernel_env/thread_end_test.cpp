// A thread that ends leaves nothing to the thread whose object the kernel places where its object was.
#include <windows.h>

#include "tests/kernel_env/kenvlay.h"
#include "tests/outside/kernel/kernel_test.h"
#include "win32/thread.h"

using test::KenvlayClient;

namespace {

constexpr long kInsufficientResources = static_cast<long>(0xC000009A);

void* RunThread(const std::function<void()>& work) {
    void* object = nullptr;
    const auto thread = win32::Thread::Start([&] {
        object = Standin_CurrentThread();
        work();
    });
    REQUIRE(thread.has_value());
    REQUIRE(thread->Wait());
    return object;
}

}  // namespace

TEST_CASE("a new thread at an ended thread's address is neither excluded nor inside a guarded section") {
    const test::LoadedKenvlay driver;
    const kenvlay::GuardInterface& guards = driver.Guards();
    // The old thread excludes itself twice, once from user mode, and enters a guarded section; then it ends.
    void* const old_thread = RunThread([&] {
        const KenvlayClient client(true);
        REQUIRE(client.Channel(kenvlay::kChannelCallHandler, kenvlay::kBeginThreadExclusion) ==
                kenvlay::kChannelSuccess);
        REQUIRE(guards.BeginThreadExclusion() == 1);
        REQUIRE(guards.GetThreadExclusion() == 2);
        REQUIRE(guards.EnterGuardAlways() == 1);
    });
    CHECK_FALSE(Standin_ThreadObjectInUse(old_thread));
    CHECK(Standin_PoolBlocks() == driver.PoolAtLoad());

    int exclusions = -1, inside = -1, entered = -1;
    void* const new_thread = RunThread([&] {
        exclusions = guards.GetThreadExclusion();
        inside = guards.IsInGuard();
        entered = guards.EnterGuard();
        if (entered) guards.LeaveGuard();
    });
    REQUIRE(new_thread == old_thread);
    CHECK(exclusions == 0);
    CHECK(inside == 0);
    CHECK(entered == 1);
    CHECK(Standin_PoolBlocks() == driver.PoolAtLoad());
}

TEST_CASE("made-up threads that end hand nothing on either") {
    const test::LoadedKenvlay driver;
    struct Probe {
        const kenvlay::GuardInterface* guards;
        int exclusions = -1, entered = -1;
    } probe{&driver.Guards()};
    void* const old_thread = Standin_NewThread();
    Standin_RunAsThread(
        old_thread,
        [](void* context) {
            const auto* guards = static_cast<Probe*>(context)->guards;
            guards->BeginThreadExclusion();
            guards->EnterGuardAlways();
        },
        &probe);
    Standin_EndThread(old_thread);
    void* const new_thread = Standin_NewThread();
    REQUIRE(new_thread == old_thread);
    Standin_RunAsThread(
        new_thread,
        [](void* context) {
            auto* p = static_cast<Probe*>(context);
            p->exclusions = p->guards->GetThreadExclusion();
            p->entered = p->guards->EnterGuard();
            if (p->entered) p->guards->LeaveGuard();
        },
        &probe);
    Standin_EndThread(new_thread);
    CHECK(probe.exclusions == 0);
    CHECK(probe.entered == 1);
    CHECK(Standin_PoolBlocks() == driver.PoolAtLoad());
}

TEST_CASE("without a thread-notify slot left the driver still loads and serves") {
    const test::LoadedKenvlay driver(
        [] { Standin_FailRoutine("PsSetCreateThreadNotifyRoutine", 1, kInsufficientResources); });
    CHECK(Standin_ThreadNotifyRoutines() == 0);
    const kenvlay::GuardInterface& guards = driver.Guards();
    const KenvlayClient client(true);
    CHECK(client.Channel(kenvlay::kChannelCallHandler, kenvlay::kBeginThreadExclusion) == kenvlay::kChannelSuccess);
    CHECK(guards.GetThreadExclusion() == 1);
    CHECK(guards.EnterGuard() == 0);
    CHECK(client.Channel(kenvlay::kChannelCallHandler, kenvlay::kEndThreadExclusion) == kenvlay::kChannelSuccess);
    CHECK(guards.GetThreadExclusion() == 0);
}

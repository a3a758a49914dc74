// What a guard enter and leave costs while many other threads have records in the driver's thread table.
#include <vector>

#include "tests/kernel_env/kenvlay.h"
#include "tests/outside/kernel/kernel_test.h"
#include "tests/support/benchmark.h"

namespace {

constexpr int kOtherThreads = 1000;
constexpr int kEnters = 20000;

// Each made-up thread enters a guarded section, which keeps its record in the table until it leaves.
void ForEachThread(const std::vector<void*>& threads, const kenvlay::GuardInterface& guards, bool enter) {
    struct Call {
        const kenvlay::GuardInterface* guards;
        bool enter;
        int wrong = 0;
    } call{&guards, enter};
    for (void* thread : threads) {
        Standin_RunAsThread(
            thread,
            [](void* context) {
                auto* c = static_cast<Call*>(context);
                if (!c->enter) {
                    c->guards->LeaveGuard();
                } else if (c->guards->EnterGuard() != 1) {
                    ++c->wrong;
                }
            },
            &call);
    }
    REQUIRE(call.wrong == 0);
}

double EnterAndLeave(const kenvlay::GuardInterface& guards) {
    int wrong = 0;
    const double seconds = test::SecondsFor([&] {
        for (int round = 0; round < kEnters; ++round) {
            wrong += guards.EnterGuard() != 1;
            guards.LeaveGuard();
        }
    });
    REQUIRE(wrong == 0);
    return seconds;
}

}  // namespace

TEST_CASE("a guard enter and leave among 1,000 other threads' records") {
    const test::LoadedKenvlay driver;
    const kenvlay::GuardInterface& guards = driver.Guards();
    std::vector<void*> threads;
    for (int index = 0; index < kOtherThreads; ++index) threads.push_back(Standin_NewThread());

    const auto crowded = [&] {
        ForEachThread(threads, guards, true);
        REQUIRE(Standin_PoolBlocks() >= driver.PoolAtLoad() + kOtherThreads);
        const double seconds = EnterAndLeave(guards);
        ForEachThread(threads, guards, false);
        return seconds;
    };
    const auto alone = [&] {
        REQUIRE(Standin_PoolBlocks() == driver.PoolAtLoad());
        return EnterAndLeave(guards);
    };
    test::ReportFigure("Kenvlay: guard enter and leave with 1,000 other threads' records / with none",
                       test::TimeRatio(crowded, alone), 1.5);
    for (void* thread : threads) Standin_EndThread(thread);
    CHECK(Standin_PoolBlocks() == driver.PoolAtLoad());
}

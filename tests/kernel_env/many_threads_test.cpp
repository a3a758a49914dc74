// Many threads at once: peers entering and leaving guarded sections and excluding themselves, user-mode threads
// excluding themselves through the channel, and a reader woken again and again.
#include <windows.h>

#include <vector>

#include "tests/kernel_env/kenvlay.h"
#include "tests/outside/kernel/kernel_test.h"
#include "win32/thread.h"

using test::KenvlayClient;

namespace {

constexpr int kPeers = 8;
constexpr int kUsers = 4;
constexpr int kRounds = 150;
constexpr int kWakes = 100;

uint32_t Address(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

}  // namespace

TEST_CASE("guards, exclusions and wake-ups from many threads at once lose nothing and leak nothing") {
    const test::LoadedKenvlay driver;
    const kenvlay::GuardInterface& guards = driver.Guards();
    volatile LONG wrong = 0;
    const auto expect = [&](bool holds) {
        if (!holds) InterlockedIncrement(&wrong);
    };

    const KenvlayClient reader_client(true);
    const kenvlay::ChannelVersionRecord version{kenvlay::kChannelProtocolVersion, 0};
    REQUIRE(reader_client.Channel(kenvlay::kChannelConnect, 0, Address(&version), 8) == kenvlay::kChannelSuccess);
    volatile LONG reads = 0, stop = 0;
    std::vector<win32::Thread> threads;
    threads.push_back(*win32::Thread::Start([&] {
        char buffer[64];
        uint32_t returned = 0;
        while (!stop) {
            const auto result = reader_client.Channel(kenvlay::kChannelRead, 0, 0, 0, Address(buffer), sizeof buffer,
                                                      Address(&returned));
            expect(result == kenvlay::kChannelSuccess && returned == 0);
            InterlockedIncrement(&reads);
        }
    }));

    for (int peer = 0; peer < kPeers; ++peer) {
        threads.push_back(*win32::Thread::Start([&] {
            for (int round = 0; round < kRounds; ++round) {
                expect(guards.EnterGuard() == 1);
                expect(guards.IsInGuard() == 1);
                expect(guards.EnterGuard() == 0);
                guards.LeaveGuard();
                expect(guards.IsInGuard() == 0);
                expect(guards.BeginThreadExclusion() == 1);
                expect(guards.GetThreadExclusion() == 1);
                expect(guards.EnterGuard() == 0);
                guards.EndThreadExclusion();
                expect(guards.GetThreadExclusion() == 0);
            }
        }));
    }
    for (int user = 0; user < kUsers; ++user) {
        threads.push_back(*win32::Thread::Start([&] {
            const KenvlayClient client(true);
            for (int round = 0; round < kRounds; ++round) {
                expect(client.Channel(kenvlay::kChannelCallHandler, kenvlay::kBeginThreadExclusion) ==
                       kenvlay::kChannelSuccess);
                expect(guards.GetThreadExclusion() == 1);
                expect(client.Channel(kenvlay::kChannelCallHandler, kenvlay::kEndThreadExclusion) ==
                       kenvlay::kChannelSuccess);
                expect(guards.GetThreadExclusion() == 0);
            }
        }));
    }

    const KenvlayClient waker(true);
    for (int wake = 0; wake < kWakes; ++wake)
        CHECK(waker.Channel(kenvlay::kChannelWakeReader) == kenvlay::kChannelSuccess);
    for (size_t index = 1; index < threads.size(); ++index) CHECK(threads[index].Wait(test::kPatience));
    // Each wake-up is one read, neither lost nor repeated.
    CHECK(test::WaitUntil([&] { return reads == kWakes; }));
    InterlockedExchange(&stop, 1);
    CHECK(waker.Channel(kenvlay::kChannelWakeReader) == kenvlay::kChannelSuccess);
    CHECK(threads[0].Wait(test::kPatience));
    CHECK(reads == kWakes + 1);
    CHECK(reader_client.Channel(kenvlay::kChannelDisconnect) == kenvlay::kChannelSuccess);

    CHECK(wrong == 0);
    CHECK(Standin_PoolBlocks() == driver.PoolAtLoad());
}

// The ways a session ends while its worker is busy or stuck.
#include <windows.h>

#include <tlhelp32.h>

#include <atomic>

#include "tests/support/programs.h"
#include "tests/update_transport/client.h"
#include "win32/thread.h"

namespace {

using test::Gate;
using test::Names;

int RunningThreads() {
    const win32::Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 thread{};
    thread.dwSize = sizeof thread;
    int count = 0;
    for (BOOL more = Thread32First(snapshot.Get(), &thread); more; more = Thread32Next(snapshot.Get(), &thread)) {
        if (thread.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    }
    return count;
}

struct WatchedClient : test::UpdateClient {
    // Wine opens some handles of its own at their first use.
    WatchedClient() {
        Offer("a", "data");
        REQUIRE(ConnectSynchronous() == 0);
        REQUIRE(Download("a", 0) == 0);
        end();
        Messages();
        handles = test::OpenHandleCount();
    }

    void CheckNothingIsLeft() const {
        CHECK(RunningThreads() == 1);
        CHECK(test::OpenHandleCount() == handles);
    }

    auto HoldConnections() const {
        return Replace("GetFileAttributesA", GetFileAttributesA, [this](const char* path) {
            if (!gate.open.Wait(0)) gate.Hold(window);
            return GetFileAttributesA(path);
        });
    }

    // Once the worker is at the gate, each look at the clock finds `step` more milliseconds gone. The count wraps.
    auto HastenClock(DWORD step) {
        return Replace("GetTickCount", GetTickCount, [this, step] { return now += gate.reached.Wait(0) ? step : 0; });
    }

    static constexpr DWORD kStart = 0xFFFFF000;
    const Gate gate;
    DWORD now = kStart;
    int handles = 0;
};

}  // namespace

TEST_CASE_FIXTURE(WatchedClient, "the window procedure may end the session under each wait, with the worker stuck") {
    on_message = [&](UINT message) {
        if (message == WM_APP) end();
    };
    SUBCASE("connecting") {
        const auto held = HoldConnections();
        CHECK(ConnectSynchronous() == -101);
        CHECK(Messages() == Names{"connect -101 0"});
    }
    SUBCASE("downloading") {
        const auto held = HoldReads(*this, gate);
        REQUIRE(ConnectSynchronous() == 0);
        CHECK(Download("a", 1) == -101);
        CHECK(Messages() == Names{"start 1 4", "connect -101 0"});
    }
    SUBCASE("waiting for completion") {
        const auto held = HoldReads(*this, gate);
        REQUIRE(ConnectAsynchronous() == 0);
        CHECK(Download("a", 1) == 0);
        CHECK(Download("a", 2) == 0);
        CHECK(wait() == -101);
        CHECK(Messages() == Names{"start 1 4"});
    }
    CHECK(state() == 0);
    CheckNothingIsLeft();
    REQUIRE(ConnectSynchronous() == 0);
    CHECK(Download("a", 3) == 0);
    CHECK(Messages() == Names{"start 3 4", "progress 3 4", "done 0 3"});
}

TEST_CASE_FIXTURE(WatchedClient, "a wait whose session was ended leaves alone the one that the window opened next") {
    const auto held = HoldReads(*this, gate);
    on_message = [&](UINT message) {
        if (message != WM_APP) return;
        cancel();
        gate.open.Set();
        end();
        CHECK(ConnectSynchronous() == 0);
    };
    REQUIRE(ConnectSynchronous() == 0);
    CHECK(Download("a", 1) == -101);
    CHECK(state() == 7);
    CHECK(Download("a", 2) == 0);
}

TEST_CASE_FIXTURE(WatchedClient, "another thread may end the session at any moment") {
    Offer("large", test::Pattern(400'000));
    for (DWORD round = 0; round < 30; ++round) {
        REQUIRE(connect(nullptr, "Host0", round % 2, host_file.c_str()) == 0);
        const auto ender = win32::Thread::Start([&] {
            Sleep(round / 2);
            end();
        });
        int result = Download("large", 1);
        if (result == 0 && round % 2 == 0) result = wait();
        REQUIRE(ender.value().Wait(test::kPatience));
        CAPTURE(result);
        CHECK((result == 0 || result == -101 || result == -105));
        if (result == 0) CHECK(test::FileBytes(destination / "large").size() == 400'000);
        DeleteFileA((destination / "large").c_str());
    }
    CheckNothingIsLeft();
}

TEST_CASE_FIXTURE(WatchedClient, "unloading ends the session in whatever state") {
    const auto held = HoldReads(*this, gate);
    REQUIRE(ConnectAsynchronous() == 0);
    SUBCASE("ready") {}
    SUBCASE("after a failed request") {
        CHECK(Download("missing", 1) == 0);
        REQUIRE(test::WaitUntil([&] { return !Messages().empty(); }));
    }
    SUBCASE("stuck in a read") {
        CHECK(Download("a", 1) == 0);
        REQUIRE(gate.reached.Wait(test::kPatience));
    }
    library.reset();
    CHECK((GetModuleHandleA("LANFETCH.DLL") == nullptr));
    const int without_library = test::OpenHandleCount();
    library.emplace(test::DistPath("LANFETCH.DLL"));
    CheckNothingIsLeft();
    library.reset();
    CHECK(test::OpenHandleCount() == without_library);
    // A thread can start and end, so the loader lock is sound.
    CHECK(win32::Thread::Start([] {}).value().Wait(test::kPatience));
}

TEST_CASE_FIXTURE(WatchedClient, "connecting gives up after five minutes and five seconds") {
    const auto held = HoldConnections();
    const auto clock = HastenClock(20'000);
    CHECK(ConnectSynchronous() == -77);
    CHECK(now - kStart > 305'000);
    CHECK(now - kStart < 400'000);
    CHECK(Messages() == Names{"connect -77 0"});
    CHECK(state() == 1);
    end();
    CheckNothingIsLeft();
}

TEST_CASE_FIXTURE(WatchedClient, "a minute without data ends the wait and the session") {
    const auto clock = HastenClock(10'000);
    REQUIRE(ConnectAsynchronous() == 0);
    SUBCASE("before copying") {
        const auto held = HoldConnections();
        CHECK(Download("a", 1) == 0);
        CHECK(wait() == -79);
        CHECK(Messages() == Names{"failed -79 0"});
    }
    SUBCASE("while copying") {
        const auto held = HoldReads(*this, gate);
        CHECK(Download("a", 1) == 0);
        CHECK(wait() == -81);
        CHECK(Messages() == Names{"start 1 4", "failed -81 0"});
    }
    CHECK(now - kStart > 60'000);
    CHECK(state() == 0);
    CheckNothingIsLeft();
}

TEST_CASE_FIXTURE(WatchedClient, "a slow copy is no stall while data moves") {
    Offer("slow", test::Pattern(2048 * 6));
    // Each read waits until the caller has seen the last one, and then lets 40 seconds pass.
    std::atomic<DWORD> time = 0, looks = 0;
    const auto clock = Replace("GetTickCount", GetTickCount, [&] {
        ++looks;
        return time.load();
    });
    const auto slow = Replace("ReadFile", ReadFile, [&](auto... all) {
        const DWORD before = looks;
        if (!test::WaitUntil([&] { return looks > before + 2; })) return FALSE;
        time += 40'000;
        return ReadFile(all...);
    });
    REQUIRE(ConnectAsynchronous() == 0);
    CHECK(Download("slow", 1) == 0);
    CHECK(wait() == 0);
    CHECK(time > 200'000);
}

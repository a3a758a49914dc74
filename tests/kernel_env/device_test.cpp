// Loading Kenvlay.sys: its device, its link, and what it hands out to peers and to user mode.
#include <windows.h>

#include <cstring>
#include <string>

#include "tests/kernel_env/kenvlay.h"
#include "tests/kernel_env/probe_driver.h"
#include "tests/outside/kernel/kernel_test.h"

using kenvlay::GuardInterface;
using test::KenvlayClient;
using test::kStatusNotImplemented;

namespace {

constexpr uint32_t kUntouched = 0x5A5A5A5A;

}  // namespace

TEST_CASE("loading creates the device and its link, and anyone may open and close it") {
    const test::LoadedKenvlay driver;
    CHECK(Standin_Devices() == 1);
    CHECK(Standin_SymbolicLinks() == 1);
    CHECK(std::wstring(Standin_LinkTarget(L"\\DosDevices\\Kenvlay")) == L"\\Device\\Kenvlay");
    uint32_t type = 0, characteristics = 1, extension = 1;
    int exclusive = 1;
    REQUIRE(Standin_DeviceInfo(L"\\Device\\Kenvlay", &type, &characteristics, &exclusive, &extension));
    CHECK(type == kenvlay::kDeviceType);
    CHECK(characteristics == 0);
    CHECK(exclusive == 0);
    CHECK(extension == 0);

    // Create and close share one routine, device control has its own; nothing else is served, nor unloaded.
    void* const object = driver.Image().DriverObject();
    const auto served = [&](int major) { return reinterpret_cast<uintptr_t>(Standin_DriverRoutine(object, major)); };
    constexpr int kCreate = 0, kClose = 2, kRead = 3, kWrite = 4, kDeviceControl = 14, kCleanup = 18;
    CHECK(driver.Image().Contains(served(kCreate)));
    CHECK(served(kClose) == served(kCreate));
    CHECK(driver.Image().Contains(served(kDeviceControl)));
    CHECK(served(kDeviceControl) != served(kCreate));
    for (const int major : {kRead, kWrite, kCleanup}) CHECK(served(major) == 0);
    CHECK(served(-1) == 0);
    {
        // Not exclusive: several handles at once.
        const KenvlayClient first(true), second(true), peer(false);
    }
    CHECK(Standin_OpenHandles() == 0);
    CHECK(Standin_LockedSections() == 2);
}

TEST_CASE("the guard interface goes to kernel callers only, with an output of exactly 4 bytes") {
    const test::LoadedKenvlay driver;
    const struct {
        const char* caller;
        bool user_mode;
        uint32_t output_length;
        bool null_output;
        long status;
    } cases[] = {
        {"a peer driver", false, 4, false, 0},
        {"a peer with 8 bytes", false, 8, false, kStatusNotImplemented},
        {"a peer without a buffer", false, 4, true, kStatusNotImplemented},
        {"user mode", true, 4, false, kStatusNotImplemented},
        {"user mode with 8 bytes", true, 8, false, kStatusNotImplemented},
    };
    for (const auto& c : cases) {
        CAPTURE(c.caller);
        const KenvlayClient client(c.user_mode);
        uint32_t output[2] = {kUntouched, kUntouched};
        uintptr_t information = 99;
        CHECK(client.Control(kenvlay::kGuardInterfaceControlCode, nullptr, 0, c.null_output ? nullptr : output,
                             c.output_length, &information) == c.status);
        if (c.status == 0) {
            CHECK(information == 4);
            CHECK(driver.Image().Contains(output[0]));
        } else {
            CHECK(information == 0);
            CHECK(output[0] == kUntouched);
        }
        CHECK(output[1] == kUntouched);
    }
}

TEST_CASE("a peer driver takes the guard interface with a request of its own") {
    const test::LoadedKenvlay driver;
    kenvlay::GetGuardInterfaceRoutine get = nullptr;
    uintptr_t information = 0;
    REQUIRE(ProbeControlByObject(L"\\Device\\Kenvlay", kenvlay::kGuardInterfaceControlCode, &get, sizeof get,
                                 &information) == 0);
    CHECK(information == sizeof get);
    CHECK(driver.Image().Contains(reinterpret_cast<uintptr_t>(get)));
    GuardInterface record{};
    record.version = kenvlay::kGuardInterfaceVersion;
    REQUIRE(get(&record) == 1);
    CHECK(reinterpret_cast<uintptr_t>(record.EnterGuard) == reinterpret_cast<uintptr_t>(driver.Guards().EnterGuard));
    CHECK(Standin_OpenHandles() == 0);
}

TEST_CASE("the guard interface is filled for version 1 only") {
    const test::LoadedKenvlay driver;
    const KenvlayClient peer(false);
    kenvlay::GetGuardInterfaceRoutine get = nullptr;
    REQUIRE(peer.Control(kenvlay::kGuardInterfaceControlCode, nullptr, 0, &get, sizeof get) == 0);

    GuardInterface record{};
    std::memset(&record, 0x5A, sizeof record);
    record.version = 2;
    const GuardInterface before = record;
    CHECK(get(&record) == 0);
    CHECK(std::memcmp(&record, &before, sizeof record) == 0);

    record.version = 1;
    REQUIRE(get(&record) == 1);
    CHECK(record.version == 0);
    const void* entries[] = {reinterpret_cast<void*>(record.EnterGuard),
                             reinterpret_cast<void*>(record.EnterGuardAlways),
                             reinterpret_cast<void*>(record.IsInGuard),
                             reinterpret_cast<void*>(record.LeaveGuard),
                             reinterpret_cast<void*>(record.BeginThreadExclusion),
                             reinterpret_cast<void*>(record.GetThreadExclusion),
                             reinterpret_cast<void*>(record.EndThreadExclusion)};
    for (size_t index = 0; index < 7; ++index) {
        CAPTURE(index);
        CHECK(driver.Image().Contains(reinterpret_cast<uintptr_t>(entries[index])));
        for (size_t other = 0; other < index; ++other) CHECK(entries[other] != entries[index]);
    }
    // The entries in their order: each does what its place says.
    const GuardInterface& guards = record;
    CHECK(guards.BeginThreadExclusion() == 1);
    CHECK(guards.GetThreadExclusion() == 1);
    CHECK(guards.EnterGuard() == 0);
    CHECK(guards.EnterGuardAlways() == 1);
    CHECK(guards.IsInGuard() == 1);
    guards.LeaveGuard();
    CHECK(guards.IsInGuard() == 0);
    guards.EndThreadExclusion();
    CHECK(guards.GetThreadExclusion() == 0);
    CHECK(Standin_PoolBlocks() == driver.PoolAtLoad());
}

TEST_CASE("other control codes and malformed channel frames are not implemented") {
    const test::LoadedKenvlay driver;
    const KenvlayClient client(true);
    kenvlay::ChannelRequest frame{kenvlay::kChannelOpeningMagic, {}, kenvlay::kChannelClosingMagic};
    const struct {
        const char* request;
        uint32_t code;
        uint32_t input_length;
        uint32_t output_length;
        uint32_t opening, closing;
    } cases[] = {
        {"an unknown code", 0x222AAF, 32, 4, kenvlay::kChannelOpeningMagic, kenvlay::kChannelClosingMagic},
        {"the peer-call code", 0x222AAB, 32, 4, kenvlay::kChannelOpeningMagic, kenvlay::kChannelClosingMagic},
        {"31 bytes in", kenvlay::kChannelQueryVersion, 31, 4, kenvlay::kChannelOpeningMagic,
         kenvlay::kChannelClosingMagic},
        {"33 bytes in", kenvlay::kChannelQueryVersion, 33, 4, kenvlay::kChannelOpeningMagic,
         kenvlay::kChannelClosingMagic},
        {"8 bytes out", kenvlay::kChannelQueryVersion, 32, 8, kenvlay::kChannelOpeningMagic,
         kenvlay::kChannelClosingMagic},
        {"a wrong closing magic", kenvlay::kChannelUnsupported, 32, 4, kenvlay::kChannelOpeningMagic, 0x3C3C5353},
        {"a wrong opening magic", kenvlay::kChannelUnsupported, 32, 4, 0x3E3E5353, kenvlay::kChannelClosingMagic},
    };
    for (const auto& c : cases) {
        CAPTURE(c.request);
        char input[40] = {};
        frame.opening_magic = c.opening;
        frame.closing_magic = c.closing;
        std::memcpy(input, &frame, sizeof frame);
        uint32_t output[2] = {kUntouched, kUntouched};
        uintptr_t information = 99;
        CHECK(client.Control(c.code, input, c.input_length, output, c.output_length, &information) ==
              kStatusNotImplemented);
        CHECK(information == 0);
        CHECK(output[0] == kUntouched);
    }
    CHECK(client.Channel(kenvlay::kChannelUnsupported) == kenvlay::kChannelNotSupported);
}

TEST_CASE("a user-mode thread begins and ends its own exclusion through the channel") {
    const test::LoadedKenvlay driver;
    const KenvlayClient client(true);
    const GuardInterface& guards = driver.Guards();
    uint32_t returned = kUntouched;
    const auto word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&returned));

    CHECK(client.Channel(kenvlay::kChannelCallHandler, kenvlay::kBeginThreadExclusion, 0, 0, 0, 0, word) ==
          kenvlay::kChannelSuccess);
    CHECK(returned == 0);
    CHECK(guards.GetThreadExclusion() == 1);
    CHECK(guards.EnterGuard() == 0);

    returned = kUntouched;
    CHECK(client.Channel(kenvlay::kChannelCallHandler, kenvlay::kEndThreadExclusion, 0, 0, 0, 0, word) ==
          kenvlay::kChannelSuccess);
    CHECK(returned == 0);
    CHECK(guards.GetThreadExclusion() == 0);

    // Any other type changes nothing and still succeeds.
    CHECK(client.Channel(kenvlay::kChannelCallHandler, 3) == kenvlay::kChannelSuccess);
    CHECK(guards.GetThreadExclusion() == 0);
    CHECK(guards.EnterGuard() == 1);
    guards.LeaveGuard();
    CHECK(Standin_PoolBlocks() == driver.PoolAtLoad());
}

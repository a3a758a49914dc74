// Frames and parameter addresses from user mode that point where they must not: the driver neither crashes nor
// reads or writes kernel memory, and answers as for any bad request.
#include <windows.h>

#include <cstring>

#include "tests/kernel_env/kenvlay.h"
#include "tests/kernel_env/probe_driver.h"
#include "tests/outside/kernel/kernel_test.h"
#include "win32/thread.h"

using kenvlay::ChannelRequest;
using test::KenvlayClient;
using test::KernelBlock;
using test::kStatusNotImplemented;

namespace {

constexpr uint32_t kUntouched = 0x5A5A5A5A;

// User memory that is reserved but not there, and user memory that may be read but not written.
class AwkwardPages {
public:
    AwkwardPages() {
        unmapped_ = static_cast<char*>(VirtualAlloc(nullptr, 0x10000, MEM_RESERVE, PAGE_NOACCESS));
        read_only_ = static_cast<char*>(VirtualAlloc(nullptr, 0x1000, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        REQUIRE((unmapped_ && read_only_));
        std::memset(read_only_, 0x5A, 0x1000);
        DWORD previous;
        REQUIRE(VirtualProtect(read_only_, 0x1000, PAGE_READONLY, &previous));
    }
    AwkwardPages(const AwkwardPages&) = delete;
    AwkwardPages& operator=(const AwkwardPages&) = delete;
    ~AwkwardPages() {
        VirtualFree(unmapped_, 0, MEM_RELEASE);
        VirtualFree(read_only_, 0, MEM_RELEASE);
    }

    char* Unmapped() const { return unmapped_; }
    char* ReadOnly() const { return read_only_; }
    // A frame at the end of the page, whose last bytes lie on the next page, which is not there.
    char* Straddling() const { return read_only_ + 0x1000 - 16; }

private:
    char* unmapped_;
    char* read_only_;
};

ChannelRequest Frame(uint32_t first = 0, uint32_t second = 0, uint32_t third = 0, uint32_t fourth = 0,
                     uint32_t fifth = 0, uint32_t sixth = 0) {
    return {kenvlay::kChannelOpeningMagic, {first, second, third, fourth, fifth, sixth}, kenvlay::kChannelClosingMagic};
}

uint32_t Address(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

// A read on a thread of its own: true when it returned 0xF000 with nothing to read and a returned length of 0,
// without a wake-up of its own. One that still waits after a while is woken, so that its thread ends, and is false.
bool ReadsWakeUpAtOnce(const KenvlayClient& client) {
    char buffer[64];
    uint32_t returned = kUntouched;
    volatile LONG done = 0;
    std::optional<uint32_t> result;
    const auto reader = win32::Thread::Start([&] {
        result = client.Channel(kenvlay::kChannelRead, 0, 0, 0, Address(buffer), sizeof buffer, Address(&returned));
        InterlockedExchange(&done, 1);
    });
    REQUIRE(reader.has_value());
    const bool at_once = test::WaitUntil([&] { return done != 0; }, 5'000);
    if (!at_once) {
        const KenvlayClient waker(true);
        CHECK(test::WaitUntil([&] {
            waker.Channel(kenvlay::kChannelWakeReader);
            return done != 0;
        }));
    }
    reader->Wait();
    return at_once && result == kenvlay::kChannelSuccess && returned == 0;
}

}  // namespace

TEST_CASE("a frame or result buffer that is not the caller's writable memory is not implemented") {
    const test::LoadedKenvlay driver;
    const KenvlayClient client(true);
    const AwkwardPages pages;
    const KernelBlock kernel_frame(sizeof(ChannelRequest));
    const ChannelRequest valid = Frame();
    std::memcpy(kernel_frame.Get(), &valid, sizeof valid);  // well framed, but at a kernel address
    const KernelBlock kernel_result(16);

    const struct {
        const char* buffer;
        void* input;
        void* output;
    } cases[] = {
        {"a null frame", nullptr, nullptr},
        {"a frame at a kernel address", kernel_frame.Get(), nullptr},
        {"a frame on a page that is not there", pages.Unmapped(), nullptr},
        {"a frame that runs onto a page that is not there", pages.Straddling(), nullptr},
        {"a frame whose range wraps", reinterpret_cast<void*>(0xFFFFFFF0), nullptr},
        {"a frame just below the end of the user range", reinterpret_cast<void*>(kStandinUserProbeAddress - 16),
         nullptr},
        {"a null result", nullptr, reinterpret_cast<void*>(1)},
        {"a result at a kernel address", nullptr, kernel_result.Get()},
        {"a result on a page that is not there", nullptr, pages.Unmapped()},
        {"a read-only result", nullptr, pages.ReadOnly()},
        {"a result whose range wraps", nullptr, reinterpret_cast<void*>(0xFFFFFFFE)},
    };
    for (const auto& c : cases) {
        CAPTURE(c.buffer);
        ChannelRequest frame = valid;
        uint32_t result = kUntouched;
        void* input = c.input ? c.input : (c.output ? &frame : nullptr);
        void* output = c.output == reinterpret_cast<void*>(1) ? nullptr : c.output ? c.output : &result;
        uintptr_t information = 99;
        CHECK(client.Control(kenvlay::kChannelQueryVersion, input, sizeof frame, output, 4, &information) ==
              kStatusNotImplemented);
        CHECK(information == 0);
        CHECK(result == kUntouched);
    }
    CHECK(kernel_result.Untouched());
    CHECK(*reinterpret_cast<const uint32_t*>(pages.ReadOnly()) == kUntouched);
    CHECK(client.Channel(kenvlay::kChannelQueryVersion, 0, 0, 0, 0, 0, 0) == kenvlay::kChannelBadParameter);
}

TEST_CASE("parameter addresses that are not the caller's memory are bad parameters and stay untouched") {
    const test::LoadedKenvlay driver;
    const KenvlayClient client(true);
    const AwkwardPages pages;
    const KernelBlock kernel(16);
    uint32_t word = kUntouched, length = kUntouched;
    const uint32_t user_word = Address(&word), user_length = Address(&length);

    const struct {
        const char* address;
        uint32_t word, length;
    } cases[] = {
        {"the version word at a kernel address", kernel.Address(), user_length},
        {"the returned length at a kernel address", user_word, kernel.Address()},
        {"the version word on a page that is not there", Address(pages.Unmapped()), user_length},
        {"the version word on a read-only page", Address(pages.ReadOnly()), user_length},
        {"the returned length wrapping", user_word, 0xFFFFFFFE},
    };
    for (const auto& c : cases) {
        CAPTURE(c.address);
        word = length = kUntouched;
        CHECK(client.Channel(kenvlay::kChannelQueryVersion, 0, 0, 0, c.word, 4, c.length) ==
              kenvlay::kChannelBadParameter);
    }
    CHECK(kernel.Untouched());
    CHECK(*reinterpret_cast<const uint32_t*>(pages.ReadOnly()) == kUntouched);
    CHECK(client.Channel(kenvlay::kChannelQueryVersion, 0, 0, 0, user_word, 4, user_length) ==
          kenvlay::kChannelSuccess);
    CHECK(word == kenvlay::kChannelProtocolVersion);
    CHECK(length == 4);

    // A version record at a kernel address is not read, even one that holds the right version.
    const KernelBlock record(8, 0);
    *reinterpret_cast<uint32_t*>(record.Get()) = kenvlay::kChannelProtocolVersion;
    CHECK(client.Channel(kenvlay::kChannelConnect, 0, record.Address(), 8) == kenvlay::kChannelBadParameter);
    CHECK(client.Channel(kenvlay::kChannelConnect, 0, Address(pages.Unmapped()), 8) == kenvlay::kChannelBadParameter);
    CHECK(client.Channel(kenvlay::kChannelConnect, 0, 0, 8) == kenvlay::kChannelBadParameter);

    // The handler's returned-length word is not written at a kernel address.
    CHECK(client.Channel(kenvlay::kChannelCallHandler, 3, 0, 0, 0, 0, kernel.Address()) == kenvlay::kChannelSuccess);
    CHECK(kernel.Untouched());
    // A peer driver's word at a kernel address is its own, and is written.
    const KenvlayClient peer(false);
    const KernelBlock peer_word(4);
    CHECK(peer.Channel(kenvlay::kChannelCallHandler, 3, 0, 0, 0, 0, peer_word.Address()) == kenvlay::kChannelSuccess);
    CHECK(*reinterpret_cast<const uint32_t*>(peer_word.Get()) == 0);
}

TEST_CASE("a reader whose returned-length word is at a kernel address gets a bad parameter and writes nothing") {
    const test::LoadedKenvlay driver;
    const KenvlayClient client(true);
    const kenvlay::ChannelVersionRecord version{kenvlay::kChannelProtocolVersion, 0};
    REQUIRE(client.Channel(kenvlay::kChannelConnect, 0, Address(&version), 8) == kenvlay::kChannelSuccess);
    const KernelBlock kernel(16);
    char buffer[64];
    std::memset(buffer, 0x5A, sizeof buffer);

    volatile LONG done = 0;
    std::optional<uint32_t> result;
    const auto reader = win32::Thread::Start([&] {
        result = client.Channel(kenvlay::kChannelRead, 0, 0, 0, Address(buffer), sizeof buffer, kernel.Address());
        InterlockedExchange(&done, 1);
    });
    REQUIRE(reader.has_value());
    // Wakes the reader until it returns, whether it checks its addresses before it waits or after.
    const KenvlayClient waker(true);
    CHECK(test::WaitUntil([&] {
        waker.Channel(kenvlay::kChannelWakeReader);
        return done != 0;
    }));
    reader->Wait();
    CHECK(result == kenvlay::kChannelBadParameter);
    CHECK(kernel.Untouched());
    for (const char byte : buffer) REQUIRE(static_cast<unsigned char>(byte) == 0x5A);
    CHECK(client.Channel(kenvlay::kChannelDisconnect) == kenvlay::kChannelSuccess);
}

TEST_CASE("a request whose result word cannot be written does nothing at all") {
    const test::LoadedKenvlay driver;
    const KenvlayClient client(true);
    const AwkwardPages pages;
    const kenvlay::ChannelVersionRecord version{kenvlay::kChannelProtocolVersion, 0};
    uint32_t word = kUntouched, length = kUntouched;
    char buffer[64];
    uint32_t returned = kUntouched;

    const struct {
        const char* result;
        void* address;
    } places[] = {{"a read-only result word", pages.ReadOnly()},
                  {"a result word on a page that is not there", pages.Unmapped()}};
    for (const auto& place : places) {
        CAPTURE(place.result);
        const auto refused = [&](uint32_t code, ChannelRequest frame) {
            uintptr_t information = 99;
            return client.Control(code, &frame, sizeof frame, place.address, 4, &information) ==
                       kStatusNotImplemented &&
                   information == 0;
        };
        // The connect does not connect: the next one is not refused as already connected.
        CHECK(refused(kenvlay::kChannelConnect, Frame(0, Address(&version), 8)));
        CHECK(client.Channel(kenvlay::kChannelConnect, 0, Address(&version), 8) == kenvlay::kChannelSuccess);
        // No exclusion begins.
        CHECK(refused(kenvlay::kChannelCallHandler, Frame(kenvlay::kBeginThreadExclusion)));
        CHECK(driver.Guards().GetThreadExclusion() == 0);
        // The version query writes neither word.
        CHECK(refused(kenvlay::kChannelQueryVersion, Frame(0, 0, 0, Address(&word), 4, Address(&length))));
        CHECK(word == kUntouched);
        CHECK(length == kUntouched);
        // The read takes nothing: the wake-up waiting for it is there for the next read.
        CHECK(client.Channel(kenvlay::kChannelWakeReader) == kenvlay::kChannelSuccess);
        CHECK(refused(kenvlay::kChannelRead, Frame(0, 0, 0, Address(buffer), sizeof buffer, Address(&returned))));
        CHECK(returned == kUntouched);
        CHECK(ReadsWakeUpAtOnce(client));
        CHECK(client.Channel(kenvlay::kChannelDisconnect) == kenvlay::kChannelSuccess);
    }
    CHECK(*reinterpret_cast<const uint32_t*>(pages.ReadOnly()) == kUntouched);
}

TEST_CASE("a reader whose returned-length word is read-only gets a bad parameter and takes nothing") {
    const test::LoadedKenvlay driver;
    const KenvlayClient client(true);
    const AwkwardPages pages;
    const kenvlay::ChannelVersionRecord version{kenvlay::kChannelProtocolVersion, 0};
    REQUIRE(client.Channel(kenvlay::kChannelConnect, 0, Address(&version), 8) == kenvlay::kChannelSuccess);
    REQUIRE(client.Channel(kenvlay::kChannelWakeReader) == kenvlay::kChannelSuccess);
    char buffer[64];
    CHECK(client.Channel(kenvlay::kChannelRead, 0, 0, 0, Address(buffer), sizeof buffer, Address(pages.ReadOnly())) ==
          kenvlay::kChannelBadParameter);
    CHECK(*reinterpret_cast<const uint32_t*>(pages.ReadOnly()) == kUntouched);
    CHECK(ReadsWakeUpAtOnce(client));
    CHECK(client.Channel(kenvlay::kChannelDisconnect) == kenvlay::kChannelSuccess);
}

TEST_CASE("a peer's request sent from within a user thread's request has its returned-length word set to 0") {
    const test::LoadedKenvlay driver;
    void* probe = nullptr;
    REQUIRE(Standin_LoadDriver(L"\\Driver\\Probe", reinterpret_cast<void*>(ProbeDriverEntry), &probe) == 0);
    void* file = nullptr;
    REQUIRE(Standin_OpenDevice(L"\\\\.\\Probe", 1, &file) == 0);
    const ChannelRequest frame = Frame(3);
    ProbeForward forward{kenvlay::kChannelCallHandler, {}};
    std::memcpy(forward.frame, &frame, sizeof frame);
    ProbeForwarded forwarded{-1, kUntouched, kUntouched};
    CHECK(Standin_DeviceControl(file, 1, kProbeForwardToKenvlay, &forward, sizeof forward, &forwarded, sizeof forwarded,
                                nullptr) == 0);
    Standin_CloseDevice(file);
    CHECK(forwarded.status == 0);
    CHECK(forwarded.result == kenvlay::kChannelSuccess);
    CHECK(forwarded.word == 0);
}

// Damaged channel requests sent from user mode to Kenvlay.sys as it ships: the driver answers each with a documented
// code or refuses it, writes only where the request lets it, and keeps no pool for it.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tests/kernel_env/kenvlay.h"
#include "tests/outside/kernel/kernel_test.h"
#include "tests/support/mutations.h"

using namespace kenvlay;
using test::KenvlayClient;
using test::KernelBlock;

namespace {

// A request as it stands in the mutated input: its control code, then its frame.
constexpr size_t kRequestBytes = sizeof(uint32_t) + sizeof(ChannelRequest);
constexpr unsigned char kGuard = 0xA5;
constexpr uint32_t kUntouched = 0xCCCCCCCC;
constexpr long kStatusNotSupported = static_cast<long>(0xC00000BB);

// The client's memory: a reserved span with a committed middle, so that a damaged address is either the client's
// own, or unmapped, or one that the driver must refuse.
class ClientMemory {
public:
    static constexpr uint32_t kSpan = 32 << 20;
    static constexpr uint32_t kCommitted = 64 << 10;

    ClientMemory() : base_(static_cast<char*>(VirtualAlloc(nullptr, kSpan, MEM_RESERVE, PAGE_NOACCESS))) {
        REQUIRE(base_ != nullptr);
        REQUIRE(VirtualAlloc(Middle(), kCommitted, MEM_COMMIT, PAGE_READWRITE) != nullptr);
    }
    ~ClientMemory() { VirtualFree(base_, 0, MEM_RELEASE); }
    ClientMemory(const ClientMemory&) = delete;
    ClientMemory& operator=(const ClientMemory&) = delete;

    char* Middle() const { return base_ + kSpan / 2; }
    uint32_t Word(uint32_t offset) const {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Middle() + offset));
    }

    // Small numbers and kernel addresses stay as they are; any other user address is moved into the span, so that
    // the driver never writes into the test's own memory.
    uint32_t Confine(uint32_t value) const {
        const auto start = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(base_));
        if (value < 0x10000 || value >= kStandinUserProbeAddress || value - start < kSpan) return value;
        return start + value % kSpan;
    }

private:
    char* base_;
};

std::string Request(uint32_t code, const uint32_t (&parameters)[6]) {
    const ChannelRequest frame{
        kChannelOpeningMagic,
        {parameters[0], parameters[1], parameters[2], parameters[3], parameters[4], parameters[5]},
        kChannelClosingMagic};
    return std::string(reinterpret_cast<const char*>(&code), sizeof code) +
           std::string(reinterpret_cast<const char*>(&frame), sizeof frame);
}

bool Documented(uint32_t result) {
    switch (result) {
        case kChannelSuccess:
        case kChannelNotSupported:
        case kChannelBusy:
        case kChannelBadParameter:
        case kChannelBufferTooSmall:
        case kChannelNoMemory:
        case kChannelAlreadyOpen:
        case kChannelClosed:
        case kChannelSetupFailed:
        case kChannelNoHandler:
        case kChannelVersionMismatch: return true;
        default: return false;
    }
}

// The 4-byte result buffer, with guard bytes on both sides, outside the client's span.
struct GuardedResult {
    unsigned char bytes[16 + sizeof(uint32_t) + 16];

    GuardedResult() {
        std::memset(bytes, kGuard, sizeof bytes);
        std::memcpy(Result(), &kUntouched, sizeof kUntouched);
    }
    void* Result() { return bytes + 16; }
    uint32_t Value() const {
        uint32_t value;
        std::memcpy(&value, bytes + 16, sizeof value);
        return value;
    }
    bool GuardsIntact() const {
        for (size_t at = 0; at < sizeof bytes; ++at) {
            if ((at < 16 || at >= 20) && bytes[at] != kGuard) return false;
        }
        return true;
    }
};

}  // namespace

TEST_CASE("damaged requests from user mode are answered with a documented code or refused, and leave nothing behind") {
    const test::LoadedKenvlay driver;
    const ClientMemory memory;
    const KernelBlock kernel(64);
    const GuardInterface& guards = driver.Guards();
    auto* const version = reinterpret_cast<ChannelVersionRecord*>(memory.Middle());
    const std::string good = Request(kChannelConnect, {0, memory.Word(0), sizeof(ChannelVersionRecord), 0, 0, 0}) +
                             Request(kChannelQueryVersion, {0, 0, 0, memory.Word(40), 4, memory.Word(44)}) +
                             Request(kChannelRead, {0, 0, 0, memory.Word(64), 64, memory.Word(32)}) +
                             Request(kChannelCallHandler, {kBeginThreadExclusion, 1, 2, 3, 4, kernel.Address()}) +
                             Request(kChannelCallHandler, {kEndThreadExclusion, 0, 0, 0, 0, memory.Word(48)}) +
                             Request(kChannelQueryVersion, {0, 0, 0, kernel.Address(), 4, kernel.Address() + 8}) +
                             Request(kChannelDisconnect, {0, 0, 0, 0, 0, 0});

    const auto send = [&](const std::string& damaged) {
        *version = {kChannelProtocolVersion, 0};
        {
            const KenvlayClient client(true);
            for (size_t at = 0; at < damaged.size(); at += kRequestBytes) {
                std::string frame = damaged.substr(at, kRequestBytes);
                uint32_t code = 0;
                std::memcpy(&code, frame.data(), std::min(frame.size(), sizeof code));
                frame.erase(0, std::min(frame.size(), sizeof code));
                for (size_t word = 4; word + 4 <= frame.size() && word < 28; word += 4) {
                    uint32_t value = 0;
                    std::memcpy(&value, frame.data() + word, 4);
                    value = memory.Confine(value);
                    std::memcpy(frame.data() + word, &value, 4);
                }
                // A read waits for a message or a wake, so a wake always comes before it.
                if (code == kChannelRead) REQUIRE(client.Channel(kChannelWakeReader) == kChannelSuccess);

                GuardedResult output;
                uintptr_t information = 99;
                const long status = client.Control(code, frame.data(), static_cast<uint32_t>(frame.size()),
                                                   output.Result(), sizeof(uint32_t), &information);
                CAPTURE(code);
                if (status == 0) {
                    CHECK(information == sizeof(uint32_t));
                    CHECK(Documented(output.Value()));
                } else {
                    // Direct-I/O codes are the I/O manager's to refuse, before the driver sees them.
                    const bool direct = (code & 3) == 1 || (code & 3) == 2;
                    CHECK(status == (direct ? kStatusNotSupported : test::kStatusNotImplemented));
                    CHECK(information == 0);
                    CHECK(output.Value() == kUntouched);
                }
                REQUIRE(output.GuardsIntact());
            }
            // The driver still serves a well-framed client.
            const auto disconnect = client.Channel(kChannelDisconnect);
            CHECK((disconnect == kChannelSuccess || disconnect == kChannelClosed));
        }
        while (guards.GetThreadExclusion() > 0) guards.EndThreadExclusion();
        REQUIRE(kernel.Untouched());
        REQUIRE(Standin_OpenHandles() == 0);
        REQUIRE(Standin_ViolationCount() == 0);
    };

    // The good requests leave this thread's record in the driver's table; no damaged request may add to that.
    send(good);
    const int pool = Standin_PoolBlocks();
    CHECK(pool <= driver.PoolAtLoad() + 1);
    test::FeedMutations(good, [&](const std::string& damaged) {
        send(damaged);
        REQUIRE(Standin_PoolBlocks() == pool);
    });
}

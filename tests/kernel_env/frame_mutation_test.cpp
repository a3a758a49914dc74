// Damaged channel requests, as a user-mode client could frame them, handed to the channel's dispatch.
#include "kernel_env/layer/channel.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "tests/kernel_env/layer_fixture.h"
#include "tests/kernel_env/user_threads.h"
#include "tests/support/mutations.h"

using namespace kenvlay;

namespace {

// A request as it stands in the mutated input: its control code, then its frame.
constexpr size_t kRequestBytes = sizeof(uint32_t) + sizeof(ChannelRequest);

// The client's memory: a reserved span with a committed middle, so that a damaged address is either the client's
// own, or unmapped, or one that the channel must refuse.
struct ClientMemory {
    static constexpr uint32_t kSpan = 32 << 20;
    static constexpr uint32_t kCommitted = 64 << 10;
    char* base = static_cast<char*>(test::ReserveUserSpan(kSpan));
    char* middle = base + kSpan / 2;

    ClientMemory() { REQUIRE((base && test::CommitUserPages(middle, kCommitted))); }
    ~ClientMemory() { test::ReleaseUserSpan(base); }
    ClientMemory(const ClientMemory&) = delete;
    ClientMemory& operator=(const ClientMemory&) = delete;

    uint32_t Word(uint32_t offset) const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(middle + offset)); }

    // Small numbers and kernel addresses stay as they are; any other user address is moved into the span, so that
    // the channel never writes into the test's own memory.
    uint32_t Confine(uint32_t value) const {
        const auto start = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(base));
        if (value < 0x10000 || value >= kStandinUserProbeAddress || value - start < kSpan) return value;
        return start + value % kSpan;
    }
};

std::string Request(uint32_t code, const uint32_t (&parameters)[6]) {
    const ChannelRequest frame{
        kChannelOpeningMagic,
        {parameters[0], parameters[1], parameters[2], parameters[3], parameters[4], parameters[5]},
        kChannelClosingMagic};
    return std::string(reinterpret_cast<const char*>(&code), sizeof code) +
           std::string(reinterpret_cast<const char*>(&frame), sizeof frame);
}

uint32_t __stdcall IgnoreRequest(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }

}  // namespace

TEST_CASE("damaged channel requests are answered or refused, and the channel goes on serving") {
    test::Layer layer;
    const ClientMemory client;
    REQUIRE(OpenChannel() == kChannelSuccess);
    REQUIRE(SetRequestHandler(&IgnoreRequest) == kChannelSuccess);
    auto* const version = reinterpret_cast<ChannelVersionRecord*>(client.middle);
    const std::string good = Request(kChannelConnect, {0, client.Word(0), sizeof(ChannelVersionRecord), 0, 0, 0}) +
                             Request(kChannelRead, {0, 0, 0, client.Word(64), 64, client.Word(32)}) +
                             Request(kChannelQueryVersion, {0, 0, 0, client.Word(40), 4, client.Word(44)}) +
                             Request(kChannelCallHandler, {kBeginThreadExclusion, 1, 2, 3, 4, 5}) +
                             Request(kChannelDisconnect, {0, 0, 0, 0, 0, 0});

    test::FeedMutations(good, [&](const std::string& damaged) {
        *version = {kChannelProtocolVersion, 0};
        for (size_t at = 0; at < damaged.size(); at += kRequestBytes) {
            std::string request = damaged.substr(at, kRequestBytes);
            uint32_t code = 0;
            std::memcpy(&code, request.data(), std::min(request.size(), sizeof code));
            request.erase(0, sizeof code);
            for (size_t word = 4; word + 4 <= request.size() && word < 28; word += 4) {
                uint32_t value = 0;
                std::memcpy(&value, request.data() + word, 4);
                value = client.Confine(value);
                std::memcpy(request.data() + word, &value, 4);
            }
            // A read waits for a message, so there is always one to read.
            if (code == kChannelRead) PostChannelMessage(7, "data", 4);
            uint32_t result = 0xCCCCCCCC;
            ULONG_PTR information = 0xCCCCCCCC;
            const ChannelRequestRecord record{code,    request.data(), static_cast<uint32_t>(request.size()),
                                              &result, sizeof result,  &information};
            if (DispatchChannelRequest(&record, true) == 1) {
                CHECK(information == 4);
                CHECK(result >= kChannelSuccess);
                CHECK(result <= kChannelVersionMismatch);
            } else {
                CHECK(result == 0xCCCCCCCC);
            }
        }
        // The channel still serves a well-framed client.
        const std::string disconnect = Request(kChannelDisconnect, {0, 0, 0, 0, 0, 0}).substr(sizeof(uint32_t));
        uint32_t result = 0;
        ULONG_PTR information = 0;
        const ChannelRequestRecord record{kChannelDisconnect, disconnect.data(), sizeof(ChannelRequest), &result,
                                          sizeof result,      &information};
        REQUIRE(DispatchChannelRequest(&record, true) == 1);
        CHECK((result == kChannelSuccess || result == kChannelClosed));
        test::ExpectNoViolations();
    });
    CHECK(CloseChannel() == kChannelSuccess);
}

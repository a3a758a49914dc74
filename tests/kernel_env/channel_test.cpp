#include "kernel_env/layer/channel.h"

#include <array>
#include <cstring>

#include "kernel_env/runtime/pool_block.h"
#include "tests/kernel_env/layer_fixture.h"
#include "tests/kernel_env/user_threads.h"

using namespace kenvlay;

namespace {

using Parameters = std::array<uint32_t, 6>;

uint32_t Word(const void* address) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)); }

struct Answer {
    bool handled;
    uint32_t result;
    ULONG_PTR information;
};

// Sends one framed request as a user-mode client would.
Answer Send(uint32_t code, const Parameters& p = {}) {
    ChannelRequest frame{kChannelOpeningMagic, {p[0], p[1], p[2], p[3], p[4], p[5]}, kChannelClosingMagic};
    uint32_t result = 0xCCCCCCCC;
    ULONG_PTR information = 0;
    const ChannelRequestRecord record{code, &frame, sizeof frame, &result, sizeof result, &information};
    const bool handled = DispatchChannelRequest(&record, true) == 1;
    return {handled, result, information};
}

uint32_t Result(uint32_t code, const Parameters& p = {}) {
    const Answer answer = Send(code, p);
    REQUIRE(answer.handled);
    CHECK(answer.information == 4);
    return answer.result;
}

struct Discarded {
    uint32_t type;
    std::vector<uint8_t> data;
};
std::vector<Discarded> g_discarded;

void __stdcall RecordDiscard(uint32_t type, const void* data, uint32_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    g_discarded.push_back({type, bytes ? std::vector<uint8_t>(bytes, bytes + length) : std::vector<uint8_t>{}});
}

std::vector<uint32_t> g_handled;

uint32_t __stdcall RecordRequest(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f) {
    g_handled = {a, b, c, d, e, f};
    return 0;
}

// An open channel with a connected client; closed again at the end.
struct Connected : test::Layer {
    Connected() {
        g_discarded.clear();
        REQUIRE(OpenChannel() == kChannelSuccess);
        REQUIRE(SetDiscardHandler(&RecordDiscard) == kChannelSuccess);
        ChannelVersionRecord version{kChannelProtocolVersion, 0};
        REQUIRE(Result(kChannelConnect, {0, Word(&version), sizeof version}) == kChannelSuccess);
    }
    ~Connected() {
        Send(kChannelDisconnect);
        CHECK(CloseChannel() == kChannelSuccess);
    }
};

struct Read {
    uint32_t result;
    uint32_t returned;
    std::vector<uint8_t> buffer;
};

// Safe on any thread: it asserts nothing.
Read ReadWithoutChecks(uint32_t length, uint32_t room = 64) {
    Read read{0, 0xCCCCCCCC, std::vector<uint8_t>(room, 0xCC)};
    const Answer answer = Send(kChannelRead, {0, 0, 0, Word(read.buffer.data()), length, Word(&read.returned)});
    read.result = answer.handled ? answer.result : 0;
    return read;
}

Read ReadMessage(uint32_t length, uint32_t room = 64) {
    const Read read = ReadWithoutChecks(length, room);
    REQUIRE(read.result != 0);
    return read;
}

}  // namespace

TEST_CASE("a request is the channel's only when it is framed exactly") {
    test::Layer layer;
    uint8_t input[40] = {};
    const uint32_t opening = kChannelOpeningMagic;
    const uint32_t closing = kChannelClosingMagic;
    std::memcpy(input, &opening, 4);
    std::memcpy(input + 28, &closing, 4);
    uint8_t wrong_closing[32];
    std::memcpy(wrong_closing, input, 32);
    wrong_closing[31] ^= 1;
    uint32_t output[2] = {};
    ULONG_PTR information = 0;
    const struct {
        const char* name;
        uint32_t code;
        const void* input;
        uint32_t input_length;
        void* output;
        uint32_t output_length;
        ULONG_PTR* information;
    } cases[] = {
        {"31-byte input", kChannelUnsupported, input, 31, output, 4, &information},
        {"33-byte input", kChannelUnsupported, input, 33, output, 4, &information},
        {"8-byte output", kChannelUnsupported, input, 32, output, 8, &information},
        {"wrong closing magic", kChannelUnsupported, wrong_closing, 32, output, 4, &information},
        {"no input", kChannelUnsupported, nullptr, 32, output, 4, &information},
        {"no output", kChannelUnsupported, input, 32, nullptr, 4, &information},
        {"no returned length", kChannelUnsupported, input, 32, output, 4, nullptr},
        {"unknown code", 0x222A9F, input, 32, output, 4, &information},
        {"frame in kernel memory", kChannelUnsupported, reinterpret_cast<void*>(kStandinUserProbeAddress), 32, output,
         4, &information},
        {"output in kernel memory", kChannelUnsupported, input, 32,
         reinterpret_cast<void*>(kStandinUserProbeAddress - 2), 4, &information},
        {"unmapped frame", kChannelUnsupported, test::UnmappedUserPage(), 32, output, 4, &information},
    };
    for (const auto& c : cases) {
        CAPTURE(c.name);
        output[0] = 0xCCCCCCCC;
        const ChannelRequestRecord record{c.code, c.input, c.input_length, c.output, c.output_length, c.information};
        CHECK(DispatchChannelRequest(&record, true) == 0);
        CHECK(output[0] == 0xCCCCCCCC);
    }
    CHECK(DispatchChannelRequest(nullptr, true) == 0);
    CHECK(Result(kChannelUnsupported) == kChannelNotSupported);
}

TEST_CASE("a client connects once, with version 6 in a record of 8 bytes") {
    Connected channel;
    ChannelVersionRecord old_version{5, 0};
    ChannelVersionRecord version{kChannelProtocolVersion, 0};
    CHECK(Result(kChannelConnect, {0, Word(&version), 8}) == kChannelAlreadyOpen);
    REQUIRE(Result(kChannelDisconnect) == kChannelSuccess);
    CHECK(Result(kChannelDisconnect) == kChannelClosed);
    const struct {
        const char* name;
        uint32_t address;
        uint32_t length;
        uint32_t result;
    } cases[] = {
        {"version 5", Word(&old_version), 8, kChannelVersionMismatch},
        {"length 4", Word(&version), 4, kChannelBadParameter},
        {"no record", 0, 8, kChannelBadParameter},
        {"record in kernel memory", static_cast<uint32_t>(kStandinUserProbeAddress), 8, kChannelBadParameter},
        {"record across the user limit", static_cast<uint32_t>(kStandinUserProbeAddress - 4), 8, kChannelBadParameter},
        {"unmapped record", Word(test::UnmappedUserPage()), 8, kChannelBadParameter},
    };
    for (const auto& c : cases) {
        CAPTURE(c.name);
        CHECK(Result(kChannelConnect, {0, c.address, c.length}) == c.result);
    }
    CHECK(Result(kChannelConnect, {0, Word(&version), 8}) == kChannelSuccess);
}

TEST_CASE("a posted message reads back as its image and nothing past it") {
    Connected channel;
    REQUIRE(PostChannelMessage(9, "abc", 3) == kChannelSuccess);
    const Read read = ReadMessage(20, 32);
    CHECK(read.result == kChannelSuccess);
    CHECK(read.returned == 20);
    const std::vector<uint8_t> image = {0, 0, 0, 0, 20, 0, 0, 0, 9, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c', 0};
    CHECK(std::vector<uint8_t>(read.buffer.begin(), read.buffer.begin() + 20) == image);
    CHECK(std::vector<uint8_t>(read.buffer.begin() + 20, read.buffer.end()) == std::vector<uint8_t>(12, 0xCC));

    // Without data the message is 17 bytes; a data address with no length is refused, as is type 0.
    CHECK(PostChannelMessage(4, nullptr, 9) == kChannelSuccess);
    const Read empty = ReadMessage(17);
    CHECK(empty.result == kChannelSuccess);
    CHECK(empty.returned == 17);
    CHECK(empty.buffer[12] == 0);
    CHECK(PostChannelMessage(4, "x", 0) == kChannelBadParameter);
    CHECK(PostChannelMessage(0, "x", 1) == kChannelBadParameter);
}

TEST_CASE("a read too small keeps the message once and drops it the second time") {
    Connected channel;
    REQUIRE(PostChannelMessage(9, "abc", 3) == kChannelSuccess);
    const Read small = ReadMessage(19);
    CHECK(small.result == kChannelBufferTooSmall);
    CHECK(small.returned == 20);
    CHECK(small.buffer == std::vector<uint8_t>(64, 0xCC));
    const Read again = ReadMessage(19);
    CHECK(again.result == kChannelSuccess);
    CHECK(again.returned == 0);
    REQUIRE(g_discarded.size() == 1);
    CHECK(g_discarded[0].type == 9);
    CHECK(g_discarded[0].data == std::vector<uint8_t>{'a', 'b', 'c'});

    REQUIRE(PostChannelMessage(9, "abc", 3) == kChannelSuccess);
    CHECK(ReadMessage(19).result == kChannelBufferTooSmall);
    const Read enough = ReadMessage(20);
    CHECK(enough.result == kChannelSuccess);
    CHECK(enough.returned == 20);
    CHECK(g_discarded.size() == 1);

    // A read that faults in between ends the run of short reads: the next short one keeps the message again.
    REQUIRE(PostChannelMessage(9, "abc", 3) == kChannelSuccess);
    CHECK(ReadMessage(19).result == kChannelBufferTooSmall);
    uint32_t returned = 0xCCCCCCCC;
    CHECK(Result(kChannelRead, {0, 0, 0, Word(test::UnmappedUserPage()), 64, Word(&returned)}) == kChannelBadParameter);
    const Read short_again = ReadMessage(19);
    CHECK(short_again.result == kChannelBufferTooSmall);
    CHECK(short_again.returned == 20);
    CHECK(g_discarded.size() == 1);
    CHECK(ReadMessage(20).returned == 20);
}

TEST_CASE("a read whose addresses are not the client's own memory is refused and loses no message") {
    Connected channel;
    REQUIRE(PostChannelMessage(9, "abc", 3) == kChannelSuccess);
    void* kernel = AllocateBlock(kPoolNonPaged, 64, TRUE);
    REQUIRE(reinterpret_cast<uintptr_t>(kernel) >= kStandinUserProbeAddress);
    std::memset(kernel, 0x5A, 64);
    uint8_t buffer[64];
    uint32_t returned = 0xCCCCCCCC;
    const struct {
        const char* name;
        uint32_t buffer;
        uint32_t length;
        uint32_t returned;
    } cases[] = {
        {"buffer in kernel memory", Word(kernel), 64, Word(&returned)},
        {"buffer across the user limit", static_cast<uint32_t>(kStandinUserProbeAddress - 16), 64, Word(&returned)},
        {"buffer that wraps", 0xFFFFFFF0, 64, Word(&returned)},
        {"returned length in kernel memory", Word(buffer), 64, Word(kernel)},
        {"no buffer", 0, 64, Word(&returned)},
        {"16-byte buffer", Word(buffer), 16, Word(&returned)},
        {"no returned length", Word(buffer), 64, 0},
    };
    for (const auto& c : cases) {
        CAPTURE(c.name);
        CHECK(Result(kChannelRead, {0, 0, 0, c.buffer, c.length, c.returned}) == kChannelBadParameter);
    }
    CHECK(std::vector<uint8_t>(static_cast<uint8_t*>(kernel), static_cast<uint8_t*>(kernel) + 64) ==
          std::vector<uint8_t>(64, 0x5A));
    CHECK(returned == 0xCCCCCCCC);
    FreeBlock(kernel, TRUE);

    // A buffer that faults while the message is copied leaves the message at the head.
    CHECK(Result(kChannelRead, {0, 0, 0, Word(test::UnmappedUserPage()), 64, Word(&returned)}) == kChannelBadParameter);
    CHECK(returned == 0);
    const Read read = ReadMessage(64);
    CHECK(read.result == kChannelSuccess);
    CHECK(read.returned == 20);
}

TEST_CASE("messages that cannot be held are refused and leave the queue as it was") {
    Connected channel;
    REQUIRE(PostChannelMessage(1, "first", 5) == kChannelSuccess);
    static const char data[] = "x";
    for (const uint32_t length : {0xFFFFFFFFu, 0xFFFFFFEFu, 0xFFFFFFE4u}) {
        CAPTURE(length);
        CHECK(PostChannelMessage(2, data, length) == kChannelNoMemory);
    }
    Standin_FailAllocation(1);
    CHECK(PostChannelMessage(2, "second", 6) == kChannelNoMemory);
    Standin_FailAllocation(0);
    const Read read = ReadMessage(64);
    CHECK(read.result == kChannelSuccess);
    CHECK(read.returned == 22);
    CHECK(read.buffer[8] == 1);
}

TEST_CASE("the request handler gets the six parameters while the channel is open") {
    test::Layer layer;
    REQUIRE(OpenChannel() == kChannelSuccess);
    CHECK(OpenChannel() == kChannelAlreadyOpen);
    CHECK(Result(kChannelCallHandler, {1, 2, 3, 4, 5, 6}) == kChannelNoHandler);
    CHECK(SetRequestHandler(nullptr) == kChannelBadParameter);
    REQUIRE(SetRequestHandler(&RecordRequest) == kChannelSuccess);
    CHECK(Result(kChannelCallHandler, {1, 2, 3, 4, 5, 6}) == kChannelSuccess);
    CHECK(g_handled == std::vector<uint32_t>{1, 2, 3, 4, 5, 6});
    REQUIRE(CloseChannel() == kChannelSuccess);
    CHECK(Result(kChannelCallHandler, {1, 2, 3, 4, 5, 6}) == kChannelClosed);
    CHECK(CloseChannel() == kChannelClosed);
    CHECK(PostChannelMessage(1, "x", 1) == kChannelClosed);
    CHECK(SetRequestHandler(&RecordRequest) == kChannelClosed);
}

TEST_CASE("the protocol version is 6, open or not") {
    test::Layer layer;
    uint32_t version = 0;
    uint32_t returned = 0;
    CHECK(Result(kChannelQueryVersion, {0, 0, 0, Word(&version), 4, Word(&returned)}) == kChannelSuccess);
    CHECK(version == 6);
    CHECK(returned == 4);
    for (const Parameters& p :
         {Parameters{1, 0, 0, Word(&version), 4, Word(&returned)},
          Parameters{0, 0, 0, Word(&version), 8, Word(&returned)}, Parameters{0, 0, 0, 0, 4, Word(&returned)},
          Parameters{0, 0, 0, Word(&version), 4, 0},
          Parameters{0, 0, 0, static_cast<uint32_t>(kStandinUserProbeAddress), 4, Word(&returned)}}) {
        CHECK(Result(kChannelQueryVersion, p) == kChannelBadParameter);
    }
}

TEST_CASE("closing while a client is connected discards the queue and keeps the channel open") {
    Connected channel;
    REQUIRE(PostChannelMessage(1, "a", 1) == kChannelSuccess);
    REQUIRE(PostChannelMessage(2, nullptr, 0) == kChannelSuccess);
    CHECK(CloseChannel() == kChannelBusy);
    REQUIRE(g_discarded.size() == 2);
    CHECK(g_discarded[0].type == 1);
    CHECK(g_discarded[1].type == 2);
    CHECK(g_discarded[1].data.empty());
    CHECK(PostChannelMessage(3, "c", 1) == kChannelSuccess);
}

namespace {

struct BlockedRead {
    Read read;
    uint32_t length;
};

void ReadOnThread(void* context) {
    auto* blocked = static_cast<BlockedRead*>(context);
    blocked->read = ReadWithoutChecks(blocked->length);
}

}  // namespace

TEST_CASE("a blocked reader keeps others out until it is woken or a message comes") {
    Connected channel;
    BlockedRead blocked{{}, 64};
    void* reader = test::StartThread(&ReadOnThread, &blocked);
    REQUIRE(reader);
    // A read with a bad first parameter answers busy only while the reader holds the read lock.
    REQUIRE(test::WaitUntilTrue([] { return Result(kChannelRead, {1, 0, 0, 0, 0, 0}) == kChannelBusy; }));
    test::SleepFor(200);
    uint8_t buffer[64];
    uint32_t returned = 0;
    CHECK(Result(kChannelRead, {0, 0, 0, Word(buffer), 64, Word(&returned)}) == kChannelBusy);
    ChannelVersionRecord version{kChannelProtocolVersion, 0};
    CHECK(Result(kChannelConnect, {0, Word(&version), 8}) == kChannelAlreadyOpen);
    CHECK(Result(kChannelDisconnect) == kChannelBusy);
    CHECK(Result(kChannelWakeReader) == kChannelSuccess);
    REQUIRE(test::JoinThread(reader));
    CHECK(blocked.read.result == kChannelSuccess);
    CHECK(blocked.read.returned == 0);

    blocked = {{}, 64};
    reader = test::StartThread(&ReadOnThread, &blocked);
    REQUIRE(test::WaitUntilTrue([] { return Result(kChannelRead, {1, 0, 0, 0, 0, 0}) == kChannelBusy; }));
    REQUIRE(PostChannelMessage(7, "late", 4) == kChannelSuccess);
    REQUIRE(test::JoinThread(reader));
    CHECK(blocked.read.result == kChannelSuccess);
    CHECK(blocked.read.returned == 21);
    CHECK(blocked.read.buffer[8] == 7);
}

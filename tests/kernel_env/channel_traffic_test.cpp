// Messages posted by kernel threads while a user-mode reader takes them: each arrives once, in its poster's order,
// as an exact image, with no byte of the queue's pool memory beyond it.
#include <windows.h>

#include <cstring>
#include <vector>

#include "kernel_env/public/channel_protocol.h"
#include "tests/kernel_env/channel_host.h"
#include "tests/outside/kernel/kernel_test.h"
#include "win32/thread.h"

namespace {

constexpr uint32_t kPosters = 4;
constexpr uint32_t kMessagesEach = 300;
constexpr uint32_t kBufferSize = 128;
constexpr unsigned char kUnwritten = 0x5A;

// The result code of a well-framed request from user mode, or nothing when the channel did not take it.
std::optional<uint32_t> Request(uint32_t code, uint32_t first = 0, uint32_t second = 0, uint32_t third = 0,
                                uint32_t fourth = 0, uint32_t fifth = 0, uint32_t sixth = 0) {
    const kenvlay::ChannelRequest frame{
        kenvlay::kChannelOpeningMagic, {first, second, third, fourth, fifth, sixth}, kenvlay::kChannelClosingMagic};
    uint32_t result = 0;
    uintptr_t returned = 0;
    if (!HostDispatch(code, &frame, sizeof frame, &result, sizeof result, &returned, 1)) return std::nullopt;
    return result;
}

uint32_t Address(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

// A message's data: its poster and number, then as many bytes again as the number says, up to 39.
std::vector<unsigned char> Data(uint32_t poster, uint32_t number) {
    std::vector<unsigned char> data(8 + number % 40);
    std::memcpy(data.data(), &poster, 4);
    std::memcpy(data.data() + 4, &number, 4);
    for (size_t at = 8; at < data.size(); ++at) data[at] = static_cast<unsigned char>(poster * 16 + at);
    return data;
}

}  // namespace

TEST_CASE("messages posted from many threads are read once each, in order, as exact images") {
    const test::FreshKernel kernel;
    REQUIRE(Standin_PoolBlocks() == 0);
    REQUIRE(HostStartChannel() == kenvlay::kChannelSuccess);
    const kenvlay::ChannelVersionRecord version{kenvlay::kChannelProtocolVersion, 0};
    REQUIRE(Request(kenvlay::kChannelConnect, 0, Address(&version), 8) == kenvlay::kChannelSuccess);

    std::vector<win32::Thread> posters;
    volatile LONG refused = 0;
    for (uint32_t poster = 0; poster < kPosters; ++poster) {
        posters.push_back(*win32::Thread::Start([&refused, poster] {
            for (uint32_t number = 0; number < kMessagesEach; ++number) {
                const auto data = Data(poster, number);
                if (HostPostMessage(poster + 1, data.data(), static_cast<uint32_t>(data.size())) !=
                    kenvlay::kChannelSuccess) {
                    InterlockedIncrement(&refused);
                }
            }
        }));
    }

    uint32_t next[kPosters] = {};
    int wrong_images = 0, out_of_order = 0;
    for (uint32_t read = 0; read < kPosters * kMessagesEach; ++read) {
        unsigned char buffer[kBufferSize];
        std::memset(buffer, kUnwritten, sizeof buffer);
        uint32_t returned = 0;
        REQUIRE(Request(kenvlay::kChannelRead, 0, 0, 0, Address(buffer), sizeof buffer, Address(&returned)) ==
                kenvlay::kChannelSuccess);
        kenvlay::ChannelMessageImage image;
        std::memcpy(&image, buffer, sizeof image);
        uint32_t poster = image.type - 1, number = 0;
        if (image.data_length >= 8) std::memcpy(&number, buffer + sizeof image + 4, 4);
        const bool known = image.type >= 1 && image.type <= kPosters && image.data_length >= 8 &&
                           image.data_length + kenvlay::kChannelMessageOverhead <= kBufferSize;
        if (!known) {
            ++wrong_images;
            continue;
        }
        // What the buffer must hold: the header, the data, one 0 byte, and nothing written after it.
        std::vector<unsigned char> expected(kBufferSize, kUnwritten);
        const auto data = Data(poster, number);
        const kenvlay::ChannelMessageImage header{0,
                                                  static_cast<uint32_t>(data.size()) + kenvlay::kChannelMessageOverhead,
                                                  poster + 1, static_cast<uint32_t>(data.size())};
        std::memcpy(expected.data(), &header, sizeof header);
        std::memcpy(expected.data() + sizeof header, data.data(), data.size());
        expected[sizeof header + data.size()] = 0;
        if (returned != header.total_size || std::memcmp(buffer, expected.data(), kBufferSize) != 0) ++wrong_images;
        if (number != next[poster]) ++out_of_order;
        next[poster] = number + 1;
    }
    for (const auto& poster : posters) CHECK(poster.Wait(test::kPatience));
    CHECK(refused == 0);
    CHECK(wrong_images == 0);
    CHECK(out_of_order == 0);
    for (const uint32_t count : next) CHECK(count == kMessagesEach);

    // Nothing is left to read: a wake-up finds the queue empty.
    CHECK(Request(kenvlay::kChannelWakeReader) == kenvlay::kChannelSuccess);
    unsigned char buffer[kBufferSize];
    uint32_t returned = 99;
    CHECK(Request(kenvlay::kChannelRead, 0, 0, 0, Address(buffer), sizeof buffer, Address(&returned)) ==
          kenvlay::kChannelSuccess);
    CHECK(returned == 0);
    CHECK(Request(kenvlay::kChannelDisconnect) == kenvlay::kChannelSuccess);
    CHECK(HostDiscardedMessages() == 0);
    CHECK(HostStopChannel() == kenvlay::kChannelSuccess);
    CHECK(Standin_PoolBlocks() == 0);
}

TEST_CASE("messages still queued when the channel closes are discarded and freed") {
    const test::FreshKernel kernel;
    REQUIRE(HostStartChannel() == kenvlay::kChannelSuccess);
    for (uint32_t number = 0; number < 5; ++number) {
        const auto data = Data(0, number);
        REQUIRE(HostPostMessage(1, data.data(), static_cast<uint32_t>(data.size())) == kenvlay::kChannelSuccess);
    }
    CHECK(Standin_PoolBlocks() > 0);
    CHECK(HostStopChannel() == kenvlay::kChannelSuccess);
    CHECK(HostDiscardedMessages() == 5);
    CHECK(Standin_PoolBlocks() == 0);
}

TEST_CASE("a read into memory that is not the reader's to write keeps its message queued and writes nothing") {
    const test::FreshKernel kernel;
    REQUIRE(HostStartChannel() == kenvlay::kChannelSuccess);
    const kenvlay::ChannelVersionRecord version{kenvlay::kChannelProtocolVersion, 0};
    REQUIRE(Request(kenvlay::kChannelConnect, 0, Address(&version), 8) == kenvlay::kChannelSuccess);
    const auto data = Data(0, 20);
    REQUIRE(HostPostMessage(1, data.data(), static_cast<uint32_t>(data.size())) == kenvlay::kChannelSuccess);
    // Wake-ups, one for each read below that could take the message wrongly, so that none of them waits for ever.
    // The message is ahead of them.
    for (int wake = 0; wake < 3; ++wake) REQUIRE(Request(kenvlay::kChannelWakeReader) == kenvlay::kChannelSuccess);

    auto* kernel_block = static_cast<unsigned char*>(HostKernelBlock(kBufferSize));
    std::memset(kernel_block, kUnwritten, kBufferSize);
    auto* pages = static_cast<unsigned char*>(VirtualAlloc(nullptr, 0x2000, MEM_RESERVE, PAGE_NOACCESS));
    REQUIRE(pages != nullptr);
    REQUIRE(VirtualAlloc(pages, 0x1000, MEM_COMMIT, PAGE_READWRITE) != nullptr);
    std::memset(pages, kUnwritten, 0x1000);
    DWORD previous;
    REQUIRE(VirtualProtect(pages, 0x1000, PAGE_READONLY, &previous));
    unsigned char writable[kBufferSize];
    uint32_t returned = 0;
    const struct {
        const char* place;
        uint32_t buffer, returned;
    } cases[] = {
        {"a buffer at a kernel address", Address(kernel_block), Address(&returned)},
        {"a read-only buffer", Address(pages), Address(&returned)},
        {"a buffer on a page that is not there", Address(pages + 0x1000), Address(&returned)},
        {"a buffer that runs onto a page that is not there", Address(pages + 0x1000 - 8), Address(&returned)},
        {"a returned length at a kernel address", Address(pages), Address(kernel_block)},
        {"a read-only returned length", Address(writable), Address(pages)},
    };
    for (const auto& c : cases) {
        CAPTURE(c.place);
        CHECK(Request(kenvlay::kChannelRead, 0, 0, 0, c.buffer, kBufferSize, c.returned) ==
              kenvlay::kChannelBadParameter);
    }
    // A result word that cannot be written: the read is not taken at all.
    for (unsigned char* result : {pages, pages + 0x1000}) {
        CAPTURE(result == pages ? "a read-only result word" : "a result word on a page that is not there");
        const kenvlay::ChannelRequest frame{kenvlay::kChannelOpeningMagic,
                                            {0, 0, 0, Address(writable), kBufferSize, Address(&returned)},
                                            kenvlay::kChannelClosingMagic};
        uintptr_t information = 99;
        CHECK(HostDispatch(kenvlay::kChannelRead, &frame, sizeof frame, result, 4, &information, 1) == 0);
    }
    for (size_t at = 0; at < kBufferSize; ++at) REQUIRE(kernel_block[at] == kUnwritten);
    for (size_t at = 0; at < 0x1000; ++at) REQUIRE(pages[at] == kUnwritten);

    unsigned char buffer[kBufferSize];
    CHECK(Request(kenvlay::kChannelRead, 0, 0, 0, Address(buffer), sizeof buffer, Address(&returned)) ==
          kenvlay::kChannelSuccess);
    CHECK(returned == data.size() + kenvlay::kChannelMessageOverhead);
    CHECK(std::memcmp(buffer + sizeof(kenvlay::ChannelMessageImage), data.data(), data.size()) == 0);
    CHECK(HostDiscardedMessages() == 0);
    CHECK(Request(kenvlay::kChannelDisconnect) == kenvlay::kChannelSuccess);
    CHECK(HostStopChannel() == kenvlay::kChannelSuccess);
    HostFreeKernelBlock(kernel_block);
    VirtualFree(pages, 0, MEM_RELEASE);
    CHECK(Standin_PoolBlocks() == 0);
}

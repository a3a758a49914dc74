#include "tests/kernel_env/kenvlay.h"

#include <windows.h>

#include <cstring>

#include "tests/outside/kernel/kernel_test.h"

namespace test {

namespace {

constexpr ULONG kTestTag = 0x74736554;  // "Test"

template <typename Routine>
Routine KernelRoutine(const char* name) {
    return reinterpret_cast<Routine>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("StandinKernel.dll"), name)));
}

}  // namespace

KernelBlock::KernelBlock(size_t size, unsigned char pattern) : size_(size), pattern_(pattern) {
    static const auto allocate = KernelRoutine<void*(WINAPI*)(int, size_t, ULONG)>("ExAllocatePoolWithTag");
    block_ = static_cast<unsigned char*>(allocate(0, size, kTestTag));
    REQUIRE(block_ != nullptr);
    REQUIRE(reinterpret_cast<uintptr_t>(block_) >= kStandinUserProbeAddress);
    std::memset(block_, pattern, size);
}

KernelBlock::~KernelBlock() {
    static const auto free = KernelRoutine<void(WINAPI*)(void*, ULONG)>("ExFreePoolWithTag");
    free(block_, kTestTag);
}

bool KernelBlock::Untouched() const {
    for (size_t at = 0; at < size_; ++at) {
        if (block_[at] != pattern_) return false;
    }
    return true;
}

KenvlayClient::KenvlayClient(bool user_mode) : user_mode_(user_mode) {
    REQUIRE(Standin_OpenDevice(L"\\\\.\\Kenvlay", user_mode, &file_) == 0);
}

KenvlayClient::~KenvlayClient() { Standin_CloseDevice(file_); }

long KenvlayClient::Control(uint32_t code, void* input, uint32_t input_length, void* output, uint32_t output_length,
                            uintptr_t* information) const {
    return Standin_DeviceControl(file_, user_mode_, code, input, input_length, output, output_length, information);
}

std::optional<uint32_t> KenvlayClient::Channel(uint32_t code, uint32_t first, uint32_t second, uint32_t third,
                                               uint32_t fourth, uint32_t fifth, uint32_t sixth) const {
    kenvlay::ChannelRequest request{
        kenvlay::kChannelOpeningMagic, {first, second, third, fourth, fifth, sixth}, kenvlay::kChannelClosingMagic};
    uint32_t result = 0;
    uintptr_t information = 0;
    const long status = Control(code, &request, sizeof request, &result, sizeof result, &information);
    if (status != 0) return std::nullopt;
    CHECK(information == sizeof result);
    return result;
}

LoadedKenvlay::LoadedKenvlay(void (*prepare)()) {
    Standin_Reset();
    image_ = std::make_unique<DriverImage>(KenvlayPath());
    if (prepare) prepare();
    REQUIRE(image_->Start() == 0);
    pool_at_load_ = Standin_PoolBlocks();

    const KenvlayClient peer(false);
    kenvlay::GetGuardInterfaceRoutine get = nullptr;
    uintptr_t information = 0;
    REQUIRE(peer.Control(kenvlay::kGuardInterfaceControlCode, nullptr, 0, &get, sizeof get, &information) == 0);
    REQUIRE(information == sizeof get);
    REQUIRE(image_->Contains(reinterpret_cast<uintptr_t>(get)));
    guards_.version = kenvlay::kGuardInterfaceVersion;
    REQUIRE(get(&guards_) == 1);
}

LoadedKenvlay::~LoadedKenvlay() { CheckNoViolations(); }

}  // namespace test

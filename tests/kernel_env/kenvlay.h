// Kenvlay.sys as it ships, started in a fresh stand-in kernel, and clients of its device.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "kernel_env/public/channel_protocol.h"
#include "kernel_env/public/guard_interface.h"
#include "tests/kernel_env/driver_image.h"

namespace test {

inline constexpr long kStatusNotImplemented = static_cast<long>(0xC0000002);

// One open handle on \\.\Kenvlay, from user mode or from kernel code.
class KenvlayClient {
public:
    explicit KenvlayClient(bool user_mode);
    KenvlayClient(const KenvlayClient&) = delete;
    KenvlayClient& operator=(const KenvlayClient&) = delete;
    ~KenvlayClient();

    // The request's status; `information` gets the returned byte count.
    long Control(uint32_t code, void* input, uint32_t input_length, void* output, uint32_t output_length,
                 uintptr_t* information = nullptr) const;

    // A well-framed channel request: its result code, or nothing when the driver did not take it.
    std::optional<uint32_t> Channel(uint32_t code, uint32_t first = 0, uint32_t second = 0, uint32_t third = 0,
                                    uint32_t fourth = 0, uint32_t fifth = 0, uint32_t sixth = 0) const;

private:
    bool user_mode_;
    void* file_ = nullptr;
};

// A nonpaged pool block: memory at a kernel address, filled with a pattern, to hand to the driver as if it were
// the caller's.
class KernelBlock {
public:
    explicit KernelBlock(size_t size, unsigned char pattern = 0x5A);
    KernelBlock(const KernelBlock&) = delete;
    KernelBlock& operator=(const KernelBlock&) = delete;
    ~KernelBlock();

    unsigned char* Get() const { return block_; }
    uint32_t Address() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block_)); }
    // True while no byte differs from the pattern.
    bool Untouched() const;

private:
    unsigned char* block_;
    size_t size_;
    unsigned char pattern_;
};

// The driver, loaded; the kernel is checked for violations when it goes.
class LoadedKenvlay {
public:
    // `prepare`, when given, runs in the fresh kernel before the driver starts (to make a kernel call fail, say).
    explicit LoadedKenvlay(void (*prepare)() = nullptr);
    LoadedKenvlay(const LoadedKenvlay&) = delete;
    LoadedKenvlay& operator=(const LoadedKenvlay&) = delete;
    ~LoadedKenvlay();

    const DriverImage& Image() const { return *image_; }
    // The interface as a peer driver obtains it, from kernel mode.
    const kenvlay::GuardInterface& Guards() const { return guards_; }
    // Pool blocks that the driver holds once loaded.
    int PoolAtLoad() const { return pool_at_load_; }

private:
    std::unique_ptr<DriverImage> image_;
    kenvlay::GuardInterface guards_{};
    int pool_at_load_ = 0;
};

}  // namespace test

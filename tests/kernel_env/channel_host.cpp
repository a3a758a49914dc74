#include "tests/kernel_env/channel_host.h"

#include "kernel_env/layer/channel.h"
#include "kernel_env/layer/guard_state.h"

namespace {

constexpr ULONG kTestTag = 0x74736554;  // "Test"

volatile LONG discarded = 0;

void __stdcall CountDiscarded(uint32_t, const void*, uint32_t) { InterlockedIncrement(&discarded); }

}  // namespace

extern "C" {

uint32_t HostStartChannel() {
    if (!kenvlay::InitializeLayer()) return kenvlay::kChannelSetupFailed;
    discarded = 0;
    const uint32_t result = kenvlay::OpenChannel();
    if (result == kenvlay::kChannelSuccess) kenvlay::SetDiscardHandler(CountDiscarded);
    return result;
}

uint32_t HostStopChannel() {
    const uint32_t result = kenvlay::CloseChannel();
    kenvlay::ShutdownLayer();
    return result;
}

uint32_t HostPostMessage(uint32_t type, const void* data, uint32_t length) {
    return kenvlay::PostChannelMessage(type, data, length);
}

uint32_t HostDispatch(uint32_t code, const void* input, uint32_t input_length, void* output, uint32_t output_length,
                      uintptr_t* returned_length, int from_user) {
    ULONG_PTR returned = 0;
    const kenvlay::ChannelRequestRecord record{code, input, input_length, output, output_length, &returned};
    const uint32_t handled = kenvlay::DispatchChannelRequest(&record, from_user != 0);
    *returned_length = returned;
    return handled;
}

uint32_t HostDiscardedMessages() { return static_cast<uint32_t>(discarded); }

void* HostKernelBlock(uint32_t size) { return ExAllocatePoolWithTag(NonPagedPool, size, kTestTag); }

void HostFreeKernelBlock(void* block) { ExFreePoolWithTag(block, kTestTag); }

}  // extern "C"

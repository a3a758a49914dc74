// The layer's message channel, linked from the same objects as Kenvlay.sys, for tests that post messages as
// kernel code does; the driver itself posts none. Plain types, for test code that sees the Windows headers.
#pragma once

#include <cstdint>

extern "C" {

// Initialises the layer and opens the channel; the channel's result code.
uint32_t HostStartChannel();
// Closes the channel and shuts the layer down; the channel's result code.
uint32_t HostStopChannel();
uint32_t HostPostMessage(uint32_t type, const void* data, uint32_t length);
// A device request as the dispatch routine hands it to the channel: 1 when the channel handled it.
uint32_t HostDispatch(uint32_t code, const void* input, uint32_t input_length, void* output, uint32_t output_length,
                      uintptr_t* returned_length, int from_user);
// Messages dropped unread since the channel was started.
uint32_t HostDiscardedMessages();
// Nonpaged pool, at a kernel address.
void* HostKernelBlock(uint32_t size);
void HostFreeKernelBlock(void* block);
}

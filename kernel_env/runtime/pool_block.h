// Every allocation of the layer: a PoolBlockHeader, then the memory the caller sees. IRQL: paged blocks below
// dispatch level; nonpaged blocks at or below dispatch level.
#pragma once

#include "kernel_env/runtime/kernel.h"

namespace kenvlay {

enum PoolFlags : uint32_t {
    kPoolNonPaged = 0,
    kPoolPaged = 0x2,
    kPoolZeroed = 0x40,
    kPoolPagedZeroed = kPoolPaged | kPoolZeroed,
};

inline constexpr ULONG kPoolTag = 0x53646152;  // "RadS"

struct PoolBlockHeader {
    uint32_t flags;  // as the caller gave them
    uint32_t size;   // the requested size rounded up to a multiple of 4
};
static_assert(sizeof(PoolBlockHeader) == 8);

// `direct` calls the pool as it is; otherwise the call is made on the thread's own stack when the caller runs on a
// private one. Null when there is no memory or the size cannot be rounded and headed without wrapping.
void* AllocateBlock(uint32_t flags, uint32_t size, BOOLEAN direct);
uint32_t FreeBlock(void* block, BOOLEAN direct);
void* AllocateSwitchedBlock(uint32_t flags, uint32_t size);
uint32_t FreeSwitchedBlock(void* block);
void* AllocateStackBlock(uint32_t size);
uint32_t FreeStackBlock(void* block);

inline PoolBlockHeader* HeaderOf(void* block) { return static_cast<PoolBlockHeader*>(block) - 1; }

}  // namespace kenvlay

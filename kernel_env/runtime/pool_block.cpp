#include "kernel_env/runtime/pool_block.h"

#include "kernel_env/runtime/kernel_calls.h"

namespace kenvlay {

void* AllocateBlock(uint32_t flags, uint32_t size, BOOLEAN direct) {
    if (size > MAXULONG - 3 - sizeof(PoolBlockHeader)) return nullptr;
    const uint32_t rounded = (size + 3) & ~uint32_t{3};
    const POOL_TYPE type = (flags & kPoolPaged) ? PagedPool : NonPagedPool;
    const SIZE_T total = rounded + sizeof(PoolBlockHeader);
    auto* header = static_cast<PoolBlockHeader*>(direct ? ExAllocatePoolWithTag(type, total, kPoolTag)
                                                        : SwitchedAllocatePool(type, total, kPoolTag));
    if (!header) return nullptr;
    if (flags & kPoolZeroed) RtlZeroMemory(header + 1, rounded);
    header->flags = flags;
    header->size = rounded;
    return header + 1;
}

uint32_t FreeBlock(void* block, BOOLEAN direct) {
    PoolBlockHeader* header = HeaderOf(block);
    if (direct) {
        ExFreePool(header);
    } else {
        SwitchedFreePool(header);
    }
    return 0;
}

void* AllocateSwitchedBlock(uint32_t flags, uint32_t size) { return AllocateBlock(flags, size, FALSE); }
uint32_t FreeSwitchedBlock(void* block) { return FreeBlock(block, FALSE); }
void* AllocateStackBlock(uint32_t size) { return AllocateBlock(kPoolNonPaged, size, TRUE); }
uint32_t FreeStackBlock(void* block) { return FreeBlock(block, TRUE); }

}  // namespace kenvlay

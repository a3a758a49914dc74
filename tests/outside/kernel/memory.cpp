// Kernel memory: one region above the user range, from which pool, kernel objects and thread objects come.
// Every block is tracked, so that frees, leaks and the residency of dispatcher objects can be checked.
#include <cstring>
#include <deque>
#include <map>

#include "tests/outside/kernel/kernel.h"
#include "tests/outside/kernel/standin.h"

namespace kernel {

namespace {

constexpr uintptr_t kRegionStart = 0x90000000;
constexpr size_t kRegionSize = 96 << 20;
constexpr size_t kThreadSlotSize = 0x240;
constexpr size_t kThreadSlots = 4096;
constexpr size_t kGrain = 16;
constexpr size_t kSmallest = 4096;  // blocks up to this size are reused by size class

struct Block {
    size_t size;
    size_t reserved;  // the rounded size that the block takes
    bool pool;        // allocated by kernel code, as opposed to the kernel's own objects
    bool paged;
    ULONG tag;
};

class Region {
public:
    Region() {
        base_ = static_cast<char*>(host::ReserveAbove(kRegionStart, kRegionSize, false));
        if (!base_) host::Stop("no kernel memory above the user range");
        slots_ = base_;
        next_ = base_ + kThreadSlotSize * kThreadSlots;
        end_ = base_ + kRegionSize;
        for (size_t slot = 0; slot < kThreadSlots; ++slot) free_slots_.push_back(slots_ + slot * kThreadSlotSize);
    }

    bool Contains(const void* address) const { return address >= base_ && address < end_; }

    char* Take(size_t size) {
        const size_t reserved = Reserved(size);
        if (reserved <= kSmallest) {
            auto& list = small_[reserved / kGrain];
            if (!list.empty()) {
                char* block = list.front();
                list.pop_front();
                return block;
            }
        } else if (const auto found = large_.find(reserved); found != large_.end()) {
            char* block = found->second;
            large_.erase(found);
            return block;
        }
        if (static_cast<size_t>(end_ - next_) < reserved) return nullptr;
        char* block = next_;
        next_ += reserved;
        return block;
    }

    // Freed blocks go to the back of their list, so that a block is not handed out again at once.
    void Give(char* block, size_t reserved) {
        if (reserved <= kSmallest) {
            small_[reserved / kGrain].push_back(block);
        } else {
            large_.emplace(reserved, block);
        }
    }

    static size_t Reserved(size_t size) {
        const size_t rounded = (size + kGrain - 1) / kGrain * kGrain;
        return rounded ? (rounded > kSmallest ? (rounded + 4095) / 4096 * 4096 : rounded) : kGrain;
    }

    void* TakeSlot() {
        if (free_slots_.empty()) return nullptr;
        void* slot = free_slots_.front();
        free_slots_.pop_front();
        return slot;
    }

    // The last slot given back is the next one taken: a new thread object lands where an old one was.
    void GiveSlot(void* slot) { free_slots_.push_front(static_cast<char*>(slot)); }

private:
    char* base_;
    char* slots_;
    char* next_;
    char* end_;
    std::deque<char*> small_[kSmallest / kGrain + 1];
    std::multimap<size_t, char*> large_;
    std::deque<char*> free_slots_;
};

host::Lock lock;
Region* region;
std::map<uintptr_t, Block> blocks;
std::map<uintptr_t, UCHAR> dispatcher_objects;
int allocations = 0;
int fail_at = 0;
uintptr_t latest_pool_block = 0;  // while it lives

Region& TheRegion() {
    if (!region) region = new Region;
    return *region;
}

// Under the lock. Null when the allocation is to fail.
char* Allocate(size_t size, bool pool, bool paged, ULONG tag, bool counted) {
    if (counted) {
        ++allocations;
        if (fail_at && --fail_at == 0) return nullptr;
    }
    char* block = TheRegion().Take(size);
    if (!block) return nullptr;
    std::memset(block, kFreshPoolByte, Region::Reserved(size));
    blocks[reinterpret_cast<uintptr_t>(block)] = {size, Region::Reserved(size), pool, paged, tag};
    if (pool) latest_pool_block = reinterpret_cast<uintptr_t>(block);
    return block;
}

// Under the lock.
void Free(std::map<uintptr_t, Block>::iterator found) {
    char* block = reinterpret_cast<char*>(found->first);
    const size_t reserved = found->second.reserved;
    dispatcher_objects.erase(dispatcher_objects.lower_bound(found->first),
                             dispatcher_objects.lower_bound(found->first + reserved));
    std::memset(block, kFreedPoolByte, reserved);
    if (found->first == latest_pool_block) latest_pool_block = 0;
    blocks.erase(found);
    TheRegion().Give(block, reserved);
}

// Under the lock: the block that holds `address`.
std::map<uintptr_t, Block>::iterator Holding(uintptr_t address) {
    auto found = blocks.upper_bound(address);
    if (found == blocks.begin()) return blocks.end();
    --found;
    return address < found->first + found->second.reserved ? found : blocks.end();
}

bool IsPagedType(POOL_TYPE type) { return (type & 1) != 0; }

}  // namespace

void* AllocateSystem(size_t size, bool counted) {
    const host::Hold hold(lock);
    char* block = Allocate(size, false, false, 0, counted);
    if (block) std::memset(block, 0, size);
    return block;
}

void FreeSystem(void* block) {
    if (!block) return;
    const host::Hold hold(lock);
    const auto found = blocks.find(reinterpret_cast<uintptr_t>(block));
    if (found == blocks.end() || found->second.pool) {
        Violation("the kernel freed an object it did not allocate at " + Hex(reinterpret_cast<uintptr_t>(block)));
        return;
    }
    Free(found);
}

void* AllocateThreadSlot() {
    const host::Hold hold(lock);
    void* slot = TheRegion().TakeSlot();
    if (!slot) host::Stop("more than 4096 threads at once");
    std::memset(slot, 0, kThreadSlotSize);
    return slot;
}

void FreeThreadSlot(void* slot) {
    const host::Hold hold(lock);
    std::memset(slot, kFreedPoolByte, kThreadSlotSize);
    TheRegion().GiveSlot(slot);
}

void* AllocatePool(POOL_TYPE type, size_t size, ULONG tag, const char* routine) {
    RequireIrqlAtMost(IsPagedType(type) ? APC_LEVEL : DISPATCH_LEVEL, routine);
    const host::Hold hold(lock);
    return Allocate(size, true, IsPagedType(type), tag, true);
}

void FreePool(void* block, ULONG tag, bool check_tag, const char* routine) {
    const auto address = reinterpret_cast<uintptr_t>(block);
    if (!block) {
        Violation(std::string(routine) + " of a null block");
        return;
    }
    bool paged = false;
    {
        const host::Hold hold(lock);
        const auto found = blocks.find(address);
        if (found == blocks.end() || !found->second.pool) {
            const bool inside = Holding(address) != blocks.end();
            Violation(std::string(routine) + " of " + Hex(address) +
                      (inside ? ", which is inside a block, not its start" : ", which is not an allocated block"));
            return;
        }
        if (check_tag && (found->second.tag & 0x7FFFFFFF) != (tag & 0x7FFFFFFF)) {
            Violation(std::string(routine) + " of " + Hex(address) + " with the tag " + Hex(tag) + ", allocated with " +
                      Hex(found->second.tag));
        }
        paged = found->second.paged;
        Free(found);
    }
    RequireIrqlAtMost(paged ? APC_LEVEL : DISPATCH_LEVEL, routine);
}

bool IsResident(const void* address, std::string* where) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    {
        const host::Hold hold(lock);
        if (TheRegion().Contains(address)) {
            const auto found = Holding(at);
            if (found == blocks.end()) {
                *where = "freed kernel memory";
                return false;
            }
            if (found->second.paged) {
                *where = "paged pool";
                return false;
            }
            return true;
        }
    }
    const IMAGE_SECTION_HEADER* section = FindImageSection(address);
    if (section && std::strncmp(reinterpret_cast<const char*>(section->Name), "PAGE", 4) == 0 &&
        !IsSectionLocked(section)) {
        *where = "a pageable section that is not locked";
        return false;
    }
    return true;
}

void ForgetPool() {
    const host::Hold hold(lock);
    for (auto block = blocks.begin(); block != blocks.end();) {
        block = block->second.pool ? blocks.erase(block) : std::next(block);
    }
    dispatcher_objects.clear();
    allocations = 0;
    fail_at = 0;
    latest_pool_block = 0;
}

void RegisterDispatcherObject(void* object, UCHAR type) {
    const host::Hold hold(lock);
    dispatcher_objects[reinterpret_cast<uintptr_t>(object)] = type;
}

bool IsDispatcherObject(const void* object, UCHAR type) {
    const host::Hold hold(lock);
    const auto found = dispatcher_objects.find(reinterpret_cast<uintptr_t>(object));
    return found != dispatcher_objects.end() && found->second == type &&
           static_cast<const DISPATCHER_HEADER*>(object)->Type == type;
}

}  // namespace kernel

using namespace kernel;

extern "C" {

PVOID NTAPI ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T size, ULONG tag) {
    return AllocatePool(type, size, tag, "ExAllocatePoolWithTag");
}

PVOID NTAPI ExAllocatePool(POOL_TYPE type, SIZE_T size) {
    return AllocatePool(type, size, 0x656E6F4E, "ExAllocatePool");  // "None"
}

VOID NTAPI ExFreePoolWithTag(PVOID block, ULONG tag) { FreePool(block, tag, true, "ExFreePoolWithTag"); }

VOID NTAPI ExFreePool(PVOID block) { FreePool(block, 0, false, "ExFreePool"); }

int Standin_PoolBlocks() {
    const host::Hold hold(lock);
    int count = 0;
    for (const auto& [address, block] : blocks) count += block.pool;
    return count;
}

int Standin_Allocations() {
    const host::Hold hold(lock);
    return allocations;
}

void Standin_FailAllocation(int nth) {
    const host::Hold hold(lock);
    fail_at = nth > 0 ? nth : 0;
}

void* Standin_LatestPoolBlock() {
    const host::Hold hold(lock);
    return reinterpret_cast<void*>(latest_pool_block);
}

int Standin_PoolBlockInfo(const void* block, size_t* size, int* paged, uint32_t* tag) {
    const host::Hold hold(lock);
    const auto found = blocks.find(reinterpret_cast<uintptr_t>(block));
    if (found == blocks.end() || !found->second.pool) return 0;
    if (size) *size = found->second.size;
    if (paged) *paged = found->second.paged;
    if (tag) *tag = found->second.tag;
    return 1;
}

}  // extern "C"

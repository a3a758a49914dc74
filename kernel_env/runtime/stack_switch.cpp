#include "kernel_env/runtime/stack_switch.h"

#include "kernel_env/runtime/pool_block.h"
#include "kernel_env/runtime/record_table.h"

namespace kenvlay {

uint32_t g_switch_back_enabled = 1;
uint32_t g_marker_offset = 0;

namespace {

// How a private stack entered with EnterPrivateStack is laid out: this word at its bottom, the stack, and at its top
// the caller's position on the thread stack. The thread stack holds the block's address at that position.
struct PrivateStackBlock {
    uint32_t nested_entries;  // EnterPrivateStack calls made while on this block; their Leave does nothing
};

uintptr_t CurrentPosition() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

ThreadEnvironment* FindEnvironment() { return static_cast<ThreadEnvironment*>(FindThreadRecord(g_environment_column)); }

// The word at a saved position: a private-stack block's address, or 0 when RunOnStack or CallOnStack saved it.
PrivateStackBlock* BlockAt(uintptr_t position) { return *reinterpret_cast<PrivateStackBlock**>(position); }

}  // namespace

bool IsOnThreadStack() {
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    IoGetStackLimits(&low, &high);
    const uintptr_t position = CurrentPosition();
    return low <= position && position <= high;
}

uint32_t RemainingStack() {
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    IoGetStackLimits(&low, &high);
    return CurrentPosition() - low;
}

__attribute__((section("PAGE"))) uint32_t RemainingStackPaged() {
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    IoGetStackLimits(&low, &high);
    return CurrentPosition() - low;
}

uint32_t* FindMarkerRecord(uint32_t) {
    if (g_marker_offset == 0) return nullptr;
    const auto head = static_cast<uintptr_t>(__readfsdword(0));
    if (head == ~uintptr_t{0}) return nullptr;
    auto* candidate = reinterpret_cast<uint32_t*>(head - g_marker_offset);
    if (candidate[0] != kMarkerOpening || candidate[5] != kMarkerClosing) return nullptr;
    return candidate + 1;
}

uintptr_t* GetSavedStackAddress() {
    ThreadEnvironment* environment = FindEnvironment();
    return environment ? &environment->saved_stack : nullptr;
}

uintptr_t* GetStackFields(uint32_t** state) {
    if (uint32_t* marker = FindMarkerRecord(0)) {
        auto* fields = reinterpret_cast<ThreadEnvironment*>(marker);
        *state = &fields->stack_state;
        return &fields->saved_stack;
    }
    if (ThreadEnvironment* environment = FindEnvironment()) {
        *state = &environment->stack_state;
        return &environment->saved_stack;
    }
    *state = nullptr;
    return nullptr;
}

uintptr_t GetSavedStack(uint32_t* state) {
    uint32_t* state_field = nullptr;
    const uintptr_t* saved = GetStackFields(&state_field);
    if (state) *state = saved ? *state_field : kNoStackRecord;
    return saved ? *saved : 0;
}

void SetSavedStack(uintptr_t position, uint32_t state) {
    uint32_t* state_field = nullptr;
    uintptr_t* saved = GetStackFields(&state_field);
    if (!saved) return;
    *saved = position;
    if (state != 0) *state_field = state;
}

uintptr_t GetSavedStackPosition() {
    const uintptr_t* saved = GetSavedStackAddress();
    return saved ? *saved : 0;
}

void SetSavedStackPosition(uintptr_t position) {
    if (uintptr_t* saved = GetSavedStackAddress()) *saved = position;
}

KIRQL RaiseToApcLevel() {
    KIRQL previous = PASSIVE_LEVEL;
    KeRaiseIrql(APC_LEVEL, &previous);
    return previous;
}

void RunOnStack(uintptr_t stack_top, StackRoutine routine, uintptr_t argument) {
    uint32_t* state = nullptr;
    uintptr_t* saved = GetStackFields(&state);
    if (!saved) return;
    if (*saved != 0) {
        uintptr_t slot = 0;
        CallOnStack(stack_top, routine, argument, &slot);
        return;
    }
    const KIRQL previous = KeGetCurrentIrql();
    const bool raise = previous < APC_LEVEL;
    if (raise) RaiseToApcLevel();
    *state = raise ? kRaisedOnPrivate : kLevelUnchanged;
    CallOnStack(stack_top, routine, argument, saved);
    *saved = 0;
    *state = kLevelUnchanged;
    if (raise) KeLowerIrql(previous);
}

void RunOnThreadStack(StackRoutine routine, uintptr_t argument) {
    if (!g_switch_back_enabled) return routine(argument);
    ThreadEnvironment* environment = FindEnvironment();
    if (!environment) return;
    const uintptr_t saved = environment->saved_stack;
    if (saved == 0) return routine(argument);
    environment->saved_stack = 0;
    uintptr_t slot = 0;
    CallOnStack(saved, routine, argument, &slot);
    environment->saved_stack = saved;
}

// The halves of the switch that need no stack pointer of their own, called from the processor-level routines.
extern "C" {

uintptr_t KenvlayPrepareSwitchToThreadStack() {
    if (!g_switch_back_enabled) return 0;
    uint32_t state = 0;
    const uintptr_t saved = GetSavedStack(&state);
    if (saved == 0) return 0;
    uint32_t new_state = kLevelUnchanged;
    if (state == kRaisedOnPrivate) {
        KeLowerIrql(PASSIVE_LEVEL);
        new_state = kLoweredForCall;
    }
    SetSavedStack(0, new_state);
    return saved;
}

uint32_t KenvlayPrepareReturnToPrivateStack(uintptr_t thread_position) {
    if (!g_switch_back_enabled) return 0;
    uint32_t state = 0;
    GetSavedStack(&state);
    uint32_t new_state = kLevelUnchanged;
    if (state == kLoweredForCall) {
        RaiseToApcLevel();
        new_state = kRaisedOnPrivate;
    }
    SetSavedStack(thread_position, new_state);
    return 1;
}

// 1 when the thread already runs on a private stack, 0 without memory, else the new block.
uintptr_t KenvlayPreparePrivateStack(uint32_t size) {
    if (const uintptr_t saved = GetSavedStackPosition()) {
        if (PrivateStackBlock* block = BlockAt(saved)) ++block->nested_entries;
        return 1;
    }
    if (size == 0 || size % 4 != 0 || size > MAXULONG - 64) return 0;
    auto* block = static_cast<PrivateStackBlock*>(AllocateStackBlock(size + sizeof(PrivateStackBlock) + 4));
    if (!block) return 0;
    block->nested_entries = 0;
    return reinterpret_cast<uintptr_t>(block);
}

void KenvlaySetSavedStackPosition(uintptr_t position) { SetSavedStackPosition(position); }

// The thread-stack position to continue at, or 0 when this Leave matches an Enter that changed nothing.
uintptr_t KenvlayPrepareLeavePrivateStack() {
    const uintptr_t saved = GetSavedStackPosition();
    if (saved == 0) return 0;
    PrivateStackBlock* block = BlockAt(saved);
    if (!block) return 0;
    if (block->nested_entries > 0) {
        --block->nested_entries;
        return 0;
    }
    return saved;
}

void KenvlayFinishLeavePrivateStack(void* block) {
    FreeStackBlock(block);
    SetSavedStackPosition(0);
}

}  // extern "C"

}  // namespace kenvlay

extern "C" uint32_t KenvlayIsOnThreadStack() { return kenvlay::IsOnThreadStack() ? 1 : 0; }

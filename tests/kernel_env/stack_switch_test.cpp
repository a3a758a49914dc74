#include "kernel_env/runtime/stack_switch.h"

#include "kernel_env/runtime/kernel_file.h"
#include "kernel_env/runtime/pool_block.h"
#include "kernel_env/runtime/record_table.h"
#include "tests/kernel_env/layer_fixture.h"

using namespace kenvlay;

namespace {

constexpr uint32_t kPrivateStackSize = 64 * 1024;

uintptr_t Here() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

struct Stack {
    uintptr_t low = 0;
    uintptr_t high = 0;
    bool Holds(uintptr_t position) const { return low <= position && position < high; }
};

Stack ThreadStack() {
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    IoGetStackLimits(&low, &high);
    return {low, high};
}

// A private stack from nonpaged pool, as the layer's callers make them.
struct PrivateStack {
    PrivateStack() : block(static_cast<uint8_t*>(AllocateStackBlock(kPrivateStackSize))) { REQUIRE(block); }
    ~PrivateStack() { FreeStackBlock(block); }
    uintptr_t top() const { return reinterpret_cast<uintptr_t>(block) + kPrivateStackSize; }
    Stack range() const { return {reinterpret_cast<uintptr_t>(block), top()}; }
    uint8_t* block;
};

// What a routine and a kernel call made from it saw.
struct Seen {
    uintptr_t routine_position = 0;
    int routine_irql = -1;
    bool routine_on_thread_stack = true;
    uintptr_t saved_in_routine = 0;
    uintptr_t call_position = 0;
    int call_irql = -1;
    uint32_t call_result = 0;
    int irql_after_call = -1;
    uint32_t file_exists = 0;
    uintptr_t nested_routine_position = 0;
    uintptr_t saved_in_nested = 0;
};
Seen g_seen;
PrivateStack* g_second_stack = nullptr;

uint32_t __stdcall ObserveCall(uint32_t first, uint32_t second) {
    g_seen.call_position = Here();
    g_seen.call_irql = Standin_Irql();
    return first + second;
}

void __cdecl Nested(uintptr_t) {
    g_seen.nested_routine_position = Here();
    g_seen.saved_in_nested = GetSavedStack(nullptr);
}

void __cdecl OnPrivateStack(uintptr_t) {
    g_seen.routine_position = Here();
    g_seen.routine_irql = Standin_Irql();
    g_seen.routine_on_thread_stack = IsOnThreadStack();
    g_seen.saved_in_routine = GetSavedStack(nullptr);
    const uint32_t arguments[] = {40, 2};
    g_seen.call_result = CallKernelRoutine(reinterpret_cast<const void*>(&ObserveCall), arguments, 2, 0);
    g_seen.irql_after_call = Standin_Irql();
    // File calls made here are checked by the kernel to run on the thread's stack.
    g_seen.file_exists = KFileExists(L"C:\\windows\\win.ini");
    if (g_second_stack) RunOnStack(g_second_stack->top(), &Nested, 0);
}

}  // namespace

TEST_CASE("a private stack runs at APC level and its kernel calls run at passive level on the thread's stack") {
    test::Layer layer;
    PrivateStack stack;
    PrivateStack second;
    g_seen = {};
    g_second_stack = &second;
    const Stack own = ThreadStack();
    REQUIRE(own.Holds(Here()));
    REQUIRE(Standin_Irql() == PASSIVE_LEVEL);

    RunOnStack(stack.top(), &OnPrivateStack, 0);
    g_second_stack = nullptr;

    CHECK(stack.range().Holds(g_seen.routine_position));
    CHECK_FALSE(g_seen.routine_on_thread_stack);
    CHECK(g_seen.routine_irql == APC_LEVEL);
    CHECK(own.Holds(g_seen.saved_in_routine));
    CHECK(own.Holds(g_seen.call_position));
    CHECK(g_seen.call_position < g_seen.saved_in_routine);
    CHECK(g_seen.call_irql == PASSIVE_LEVEL);
    CHECK(g_seen.call_result == 42);
    CHECK(g_seen.irql_after_call == APC_LEVEL);
    CHECK(g_seen.file_exists == 1);
    // Already on a private stack, a second one leaves the saved position alone.
    CHECK(second.range().Holds(g_seen.nested_routine_position));
    CHECK(g_seen.saved_in_nested == g_seen.saved_in_routine);

    CHECK(Standin_Irql() == PASSIVE_LEVEL);
    CHECK(GetSavedStack(nullptr) == 0);
}

TEST_CASE("on the thread's own stack a wrapped call is made where the caller is") {
    test::Layer layer;
    g_seen = {};
    CHECK(IsOnThreadStack());
    const uint32_t arguments[] = {1, 2};
    const uintptr_t here = Here();
    CHECK(CallKernelRoutine(reinterpret_cast<const void*>(&ObserveCall), arguments, 2, 0) == 3);
    CHECK(g_seen.call_position < here);
    CHECK(here - g_seen.call_position < 256);
    CHECK(GetSavedStack(nullptr) == 0);
}

TEST_CASE("a thread without an environment runs nothing on a private stack") {
    test::Layer layer;
    PrivateStack stack;
    void* other = Standin_NewThread();
    test::AsThread(other, [&] {
        g_seen = {};
        uint32_t state = 0;
        CHECK(GetSavedStack(&state) == 0);
        CHECK(state == kNoStackRecord);
        RunOnStack(stack.top(), &Nested, 0);
        RunOnThreadStack(&Nested, 0);
        CHECK(g_seen.nested_routine_position == 0);
    });
    Standin_EndThread(other);
}

namespace {

// A marker record in the caller's frame, just below an exception registration of its own.
struct MarkedFrame {
    uint32_t marker[6];
    void* next;
    void* handler;
};

}  // namespace

TEST_CASE("a marker record below the latest exception registration stands in for the environment") {
    test::Layer layer;
    PrivateStack stack;
    void* other = Standin_NewThread();
    test::AsThread(other, [&] {
        MarkedFrame frame{{kMarkerOpening, 0, 0, 0, 0, kMarkerClosing}, nullptr, nullptr};
        frame.next = reinterpret_cast<void*>(__readfsdword(0));
        frame.handler = frame.next ? static_cast<void**>(frame.next)[1] : nullptr;
        __writefsdword(0, static_cast<ULONG>(reinterpret_cast<uintptr_t>(&frame.next)));
        g_marker_offset = offsetof(MarkedFrame, next);
        g_seen = {};
        RunOnStack(stack.top(), &OnPrivateStack, 0);
        const uintptr_t saved_after = frame.marker[3];
        uint32_t* fields = FindMarkerRecord(0);
        g_marker_offset = 0;
        __writefsdword(0, static_cast<ULONG>(reinterpret_cast<uintptr_t>(frame.next)));
        CHECK(fields == &frame.marker[1]);
        CHECK(stack.range().Holds(g_seen.routine_position));
        CHECK(g_seen.routine_irql == APC_LEVEL);
        CHECK(g_seen.call_irql == PASSIVE_LEVEL);
        CHECK(g_seen.file_exists == 1);
        CHECK(saved_after == 0);
        // The thread never had an environment of its own.
        CHECK(FindThreadRecord(g_environment_column) == nullptr);
    });
    Standin_EndThread(other);
}

// Measured by a routine written for the processor, since the caller's stack pointer moves under it.
extern "C" {
uintptr_t g_before_enter, g_enter_result, g_inside, g_inside_on_thread_stack, g_nested_result, g_after_nested,
    g_after_nested_leave, g_after_leave, g_saved_inside;
void __stdcall MeasurePrivateStack(uint32_t size);
uint32_t KenvlayIsOnThreadStack();
}

asm(R"(
    .intel_syntax noprefix
    .text
    .globl _MeasurePrivateStack@4
_MeasurePrivateStack@4:
    push ebp
    mov ebp, esp
    mov [_g_before_enter], esp
    push dword ptr [ebp+8]
    call _EnterPrivateStack@4
    mov [_g_enter_result], eax
    mov [_g_inside], esp
    call _KenvlayIsOnThreadStack
    mov [_g_inside_on_thread_stack], eax
    push dword ptr [ebp+8]
    call _EnterPrivateStack@4
    mov [_g_nested_result], eax
    mov [_g_after_nested], esp
    call _LeavePrivateStack@0
    mov [_g_after_nested_leave], esp
    call _LeavePrivateStack@0
    mov [_g_after_leave], esp
    pop ebp
    ret 4
    .att_syntax prefix
)");

TEST_CASE("entering a private stack moves the caller onto it until it leaves, and a second entry changes nothing") {
    test::Layer layer;
    const int blocks = Standin_PoolBlocks();
    MeasurePrivateStack(kPrivateStackSize);
    CHECK(static_cast<int32_t>(g_enter_result) == -1);
    CHECK_FALSE(ThreadStack().Holds(g_inside));
    CHECK(g_inside_on_thread_stack == 0);
    CHECK(static_cast<int32_t>(g_nested_result) == -1);
    CHECK(g_after_nested == g_inside);
    CHECK(g_after_nested_leave == g_inside);
    CHECK(g_after_leave == g_before_enter);
    CHECK(GetSavedStack(nullptr) == 0);
    CHECK(Standin_PoolBlocks() == blocks);
}

TEST_CASE("a private stack that cannot be had leaves the caller where it is") {
    test::Layer layer;
    Standin_FailAllocation(1);
    CHECK(EnterPrivateStack(kPrivateStackSize) == 0);
    Standin_FailAllocation(0);
    CHECK(EnterPrivateStack(0) == 0);
    CHECK(EnterPrivateStack(6) == 0);
    CHECK(GetSavedStack(nullptr) == 0);
}

TEST_CASE("a pool block is rounded, tagged, zeroed on request and headed by its flags and size") {
    test::Layer layer;
    auto* block = static_cast<uint8_t*>(AllocateBlock(kPoolPagedZeroed, 5, TRUE));
    REQUIRE(block);
    const PoolBlockHeader* header = HeaderOf(block);
    CHECK(header->flags == kPoolPagedZeroed);
    CHECK(header->size == 8);
    size_t size = 0;
    int paged = 0;
    uint32_t tag = 0;
    REQUIRE(Standin_PoolBlockInfo(header, &size, &paged, &tag) == 1);
    CHECK(size == 16);
    CHECK(paged == 1);
    CHECK(tag == 0x53646152);
    CHECK(std::vector<uint8_t>(block, block + 8) == std::vector<uint8_t>(8, 0));
    CHECK(FreeBlock(block, TRUE) == 0);
    CHECK(Standin_PoolBlockInfo(header, &size, &paged, &tag) == 0);

    auto* unzeroed = static_cast<uint8_t*>(AllocateSwitchedBlock(kPoolNonPaged, 4));
    REQUIRE(unzeroed);
    REQUIRE(Standin_PoolBlockInfo(HeaderOf(unzeroed), &size, &paged, &tag) == 1);
    CHECK(paged == 0);
    CHECK(unzeroed[0] == kFreshPoolByte);
    FreeSwitchedBlock(unzeroed);
}

TEST_CASE("a size that would wrap when rounded and headed is refused without asking the pool") {
    test::Layer layer;
    for (const uint32_t size : {0xFFFFFFFFu, 0xFFFFFFF8u, 0xFFFFFFF5u}) {
        CAPTURE(size);
        const int asked = Standin_Allocations();
        CHECK(AllocateBlock(kPoolPaged, size, TRUE) == nullptr);
        CHECK(Standin_Allocations() == asked);
    }
}

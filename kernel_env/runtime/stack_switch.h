// Running layer code on a private stack, and making kernel calls from there on the thread's own stack.
//
// A private stack entered with RunOnStack at passive level runs at APC level. Every wrapped kernel call
// (CallKernelRoutine) made there continues on the thread's own stack at the position where the thread left it,
// at passive level, and comes back afterwards. Where the thread left its stack, and how the level was changed, is
// kept in its ThreadEnvironment (or in a marker record on its stack). The routines that read those fields keep no
// table reference: they are for a thread that holds its environment. IRQL: passive level, or APC level on a private
// stack; the pool blocks of EnterPrivateStack are nonpaged.
#pragma once

#include "kernel_env/runtime/kernel.h"

namespace kenvlay {

// A routine run on another stack: one argument, which the caller removes.
using StackRoutine = void(__cdecl*)(uintptr_t argument);

enum StackState : uint32_t {
    kLevelUnchanged = 0,
    kLoweredForCall = 1,   // lowered to passive for a call on the thread's stack; raise it on the way back
    kRaisedOnPrivate = 2,  // the private stack runs at the APC level that RunOnStack raised
    kNoStackRecord = 0xF,
};

inline constexpr uint32_t kMarkerOpening = 0x4C656F43;  // "CoeL"
inline constexpr uint32_t kMarkerClosing = 0x436F654C;  // "LeoC"

// Settings, with their load-time values; nothing in the layer changes them.
extern uint32_t g_switch_back_enabled;  // 1
extern uint32_t g_marker_offset;        // 0: no marker record is looked for

bool IsOnThreadStack();
uint32_t RemainingStack();
uint32_t RemainingStackPaged();
uint32_t* FindMarkerRecord(uint32_t column);
uintptr_t* GetSavedStackAddress();
uintptr_t* GetStackFields(uint32_t** state);
uintptr_t GetSavedStack(uint32_t* state);
void SetSavedStack(uintptr_t position, uint32_t state);
uintptr_t GetSavedStackPosition();
void SetSavedStackPosition(uintptr_t position);
KIRQL RaiseToApcLevel();

void RunOnStack(uintptr_t stack_top, StackRoutine routine, uintptr_t argument);
void RunOnThreadStack(StackRoutine routine, uintptr_t argument);

extern "C" {
// These move the stack pointer of their caller and are written for the processor directly.
//
// SwitchToThreadStack returns on the thread's own stack (at the saved position) with a token, the caller's
// position on the private stack; 0 when it did not switch. ReturnToPrivateStack(token) returns on the private stack
// at the token. Callers between the two address their own frame through the frame pointer only.
uintptr_t __stdcall SwitchToThreadStack();
void __stdcall ReturnToPrivateStack(uintptr_t token);
// Stores the current position in *save_slot, runs routine(argument) on the stack whose top is given, comes back.
void __stdcall CallOnStack(uintptr_t stack_top, StackRoutine routine, uintptr_t argument, uintptr_t* save_slot);
// -1 when the caller now runs on a private stack of `size` bytes (or already did), 0 without memory. The caller
// continues on the new stack and must address its frame through the frame pointer until LeavePrivateStack.
int32_t __stdcall EnterPrivateStack(uint32_t size);
void __stdcall LeavePrivateStack();
// Calls a kernel routine with `count` 32-bit arguments, the first `in_registers` (0 to 2) in ecx and edx as the
// fast-call convention wants, on the thread's own stack. The routine removes its stack arguments.
uint32_t __stdcall CallKernelRoutine(const void* routine, const uint32_t* arguments, uint32_t count,
                                     uint32_t in_registers);
}

}  // namespace kenvlay

// Per-thread guarded sections and exclusions, and the start and end of the layer. Every service works on the
// calling thread and must be called below dispatch level; without a current thread it does nothing and reports 0.
#pragma once

#include "kernel_env/runtime/kernel.h"

namespace kenvlay {

// The calling thread's record in the guard column.
struct GuardRecord {
    void* held_reference;  // while inside, the record's own address: the table reference the section keeps
    uint32_t inside;       // 1 inside a guarded section
};

// The guard column; 0 until the driver creates it.
extern uint32_t g_guard_column;
// The process that loaded the driver.
extern PEPROCESS g_system_process;

// The seven entry points of the guard interface.
int32_t __stdcall BeginThreadExclusion();
int32_t __stdcall GetThreadExclusion();
void __stdcall EndThreadExclusion();
int32_t __stdcall EnterGuard();
int32_t __stdcall EnterGuardAlways();
int32_t __stdcall IsInGuard();
void __stdcall LeaveGuard();

uint32_t InitializeLayer();
uint32_t ShutdownLayer();
// Frees every exclusion and removes the guard column, without locking: only for a load that failed.
uint32_t ReleaseThreadExclusions();
// Drops the exclusions and per-thread records of a thread that has ended.
void ForgetThread(PKTHREAD thread);
void LockExclusionList();
void UnlockExclusionList();

}  // namespace kenvlay

// Per-thread records in columns, keyed by the kernel thread object, and the thread environment kept in one of them.
// Every routine here takes fast mutexes: callers must be below dispatch level.
#pragma once

#include "kernel_env/runtime/kernel.h"

namespace kenvlay {

inline constexpr uint32_t kRecordBuckets = 256;

// The calling thread's record in the environment column.
struct ThreadEnvironment {
    uint32_t nesting;       // open EnterEnvironment calls
    uint32_t last_error;    // for the library routines
    uintptr_t saved_stack;  // while on a private stack, where calls switch back to; 0 otherwise
    uint32_t stack_state;   // how the level was changed across a switch: 0, 1 or 2
};
static_assert(sizeof(ThreadEnvironment) == 16);

uint32_t InitializeRecordTable();
uint32_t FreeRecordTable();
// The new column's number (1, 2, ...), or 0 when memory ran out; the count then stays as it was.
uint32_t AddColumn(uint32_t record_size);
uint32_t RemoveColumn(uint32_t column);
// The calling thread's record in `column`, zero-filled when new, with one more reference; null without a thread,
// a usable column or memory.
void* GetThreadRecord(uint32_t column);
// The calling thread's existing record in `column`, without creating one or taking a reference.
void* FindThreadRecord(uint32_t column);
// Drops a reference of the calling thread's record (found by the thread, not by `record`), freeing it at 0.
void ReleaseThreadRecord(uint32_t column, void* record);
// Frees every record of `thread` in every column. Used when the thread has ended, so that a thread whose object
// lands at the same address starts with none.
void ForgetThreadRecords(PKTHREAD thread);
void LockRecordBucket(PFAST_MUTEX mutex);
void UnlockRecordBucket(PFAST_MUTEX mutex);
uint32_t RecordBucketIndex(const void* thread);

// The environment column; 0 until InitializeLayer adds it.
extern uint32_t g_environment_column;

ThreadEnvironment* EnterEnvironment();
void LeaveEnvironment(ThreadEnvironment* environment);
uint32_t GetLastErrorValue();
void SetLastErrorValue(uint32_t value);

}  // namespace kenvlay

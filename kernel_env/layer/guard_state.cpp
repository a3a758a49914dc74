#include "kernel_env/layer/guard_state.h"

#include "kernel_env/runtime/pool_block.h"
#include "kernel_env/runtime/record_table.h"
#include "kernel_env/runtime/resident.h"

namespace kenvlay {

uint32_t g_guard_column = 0;
PEPROCESS g_system_process = nullptr;

namespace {

struct ExclusionEntry {
    ExclusionEntry* next;
    PKTHREAD thread;
    uint32_t count;  // at least 1 while the entry exists
};

KENVLAY_LOCKED_DATA FAST_MUTEX LayerExclusionMutex;
ExclusionEntry* g_exclusions = nullptr;
PVOID g_locked_data = nullptr;
PVOID g_locked_code = nullptr;

// Marks the code section that is kept resident with the data.
KENVLAY_LOCKED_CODE __attribute__((noinline, used)) void ResidentCodeMarker() { asm volatile(""); }

ExclusionEntry* FindExclusion(PKTHREAD thread, ExclusionEntry** previous) {
    ExclusionEntry* before = nullptr;
    for (ExclusionEntry* entry = g_exclusions; entry; before = entry, entry = entry->next) {
        if (entry->thread != thread) continue;
        if (previous) *previous = before;
        return entry;
    }
    return nullptr;
}

void Unlink(ExclusionEntry* entry, ExclusionEntry* previous) {
    if (previous) {
        previous->next = entry->next;
    } else {
        g_exclusions = entry->next;
    }
}

int32_t Enter(bool refuse_when_excluded) {
    auto* record = static_cast<GuardRecord*>(GetThreadRecord(g_guard_column));
    if (!record || record->inside || (refuse_when_excluded && GetThreadExclusion() != 0)) {
        ReleaseThreadRecord(g_guard_column, record);
        return 0;
    }
    record->held_reference = record;
    record->inside = 1;
    return 1;
}

}  // namespace

void LockExclusionList() { ExAcquireFastMutex(&LayerExclusionMutex); }
void UnlockExclusionList() { ExReleaseFastMutex(&LayerExclusionMutex); }

int32_t __stdcall BeginThreadExclusion() {
    PKTHREAD thread = KeGetCurrentThread();
    if (!thread) return 0;
    auto* fresh = static_cast<ExclusionEntry*>(AllocateBlock(kPoolPaged, sizeof(ExclusionEntry), FALSE));
    if (!fresh) return 0;
    bool raised = true;
    LockExclusionList();
    if (ExclusionEntry* entry = FindExclusion(thread, nullptr)) {
        // A count at its limit stays there rather than wrap to 0 and lose the exclusion.
        raised = entry->count != MAXULONG;
        if (raised) ++entry->count;
    } else {
        *fresh = {g_exclusions, thread, 1};
        g_exclusions = fresh;
        fresh = nullptr;
    }
    UnlockExclusionList();
    if (fresh) FreeBlock(fresh, FALSE);
    return raised ? 1 : 0;
}

int32_t __stdcall GetThreadExclusion() {
    PKTHREAD thread = KeGetCurrentThread();
    if (!thread) return 0;
    LockExclusionList();
    const ExclusionEntry* entry = FindExclusion(thread, nullptr);
    const uint32_t count = entry ? entry->count : 0;
    UnlockExclusionList();
    return static_cast<int32_t>(count);
}

void __stdcall EndThreadExclusion() {
    PKTHREAD thread = KeGetCurrentThread();
    if (!thread) return;
    ExclusionEntry* unlinked = nullptr;
    LockExclusionList();
    ExclusionEntry* previous = nullptr;
    if (ExclusionEntry* entry = FindExclusion(thread, &previous); entry && entry->count-- == 1) {
        Unlink(entry, previous);
        unlinked = entry;
    }
    UnlockExclusionList();
    if (unlinked) FreeBlock(unlinked, FALSE);
}

int32_t __stdcall EnterGuard() { return Enter(true); }
int32_t __stdcall EnterGuardAlways() { return Enter(false); }

int32_t __stdcall IsInGuard() {
    auto* record = static_cast<GuardRecord*>(GetThreadRecord(g_guard_column));
    if (!record) return 0;
    const uint32_t inside = record->inside;
    ReleaseThreadRecord(g_guard_column, record);
    return static_cast<int32_t>(inside);
}

void __stdcall LeaveGuard() {
    auto* record = static_cast<GuardRecord*>(GetThreadRecord(g_guard_column));
    if (!record) return;
    record->inside = 0;
    // Once for the reference the section held, once for the one just taken.
    ReleaseThreadRecord(g_guard_column, record);
    ReleaseThreadRecord(g_guard_column, record);
}

void ForgetThread(PKTHREAD thread) {
    if (!thread) return;
    ExclusionEntry* unlinked = nullptr;
    LockExclusionList();
    ExclusionEntry* previous = nullptr;
    if (ExclusionEntry* entry = FindExclusion(thread, &previous)) {
        Unlink(entry, previous);
        unlinked = entry;
    }
    UnlockExclusionList();
    if (unlinked) FreeBlock(unlinked, FALSE);
    ForgetThreadRecords(thread);
}

uint32_t InitializeLayer() {
    g_locked_data = MmLockPagableDataSection(&LayerExclusionMutex);
    if (!g_locked_data) return 0;
    g_locked_code = MmLockPagableDataSection(reinterpret_cast<PVOID>(&ResidentCodeMarker));
    if (!g_locked_code) {
        MmUnlockPagableImageSection(g_locked_data);
        g_locked_data = nullptr;
        return 0;
    }
    ExInitializeFastMutex(&LayerExclusionMutex);
    g_system_process = IoGetCurrentProcess();
    InitializeRecordTable();
    g_environment_column = AddColumn(sizeof(ThreadEnvironment));
    if (g_environment_column == 0) {
        FreeRecordTable();
        MmUnlockPagableImageSection(g_locked_code);
        MmUnlockPagableImageSection(g_locked_data);
        g_locked_code = g_locked_data = nullptr;
        return 0;
    }
    return 1;
}

uint32_t ShutdownLayer() {
    RemoveColumn(g_environment_column);
    FreeRecordTable();
    RtlZeroMemory(&LayerExclusionMutex, sizeof LayerExclusionMutex);
    if (g_locked_code) MmUnlockPagableImageSection(g_locked_code);
    if (g_locked_data) MmUnlockPagableImageSection(g_locked_data);
    g_locked_code = g_locked_data = nullptr;
    return 1;
}

uint32_t ReleaseThreadExclusions() {
    const uint32_t column = g_guard_column;
    g_guard_column = 0;
    while (ExclusionEntry* entry = g_exclusions) {
        g_exclusions = entry->next;
        FreeBlock(entry, FALSE);
    }
    RemoveColumn(column);
    return 1;
}

}  // namespace kenvlay

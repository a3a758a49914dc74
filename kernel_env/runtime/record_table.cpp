#include "kernel_env/runtime/record_table.h"

#include "kernel_env/runtime/pool_block.h"
#include "kernel_env/runtime/resident.h"

namespace kenvlay {
namespace {

struct RecordNode {
    RecordNode* next;
    RecordNode* previous;
    PKTHREAD thread;
    int32_t references;
    // The column's record follows; callers only see its address.
};

struct ColumnEntry {
    RecordNode* head;
    uint32_t node_size;  // 0 once the column is removed
};

struct Bucket {
    FAST_MUTEX mutex;
    ColumnEntry* columns;  // one entry per column, in column order; null until the first column
};

struct ThreadRecordTable {
    FAST_MUTEX mutex;  // serialises adding and removing columns
    uint32_t column_count;
    Bucket buckets[kRecordBuckets];
};

KENVLAY_LOCKED_DATA ThreadRecordTable g_table;

// The table's memory is always taken directly: the stack switch-back looks its own records up here.
void* AllocateNode(uint32_t size) { return AllocateBlock(kPoolPagedZeroed, size, TRUE); }
void FreeNode(void* block) { FreeBlock(block, TRUE); }

void* RecordOf(RecordNode* node) { return node + 1; }

Bucket& BucketOf(PKTHREAD thread) { return g_table.buckets[RecordBucketIndex(thread)]; }

// The entry of `column` in `bucket`, or null when the column does not exist there or was removed.
ColumnEntry* EntryOf(Bucket& bucket, uint32_t column) {
    if (column == 0 || column > g_table.column_count || !bucket.columns) return nullptr;
    ColumnEntry* entry = &bucket.columns[column - 1];
    return entry->node_size ? entry : nullptr;
}

RecordNode* FindNode(const ColumnEntry& entry, PKTHREAD thread) {
    for (RecordNode* node = entry.head; node; node = node->next) {
        if (node->thread == thread) return node;
    }
    return nullptr;
}

void Unlink(ColumnEntry& entry, RecordNode* node) {
    if (node->next) node->next->previous = node->previous;
    if (node->previous) {
        node->previous->next = node->next;
    } else {
        entry.head = node->next;
    }
}

}  // namespace

uint32_t g_environment_column = 0;

uint32_t RecordBucketIndex(const void* thread) {
    const auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(thread));
    return ((address >> 16) + (address >> 8)) & 0xFF;
}

void LockRecordBucket(PFAST_MUTEX mutex) { ExAcquireFastMutex(mutex); }
void UnlockRecordBucket(PFAST_MUTEX mutex) { ExReleaseFastMutex(mutex); }

uint32_t InitializeRecordTable() {
    ExInitializeFastMutex(&g_table.mutex);
    g_table.column_count = 0;
    for (Bucket& bucket : g_table.buckets) {
        ExInitializeFastMutex(&bucket.mutex);
        bucket.columns = nullptr;
    }
    return 1;
}

uint32_t FreeRecordTable() {
    for (Bucket& bucket : g_table.buckets) {
        if (bucket.columns) FreeNode(bucket.columns);
        RtlZeroMemory(&bucket, sizeof bucket);
    }
    RtlZeroMemory(&g_table.mutex, sizeof g_table.mutex);
    g_table.column_count = 0;
    return 1;
}

uint32_t AddColumn(uint32_t record_size) {
    if (record_size > MAXULONG - sizeof(RecordNode) - 3) return 0;
    const uint32_t node_size = sizeof(RecordNode) + record_size;
    ExAcquireFastMutex(&g_table.mutex);
    const uint32_t column = g_table.column_count + 1;
    bool complete = true;
    for (Bucket& bucket : g_table.buckets) {
        auto* columns = static_cast<ColumnEntry*>(AllocateNode(column * sizeof(ColumnEntry)));
        if (!columns) {
            // Buckets already extended keep their longer arrays; the extra entry is never consulted.
            complete = false;
            break;
        }
        ColumnEntry* old = bucket.columns;
        const uint32_t old_count = old ? HeaderOf(old)->size / sizeof(ColumnEntry) : 0;
        for (uint32_t i = 0; i < old_count && i < column - 1; ++i) columns[i] = old[i];
        columns[column - 1] = {nullptr, node_size};
        ExAcquireFastMutex(&bucket.mutex);
        bucket.columns = columns;
        ExReleaseFastMutex(&bucket.mutex);
        if (old) FreeNode(old);
    }
    if (complete) g_table.column_count = column;
    ExReleaseFastMutex(&g_table.mutex);
    return complete ? column : 0;
}

uint32_t RemoveColumn(uint32_t column) {
    ExAcquireFastMutex(&g_table.mutex);
    for (Bucket& bucket : g_table.buckets) {
        ExAcquireFastMutex(&bucket.mutex);
        if (ColumnEntry* entry = EntryOf(bucket, column)) entry->node_size = 0;
        ExReleaseFastMutex(&bucket.mutex);
    }
    ExReleaseFastMutex(&g_table.mutex);
    return 1;
}

void* GetThreadRecord(uint32_t column) {
    PKTHREAD thread = KeGetCurrentThread();
    if (!thread) return nullptr;
    Bucket& bucket = BucketOf(thread);
    ExAcquireFastMutex(&bucket.mutex);
    ColumnEntry* entry = EntryOf(bucket, column);
    RecordNode* node = entry ? FindNode(*entry, thread) : nullptr;
    if (entry && !node) {
        node = static_cast<RecordNode*>(AllocateNode(entry->node_size));
        if (node) {
            node->thread = thread;
            node->next = entry->head;
            if (entry->head) entry->head->previous = node;
            entry->head = node;
        }
    }
    if (node) ++node->references;
    ExReleaseFastMutex(&bucket.mutex);
    return node ? RecordOf(node) : nullptr;
}

void* FindThreadRecord(uint32_t column) {
    PKTHREAD thread = KeGetCurrentThread();
    if (!thread) return nullptr;
    Bucket& bucket = BucketOf(thread);
    ExAcquireFastMutex(&bucket.mutex);
    ColumnEntry* entry = EntryOf(bucket, column);
    RecordNode* node = entry ? FindNode(*entry, thread) : nullptr;
    ExReleaseFastMutex(&bucket.mutex);
    return node ? RecordOf(node) : nullptr;
}

void ReleaseThreadRecord(uint32_t column, void*) {
    PKTHREAD thread = KeGetCurrentThread();
    if (!thread) return;
    Bucket& bucket = BucketOf(thread);
    RecordNode* unlinked = nullptr;
    ExAcquireFastMutex(&bucket.mutex);
    ColumnEntry* entry = EntryOf(bucket, column);
    if (RecordNode* node = entry ? FindNode(*entry, thread) : nullptr; node && --node->references <= 0) {
        Unlink(*entry, node);
        unlinked = node;
    }
    ExReleaseFastMutex(&bucket.mutex);
    if (unlinked) FreeNode(unlinked);
}

void ForgetThreadRecords(PKTHREAD thread) {
    if (!thread) return;
    Bucket& bucket = BucketOf(thread);
    RecordNode* forgotten = nullptr;
    ExAcquireFastMutex(&bucket.mutex);
    for (uint32_t column = 1; column <= g_table.column_count; ++column) {
        ColumnEntry* entry = EntryOf(bucket, column);
        if (RecordNode* node = entry ? FindNode(*entry, thread) : nullptr) {
            Unlink(*entry, node);
            node->next = forgotten;
            forgotten = node;
        }
    }
    ExReleaseFastMutex(&bucket.mutex);
    while (forgotten) {
        RecordNode* next = forgotten->next;
        FreeNode(forgotten);
        forgotten = next;
    }
}

ThreadEnvironment* EnterEnvironment() {
    auto* environment = static_cast<ThreadEnvironment*>(GetThreadRecord(g_environment_column));
    if (environment) ++environment->nesting;
    return environment;
}

void LeaveEnvironment(ThreadEnvironment* environment) {
    if (!environment) return;
    if (--environment->nesting == 0) *environment = {};
    ReleaseThreadRecord(g_environment_column, environment);
}

uint32_t GetLastErrorValue() {
    auto* environment = static_cast<ThreadEnvironment*>(GetThreadRecord(g_environment_column));
    if (!environment) return 0;
    const uint32_t value = environment->last_error;
    ReleaseThreadRecord(g_environment_column, environment);
    return value;
}

void SetLastErrorValue(uint32_t value) {
    auto* environment = static_cast<ThreadEnvironment*>(GetThreadRecord(g_environment_column));
    if (!environment) return;
    environment->last_error = value;
    ReleaseThreadRecord(g_environment_column, environment);
}

}  // namespace kenvlay

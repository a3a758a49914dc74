// Events, mutants, semaphores and the waits on them; fast mutexes and spin locks. The objects keep their state
// in their own headers, as kernel code may read it; one lock and one condition stand for the dispatcher.
#include "tests/outside/kernel/kernel.h"
#include "tests/outside/kernel/standin.h"

namespace kernel {

namespace {

host::Lock dispatcher;
host::Condition signalled;

constexpr uint32_t kLongWait = 60'000;  // a wait this long is reported; the test's time limit ends it

std::string Where(const void* object) { return Hex(reinterpret_cast<uintptr_t>(object)); }

void RequireResident(const void* object, const char* routine) {
    std::string where;
    if (!IsResident(object, &where))
        Violation(std::string(routine) + " on an object at " + Where(object) + " in " + where);
}

// Under the dispatcher lock: takes the object for the current thread when it is signalled.
bool TrySatisfy(DISPATCHER_HEADER* header, ThreadObject* thread, NTSTATUS* status) {
    *status = STATUS_SUCCESS;
    switch (header->Type) {
        case kNotificationEvent: return header->SignalState > 0;
        case kSynchronizationEvent:
            if (header->SignalState <= 0) return false;
            header->SignalState = 0;
            return true;
        case kSemaphore:
            if (header->SignalState <= 0) return false;
            --header->SignalState;
            return true;
        case kMutant: {
            auto* mutant = reinterpret_cast<KMUTANT*>(header);
            auto* owner = reinterpret_cast<ThreadObject*>(mutant->OwnerThread);
            if (header->SignalState <= 0 && owner != thread) return false;
            if (header->SignalState == 1) ++thread->mutants;
            --header->SignalState;
            mutant->OwnerThread = reinterpret_cast<PKTHREAD>(thread);
            if (mutant->Abandoned) {
                mutant->Abandoned = FALSE;
                *status = STATUS_ABANDONED;
            }
            return true;
        }
        default: return false;
    }
}

bool IsKnown(const void* object) {
    const UCHAR type = static_cast<const DISPATCHER_HEADER*>(object)->Type;
    return (type == kNotificationEvent || type == kSynchronizationEvent || type == kMutant || type == kSemaphore) &&
           IsDispatcherObject(object, type);
}

// Milliseconds until a kernel timeout ends: relative when negative, absolute system time otherwise.
uint64_t TimeoutMilliseconds(PLARGE_INTEGER timeout) {
    if (!timeout) return host::kForever;
    if (timeout->QuadPart < 0) return static_cast<uint64_t>(-timeout->QuadPart + 9999) / 10000;
    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    return timeout->QuadPart > now.QuadPart ? static_cast<uint64_t>(timeout->QuadPart - now.QuadPart + 9999) / 10000
                                            : 0;
}

void Initialize(DISPATCHER_HEADER* header, UCHAR type, UCHAR size, LONG state) {
    header->Type = type;
    header->Size = size;
    header->SignalState = state;
    InitializeListHead(&header->WaitListHead);
    RegisterDispatcherObject(header, type);
}

}  // namespace

NTSTATUS Wait(void* object, PLARGE_INTEGER timeout, const char* routine) {
    ThreadObject* thread = CurrentThread();
    RequireIrqlAtMost(timeout && timeout->QuadPart == 0 ? DISPATCH_LEVEL : APC_LEVEL, routine);
    if (!IsKnown(object)) {
        Violation(std::string(routine) + " on " + Where(object) +
                  ", which is not an initialised event, mutant or semaphore");
        return STATUS_INVALID_PARAMETER;
    }
    RequireResident(object, routine);
    const uint64_t limit = TimeoutMilliseconds(timeout);
    const uint64_t start = host::Milliseconds();
    bool reported = false;
    auto* header = static_cast<DISPATCHER_HEADER*>(object);
    const host::Hold hold(dispatcher);
    for (;;) {
        NTSTATUS status;
        if (TrySatisfy(header, thread, &status)) return status;
        const uint64_t waited = host::Milliseconds() - start;
        if (waited >= limit) return STATUS_TIMEOUT;
        if (waited >= kLongWait && !reported) {
            reported = true;
            Violation(std::string(routine) + " on " + Where(object) + " has waited a minute");
        }
        const uint64_t left = limit - waited;
        signalled.Wait(dispatcher, static_cast<uint32_t>(left < 1000 ? left : 1000));
        if (!IsKnown(object)) {
            Violation(std::string(routine) + " on " + Where(object) + ": the object was cleared while waited on");
            return STATUS_INVALID_PARAMETER;
        }
    }
}

void SetEvent(PRKEVENT event) {
    const host::Hold hold(dispatcher);
    event->Header.SignalState = 1;
    signalled.WakeAll();
}

}  // namespace kernel

using namespace kernel;

namespace {

// A release asked to be followed at once by a wait: the thread stays at dispatch level until it waits.
void ReleaseWithWait(BOOLEAN wait) {
    if (!wait) return;
    ThreadObject* thread = CurrentThread();
    thread->wait_follows = true;
    thread->irql_before_wait = thread->irql;
    thread->irql = DISPATCH_LEVEL;
}

void EndReleaseWithWait() {
    ThreadObject* thread = CurrentThread();
    if (!thread->wait_follows) return;
    thread->wait_follows = false;
    thread->irql = thread->irql_before_wait;
}

}  // namespace

extern "C" {

VOID NTAPI KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state) {
    Initialize(&event->Header, type == SynchronizationEvent ? kSynchronizationEvent : kNotificationEvent,
               sizeof(KEVENT) / sizeof(LONG), state ? 1 : 0);
}

LONG NTAPI KeSetEvent(PRKEVENT event, KPRIORITY, BOOLEAN wait) {
    RequireIrqlAtMost(DISPATCH_LEVEL, "KeSetEvent");
    if (!IsKnown(event) || event->Header.Type > kSynchronizationEvent) {
        Violation("KeSetEvent on " + Hex(reinterpret_cast<uintptr_t>(event)) + ", which is not an initialised event");
        return 0;
    }
    RequireResident(event, "KeSetEvent");
    LONG previous;
    {
        const host::Hold hold(dispatcher);
        previous = event->Header.SignalState;
        event->Header.SignalState = 1;
        signalled.WakeAll();
    }
    ReleaseWithWait(wait);
    return previous;
}

LONG NTAPI KeResetEvent(PRKEVENT event) {
    const host::Hold hold(dispatcher);
    const LONG previous = event->Header.SignalState;
    event->Header.SignalState = 0;
    return previous;
}

VOID NTAPI KeClearEvent(PRKEVENT event) { KeResetEvent(event); }

LONG NTAPI KeReadStateEvent(PRKEVENT event) { return event->Header.SignalState; }

VOID NTAPI KeInitializeMutant(PRKMUTANT mutant, BOOLEAN initial_owner) {
    ThreadObject* thread = CurrentThread();
    Initialize(&mutant->Header, kMutant, sizeof(KMUTANT) / sizeof(LONG), initial_owner ? 0 : 1);
    mutant->OwnerThread = initial_owner ? reinterpret_cast<PKTHREAD>(thread) : nullptr;
    mutant->Abandoned = FALSE;
    mutant->ApcDisable = 0;
    if (initial_owner) ++thread->mutants;
}

VOID NTAPI KeInitializeMutex(PRKMUTEX mutex, ULONG) {
    KeInitializeMutant(mutex, FALSE);
    mutex->ApcDisable = 1;
}

LONG NTAPI KeReleaseMutant(PRKMUTANT mutant, KPRIORITY, BOOLEAN abandoned, BOOLEAN wait) {
    RequireIrqlAtMost(DISPATCH_LEVEL, "KeReleaseMutant");
    const std::string where = Hex(reinterpret_cast<uintptr_t>(mutant));
    if (!IsKnown(mutant) || mutant->Header.Type != kMutant) {
        Violation("KeReleaseMutant on " + where + ", which is not an initialised mutant");
        return 0;
    }
    RequireResident(mutant, "KeReleaseMutant");
    ThreadObject* thread = CurrentThread();
    LONG previous;
    {
        const host::Hold hold(dispatcher);
        previous = mutant->Header.SignalState;
        auto* owner = reinterpret_cast<ThreadObject*>(mutant->OwnerThread);
        if (!abandoned && (owner != thread || previous > 0)) {
            Violation("KeReleaseMutant on " + where + " by a thread that does not own it");
            return previous;
        }
        if (abandoned) {
            mutant->Header.SignalState = 1;
            mutant->Abandoned = TRUE;
        } else {
            ++mutant->Header.SignalState;
        }
        if (mutant->Header.SignalState == 1) {
            if (owner) --owner->mutants;
            mutant->OwnerThread = nullptr;
            signalled.WakeAll();
        }
    }
    ReleaseWithWait(wait);
    return previous;
}

LONG NTAPI KeReleaseMutex(PRKMUTEX mutex, BOOLEAN wait) { return KeReleaseMutant(mutex, 1, FALSE, wait); }

LONG NTAPI KeReadStateMutex(PRKMUTEX mutex) { return mutex->Header.SignalState; }

VOID NTAPI KeInitializeSemaphore(PRKSEMAPHORE semaphore, LONG count, LONG limit) {
    if (limit <= 0 || count < 0 || count > limit) {
        Violation("KeInitializeSemaphore with the count " + std::to_string(count) + " and the limit " +
                  std::to_string(limit));
    }
    Initialize(&semaphore->Header, kSemaphore, sizeof(KSEMAPHORE) / sizeof(LONG), count);
    semaphore->Limit = limit;
}

LONG NTAPI KeReleaseSemaphore(PRKSEMAPHORE semaphore, KPRIORITY, LONG adjustment, BOOLEAN wait) {
    RequireIrqlAtMost(DISPATCH_LEVEL, "KeReleaseSemaphore");
    const std::string where = Hex(reinterpret_cast<uintptr_t>(semaphore));
    if (!IsKnown(semaphore) || semaphore->Header.Type != kSemaphore) {
        Violation("KeReleaseSemaphore on " + where + ", which is not an initialised semaphore");
        return 0;
    }
    RequireResident(semaphore, "KeReleaseSemaphore");
    LONG previous;
    {
        const host::Hold hold(dispatcher);
        previous = semaphore->Header.SignalState;
        if (adjustment <= 0 || previous > semaphore->Limit - adjustment) {
            Violation("KeReleaseSemaphore on " + where + " past its limit");
            return previous;
        }
        semaphore->Header.SignalState += adjustment;
        signalled.WakeAll();
    }
    ReleaseWithWait(wait);
    return previous;
}

LONG NTAPI KeReadStateSemaphore(PRKSEMAPHORE semaphore) { return semaphore->Header.SignalState; }

NTSTATUS NTAPI KeWaitForSingleObject(PVOID object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER timeout) {
    const bool followed = CurrentThread()->wait_follows;
    if (followed) EndReleaseWithWait();
    return Wait(object, timeout, "KeWaitForSingleObject");
}

VOID FASTCALL ExAcquireFastMutex(PFAST_MUTEX mutex) {
    ThreadObject* thread = CurrentThread();
    RequireIrqlAtMost(APC_LEVEL, "ExAcquireFastMutex");
    if (mutex->Owner == reinterpret_cast<PKTHREAD>(thread)) {
        Violation("ExAcquireFastMutex on " + Hex(reinterpret_cast<uintptr_t>(mutex)) +
                  ", which this thread holds already (it would wait for ever)");
        return;
    }
    const KIRQL previous = thread->irql;
    thread->irql = previous > APC_LEVEL ? previous : APC_LEVEL;
    if (InterlockedDecrement(&mutex->Count) != 0) {
        InterlockedIncrement(reinterpret_cast<volatile LONG*>(&mutex->Contention));
        Wait(&mutex->Event, nullptr, "ExAcquireFastMutex");
    }
    mutex->Owner = reinterpret_cast<PKTHREAD>(thread);
    mutex->OldIrql = previous;
    ++thread->fast_mutexes;
}

BOOLEAN FASTCALL ExTryToAcquireFastMutex(PFAST_MUTEX mutex) {
    ThreadObject* thread = CurrentThread();
    RequireIrqlAtMost(APC_LEVEL, "ExTryToAcquireFastMutex");
    if (InterlockedCompareExchange(&mutex->Count, 0, 1) != 1) return FALSE;
    mutex->Owner = reinterpret_cast<PKTHREAD>(thread);
    mutex->OldIrql = thread->irql;
    thread->irql = APC_LEVEL;
    ++thread->fast_mutexes;
    return TRUE;
}

VOID FASTCALL ExReleaseFastMutex(PFAST_MUTEX mutex) {
    ThreadObject* thread = CurrentThread();
    const std::string where = Hex(reinterpret_cast<uintptr_t>(mutex));
    if (mutex->Owner != reinterpret_cast<PKTHREAD>(thread)) {
        Violation("ExReleaseFastMutex on " + where + ", which this thread does not hold");
        return;
    }
    if (thread->irql != APC_LEVEL) {
        Violation("ExReleaseFastMutex on " + where + " at IRQL " + std::to_string(thread->irql) + " instead of 1");
    }
    const auto previous = static_cast<KIRQL>(mutex->OldIrql);
    mutex->Owner = nullptr;
    --thread->fast_mutexes;
    if (InterlockedIncrement(&mutex->Count) != 1) KeSetEvent(&mutex->Event, 0, FALSE);
    thread->irql = previous;
}

VOID FASTCALL ExAcquireFastMutexUnsafe(PFAST_MUTEX mutex) {
    ThreadObject* thread = CurrentThread();
    RequireIrqlAtMost(APC_LEVEL, "ExAcquireFastMutexUnsafe");
    if (InterlockedDecrement(&mutex->Count) != 0) Wait(&mutex->Event, nullptr, "ExAcquireFastMutexUnsafe");
    mutex->Owner = reinterpret_cast<PKTHREAD>(thread);
    ++thread->fast_mutexes;
}

VOID FASTCALL ExReleaseFastMutexUnsafe(PFAST_MUTEX mutex) {
    ThreadObject* thread = CurrentThread();
    if (mutex->Owner != reinterpret_cast<PKTHREAD>(thread)) {
        Violation("ExReleaseFastMutexUnsafe on " + Hex(reinterpret_cast<uintptr_t>(mutex)) +
                  ", which this thread does not hold");
        return;
    }
    mutex->Owner = nullptr;
    --thread->fast_mutexes;
    if (InterlockedIncrement(&mutex->Count) != 1) KeSetEvent(&mutex->Event, 0, FALSE);
}

VOID FASTCALL KefAcquireSpinLockAtDpcLevel(PKSPIN_LOCK lock) {
    ThreadObject* thread = CurrentThread();
    if (thread->irql != DISPATCH_LEVEL) {
        Violation("KefAcquireSpinLockAtDpcLevel at IRQL " + std::to_string(thread->irql));
    }
    const auto mine = reinterpret_cast<ULONG_PTR>(thread) | 1;
    if (*lock == mine) {
        Violation("a spin lock at " + Hex(reinterpret_cast<uintptr_t>(lock)) + " taken twice by one thread");
        return;
    }
    while (InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(lock), static_cast<LONG>(mine), 0) != 0) {
        host::Sleep(0);
    }
    ++thread->spin_locks;
}

VOID FASTCALL KefReleaseSpinLockFromDpcLevel(PKSPIN_LOCK lock) {
    ThreadObject* thread = CurrentThread();
    if (*lock != (reinterpret_cast<ULONG_PTR>(thread) | 1)) {
        Violation("a spin lock at " + Hex(reinterpret_cast<uintptr_t>(lock)) +
                  " released by a thread that does not hold it");
        return;
    }
    --thread->spin_locks;
    InterlockedExchange(reinterpret_cast<volatile LONG*>(lock), 0);
}

KIRQL FASTCALL KfAcquireSpinLock(PKSPIN_LOCK lock) {
    RequireIrqlAtMost(DISPATCH_LEVEL, "KfAcquireSpinLock");
    const KIRQL previous = KfRaiseIrql(DISPATCH_LEVEL);
    KefAcquireSpinLockAtDpcLevel(lock);
    return previous;
}

VOID FASTCALL KfReleaseSpinLock(PKSPIN_LOCK lock, KIRQL level) {
    KefReleaseSpinLockFromDpcLevel(lock);
    KfLowerIrql(level);
}

}  // extern "C"

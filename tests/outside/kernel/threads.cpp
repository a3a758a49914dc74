// Thread and process objects, interrupt levels and the previous mode. Every thread of the process is a kernel
// thread: it gets its object when it starts (or at its first kernel call) and loses it when it ends, so that a
// later thread may get an object at the same address.
#include <set>
#include <vector>

#include "tests/outside/kernel/kernel.h"
#include "tests/outside/kernel/standin.h"

namespace kernel {

namespace {

constexpr ULONG kThreadMagic = 0x64726854;   // "Thrd"
constexpr ULONG kProcessMagic = 0x636F7250;  // "Proc"
constexpr ULONG kMadeUpThreadIds = 0x40000000;
constexpr size_t kNotifyRoutines = 8;

host::Lock lock;
std::set<ThreadObject*> threads;  // live thread objects
ULONG next_made_up_id = kMadeUpThreadIds;
PCREATE_THREAD_NOTIFY_ROUTINE notify_routines[kNotifyRoutines];
ProcessObject* processes[2];

ThreadObject* NewThreadObject(ULONG id) {
    auto* thread = static_cast<ThreadObject*>(AllocateThreadSlot());
    thread->magic = kThreadMagic;
    thread->id = id;
    thread->references = 1;
    thread->running = true;
    thread->irql = PASSIVE_LEVEL;
    thread->previous_mode = KernelMode;
    thread->process = SystemProcess();
    host::CurrentStack(&thread->stack_low, &thread->stack_high);
    const host::Hold hold(lock);
    threads.insert(thread);
    return thread;
}

std::vector<PCREATE_THREAD_NOTIFY_ROUTINE> NotifyRoutines() {
    const host::Hold hold(lock);
    std::vector<PCREATE_THREAD_NOTIFY_ROUTINE> routines;
    for (const auto routine : notify_routines) {
        if (routine) routines.push_back(routine);
    }
    return routines;
}

void Notify(ThreadObject* thread, bool create) {
    for (const auto routine : NotifyRoutines()) {
        routine(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(thread->process->id)),
                reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(thread->id)), create);
        if (thread->irql != PASSIVE_LEVEL) {
            Violation("a thread-notify routine returned at IRQL " + std::to_string(thread->irql));
            thread->irql = PASSIVE_LEVEL;
        }
    }
}

// Runs `routine` while the kernel takes the calling thread for `thread`.
template <typename Routine>
void AsThread(ThreadObject* thread, Routine routine) {
    void* const previous = host::ThreadSlot();
    host::CurrentStack(&thread->stack_low, &thread->stack_high);
    host::SetThreadSlot(thread);
    routine();
    host::SetThreadSlot(previous);
}

ThreadObject* StartRealThread() {
    ThreadObject* thread = NewThreadObject(host::ThreadId());
    host::SetThreadSlot(thread);
    Notify(thread, true);
    return thread;
}

}  // namespace

ProcessObject* SystemProcess() {
    if (!processes[0]) {
        processes[0] = static_cast<ProcessObject*>(AllocateSystem(sizeof(ProcessObject), false));
        *processes[0] = {kProcessMagic, 4};
        processes[1] = static_cast<ProcessObject*>(AllocateSystem(sizeof(ProcessObject), false));
        *processes[1] = {kProcessMagic, host::ProcessId()};
    }
    return processes[0];
}

ProcessObject* ClientProcess() {
    SystemProcess();
    return processes[1];
}

ThreadObject* CurrentThread() {
    if (auto* thread = static_cast<ThreadObject*>(host::ThreadSlot())) return thread;
    // A thread that ran before the kernel was loaded.
    ThreadObject* thread = NewThreadObject(host::ThreadId());
    host::SetThreadSlot(thread);
    return thread;
}

ThreadObject* FindThread(ULONG id) {
    const host::Hold hold(lock);
    for (ThreadObject* thread : threads) {
        if (thread->id == id && thread->running) return thread;
    }
    return nullptr;
}

bool IsThreadObject(const void* object) {
    const host::Hold hold(lock);
    return threads.count(static_cast<ThreadObject*>(const_cast<void*>(object))) != 0;
}

void ReferenceThread(ThreadObject* thread) { InterlockedIncrement(&thread->references); }

void DereferenceThread(ThreadObject* thread) {
    const LONG left = InterlockedDecrement(&thread->references);
    if (left < 0) Violation("a thread object was dereferenced more often than referenced");
    if (left != 0) return;
    {
        const host::Hold hold(lock);
        threads.erase(thread);
    }
    FreeThreadSlot(thread);
}

void EndThread(ThreadObject* thread) {
    const std::string which = "thread " + Hex(thread->id);
    if (thread->irql != PASSIVE_LEVEL) Violation(which + " ended at IRQL " + std::to_string(thread->irql));
    if (thread->fast_mutexes) Violation(which + " ended holding a fast mutex");
    if (thread->spin_locks) Violation(which + " ended holding a spin lock");
    if (thread->mutants) Violation(which + " ended owning a mutant");
    AsThread(thread, [&] { Notify(thread, false); });
    thread->running = false;
    DereferenceThread(thread);
}

void ForgetThreadNotifications() {
    const host::Hold hold(lock);
    for (auto& routine : notify_routines) routine = nullptr;
}

void ResetCurrentThread() {
    ThreadObject* thread = CurrentThread();
    thread->irql = PASSIVE_LEVEL;
    thread->previous_mode = KernelMode;
    thread->process = SystemProcess();
    thread->fast_mutexes = thread->spin_locks = thread->mutants = 0;
    thread->wait_follows = false;
}

void RequireIrqlAtMost(KIRQL level, const char* routine) {
    const KIRQL irql = CurrentThread()->irql;
    if (irql > level) {
        Violation(std::string(routine) + " called at IRQL " + std::to_string(irql) + "; at most " +
                  std::to_string(level) + " is allowed");
    }
}

void RequireThreadStack(const char* routine, const void* frame) {
    const ThreadObject* thread = CurrentThread();
    const auto at = reinterpret_cast<uintptr_t>(frame);
    if (at < thread->stack_low || at >= thread->stack_high) {
        Violation(std::string(routine) + " called on a private stack (" + Hex(at) + ", the thread's stack is " +
                  Hex(thread->stack_low) + " to " + Hex(thread->stack_high) + ")");
    }
}

}  // namespace kernel

using namespace kernel;

extern "C" {

int __stdcall DllMain(void*, ULONG reason, void*) {
    constexpr ULONG kThreadAttach = 2, kThreadDetach = 3;
    if (reason == kThreadAttach) {
        StartRealThread();
    } else if (reason == kThreadDetach) {
        if (auto* thread = static_cast<ThreadObject*>(host::ThreadSlot())) {
            EndThread(thread);
            host::SetThreadSlot(nullptr);
        }
    }
    return 1;
}

PKTHREAD NTAPI KeGetCurrentThread() { return reinterpret_cast<PKTHREAD>(CurrentThread()); }

HANDLE NTAPI PsGetCurrentThreadId() { return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(CurrentThread()->id)); }

HANDLE NTAPI PsGetCurrentProcessId() {
    return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(CurrentThread()->process->id));
}

HANDLE NTAPI PsGetThreadId(PETHREAD thread) {
    return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(reinterpret_cast<ThreadObject*>(thread)->id));
}

PEPROCESS NTAPI IoGetCurrentProcess() { return reinterpret_cast<PEPROCESS>(CurrentThread()->process); }

NTSTATUS NTAPI PsLookupThreadByThreadId(HANDLE id, PETHREAD* thread) {
    ThreadObject* found = FindThread(static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(id)));
    if (!found) return STATUS_INVALID_PARAMETER;
    ReferenceThread(found);
    *thread = reinterpret_cast<PETHREAD>(found);
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI PsSetCreateThreadNotifyRoutine(PCREATE_THREAD_NOTIFY_ROUTINE routine) {
    RequireIrqlAtMost(PASSIVE_LEVEL, "PsSetCreateThreadNotifyRoutine");
    NTSTATUS status;
    if (InjectedFailure("PsSetCreateThreadNotifyRoutine", &status)) return status;
    const host::Hold hold(lock);
    for (auto& slot : notify_routines) {
        if (!slot) {
            slot = routine;
            return STATUS_SUCCESS;
        }
    }
    return STATUS_INSUFFICIENT_RESOURCES;
}

NTSTATUS NTAPI PsRemoveCreateThreadNotifyRoutine(PCREATE_THREAD_NOTIFY_ROUTINE routine) {
    RequireIrqlAtMost(PASSIVE_LEVEL, "PsRemoveCreateThreadNotifyRoutine");
    const host::Hold hold(lock);
    for (auto& slot : notify_routines) {
        if (slot == routine) {
            slot = nullptr;
            return STATUS_SUCCESS;
        }
    }
    return STATUS_PROCEDURE_NOT_FOUND;
}

KPROCESSOR_MODE NTAPI ExGetPreviousMode() { return CurrentThread()->previous_mode; }
KPROCESSOR_MODE NTAPI KeGetPreviousMode() { return CurrentThread()->previous_mode; }

VOID NTAPI IoGetStackLimits(PULONG_PTR low, PULONG_PTR high) {
    const ThreadObject* thread = CurrentThread();
    *low = thread->stack_low;
    *high = thread->stack_high;
}

KIRQL NTAPI KeGetCurrentIrql() { return CurrentThread()->irql; }

KIRQL FASTCALL KfRaiseIrql(KIRQL level) {
    ThreadObject* thread = CurrentThread();
    const KIRQL previous = thread->irql;
    if (level < previous) {
        Violation("KfRaiseIrql to " + std::to_string(level) + " from the higher " + std::to_string(previous));
    }
    thread->irql = level;
    return previous;
}

VOID FASTCALL KfLowerIrql(KIRQL level) {
    ThreadObject* thread = CurrentThread();
    if (level > thread->irql) {
        Violation("KfLowerIrql to " + std::to_string(level) + " from the lower " + std::to_string(thread->irql));
    }
    thread->irql = level;
}

KIRQL NTAPI KeRaiseIrqlToDpcLevel() { return KfRaiseIrql(DISPATCH_LEVEL); }

LONG_PTR FASTCALL ObfReferenceObject(PVOID object) {
    if (IsThreadObject(object)) {
        ReferenceThread(static_cast<ThreadObject*>(object));
        return static_cast<ThreadObject*>(object)->references;
    }
    if (IsFileObject(object)) return ReferenceFile(static_cast<PFILE_OBJECT>(object));
    Violation("ObfReferenceObject of " + Hex(reinterpret_cast<uintptr_t>(object)) + ", which is no object");
    return 0;
}

LONG_PTR FASTCALL ObfDereferenceObject(PVOID object) {
    const int frame = 0;
    RequireThreadStack("ObfDereferenceObject", &frame);
    RequireIrqlAtMost(DISPATCH_LEVEL, "ObfDereferenceObject");
    if (IsThreadObject(object)) {
        DereferenceThread(static_cast<ThreadObject*>(object));
        return 0;
    }
    if (IsFileObject(object)) {
        DereferenceFile(static_cast<PFILE_OBJECT>(object));
        return 0;
    }
    Violation("ObfDereferenceObject of " + Hex(reinterpret_cast<uintptr_t>(object)) + ", which is no object");
    return 0;
}

void* Standin_CurrentThread() { return CurrentThread(); }
int Standin_Irql() { return CurrentThread()->irql; }

void* Standin_NewThread() {
    ULONG id;
    {
        const host::Hold hold(lock);
        id = next_made_up_id += 4;
    }
    ThreadObject* thread = NewThreadObject(id);
    AsThread(thread, [&] { Notify(thread, true); });
    return thread;
}

void Standin_RunAsThread(void* thread, void (*routine)(void*), void* context) {
    AsThread(static_cast<ThreadObject*>(thread), [&] { routine(context); });
}

void Standin_EndThread(void* thread) { EndThread(static_cast<ThreadObject*>(thread)); }

int Standin_ThreadObjectInUse(void* thread) { return IsThreadObject(thread); }

int Standin_ThreadNotifyRoutines() { return static_cast<int>(NotifyRoutines().size()); }

}  // extern "C"

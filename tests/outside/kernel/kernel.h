// The stand-in kernel's own view of the kernel headers, and what its parts share. Only the stand-in's
// kernel-side files include this; they implement the routines that the headers declare.
#pragma once

#define _NTOSKRNL_
#define _NTHALDLL_
#define _NTSYSTEM_
#define POOL_TAGGING
#define __INTRINSIC_DEFINED_InterlockedBitTestAndSet
#define __INTRINSIC_DEFINED_InterlockedBitTestAndReset
extern "C" {
#include <ntifs.h>
#include <ntimage.h>
}

#include <cstdint>
#include <string>

#include "tests/outside/kernel/host.h"

// Declared by no header of the compiler, exported by the kernel.
extern "C" {
VOID NTAPI KeInitializeMutant(PRKMUTANT mutant, BOOLEAN initial_owner);
NTSTATUS NTAPI ZwQuerySystemInformation(ULONG kind, PVOID information, ULONG length, PULONG result_length);
LONG NTAPI KeReleaseMutant(PRKMUTANT mutant, KPRIORITY increment, BOOLEAN abandoned, BOOLEAN wait);
}

namespace kernel {

// Dispatcher object types, as the header's first byte holds them.
enum ObjectType : UCHAR {
    kNotificationEvent = 0,
    kSynchronizationEvent = 1,
    kMutant = 2,
    kSemaphore = 5,
};

// The user part of the address space ends here; kernel memory (pool, objects, driver images) lies above.
inline constexpr uintptr_t kUserProbeAddress = 0x7FFF0000;

// --- checks.cpp: what the stand-in found wrong, and failures that tests ask for.
void Violation(const std::string& text);
// When a test asked `routine` to fail at this call, the status to answer.
bool InjectedFailure(const char* routine, NTSTATUS* status);
std::string Hex(uintptr_t value);

// --- threads.cpp
struct ProcessObject {
    ULONG magic;
    ULONG id;
};

struct ThreadObject {
    ULONG magic;
    ULONG id;
    LONG references;  // one while the thread runs, plus those that kernel code took
    bool running;
    KIRQL irql;
    KPROCESSOR_MODE previous_mode;
    ProcessObject* process;
    uintptr_t stack_low, stack_high;
    int fast_mutexes;  // held now
    int spin_locks;
    int mutants;
    bool wait_follows;  // a release asked to be followed by a wait, at raised level
    KIRQL irql_before_wait;
};

ThreadObject* CurrentThread();
ThreadObject* FindThread(ULONG id);
ProcessObject* SystemProcess();
ProcessObject* ClientProcess();
void ReferenceThread(ThreadObject* thread);
void DereferenceThread(ThreadObject* thread);
bool IsThreadObject(const void* object);
// Runs on the thread that ends; `ended` tells a real thread from a made-up one.
void EndThread(ThreadObject* thread);
void ForgetThreadNotifications();
// The calling thread at passive level, holding nothing, as a system thread.
void ResetCurrentThread();
// The routine name goes into the violation. Level as documented for it.
void RequireIrqlAtMost(KIRQL level, const char* routine);
// A wrapped call made while the thread runs on a private stack.
void RequireThreadStack(const char* routine, const void* frame);

// --- memory.cpp
// Memory of the kernel itself (objects, requests); failing allocations count like pool.
void* AllocateSystem(size_t size, bool counted = true);
void FreeSystem(void* block);
void* AllocateThreadSlot();
void FreeThreadSlot(void* slot);
// Pool that callers allocate; null when it runs out or a test made this allocation fail.
void* AllocatePool(POOL_TYPE type, size_t size, ULONG tag, const char* routine);
void FreePool(void* block, ULONG tag, bool check_tag, const char* routine);
// Where `address` lies: true when it is resident memory (not paged pool, not an unlocked pageable section).
bool IsResident(const void* address, std::string* where);
void ForgetPool();
void RegisterDispatcherObject(void* object, UCHAR type);
bool IsDispatcherObject(const void* object, UCHAR type);

// --- sections.cpp
// The image section that holds `address`, or null.
const IMAGE_SECTION_HEADER* FindImageSection(const void* address);
bool IsSectionLocked(const IMAGE_SECTION_HEADER* section);
void ForgetSections();

// --- dispatcher.cpp
NTSTATUS Wait(void* object, PLARGE_INTEGER timeout, const char* routine);
void SetEvent(PRKEVENT event);

// --- io.cpp
void ForgetDevices();
// The stand-in's own handles for opened devices, apart from the handles that ntdll gives.
bool IsDeviceHandle(HANDLE handle);
int DeviceHandleCount();
NTSTATUS OpenDeviceByName(const std::wstring& name, KPROCESSOR_MODE mode, ULONG access, PFILE_OBJECT* file);
NTSTATUS DeviceControl(PFILE_OBJECT file, KPROCESSOR_MODE mode, ULONG code, PVOID input, ULONG input_length,
                       PVOID output, ULONG output_length, ULONG_PTR* information);
NTSTATUS CloseDeviceHandle(HANDLE handle);
HANDLE MakeDeviceHandle(PFILE_OBJECT file);
PFILE_OBJECT DeviceHandleFile(HANDLE handle);
LONG ReferenceFile(PFILE_OBJECT file);
void DereferenceFile(PFILE_OBJECT file);
bool IsFileObject(const void* object);
// A name under \Device\, or one that a link of the stand-in leads to a device: the device's name.
bool ResolveDeviceName(const std::wstring& name, std::wstring* device);

// --- files.cpp
void ForgetHandles();
int OpenHandleCount();

// --- runtime.cpp
void ForgetWork();

std::wstring ToString(PCUNICODE_STRING text);

// The routine of ntdll that does the work of one of the kernel's, with the kernel routine's type.
template <typename Routine>
Routine Ntdll(const char* name) {
    auto* routine = reinterpret_cast<Routine>(host::NtdllRoutine(name));
    if (!routine) host::Stop(std::string("ntdll has no ") + name);
    return routine;
}

}  // namespace kernel

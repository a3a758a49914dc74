// The stand-in NT kernel as tests see it. StandinKernel.dll exports the kernel's and the HAL's routines (bind a
// mapped driver's imports to it by name, or link kernel code against the import library `standin_kernel`), and
// these routines to set it up, make it fail and ask it what happened.
//
// It is strict where the real kernel is. Each fault it finds becomes a violation: a line of text, printed at
// once and kept until the next reset, which a test asserts on (see `CheckNoViolations` in kernel_test.h).
// What it checks:
// - levels: paged pool, waits and delays above APC level; file, registry, token and security calls, the Rtl string
//   conversions and the device and link calls above passive level; completing or sending a request above dispatch
//   level; a level raised past or lowered below the current one; a level, fast mutex, spin lock or mutant not given
//   back when DriverEntry, a dispatch routine, a work item, a thread-notify routine or a thread ends;
// - locks: a fast mutex or spin lock taken twice by one thread or given back by another; a mutant released by a
//   thread that does not own it; a semaphore released past its limit;
// - objects: a wait on an object that was never initialised or has been cleared since; a wait on or a signal of an
//   object in paged or freed pool or in a pageable section that is not locked; a wait that lasts a minute;
// - pool: a block freed twice, freed with the wrong tag, freed from its middle or never allocated;
// - requests: completed twice, with STATUS_PENDING, or neither completed nor pending; changed after completion;
//   completed with a status other than the one its dispatch routine answered; a failed DriverEntry that leaves a
//   device;
// - handles: one closed that is not open;
// - stacks: a wrapped call (the Zw and Nt calls, the I/O manager's device calls, ObfDereferenceObject) made off the
//   thread's own stack.
//
// Memory: pool, kernel objects and mapped images lie above the user range (kStandinUserProbeAddress). New pool blocks
// are filled with kFreshPoolByte, freed ones with kFreedPoolByte, so that bytes nobody set can be recognised.
// The file, registry, token and security calls go to ntdll, so real files are read and written; names under
// \DosDevices\ and \SystemRoot\ are resolved first, and names that lead to a device of the stand-in (through
// its symbolic links) reach that device's driver instead.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

inline constexpr uintptr_t kStandinUserProbeAddress = 0x7FFF0000;
inline constexpr unsigned char kFreshPoolByte = 0xA5;
inline constexpr unsigned char kFreedPoolByte = 0xDD;

// A fresh kernel: forgets devices, links, pool blocks, open handles, locked sections, thread-notify routines,
// injected failures and violations, and puts the calling thread back at passive level holding nothing. Drivers
// mapped before stay mapped but can no longer be reached.
void Standin_Reset();

int Standin_ViolationCount();
// The text of a violation, valid until the next reset.
const char* Standin_Violation(int index);

// Blocks that kernel code allocated from pool (directly or through an Rtl routine) and has not freed.
int Standin_PoolBlocks();
// Allocations asked for since the reset, failed ones included: the pool's and the kernel's own (device
// objects, links, requests that kernel code builds).
int Standin_Allocations();
// The n-th allocation from now (1 is the next) fails; 0 takes that back.
void Standin_FailAllocation(int nth);
// The block that the latest pool allocation gave, while it is not freed; null otherwise.
void* Standin_LatestPoolBlock();
// 1 when `block` is the start of a live pool block, with what it was allocated as.
int Standin_PoolBlockInfo(const void* block, size_t* size, int* paged, uint32_t* tag);
// The n-th call from now of a routine (by its exported name) answers `status` without doing anything. Works
// for IoCreateDevice, IoCreateSymbolicLink, PsSetCreateThreadNotifyRoutine and MmLockPagableDataSection (which
// then answers null), ZwOpenFile and ZwQueryVolumeInformationFile, and under the name "FileInternalInformation" for
// ZwQueryInformationFile of that class. An `nth` of 0 takes the failure back.
void Standin_FailRoutine(const char* routine, int nth, long status);
// 1 while the failure set for `routine` has not yet taken place.
int Standin_RoutineFailurePending(const char* routine);

int Standin_OpenHandles();
// The lengths that ZwReadFile (`written` 0) or ZwWriteFile (1) were asked for since the reset, in order: up to
// `capacity` of them are stored, and the number of calls is answered.
int Standin_FileTransfers(int written, uint32_t* lengths, int capacity);
int Standin_LockedSections();
int Standin_Devices();
int Standin_SymbolicLinks();
// What a device was created with; 0 when there is no device of that name.
int Standin_DeviceInfo(const wchar_t* name, uint32_t* type, uint32_t* characteristics, int* exclusive,
                       uint32_t* extension_size);
// A driver's dispatch routine for a major function, or its unload routine for -1.
void* Standin_DriverRoutine(void* driver_object, int major);
// The target of a symbolic link, or null; valid until the link goes.
const wchar_t* Standin_LinkTarget(const wchar_t* link);

// The calling thread's kernel thread object (as KeGetCurrentThread answers) and its interrupt level.
void* Standin_CurrentThread();
int Standin_Irql();
// A thread object that is no real thread: `routine` runs on the calling thread while the kernel takes it for
// `thread`. Thread-notify routines hear of its start and its end.
void* Standin_NewThread();
void Standin_RunAsThread(void* thread, void (*routine)(void*), void* context);
void Standin_EndThread(void* thread);
// Thread-notify routines registered now.
int Standin_ThreadNotifyRoutines();
// 1 while the thread object is still in use (its thread runs, or kernel code holds a reference).
int Standin_ThreadObjectInUse(void* thread);

// Executable kernel memory for a driver image, at a system address.
void* Standin_AllocateImage(size_t size);
// A driver object for a driver to be loaded; `entry` is its DriverEntry. Calls it on the calling thread as a
// system thread, checks what it left, and answers its status.
long Standin_LoadDriver(const wchar_t* name, void* entry, void** driver_object);

// Requests, sent from the calling thread. `user_mode` 1 sends them as a user-mode caller in the client process
// would, 0 as kernel code. Names may be \\.\X, \??\X, \DosDevices\X or \Device\X.
long Standin_OpenDevice(const wchar_t* name, int user_mode, void** file);
long Standin_DeviceControl(void* file, int user_mode, uint32_t code, void* input, uint32_t input_length, void* output,
                           uint32_t output_length, uintptr_t* information);
void Standin_CloseDevice(void* file);

// The last relative delay that KeDelayExecutionThread was asked for, in units of 100 ns (negative).
long long Standin_LastDelay();
// The version PsGetVersion answers; by default the one Wine reports.
void Standin_SetVersion(uint32_t major, uint32_t minor);
}

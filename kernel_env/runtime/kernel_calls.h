// The layer's file, registry, token, security, device-object and pool calls. Each is made on the thread's own stack
// when the caller runs on a private one (CallKernelRoutine), and otherwise at once. Where the first argument is a
// HandleObject, its handle is passed in its place. IRQL: passive level.
#pragma once

#include "kernel_env/runtime/kernel.h"
#include "kernel_env/runtime/stack_switch.h"

#include <type_traits>

namespace kenvlay {

struct HandleObject;

namespace detail {

template <typename T>
uint32_t Word(T value) {
    if constexpr (std::is_pointer_v<T>) {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
    } else {
        return static_cast<uint32_t>(value);
    }
}

inline uint32_t Word(std::nullptr_t) { return 0; }

}  // namespace detail

// Calls `routine` (a standard call) with `arguments` on the thread's own stack.
template <typename... Arguments>
uint32_t CallSwitched(const void* routine, Arguments... arguments) {
    const uint32_t words[] = {detail::Word(arguments)..., 0};
    return CallKernelRoutine(routine, words, sizeof...(Arguments), 0);
}

// The same for a fast-call routine, whose first two arguments travel in registers.
template <typename... Arguments>
uint32_t CallSwitchedFast(const void* routine, Arguments... arguments) {
    const uint32_t words[] = {detail::Word(arguments)..., 0};
    return CallKernelRoutine(routine, words, sizeof...(Arguments), sizeof...(Arguments) < 2 ? sizeof...(Arguments) : 2);
}

namespace detail {
template <typename Operation>
uint32_t __stdcall RunOperation(Operation* operation) {
    return static_cast<uint32_t>((*operation)());
}
}  // namespace detail

// Runs a whole operation (kernel calls and what goes between them) on the thread's own stack.
template <typename Operation>
uint32_t OnThreadStack(Operation operation) {
    return CallSwitched(reinterpret_cast<const void*>(&detail::RunOperation<Operation>), &operation);
}

// The handle inside `object`; 0 for null and for the value that stands for no object.
HANDLE GetObjectHandle(const HandleObject* object);

NTSTATUS SwitchedQueryValueKey(HandleObject* key, PUNICODE_STRING name, KEY_VALUE_INFORMATION_CLASS kind,
                               PVOID information, ULONG length, PULONG result_length);
NTSTATUS SwitchedSetValueKey(HandleObject* key, PUNICODE_STRING name, ULONG title_index, ULONG type, PVOID data,
                             ULONG size);
NTSTATUS SwitchedEnumerateValueKey(HandleObject* key, ULONG index, KEY_VALUE_INFORMATION_CLASS kind, PVOID information,
                                   ULONG length, PULONG result_length);
NTSTATUS SwitchedDeleteKey(HandleObject* key);
NTSTATUS SwitchedQueryVolumeInformationFile(HandleObject* file, PIO_STATUS_BLOCK status, PVOID information,
                                            ULONG length, FS_INFORMATION_CLASS kind);
NTSTATUS SwitchedQueryInformationFile(HandleObject* file, PIO_STATUS_BLOCK status, PVOID information, ULONG length,
                                      FILE_INFORMATION_CLASS kind);
NTSTATUS SwitchedSetInformationFile(HandleObject* file, PIO_STATUS_BLOCK status, PVOID information, ULONG length,
                                    FILE_INFORMATION_CLASS kind);
NTSTATUS SwitchedReadFile(HandleObject* file, HANDLE event, PIO_APC_ROUTINE apc, PVOID apc_context,
                          PIO_STATUS_BLOCK status, PVOID buffer, ULONG length, PLARGE_INTEGER offset, PULONG key);
NTSTATUS SwitchedWriteFile(HandleObject* file, HANDLE event, PIO_APC_ROUTINE apc, PVOID apc_context,
                           PIO_STATUS_BLOCK status, PVOID buffer, ULONG length, PLARGE_INTEGER offset, PULONG key);
NTSTATUS SwitchedDeleteFile(POBJECT_ATTRIBUTES attributes);
NTSTATUS SwitchedSetSecurityObject(HandleObject* object, SECURITY_INFORMATION which, PSECURITY_DESCRIPTOR descriptor);
NTSTATUS SwitchedQuerySecurityObject(HandleObject* object, SECURITY_INFORMATION which, PSECURITY_DESCRIPTOR descriptor,
                                     ULONG length, PULONG length_needed);
NTSTATUS SwitchedQueryDirectoryFile(HandleObject* file, HANDLE event, PIO_APC_ROUTINE apc, PVOID apc_context,
                                    PIO_STATUS_BLOCK status, PVOID information, ULONG length,
                                    FILE_INFORMATION_CLASS kind, BOOLEAN single_entry, PUNICODE_STRING file_name,
                                    BOOLEAN restart);
NTSTATUS SwitchedQueryInformationToken(HandleObject* token, TOKEN_INFORMATION_CLASS kind, PVOID information,
                                       ULONG length, PULONG result_length);
NTSTATUS SwitchedQuerySymbolicLinkObject(HandleObject* link, PUNICODE_STRING target, PULONG result_length);
NTSTATUS SwitchedDeviceIoControlFile(HandleObject* file, HANDLE event, PIO_APC_ROUTINE apc, PVOID apc_context,
                                     PIO_STATUS_BLOCK status, ULONG code, PVOID input, ULONG input_length, PVOID output,
                                     ULONG output_length);
NTSTATUS SwitchedQuerySystemInformation(ULONG kind, PVOID information, ULONG length, PULONG result_length);
NTSTATUS SwitchedQueryInformationProcess(HANDLE process, PROCESSINFOCLASS kind, PVOID information, ULONG length,
                                         PULONG result_length);
PVOID SwitchedAllocatePool(POOL_TYPE type, SIZE_T size, ULONG tag);
void SwitchedFreePool(PVOID memory);
NTSTATUS SwitchedGetDeviceObjectPointer(PUNICODE_STRING name, ACCESS_MASK access, PFILE_OBJECT* file,
                                        PDEVICE_OBJECT* device);
PIRP SwitchedBuildDeviceIoControlRequest(ULONG code, PDEVICE_OBJECT device, PVOID input, ULONG input_length,
                                         PVOID output, ULONG output_length, BOOLEAN internal, PKEVENT event,
                                         PIO_STATUS_BLOCK status);
NTSTATUS SwitchedCallDriver(PDEVICE_OBJECT device, PIRP request);
void SwitchedDereferenceObject(PVOID object);

}  // namespace kenvlay

#include "kernel_env/runtime/kernel_calls.h"

#include "kernel_env/runtime/handle_object.h"

extern "C" NTSYSAPI NTSTATUS NTAPI ZwQuerySystemInformation(ULONG kind, PVOID information, ULONG length,
                                                            PULONG result_length);

namespace kenvlay {
namespace {

template <typename Routine>
const void* Address(Routine routine) {
    return reinterpret_cast<const void*>(routine);
}

}  // namespace

HANDLE GetObjectHandle(const HandleObject* object) { return object && object != kNoObject ? object->handle : nullptr; }

NTSTATUS SwitchedQueryValueKey(HandleObject* key, PUNICODE_STRING name, KEY_VALUE_INFORMATION_CLASS kind,
                               PVOID information, ULONG length, PULONG result_length) {
    return CallSwitched(Address(&ZwQueryValueKey), GetObjectHandle(key), name, kind, information, length,
                        result_length);
}

NTSTATUS SwitchedSetValueKey(HandleObject* key, PUNICODE_STRING name, ULONG title_index, ULONG type, PVOID data,
                             ULONG size) {
    return CallSwitched(Address(&ZwSetValueKey), GetObjectHandle(key), name, title_index, type, data, size);
}

NTSTATUS SwitchedEnumerateValueKey(HandleObject* key, ULONG index, KEY_VALUE_INFORMATION_CLASS kind, PVOID information,
                                   ULONG length, PULONG result_length) {
    return CallSwitched(Address(&ZwEnumerateValueKey), GetObjectHandle(key), index, kind, information, length,
                        result_length);
}

NTSTATUS SwitchedDeleteKey(HandleObject* key) { return CallSwitched(Address(&ZwDeleteKey), GetObjectHandle(key)); }

NTSTATUS SwitchedQueryVolumeInformationFile(HandleObject* file, PIO_STATUS_BLOCK status, PVOID information,
                                            ULONG length, FS_INFORMATION_CLASS kind) {
    return CallSwitched(Address(&ZwQueryVolumeInformationFile), GetObjectHandle(file), status, information, length,
                        kind);
}

NTSTATUS SwitchedQueryInformationFile(HandleObject* file, PIO_STATUS_BLOCK status, PVOID information, ULONG length,
                                      FILE_INFORMATION_CLASS kind) {
    return CallSwitched(Address(&ZwQueryInformationFile), GetObjectHandle(file), status, information, length, kind);
}

NTSTATUS SwitchedSetInformationFile(HandleObject* file, PIO_STATUS_BLOCK status, PVOID information, ULONG length,
                                    FILE_INFORMATION_CLASS kind) {
    return CallSwitched(Address(&ZwSetInformationFile), GetObjectHandle(file), status, information, length, kind);
}

NTSTATUS SwitchedReadFile(HandleObject* file, HANDLE event, PIO_APC_ROUTINE apc, PVOID apc_context,
                          PIO_STATUS_BLOCK status, PVOID buffer, ULONG length, PLARGE_INTEGER offset, PULONG key) {
    return CallSwitched(Address(&ZwReadFile), GetObjectHandle(file), event, apc, apc_context, status, buffer, length,
                        offset, key);
}

NTSTATUS SwitchedWriteFile(HandleObject* file, HANDLE event, PIO_APC_ROUTINE apc, PVOID apc_context,
                           PIO_STATUS_BLOCK status, PVOID buffer, ULONG length, PLARGE_INTEGER offset, PULONG key) {
    return CallSwitched(Address(&ZwWriteFile), GetObjectHandle(file), event, apc, apc_context, status, buffer, length,
                        offset, key);
}

NTSTATUS SwitchedDeleteFile(POBJECT_ATTRIBUTES attributes) { return CallSwitched(Address(&ZwDeleteFile), attributes); }

NTSTATUS SwitchedSetSecurityObject(HandleObject* object, SECURITY_INFORMATION which, PSECURITY_DESCRIPTOR descriptor) {
    return CallSwitched(Address(&NtSetSecurityObject), GetObjectHandle(object), which, descriptor);
}

NTSTATUS SwitchedQuerySecurityObject(HandleObject* object, SECURITY_INFORMATION which, PSECURITY_DESCRIPTOR descriptor,
                                     ULONG length, PULONG length_needed) {
    return CallSwitched(Address(&ZwQuerySecurityObject), GetObjectHandle(object), which, descriptor, length,
                        length_needed);
}

NTSTATUS SwitchedQueryDirectoryFile(HandleObject* file, HANDLE event, PIO_APC_ROUTINE apc, PVOID apc_context,
                                    PIO_STATUS_BLOCK status, PVOID information, ULONG length,
                                    FILE_INFORMATION_CLASS kind, BOOLEAN single_entry, PUNICODE_STRING file_name,
                                    BOOLEAN restart) {
    return CallSwitched(Address(&ZwQueryDirectoryFile), GetObjectHandle(file), event, apc, apc_context, status,
                        information, length, kind, single_entry, file_name, restart);
}

NTSTATUS SwitchedQueryInformationToken(HandleObject* token, TOKEN_INFORMATION_CLASS kind, PVOID information,
                                       ULONG length, PULONG result_length) {
    return CallSwitched(Address(&ZwQueryInformationToken), GetObjectHandle(token), kind, information, length,
                        result_length);
}

NTSTATUS SwitchedQuerySymbolicLinkObject(HandleObject* link, PUNICODE_STRING target, PULONG result_length) {
    return CallSwitched(Address(&ZwQuerySymbolicLinkObject), GetObjectHandle(link), target, result_length);
}

NTSTATUS SwitchedDeviceIoControlFile(HandleObject* file, HANDLE event, PIO_APC_ROUTINE apc, PVOID apc_context,
                                     PIO_STATUS_BLOCK status, ULONG code, PVOID input, ULONG input_length, PVOID output,
                                     ULONG output_length) {
    return CallSwitched(Address(&ZwDeviceIoControlFile), GetObjectHandle(file), event, apc, apc_context, status, code,
                        input, input_length, output, output_length);
}

NTSTATUS SwitchedQuerySystemInformation(ULONG kind, PVOID information, ULONG length, PULONG result_length) {
    return CallSwitched(Address(&ZwQuerySystemInformation), kind, information, length, result_length);
}

NTSTATUS SwitchedQueryInformationProcess(HANDLE process, PROCESSINFOCLASS kind, PVOID information, ULONG length,
                                         PULONG result_length) {
    return CallSwitched(Address(&ZwQueryInformationProcess), process, kind, information, length, result_length);
}

PVOID SwitchedAllocatePool(POOL_TYPE type, SIZE_T size, ULONG tag) {
    return reinterpret_cast<PVOID>(CallSwitched(Address(&ExAllocatePoolWithTag), type, size, tag));
}

void SwitchedFreePool(PVOID memory) { CallSwitched(Address(&ExFreePool), memory); }

NTSTATUS SwitchedGetDeviceObjectPointer(PUNICODE_STRING name, ACCESS_MASK access, PFILE_OBJECT* file,
                                        PDEVICE_OBJECT* device) {
    return CallSwitched(Address(&IoGetDeviceObjectPointer), name, access, file, device);
}

PIRP SwitchedBuildDeviceIoControlRequest(ULONG code, PDEVICE_OBJECT device, PVOID input, ULONG input_length,
                                         PVOID output, ULONG output_length, BOOLEAN internal, PKEVENT event,
                                         PIO_STATUS_BLOCK status) {
    return reinterpret_cast<PIRP>(CallSwitched(Address(&IoBuildDeviceIoControlRequest), code, device, input,
                                               input_length, output, output_length, internal, event, status));
}

NTSTATUS SwitchedCallDriver(PDEVICE_OBJECT device, PIRP request) {
    return CallSwitchedFast(Address(&IofCallDriver), device, request);
}

void SwitchedDereferenceObject(PVOID object) { CallSwitchedFast(Address(&ObfDereferenceObject), object); }

}  // namespace kenvlay

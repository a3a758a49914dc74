#include "tests/kernel_env/probe_driver.h"

#define __INTRINSIC_DEFINED_InterlockedBitTestAndSet
#define __INTRINSIC_DEFINED_InterlockedBitTestAndReset
#define POOL_TAGGING
extern "C" {
#include <ntifs.h>
}

extern "C" {
NTSYSAPI VOID NTAPI KeInitializeMutant(PRKMUTANT mutant, BOOLEAN initial_owner);
NTSYSAPI LONG NTAPI KeReleaseMutant(PRKMUTANT mutant, KPRIORITY increment, BOOLEAN abandoned, BOOLEAN wait);
NTSYSAPI NTSTATUS NTAPI ZwQuerySystemInformation(ULONG kind, PVOID information, ULONG length, PULONG needed);
}

namespace {

constexpr ULONG kTag = 0x626F7250;  // "Prob"

NTSTATUS Complete(PIRP irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS NTAPI CreateClose(PDEVICE_OBJECT, PIRP irp) { return Complete(irp, STATUS_SUCCESS); }

// Sends a device-control request to a device by its name, through its object, as kernel code.
NTSTATUS SendByObject(const wchar_t* device, uint32_t code, void* input, uint32_t input_length, void* output,
                      uint32_t output_length, uintptr_t* information) {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, device);
    PFILE_OBJECT file;
    PDEVICE_OBJECT target;
    NTSTATUS status = IoGetDeviceObjectPointer(&name, FILE_READ_DATA, &file, &target);
    if (!NT_SUCCESS(status)) return status;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK io;
    PIRP irp =
        IoBuildDeviceIoControlRequest(code, target, input, input_length, output, output_length, FALSE, &done, &io);
    if (!irp) {
        ObDereferenceObject(file);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    status = IoCallDriver(target, irp);
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        status = io.Status;
    }
    if (information) *information = io.Information;
    ObDereferenceObject(file);
    return status;
}

// The frame and the words are the probe's own pool, at kernel addresses. The caller's buffers are the test's, so
// they are used as they are.
NTSTATUS ForwardToKenvlay(PIRP irp) {
    const auto* forward = static_cast<const ProbeForward*>(
        IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.Type3InputBuffer);
    auto* forwarded = static_cast<ProbeForwarded*>(irp->UserBuffer);
    struct Block {
        uint32_t frame[8];
        uint32_t result;
        uint32_t word;
    };
    auto* block = static_cast<Block*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(Block), kTag));
    if (!block) return Complete(irp, STATUS_INSUFFICIENT_RESOURCES);
    RtlCopyMemory(block->frame, forward->frame, sizeof block->frame);
    block->result = block->word = 0x5A5A5A5A;
    block->frame[6] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&block->word));
    forwarded->status = SendByObject(L"\\Device\\Kenvlay", forward->code, block->frame, sizeof block->frame,
                                     &block->result, sizeof block->result, nullptr);
    forwarded->result = block->result;
    forwarded->word = block->word;
    ExFreePoolWithTag(block, kTag);
    return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS NTAPI Control(PDEVICE_OBJECT, PIRP irp) {
    switch (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode) {
        case kProbeForwardToKenvlay: return ForwardToKenvlay(irp);
        case kProbeCompleteTwice: Complete(irp, STATUS_SUCCESS); return Complete(irp, STATUS_SUCCESS);
        case kProbeLeaveIncomplete: return STATUS_SUCCESS;
        case kProbeAnswerOtherStatus: Complete(irp, STATUS_SUCCESS); return STATUS_UNSUCCESSFUL;
        case kProbeReturnRaised: {
            KIRQL previous;
            KeRaiseIrql(DISPATCH_LEVEL, &previous);
            return Complete(irp, STATUS_SUCCESS);
        }
        case kProbeChangeAfterCompletion:
            Complete(irp, STATUS_SUCCESS);
            irp->IoStatus.Information = 4;
            return STATUS_SUCCESS;
        default: return Complete(irp, STATUS_SUCCESS);
    }
}

void Wait(PVOID object) { KeWaitForSingleObject(object, Executive, KernelMode, FALSE, nullptr); }

KMUTANT cleared_mutant;
KSEMAPHORE semaphore;

}  // namespace

extern "C" {

long __stdcall ProbeDriverEntry(void* driver_object, void*) {
    auto* driver = static_cast<PDRIVER_OBJECT>(driver_object);
    UNICODE_STRING name, link;
    RtlInitUnicodeString(&name, L"\\Device\\Probe");
    RtlInitUnicodeString(&link, L"\\DosDevices\\Probe");
    PDEVICE_OBJECT device;
    NTSTATUS status = IoCreateDevice(driver, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
    if (!NT_SUCCESS(status)) return status;
    driver->MajorFunction[IRP_MJ_CREATE] = CreateClose;
    driver->MajorFunction[IRP_MJ_CLOSE] = CreateClose;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = Control;
    status = IoCreateSymbolicLink(&link, &name);
    if (!NT_SUCCESS(status)) IoDeleteDevice(device);
    return status;
}

void* ProbeAllocate(int paged, uint32_t size) {
    return ExAllocatePoolWithTag(paged ? PagedPool : NonPagedPool, size, kTag);
}

void ProbeFree(void* block) { ExFreePoolWithTag(block, kTag); }

void ProbeFreeTwice() {
    void* block = ExAllocatePoolWithTag(NonPagedPool, 16, kTag);
    ExFreePoolWithTag(block, kTag);
    ExFreePoolWithTag(block, kTag);
}

void ProbePagedPoolAtDispatchLevel() {
    KIRQL previous;
    KeRaiseIrql(DISPATCH_LEVEL, &previous);
    void* block = ExAllocatePoolWithTag(PagedPool, 16, kTag);
    KeLowerIrql(previous);
    ExFreePoolWithTag(block, kTag);
}

void ProbeWaitAtDispatchLevel() {
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, TRUE);
    KIRQL previous;
    KeRaiseIrql(DISPATCH_LEVEL, &previous);
    Wait(&event);
    KeLowerIrql(previous);
}

void ProbeFastMutexTwice() {
    FAST_MUTEX mutex;
    ExInitializeFastMutex(&mutex);
    ExAcquireFastMutex(&mutex);
    ExAcquireFastMutex(&mutex);
    ExReleaseFastMutex(&mutex);
}

void ProbeReleaseMutantNotOwned() {
    KMUTANT mutant;
    KeInitializeMutant(&mutant, FALSE);
    KeReleaseMutant(&mutant, 1, FALSE, FALSE);
}

void ProbeReleaseSemaphorePastLimit() {
    KeInitializeSemaphore(&semaphore, 1, 1);
    KeReleaseSemaphore(&semaphore, 1, 1, FALSE);
}

void ProbeWaitOnClearedMutant() {
    KeInitializeMutant(&cleared_mutant, FALSE);
    RtlZeroMemory(&cleared_mutant, sizeof cleared_mutant);
    Wait(&cleared_mutant);
}

void ProbeWaitOnPagedEvent() {
    auto* event = static_cast<PKEVENT>(ExAllocatePoolWithTag(PagedPool, sizeof(KEVENT), kTag));
    KeInitializeEvent(event, NotificationEvent, TRUE);
    Wait(event);
    ExFreePoolWithTag(event, kTag);
}

void ProbeCloseClosedHandle() {
    HANDLE key;
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, L"\\Registry\\Machine\\Software");
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    if (!NT_SUCCESS(ZwOpenKey(&key, KEY_READ, &attributes))) return;
    ZwClose(key);
    ZwClose(key);
}

void ProbeFileCallAtApcLevel() {
    KIRQL previous;
    KeRaiseIrql(APC_LEVEL, &previous);
    ProbeWrappedCall();
    KeLowerIrql(previous);
}

void ProbeWrappedCall() {
    ULONG needed = 0;
    char information[64];
    ZwQuerySystemInformation(0, information, sizeof information, &needed);
}

long ProbeControlByHandle(const wchar_t* device, uint32_t code) {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, device);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    HANDLE handle;
    IO_STATUS_BLOCK io;
    NTSTATUS status = ZwCreateFile(&handle, GENERIC_READ, &attributes, &io, nullptr, 0, FILE_SHARE_READ, FILE_OPEN,
                                   FILE_NON_DIRECTORY_FILE, nullptr, 0);
    if (!NT_SUCCESS(status)) return status;
    ULONG input = 7;
    status = ZwDeviceIoControlFile(handle, nullptr, nullptr, nullptr, &io, code, &input, sizeof input, nullptr, 0);
    ZwClose(handle);
    return status;
}

long ProbeControlByObject(const wchar_t* device, uint32_t code, void* output, uint32_t output_length,
                          uintptr_t* information) {
    ULONG input = 7;
    return SendByObject(device, code, &input, sizeof input, output, output_length, information);
}

namespace {

struct Work {
    WORK_QUEUE_ITEM item;
    KEVENT done;
    PKTHREAD queued_by;
    int ran_elsewhere;
};

VOID NTAPI RunWork(PVOID context) {
    auto* work = static_cast<Work*>(context);
    work->ran_elsewhere = KeGetCurrentThread() != work->queued_by && KeGetCurrentIrql() == PASSIVE_LEVEL;
    KeSetEvent(&work->done, IO_NO_INCREMENT, FALSE);
}

}  // namespace

int ProbeRunWorkItem() {
    Work work{};
    KeInitializeEvent(&work.done, NotificationEvent, FALSE);
    work.queued_by = KeGetCurrentThread();
    ExInitializeWorkItem(&work.item, RunWork, &work);
    ExQueueWorkItem(&work.item, DelayedWorkQueue);
    KeWaitForSingleObject(&work.done, Executive, KernelMode, FALSE, nullptr);
    return work.ran_elsewhere;
}

long ProbeWriteFile(const wchar_t* object_name, const char* bytes, uint32_t length) {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, object_name);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    HANDLE file;
    IO_STATUS_BLOCK io;
    NTSTATUS status =
        ZwCreateFile(&file, GENERIC_WRITE | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, 0,
                     FILE_OVERWRITE_IF, FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE, nullptr, 0);
    if (!NT_SUCCESS(status)) return status;
    // From pool, at a kernel address, as kernel code writes.
    void* block = ExAllocatePoolWithTag(PagedPool, length, kTag);
    RtlCopyMemory(block, bytes, length);
    status = ZwWriteFile(file, nullptr, nullptr, nullptr, &io, block, length, nullptr, nullptr);
    ExFreePoolWithTag(block, kTag);
    const NTSTATUS closed = ZwClose(file);
    return NT_SUCCESS(status) ? closed : status;
}

}  // extern "C"

#include "kernel_env/driver/driver.h"

#include "kernel_env/layer/channel.h"
#include "kernel_env/layer/guard_state.h"
#include "kernel_env/public/channel_protocol.h"
#include "kernel_env/runtime/record_table.h"
#include "kernel_env/runtime/resident.h"
#include "kernel_env/runtime/user_memory.h"
#include "kernel_env/runtime/utilities.h"

namespace kenvlay {
namespace {

constexpr uint32_t kBusyRetryMilliseconds = 100;

// A thread that ends takes its exclusions and records with it, so that a new thread whose object lands at the
// same address starts unexcluded and outside any guarded section. Runs at passive level on the ending thread.
void NTAPI ThreadNotify(HANDLE, HANDLE, BOOLEAN created) {
    if (!created) ForgetThread(KeGetCurrentThread());
}

// The channel requests that threads are serving now, one entry on the stack of each thread that serves one. The
// handler's signature carries only the request's six parameters, so it learns here whether the request it serves
// came from user mode: a peer driver may send one from a user thread, whose previous mode says nothing of it.
struct ServedRequest {
    ServedRequest* next;
    PKTHREAD thread;
    bool from_user;
};

KENVLAY_LOCKED_DATA FAST_MUTEX g_served_mutex;
ServedRequest* g_served = nullptr;

// Lists the calling thread's request for as long as the scope lasts.
class ServingRequest {
public:
    explicit ServingRequest(bool from_user) : entry_{nullptr, KeGetCurrentThread(), from_user} {
        ExAcquireFastMutex(&g_served_mutex);
        entry_.next = g_served;
        g_served = &entry_;
        ExReleaseFastMutex(&g_served_mutex);
    }
    ~ServingRequest() {
        ExAcquireFastMutex(&g_served_mutex);
        for (ServedRequest** at = &g_served; *at; at = &(*at)->next) {
            if (*at == &entry_) {
                *at = entry_.next;
                break;
            }
        }
        ExReleaseFastMutex(&g_served_mutex);
    }
    ServingRequest(const ServingRequest&) = delete;
    ServingRequest& operator=(const ServingRequest&) = delete;

private:
    ServedRequest entry_;
};

// Whether the request that the calling thread serves came from user mode. A thread with no request listed counts as
// user mode, so that its addresses are checked.
bool ServingUserRequest() {
    const PKTHREAD thread = KeGetCurrentThread();
    bool from_user = true;
    ExAcquireFastMutex(&g_served_mutex);
    for (const ServedRequest* entry = g_served; entry; entry = entry->next) {
        if (entry->thread == thread) {
            from_user = entry->from_user;
            break;
        }
    }
    ExReleaseFastMutex(&g_served_mutex);
    return from_user;
}

NTSTATUS Complete(PIRP request, NTSTATUS status, ULONG_PTR information) {
    request->IoStatus.Status = status;
    request->IoStatus.Information = information;
    IoCompleteRequest(request, IO_NO_INCREMENT);
    return status;
}

// Peers take the interface from kernel mode only; user mode learns no kernel address here.
NTSTATUS HandOutGuardInterface(PIRP request, void* output, ULONG output_length) {
    if (request->RequestorMode != KernelMode || !output || output_length != sizeof(GetGuardInterfaceRoutine)) {
        return Complete(request, STATUS_NOT_IMPLEMENTED, 0);
    }
    *static_cast<GetGuardInterfaceRoutine*>(output) = &GetGuardInterface;
    return Complete(request, STATUS_SUCCESS, sizeof(GetGuardInterfaceRoutine));
}

}  // namespace

int32_t __cdecl GetGuardInterface(GuardInterface* record) {
    if (!record || record->version != kGuardInterfaceVersion) return 0;
    record->version = 0;
    record->EnterGuard = &EnterGuard;
    record->EnterGuardAlways = &EnterGuardAlways;
    record->IsInGuard = &IsInGuard;
    record->LeaveGuard = &LeaveGuard;
    record->BeginThreadExclusion = &BeginThreadExclusion;
    record->GetThreadExclusion = &GetThreadExclusion;
    record->EndThreadExclusion = &EndThreadExclusion;
    return 1;
}

// The returned-length word of a request from user mode is written only where it lies in user memory, under an
// exception frame: a kernel address from there must not be written. A peer driver's word is used as given.
uint32_t __stdcall HandleChannelRequest(uint32_t type, uint32_t, uint32_t, uint32_t, uint32_t,
                                        uint32_t returned_length) {
    if (returned_length) StoreToCaller(reinterpret_cast<uint32_t*>(returned_length), 0, ServingUserRequest());
    ThreadEnvironment* environment = EnterEnvironment();
    if (!environment) return 0;
    if (type == kEndThreadExclusion) EndThreadExclusion();
    if (type == kBeginThreadExclusion) BeginThreadExclusion();
    LeaveEnvironment(environment);
    return 0;
}

uint32_t CreateGuardColumn() {
    g_guard_column = AddColumn(sizeof(GuardRecord));
    return g_guard_column != 0;
}

uint32_t StartLayer() {
    ExInitializeFastMutex(&g_served_mutex);
    ThreadEnvironment* environment = EnterEnvironment();
    if (!environment) return 0;
    if (!CreateGuardColumn()) {
        LeaveEnvironment(environment);
        return 0;
    }
    uint32_t result = OpenChannel();
    while (result == kChannelBusy) {
        SleepMilliseconds(kBusyRetryMilliseconds);
        result = OpenChannel();
    }
    if (result == kChannelSuccess && SetRequestHandler(&HandleChannelRequest) == kChannelSuccess) {
        // The system has few thread-notify slots and may have none left. The driver then serves without the
        // routine, and an ended thread's exclusions and records stay where it left them.
        PsSetCreateThreadNotifyRoutine(&ThreadNotify);
        LeaveEnvironment(environment);
        return 1;
    }
    // A channel opened for a load that fails is closed again, so that nothing of the load is left behind.
    if (result == kChannelSuccess) CloseChannel();
    ReleaseThreadExclusions();
    LeaveEnvironment(environment);
    return 0;
}

NTSTATUS NTAPI DispatchCreateClose(PDEVICE_OBJECT, PIRP request) { return Complete(request, STATUS_SUCCESS, 0); }

NTSTATUS NTAPI DispatchDeviceControl(PDEVICE_OBJECT, PIRP request) {
    const PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(request);
    const auto& control = stack->Parameters.DeviceIoControl;
    if (control.IoControlCode == kGuardInterfaceControlCode) {
        return HandOutGuardInterface(request, request->UserBuffer, control.OutputBufferLength);
    }
    request->IoStatus.Information = 0;
    const ChannelRequestRecord record{control.IoControlCode,      control.Type3InputBuffer,
                                      control.InputBufferLength,  request->UserBuffer,
                                      control.OutputBufferLength, &request->IoStatus.Information};
    const bool from_user = request->RequestorMode != KernelMode;
    bool handled = false;
    {
        const ServingRequest serving(from_user);
        handled = DispatchChannelRequest(&record, from_user);
    }
    if (!handled) return Complete(request, STATUS_NOT_IMPLEMENTED, 0);
    return Complete(request, STATUS_SUCCESS, request->IoStatus.Information);
}

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    UNICODE_STRING device_name;
    RtlInitUnicodeString(&device_name, kDeviceName);
    PDEVICE_OBJECT device = nullptr;
    NTSTATUS status = IoCreateDevice(driver, 0, &device_name, kDeviceType, 0, FALSE, &device);
    if (!NT_SUCCESS(status)) return status;
    driver->MajorFunction[IRP_MJ_CREATE] = &DispatchCreateClose;
    driver->MajorFunction[IRP_MJ_CLOSE] = &DispatchCreateClose;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = &DispatchDeviceControl;

    UNICODE_STRING link_name;
    RtlInitUnicodeString(&link_name, kDeviceLinkName);
    status = IoCreateSymbolicLink(&link_name, &device_name);
    if (!NT_SUCCESS(status)) {
        IoDeleteDevice(device);
        return status;
    }
    if (!InitializeLayer()) {
        IoDeleteSymbolicLink(&link_name);
        IoDeleteDevice(device);
        return STATUS_UNSUCCESSFUL;
    }
    if (!StartLayer()) {
        ShutdownLayer();
        IoDeleteSymbolicLink(&link_name);
        IoDeleteDevice(device);
        return STATUS_UNSUCCESSFUL;
    }
    return STATUS_SUCCESS;
}

}  // namespace kenvlay

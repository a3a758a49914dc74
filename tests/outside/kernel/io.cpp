// The I/O manager: driver and device objects, symbolic links, file objects for opened devices, and requests,
// whose completion is checked.
#include <cstring>
#include <map>

#include "tests/outside/kernel/kernel.h"
#include "tests/outside/kernel/standin.h"

namespace kernel {

namespace {

// Base of the made-up handle values; the first one given out is 4 above it. The range must stay
// clear of real handles, because a value found in `handles` is not passed to ntdll.
constexpr uintptr_t kFirstDeviceHandle = 0x6EC00000;

struct Request {
    bool loader = false;  // sent by a test, which looks at it and frees it
    // Counts calls of IofCompleteRequest. It goes up before the completion routines run, while
    // `finished` is set after them, so the two can differ for a while.
    int completions = 0;
    bool returned = false;  // its dispatch routine has returned
    bool finished = false;  // its completion, completion routines included, is over
    NTSTATUS status = 0;
    ULONG_PTR information = 0;
    // Also decides who frees the system buffer: when this is set, FreeRequest does.
    PVOID copy_back = nullptr;  // the caller's buffer of a buffered kernel request
    std::string completed_as;   // the request's bytes when it was completed, which nobody may change after
};

struct Device {
    std::wstring name;
    // Set by IoDeleteDevice while files are still open on the device. The record and the memory
    // then stay until the last of them is closed.
    bool deleted = false;
};

// An open file on a device. When the references reach 0, the driver gets its cleanup and close
// requests.
struct File {
    LONG references;
    PDEVICE_OBJECT device;
};

// Guards the maps below. It is not recursive, and driver code can call back into this file, so it
// is released before a dispatch, completion or entry routine runs.
host::Lock lock;
// Woken when a request finishes, whichever one it is, so a waiter must look at its own request
// again.
host::Condition completed;
std::map<PIRP, Request> requests;
std::map<PDEVICE_OBJECT, Device> devices;
std::map<std::wstring, std::wstring> links;  // by the lower-case name, the target as given
std::map<PFILE_OBJECT, File> files;
std::map<uintptr_t, PFILE_OBJECT> handles;
uintptr_t next_handle = kFirstDeviceHandle;
// Only the keys matter: they tell IoCreateDevice which driver objects are real.
std::map<PDRIVER_OBJECT, bool> drivers;
UNICODE_STRING* registry_path;

// Folds only A to Z. Other letters, accented ones for example, must match exactly in the names of
// devices and links.
std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return text;
}

// `start` must already be in lower case, as only the text is folded. A shorter text just compares
// unequal.
bool StartsWith(const std::wstring& text, const std::wstring& start) {
    return Lower(text.substr(0, start.size())) == start;
}

// One spelling for the names that mean the same object.
std::wstring Normal(const std::wstring& name) {
    for (const wchar_t* prefix : {L"\\\\.\\", L"\\dosdevices\\", L"\\global??\\"}) {
        if (StartsWith(name, prefix)) return L"\\??\\" + name.substr(std::wcslen(prefix));
    }
    return name;
}

// Under the lock.
PDEVICE_OBJECT FindDevice(const std::wstring& name) {
    std::wstring at = Normal(name);
    for (int hops = 0; hops < 8; ++hops) {
        const auto link = links.find(Lower(at));
        if (link == links.end()) break;
        at = Normal(link->second);
    }
    for (const auto& [device, record] : devices) {
        // Deleted devices are passed over, so a name is free again even while files are open on
        // the old device. Devices without a name cannot be found this way.
        if (!record.deleted && !record.name.empty() && Lower(record.name) == Lower(at)) return device;
    }
    return nullptr;
}

// Stands in each major function that the driver does not set. It completes the request as a driver
// must, and Standin_DriverRoutine recognises it as meaning that no routine is set.
NTSTATUS NTAPI InvalidRequest(PDEVICE_OBJECT, PIRP irp) {
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Information = 0;
    IofCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

// The characters sit right behind the structure in one block, so Buffer stays valid as long as the
// string itself. Length leaves out the 2 extra bytes, MaximumLength counts them.
UNICODE_STRING* NewString(const std::wstring& text) {
    const size_t bytes = text.size() * sizeof(wchar_t);
    auto* string = static_cast<UNICODE_STRING*>(AllocateSystem(sizeof(UNICODE_STRING) + bytes + 2, false));
    string->Buffer = reinterpret_cast<PWSTR>(string + 1);
    std::memcpy(string->Buffer, text.data(), bytes);
    string->Length = static_cast<USHORT>(bytes);
    string->MaximumLength = static_cast<USHORT>(bytes + 2);
    return string;
}

PIRP NewRequest(PDEVICE_OBJECT device, bool loader, KPROCESSOR_MODE mode) {
    // Makes room for at least one stack location, since NextLocation and CallDriver both step down
    // into one.
    const CCHAR count = device->StackSize > 0 ? device->StackSize : 1;
    const size_t size = sizeof(IRP) + count * sizeof(IO_STACK_LOCATION);
    auto* irp = static_cast<PIRP>(AllocateSystem(size, !loader));
    if (!irp) return nullptr;
    irp->Type = IO_TYPE_IRP;
    irp->Size = static_cast<USHORT>(size);
    irp->StackCount = count;
    // Starts one past the last location, as does the pointer below. With a count of 1 it is 2, and
    // the first CallDriver takes both down to the only location.
    irp->CurrentLocation = static_cast<CHAR>(count + 1);
    irp->Tail.Overlay.CurrentStackLocation = reinterpret_cast<PIO_STACK_LOCATION>(irp + 1) + count;
    irp->RequestorMode = mode;
    irp->Tail.Overlay.Thread = reinterpret_cast<PETHREAD>(CurrentThread());
    const host::Hold hold(lock);
    // Registered before a driver sees the request, because IofCompleteRequest and IofCallDriver
    // reject an IRP that is not in the map.
    requests[irp].loader = loader;
    return irp;
}

// Under the lock.
void FreeRequest(std::map<PIRP, Request>::iterator request) {
    PIRP irp = request->first;
    // A system buffer without copy_back belongs to DeviceControl, which still reads it after this
    // and frees it itself.
    if (irp->AssociatedIrp.SystemBuffer && request->second.copy_back) FreeSystem(irp->AssociatedIrp.SystemBuffer);
    requests.erase(request);
    FreeSystem(irp);
}

NTSTATUS CallDriver(PDEVICE_OBJECT device, PIRP irp) {
    // At 1 the last location is in use. A request for a device with a stack size of 1 can thus be
    // sent once, but not passed on to a second driver.
    if (irp->CurrentLocation <= 1) {
        Violation("IofCallDriver with no stack location left in the request");
        return STATUS_INVALID_PARAMETER;
    }
    // The counter and the pointer move down together, which makes the location that the caller
    // filled the current one for the driver.
    --irp->CurrentLocation;
    PIO_STACK_LOCATION stack = --irp->Tail.Overlay.CurrentStackLocation;
    stack->DeviceObject = device;
    const PDRIVER_DISPATCH routine = device->DriverObject->MajorFunction[stack->MajorFunction];
    return routine(device, irp);
}

// Sends a request as the I/O manager would for a caller, and checks how the driver handled it.
NTSTATUS Dispatch(PDEVICE_OBJECT device, PIRP irp, KPROCESSOR_MODE mode, ULONG_PTR* information) {
    ThreadObject* thread = CurrentThread();
    const KPROCESSOR_MODE previous_mode = thread->previous_mode;
    ProcessObject* const previous_process = thread->process;
    thread->previous_mode = mode;
    // A user mode request runs in the client process, a kernel one in whatever process the thread
    // already had. Both the process and the mode are put back after the call.
    if (mode == UserMode) thread->process = ClientProcess();
    const KIRQL irql = thread->irql;
    // Taken before the call, so that only what the driver itself leaves held or raised counts
    // against it.
    const int fast_mutexes = thread->fast_mutexes, spin_locks = thread->spin_locks, mutants = thread->mutants;
    // The location is not entered yet, so it is one below the current one. It is read now because
    // CallDriver moves the pointer.
    const UCHAR major = (irp->Tail.Overlay.CurrentStackLocation - 1)->MajorFunction;
    const std::string which = "the dispatch routine for major function " + std::to_string(major);

    const NTSTATUS answered = CallDriver(device, irp);

    thread->previous_mode = previous_mode;
    thread->process = previous_process;
    if (thread->irql != irql) {
        Violation(which + " returned at IRQL " + std::to_string(thread->irql) + " instead of " + std::to_string(irql));
        // The level is put back after the report, so that one mistake does not also upset the
        // checks of later calls.
        thread->irql = irql;
    }
    if (thread->fast_mutexes != fast_mutexes) Violation(which + " returned holding a fast mutex");
    if (thread->spin_locks != spin_locks) Violation(which + " returned holding a spin lock");
    if (thread->mutants != mutants) Violation(which + " returned owning a mutant");

    host::Hold hold(lock);
    auto request = requests.find(irp);
    // There is something to wait for if the driver answered STATUS_PENDING, or if completion has
    // begun and its routines are still running, perhaps on another thread. A driver that did
    // neither is not waited for.
    const auto unfinished = [&] {
        return !request->second.finished && (answered == STATUS_PENDING || request->second.completions > 0);
    };
    for (const uint64_t start = host::Milliseconds(); unfinished() && host::Milliseconds() - start < 60'000;) {
        // Wait gives up the lock while it sleeps, so IofCompleteRequest can get in. It sleeps a
        // second at most at a time, and the loop ends after a minute in all.
        completed.Wait(lock, 1000);
        request = requests.find(irp);
    }
    if (answered == STATUS_PENDING) {
        if (request->second.completions == 0) Violation(which + " left a request pending for a minute");
    } else if (request->second.completions == 0) {
        Violation(which + " neither completed a request nor answered STATUS_PENDING");
        // No completion has supplied a status, so the caller gets what the dispatch routine
        // returned.
        request->second.status = answered;
    } else if (request->second.status != answered) {
        // The two disagree. The status of the completion is the one that goes on to the caller.
        Violation(which + " answered " + Hex(static_cast<ULONG>(answered)) + " for a request it completed with " +
                  Hex(static_cast<ULONG>(request->second.status)));
    }
    // The memory of a loader request is kept until this point, so a write by the driver after its
    // IofCompleteRequest shows up as a difference from the bytes saved there.
    if (request->second.finished &&
        std::memcmp(irp, request->second.completed_as.data(), request->second.completed_as.size()) != 0) {
        Violation(which + " changed a request after completing it");
    }
    // Copied out first, because FreeRequest removes the record.
    const NTSTATUS status = request->second.status;
    if (information) *information = request->second.information;
    FreeRequest(request);
    return status;
}

// The location that the next CallDriver will enter. Fill it before the request is sent; afterwards
// this names a different one.
PIO_STACK_LOCATION NextLocation(PIRP irp) { return irp->Tail.Overlay.CurrentStackLocation - 1; }

// Needs the lock held. The driver's device extension lies in the same block as the device and goes
// with it; only the DeviceObjectExtension is a block of its own.
void FreeDevice(PDEVICE_OBJECT device) {
    devices.erase(device);
    FreeSystem(device->DeviceObjectExtension);
    FreeSystem(device);
}

// Sends cleanup first and close after it, the order in which a driver expects them. The answers
// are not used, as a close cannot be refused. Call it without the lock, which Dispatch takes.
void SendClose(PFILE_OBJECT file, PDEVICE_OBJECT device) {
    for (const UCHAR major : {UCHAR{IRP_MJ_CLEANUP}, UCHAR{IRP_MJ_CLOSE}}) {
        PIRP irp = NewRequest(device, true, KernelMode);
        NextLocation(irp)->MajorFunction = major;
        NextLocation(irp)->FileObject = file;
        irp->Tail.Overlay.OriginalFileObject = file;
        Dispatch(device, irp, KernelMode, nullptr);
    }
}

}  // namespace

// Gives the device's own name, also when a link led to it. The output is written only on success.
bool ResolveDeviceName(const std::wstring& name, std::wstring* device) {
    const host::Hold hold(lock);
    const PDEVICE_OBJECT found = FindDevice(name);
    if (!found) return false;
    *device = devices[found].name;
    return true;
}

NTSTATUS OpenDeviceByName(const std::wstring& name, KPROCESSOR_MODE mode, ULONG access, PFILE_OBJECT* opened) {
    PDEVICE_OBJECT device;
    {
        const host::Hold hold(lock);
        device = FindDevice(name);
        if (!device) return STATUS_OBJECT_NAME_NOT_FOUND;
        // An exclusive device takes one open file at a time; the count goes up below, when an open
        // succeeds.
        if ((device->Flags & DO_EXCLUSIVE) && device->ReferenceCount > 0) return STATUS_ACCESS_DENIED;
        // Standin_LoadDriver clears this flag once DriverEntry has succeeded, so a device cannot
        // be opened while its driver is still starting.
        if (device->Flags & DO_DEVICE_INITIALIZING) return STATUS_NO_SUCH_DEVICE;
    }
    auto* file = static_cast<PFILE_OBJECT>(AllocateSystem(sizeof(FILE_OBJECT), false));
    file->Type = IO_TYPE_FILE;
    file->Size = sizeof(FILE_OBJECT);
    file->DeviceObject = device;
    // Lives on this stack frame, which is enough because Dispatch waits for the request before it
    // returns.
    IO_SECURITY_CONTEXT security{};
    security.DesiredAccess = access;
    PIRP irp = NewRequest(device, true, mode);
    PIO_STACK_LOCATION stack = NextLocation(irp);
    stack->MajorFunction = IRP_MJ_CREATE;
    stack->FileObject = file;
    stack->Parameters.Create.SecurityContext = &security;
    // The top 8 bits of Options hold the disposition, the lower 24 the create options. FILE_OPEN
    // is 1, so this is 0x01000000.
    stack->Parameters.Create.Options = FILE_OPEN << 24;
    stack->Parameters.Create.ShareAccess = FILE_SHARE_READ | FILE_SHARE_WRITE;
    irp->Tail.Overlay.OriginalFileObject = file;
    const NTSTATUS status = Dispatch(device, irp, mode, nullptr);
    if (!NT_SUCCESS(status)) {
        // The open never took effect, so the driver gets no cleanup or close for it, and the
        // device's count stays as it was.
        FreeSystem(file);
        return status;
    }
    const host::Hold hold(lock);
    ++device->ReferenceCount;
    // The one reference belongs to the caller, who gives it up through DereferenceFile.
    files[file] = {1, device};
    *opened = file;
    return status;
}

NTSTATUS DeviceControl(PFILE_OBJECT file, KPROCESSOR_MODE mode, ULONG code, PVOID input, ULONG input_length,
                       PVOID output, ULONG output_length, ULONG_PTR* information) {
    PDEVICE_OBJECT device;
    {
        const host::Hold hold(lock);
        const auto found = files.find(file);
        if (found == files.end()) {
            Violation("a device request on " + Hex(reinterpret_cast<uintptr_t>(file)) + ", which is not an open file");
            return STATUS_INVALID_HANDLE;
        }
        device = found->second.device;
    }
    // The low two bits of a control code are its transfer method: 0 is buffered, 3 is neither, and
    // 1 and 2 are direct. Code 0x222003 gives 3.
    const ULONG method = code & 3;
    if (method != METHOD_NEITHER && method != METHOD_BUFFERED) return STATUS_NOT_SUPPORTED;
    PIRP irp = NewRequest(device, true, mode);
    PIO_STACK_LOCATION stack = NextLocation(irp);
    stack->MajorFunction = IRP_MJ_DEVICE_CONTROL;
    stack->FileObject = file;
    stack->Parameters.DeviceIoControl.IoControlCode = code;
    stack->Parameters.DeviceIoControl.InputBufferLength = input_length;
    stack->Parameters.DeviceIoControl.OutputBufferLength = output_length;
    irp->Tail.Overlay.OriginalFileObject = file;
    void* buffer = nullptr;
    if (method == METHOD_NEITHER) {
        // The driver gets the caller's pointers as they are and has to check them itself.
        stack->Parameters.DeviceIoControl.Type3InputBuffer = input;
        irp->UserBuffer = output;
    } else {
        // The I/O manager copies a buffered request in both directions.
        buffer = AllocateSystem(input_length > output_length ? input_length : output_length, false);
        // One buffer serves both directions and has the larger size: 16 bytes in and 64 out make
        // it 64 bytes. A length of 0 copies nothing, so the input may then be null.
        if (input_length) std::memcpy(buffer, input, input_length);
        irp->AssociatedIrp.SystemBuffer = buffer;
    }
    ULONG_PTR moved = 0;
    const NTSTATUS status = Dispatch(device, irp, mode, &moved);
    if (buffer) {
        // Copies back only on success, and no more than the caller has room for: if the driver
        // reports 100 bytes for an output of 64, 64 are copied.
        if (NT_SUCCESS(status) && output) std::memcpy(output, buffer, moved < output_length ? moved : output_length);
        FreeSystem(buffer);
    }
    // This is the number the driver reported, which can be larger than what was copied.
    if (information) *information = moved;
    return status;
}

// Only compares the pointer and does not read through it, so it may be asked about any address.
bool IsFileObject(const void* object) {
    const host::Hold hold(lock);
    return files.count(static_cast<PFILE_OBJECT>(const_cast<void*>(object))) != 0;
}

// The file must already be open. Returns the count with the new reference in it.
LONG ReferenceFile(PFILE_OBJECT file) {
    const host::Hold hold(lock);
    return ++files[file].references;
}

void DereferenceFile(PFILE_OBJECT file) {
    PDEVICE_OBJECT device;
    {
        const host::Hold hold(lock);
        const auto found = files.find(file);
        if (found == files.end()) {
            Violation("a file object at " + Hex(reinterpret_cast<uintptr_t>(file)) + " dereferenced after its end");
            return;
        }
        // With 2 references the first call ends here; the second goes on to close the file.
        if (--found->second.references > 0) return;
        device = found->second.device;
        // Removed before the driver hears of the close. From here the file counts as ended: a
        // control request or another dereference is reported.
        files.erase(found);
    }
    // Runs driver code, so the lock is not held. The file object is still allocated, as both
    // requests point to it.
    SendClose(file, device);
    const host::Hold hold(lock);
    // The last file on a device that IoDeleteDevice has already marked: that call left the memory
    // to be freed here.
    if (--device->ReferenceCount == 0 && devices.count(device) && devices[device].deleted) FreeDevice(device);
    FreeSystem(file);
}

HANDLE MakeDeviceHandle(PFILE_OBJECT file) {
    const host::Hold hold(lock);
    // Adds before it hands out, so the first handle is 0x6EC00004. The counter does not go back,
    // not even in ForgetDevices, so a closed handle stays unknown instead of meaning a newer file.
    const uintptr_t handle = next_handle += 4;
    handles[handle] = file;
    return reinterpret_cast<HANDLE>(handle);
}

bool IsDeviceHandle(HANDLE handle) {
    const host::Hold hold(lock);
    return handles.count(reinterpret_cast<uintptr_t>(handle)) != 0;
}

PFILE_OBJECT DeviceHandleFile(HANDLE handle) {
    const host::Hold hold(lock);
    const auto found = handles.find(reinterpret_cast<uintptr_t>(handle));
    return found == handles.end() ? nullptr : found->second;
}

NTSTATUS CloseDeviceHandle(HANDLE handle) {
    PFILE_OBJECT file;
    {
        const host::Hold hold(lock);
        const auto found = handles.find(reinterpret_cast<uintptr_t>(handle));
        if (found == handles.end()) return STATUS_INVALID_HANDLE;
        file = found->second;
        // Taken out under the lock, so of two threads closing the same handle only one drops the
        // reference. DereferenceFile takes the lock itself and is called after it is released.
        handles.erase(found);
    }
    DereferenceFile(file);
    return STATUS_SUCCESS;
}

int DeviceHandleCount() {
    const host::Hold hold(lock);
    return static_cast<int>(handles.size());
}

// Drops the records without calling a driver or freeing the objects. Pointers from before are
// unknown to the checks afterwards.
void ForgetDevices() {
    const host::Hold hold(lock);
    devices.clear();
    links.clear();
    files.clear();
    handles.clear();
    drivers.clear();
    requests.clear();
}

}  // namespace kernel

using namespace kernel;

extern "C" {

NTSTATUS NTAPI IoCreateDevice(PDRIVER_OBJECT driver, ULONG extension_size, PUNICODE_STRING name, DEVICE_TYPE type,
                              ULONG characteristics, BOOLEAN exclusive, PDEVICE_OBJECT* created) {
    const int frame = 0;
    RequireThreadStack("IoCreateDevice", &frame);
    RequireIrqlAtMost(PASSIVE_LEVEL, "IoCreateDevice");
    NTSTATUS status;
    if (InjectedFailure("IoCreateDevice", &status)) return status;
    const std::wstring text = name ? ToString(name) : std::wstring();
    {
        const host::Hold hold(lock);
        if (!drivers.count(driver)) {
            Violation("IoCreateDevice for " + Hex(reinterpret_cast<uintptr_t>(driver)) + ", which is no driver object");
            return STATUS_INVALID_PARAMETER;
        }
        // FindDevice follows links, so a name that is a link to a live device collides as well.
        if (!text.empty() && FindDevice(text)) return STATUS_OBJECT_NAME_COLLISION;
    }
    const size_t size = sizeof(DEVICE_OBJECT) + extension_size;
    auto* device = static_cast<PDEVICE_OBJECT>(AllocateSystem(size));
    auto* extension = static_cast<PDEVOBJ_EXTENSION>(AllocateSystem(sizeof(DEVOBJ_EXTENSION), false));
    // The two blocks are allocated together, so the one that was obtained has to be given back.
    if (!device) {
        FreeSystem(extension);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    device->Type = IO_TYPE_DEVICE;
    device->Size = static_cast<USHORT>(size);
    device->DriverObject = driver;
    // The driver's own memory begins right behind the device object. A size of 0 gives null rather
    // than a pointer past the block.
    device->DeviceExtension = extension_size ? device + 1 : nullptr;
    device->DeviceType = type;
    device->Characteristics = characteristics;
    device->StackSize = 1;
    device->Flags = DO_DEVICE_INITIALIZING | (exclusive ? DO_EXCLUSIVE : 0);
    device->DeviceObjectExtension = extension;
    extension->Type = IO_TYPE_DEVICE_OBJECT_EXTENSION;
    extension->Size = sizeof(DEVOBJ_EXTENSION);
    extension->DeviceObject = device;
    const host::Hold hold(lock);
    // New devices go to the front, so the driver's list runs from the newest to the oldest.
    // IoDeleteDevice and Standin_LoadDriver walk it.
    device->NextDevice = driver->DeviceObject;
    driver->DeviceObject = device;
    devices[device] = {text};
    *created = device;
    return STATUS_SUCCESS;
}

VOID NTAPI IoDeleteDevice(PDEVICE_OBJECT device) {
    const int frame = 0;
    RequireThreadStack("IoDeleteDevice", &frame);
    RequireIrqlAtMost(PASSIVE_LEVEL, "IoDeleteDevice");
    const host::Hold hold(lock);
    const auto found = devices.find(device);
    // A device that waits for its last file counts as gone, so deleting it a second time is
    // reported.
    if (found == devices.end() || found->second.deleted) {
        Violation("IoDeleteDevice of " + Hex(reinterpret_cast<uintptr_t>(device)) + ", which is no device");
        return;
    }
    // Walks the links rather than the devices, so the first device is taken out in the same way as
    // a later one.
    for (PDEVICE_OBJECT* at = &device->DriverObject->DeviceObject; *at; at = &(*at)->NextDevice) {
        if (*at == device) {
            *at = device->NextDevice;
            break;
        }
    }
    found->second.deleted = true;
    // Freed at once if no file is open on it; otherwise the last DereferenceFile does it.
    if (device->ReferenceCount == 0) FreeDevice(device);
}

NTSTATUS NTAPI IoCreateSymbolicLink(PUNICODE_STRING link, PUNICODE_STRING target) {
    const int frame = 0;
    RequireThreadStack("IoCreateSymbolicLink", &frame);
    RequireIrqlAtMost(PASSIVE_LEVEL, "IoCreateSymbolicLink");
    NTSTATUS status;
    if (InjectedFailure("IoCreateSymbolicLink", &status)) return status;
    const std::wstring name = Lower(Normal(ToString(link)));
    // The object manager keeps the link in paged pool.
    void* memory = AllocateSystem(name.size() * 2 + 64);
    if (!memory) return STATUS_INSUFFICIENT_RESOURCES;
    // The links map holds the link itself; this block exists only so that the call can run out of
    // memory as the real one can.
    FreeSystem(memory);
    const host::Hold hold(lock);
    if (links.count(name)) return STATUS_OBJECT_NAME_COLLISION;
    // The target is not looked up, so a link may be made before its device.
    links[name] = ToString(target);
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI IoDeleteSymbolicLink(PUNICODE_STRING link) {
    const int frame = 0;
    RequireThreadStack("IoDeleteSymbolicLink", &frame);
    RequireIrqlAtMost(PASSIVE_LEVEL, "IoDeleteSymbolicLink");
    const host::Hold hold(lock);
    // Builds the key just as the create does, so a link can be deleted under another spelling than
    // it was made with.
    return links.erase(Lower(Normal(ToString(link)))) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}

VOID FASTCALL IofCompleteRequest(PIRP irp, CCHAR) {
    RequireIrqlAtMost(DISPATCH_LEVEL, "IofCompleteRequest");
    {
        const host::Hold hold(lock);
        const auto found = requests.find(irp);
        if (found == requests.end()) {
            Violation("IofCompleteRequest of " + Hex(reinterpret_cast<uintptr_t>(irp)) +
                      ", which is no request in progress");
            return;
        }
        Request& request = found->second;
        // Counted before anything else happens, so a second completion is reported and changes
        // nothing.
        if (++request.completions > 1) {
            Violation("a request completed twice");
            return;
        }
        if (irp->IoStatus.Status == STATUS_PENDING) Violation("a request completed with STATUS_PENDING");
        // Kept now, because a completion routine below may change the IRP.
        request.status = irp->IoStatus.Status;
        request.information = irp->IoStatus.Information;
    }
    // Covers the IRP and its stack locations, as NewRequest set Size to include them. Dispatch
    // compares against these bytes.
    const std::string completed_as(reinterpret_cast<const char*>(irp), irp->Size);
    // The completion routines of the locations above, from the lowest up, as IoSetCompletionRoutine set them.
    auto* last = reinterpret_cast<PIO_STACK_LOCATION>(irp + 1) + irp->StackCount;
    for (PIO_STACK_LOCATION at = irp->Tail.Overlay.CurrentStackLocation; at < last; ++at) {
        // Worked out anew for each location, since a completion routine may have changed the
        // status for those above.
        const bool success = NT_SUCCESS(irp->IoStatus.Status);
        if (at->CompletionRoutine &&
            ((success && (at->Control & SL_INVOKE_ON_SUCCESS)) || (!success && (at->Control & SL_INVOKE_ON_ERROR)))) {
            // A routine is given the device of the driver that set it, which is the one a location
            // higher. With two locations the lower gets the upper's device, and the upper gets
            // null.
            PDEVICE_OBJECT above = at + 1 < last ? (at + 1)->DeviceObject : nullptr;
            // The routine has taken the request back. It is not marked finished, nothing is
            // copied, and no event is set.
            if (at->CompletionRoutine(above, irp, at->Context) == STATUS_MORE_PROCESSING_REQUIRED) return;
        }
    }
    PKEVENT event = nullptr;
    {
        const host::Hold hold(lock);
        const auto found = requests.find(irp);
        Request& request = found->second;
        request.finished = true;
        request.completed_as = completed_as;
        if (!request.loader) {
            // Only kernel-built buffered requests have this set; DeviceControl copies for the
            // loader's requests.
            if (request.copy_back && NT_SUCCESS(request.status)) {
                std::memcpy(request.copy_back, irp->AssociatedIrp.SystemBuffer, request.information);
            }
            if (irp->UserIosb) *irp->UserIosb = irp->IoStatus;
            // Read now, because FreeRequest on the next line may free the IRP.
            event = irp->UserEvent;
            // If the dispatch routine is still running, the IRP must outlive it, and IofCallDriver
            // frees it instead.
            if (request.returned) FreeRequest(found);
        }
        completed.WakeAll();
    }
    // Comes last, after the status block and the output are filled in, so a waiter finds them
    // complete. The lock is free by then.
    if (event) KeSetEvent(event, IO_NO_INCREMENT, FALSE);
}

NTSTATUS FASTCALL IofCallDriver(PDEVICE_OBJECT device, PIRP irp) {
    const int frame = 0;
    RequireThreadStack("IofCallDriver", &frame);
    RequireIrqlAtMost(DISPATCH_LEVEL, "IofCallDriver");
    {
        const host::Hold hold(lock);
        if (!requests.count(irp)) {
            Violation("IofCallDriver with " + Hex(reinterpret_cast<uintptr_t>(irp)) + ", which is no request");
            return STATUS_INVALID_PARAMETER;
        }
    }
    const NTSTATUS status = CallDriver(device, irp);
    const host::Hold hold(lock);
    // Looked up again, as the request may be gone after the call, for instance when a driver
    // passed it on and the inner IofCallDriver freed it.
    const auto found = requests.find(irp);
    if (found != requests.end() && !found->second.loader) {
        found->second.returned = true;
        // Already completed, so this is the last use of it. If not, `returned` tells
        // IofCompleteRequest to free it.
        if (found->second.finished) FreeRequest(found);
    }
    return status;
}

// Builds a request for a driver to send with IofCallDriver. The status block, the event and the
// output buffer are used at completion, so they must last until then.
PIRP NTAPI IoBuildDeviceIoControlRequest(ULONG code, PDEVICE_OBJECT device, PVOID input, ULONG input_length,
                                         PVOID output, ULONG output_length, BOOLEAN internal, PKEVENT event,
                                         PIO_STATUS_BLOCK status) {
    const int frame = 0;
    RequireThreadStack("IoBuildDeviceIoControlRequest", &frame);
    RequireIrqlAtMost(PASSIVE_LEVEL, "IoBuildDeviceIoControlRequest");
    const ULONG method = code & 3;
    if (method != METHOD_NEITHER && method != METHOD_BUFFERED) {
        Violation("IoBuildDeviceIoControlRequest with direct I/O, which the stand-in does not give");
        return nullptr;
    }
    PIRP irp = NewRequest(device, false, KernelMode);
    if (!irp) return nullptr;
    PIO_STACK_LOCATION stack = NextLocation(irp);
    stack->MajorFunction = internal ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
    stack->Parameters.DeviceIoControl.IoControlCode = code;
    stack->Parameters.DeviceIoControl.InputBufferLength = input_length;
    stack->Parameters.DeviceIoControl.OutputBufferLength = output_length;
    irp->UserIosb = status;
    irp->UserEvent = event;
    if (method == METHOD_NEITHER) {
        stack->Parameters.DeviceIoControl.Type3InputBuffer = input;
        irp->UserBuffer = output;
        return irp;
    }
    const ULONG size = input_length > output_length ? input_length : output_length;
    // With both lengths 0 there is no buffer, and null is no failure then.
    void* buffer = size ? AllocateSystem(size) : nullptr;
    if (size && !buffer) {
        const host::Hold hold(lock);
        // FreeRequest needs the lock. The IRP has no system buffer yet, so only the record and the
        // IRP itself are freed.
        FreeRequest(requests.find(irp));
        return nullptr;
    }
    if (input_length) std::memcpy(buffer, input, input_length);
    irp->AssociatedIrp.SystemBuffer = buffer;
    irp->UserBuffer = output;
    const host::Hold hold(lock);
    // From here the completion copies the output back, and FreeRequest frees the system buffer.
    requests[irp].copy_back = output;
    return irp;
}

// The caller gets the file's one reference and must give it up when done. The device pointer has
// none of its own, so it holds only as long as the file does.
NTSTATUS NTAPI IoGetDeviceObjectPointer(PUNICODE_STRING name, ACCESS_MASK access, PFILE_OBJECT* file,
                                        PDEVICE_OBJECT* device) {
    const int frame = 0;
    RequireThreadStack("IoGetDeviceObjectPointer", &frame);
    RequireIrqlAtMost(PASSIVE_LEVEL, "IoGetDeviceObjectPointer");
    PFILE_OBJECT opened;
    const NTSTATUS status = OpenDeviceByName(ToString(name), KernelMode, access, &opened);
    if (!NT_SUCCESS(status)) return status;
    *file = opened;
    *device = opened->DeviceObject;
    return STATUS_SUCCESS;
}

int Standin_Devices() {
    const host::Hold hold(lock);
    int count = 0;
    // A device that was deleted but still has open files is not counted.
    for (const auto& [device, record] : devices) count += !record.deleted;
    return count;
}

int Standin_SymbolicLinks() {
    const host::Hold hold(lock);
    return static_cast<int>(links.size());
}

int Standin_DeviceInfo(const wchar_t* name, uint32_t* type, uint32_t* characteristics, int* exclusive,
                       uint32_t* extension_size) {
    const host::Hold hold(lock);
    const PDEVICE_OBJECT device = FindDevice(name);
    // The output variables stay unwritten when no device has that name.
    if (!device) return 0;
    *type = device->DeviceType;
    *characteristics = device->Characteristics;
    *exclusive = (device->Flags & DO_EXCLUSIVE) != 0;
    *extension_size = device->Size - sizeof(DEVICE_OBJECT);
    return 1;
}

void* Standin_DriverRoutine(void* driver_object, int major) {
    auto* driver = static_cast<PDRIVER_OBJECT>(driver_object);
    // A negative number asks for the unload routine, which is null if the driver set none.
    if (major < 0) return reinterpret_cast<void*>(driver->DriverUnload);
    if (major > IRP_MJ_MAXIMUM_FUNCTION) return nullptr;
    const PDRIVER_DISPATCH routine = driver->MajorFunction[major];
    return routine == InvalidRequest ? nullptr : reinterpret_cast<void*>(routine);
}

// The text belongs to the links map, so it is valid only until the link is deleted or
// ForgetDevices runs.
const wchar_t* Standin_LinkTarget(const wchar_t* link) {
    const host::Hold hold(lock);
    const auto found = links.find(Lower(Normal(link)));
    return found == links.end() ? nullptr : found->second.c_str();
}

long Standin_LoadDriver(const wchar_t* name, void* entry, void** driver_object) {
    if (!registry_path) registry_path = NewString(L"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Driver");
    // The driver extension lies right behind the driver object in the same block.
    auto* driver = static_cast<PDRIVER_OBJECT>(AllocateSystem(sizeof(DRIVER_OBJECT) + sizeof(DRIVER_EXTENSION), false));
    driver->Type = IO_TYPE_DRIVER;
    driver->Size = sizeof(DRIVER_OBJECT);
    driver->DriverExtension = reinterpret_cast<PDRIVER_EXTENSION>(driver + 1);
    driver->DriverExtension->DriverObject = driver;
    // Copies the structure but not the characters, so the block from NewString must stay allocated
    // as long as the driver object.
    driver->DriverName = *NewString(name);
    driver->DriverInit = reinterpret_cast<PDRIVER_INITIALIZE>(entry);
    // Filled in before DriverEntry, which replaces the entries it handles. No entry is null, so
    // CallDriver needs no check.
    for (auto& routine : driver->MajorFunction) routine = InvalidRequest;
    {
        const host::Hold hold(lock);
        // Has to happen before DriverEntry runs, because IoCreateDevice accepts only registered
        // drivers.
        drivers[driver] = true;
    }
    ThreadObject* thread = CurrentThread();
    const KIRQL irql = thread->irql;
    const int fast_mutexes = thread->fast_mutexes, spin_locks = thread->spin_locks, mutants = thread->mutants;
    ProcessObject* const process = thread->process;
    const KPROCESSOR_MODE mode = thread->previous_mode;
    // DriverEntry runs in the system process with a kernel previous mode, whatever the calling
    // test thread was set to; both are put back after it.
    thread->process = SystemProcess();
    thread->previous_mode = KernelMode;

    const NTSTATUS status = driver->DriverInit(driver, registry_path);

    thread->process = process;
    thread->previous_mode = mode;
    if (thread->irql != irql) {
        Violation("DriverEntry returned at IRQL " + std::to_string(thread->irql));
        thread->irql = irql;
    }
    if (thread->fast_mutexes != fast_mutexes) Violation("DriverEntry returned holding a fast mutex");
    if (thread->spin_locks != spin_locks) Violation("DriverEntry returned holding a spin lock");
    if (thread->mutants != mutants) Violation("DriverEntry returned owning a mutant");
    if (NT_SUCCESS(status)) {
        const host::Hold hold(lock);
        // Opens the new devices for use: until this flag is cleared, OpenDeviceByName answers
        // STATUS_NO_SUCH_DEVICE.
        for (PDEVICE_OBJECT device = driver->DeviceObject; device; device = device->NextDevice) {
            device->Flags &= ~DO_DEVICE_INITIALIZING;
        }
    } else if (driver->DeviceObject) {
        // No unload routine is called after a failed start, so DriverEntry has to delete its
        // devices itself.
        Violation("DriverEntry failed and left a device behind");
    }
    *driver_object = driver;
    return status;
}

long Standin_OpenDevice(const wchar_t* name, int user_mode, void** file) {
    // Starts as null, so the caller gets a null file when the open fails.
    PFILE_OBJECT opened = nullptr;
    const NTSTATUS status =
        OpenDeviceByName(name, user_mode ? UserMode : KernelMode, FILE_READ_DATA | FILE_WRITE_DATA, &opened);
    *file = opened;
    return status;
}

long Standin_DeviceControl(void* file, int user_mode, uint32_t code, void* input, uint32_t input_length, void* output,
                           uint32_t output_length, uintptr_t* information) {
    ULONG_PTR moved = 0;
    const NTSTATUS status = DeviceControl(static_cast<PFILE_OBJECT>(file), user_mode ? UserMode : KernelMode, code,
                                          input, input_length, output, output_length, &moved);
    if (information) *information = moved;
    return status;
}

// Drops the reference that the open gave. The driver sees cleanup and close only if no other
// reference is left.
void Standin_CloseDevice(void* file) { DereferenceFile(static_cast<PFILE_OBJECT>(file)); }

}  // extern "C"

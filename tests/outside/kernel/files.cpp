// The file, registry, token and security calls: checked, then passed to ntdll, so that kernel code reads and
// writes real files and keys. Names that lead to a device of the stand-in open that device instead.
#include <cstring>
#include <map>
#include <vector>

#include "tests/outside/kernel/kernel.h"
#include "tests/outside/kernel/standin.h"

namespace kernel {

namespace {

// Guards open_handles, reads and writes together. It is not recursive, so code that holds it must
// not call Opened, Transferred, OpenHandleCount or ForgetHandles, which take it themselves.
host::Lock lock;
std::map<uintptr_t, const char*> open_handles;  // what opened them
std::vector<uint32_t> reads, writes;            // the lengths asked for, in order

// The checks of every call that kernel code must make on its own stack at passive level.
void Enter(const char* routine, const void* frame) {
    // The frame is the address of a local variable of the calling routine, so the check is about
    // the stack that routine runs on.
    RequireThreadStack(routine, frame);
    RequireIrqlAtMost(PASSIVE_LEVEL, routine);
}

// Records a handle once its open has succeeded. A failed open may leave the handle variable
// unwritten, so its value is not looked at. A value that the system hands out again after a close
// simply gets a new entry.
void Opened(NTSTATUS status, PHANDLE handle, const char* routine) {
    if (!NT_SUCCESS(status) || !handle) return;
    const host::Hold hold(lock);
    open_handles[reinterpret_cast<uintptr_t>(*handle)] = routine;
}

std::wstring DosDevicesPrefix() { return L"\\DosDevices\\"; }

// The length is compared first, which keeps text[at] within the string. A text equal to the start
// matches too.
bool StartsWithInsensitive(const std::wstring& text, const std::wstring& start) {
    if (text.size() < start.size()) return false;
    for (size_t at = 0; at < start.size(); ++at) {
        if (towlower(text[at]) != towlower(start[at])) return false;
    }
    return true;
}

// What the object manager makes of a name before the file system sees it.
std::wstring Resolved(const std::wstring& name) {
    if (StartsWithInsensitive(name, DosDevicesPrefix())) return L"\\??\\" + name.substr(DosDevicesPrefix().size());
    if (StartsWithInsensitive(name, L"\\SystemRoot\\")) return L"\\??\\" + host::WindowsFolder() + name.substr(11);
    return name;
}

// Object attributes with their name resolved; they point into this record, which must outlive the call.
class Attributes {
public:
    // Builds changed attributes only when the name really changes. Otherwise get() hands back the
    // caller's own pointer.
    explicit Attributes(POBJECT_ATTRIBUTES given) : given_(given) {
        // Missing, relative or oddly sized attributes are left as they are, so ntdll judges them
        // and the caller sees its status. A name under a root directory is relative and has no
        // prefix to resolve.
        if (!given || !given->ObjectName || given->RootDirectory || given->Length != sizeof(OBJECT_ATTRIBUTES)) return;
        const std::wstring name = ToString(given->ObjectName);
        text_ = Resolved(name);
        if (text_ == name) return;
        // A shallow copy: the flags and the security pointers stay those of the caller, and only
        // ObjectName is replaced below.
        copy_ = *given;
        // From here copy_ points to string_ and string_ points into text_, all within this object.
        // A copied or moved object would still point into the first one, so keep it in place.
        string_.Buffer = text_.data();
        string_.Length = string_.MaximumLength = static_cast<USHORT>(text_.size() * sizeof(wchar_t));
        copy_.ObjectName = &string_;
        changed_ = true;
    }

    POBJECT_ATTRIBUTES get() { return changed_ ? &copy_ : given_; }

    // The name as given, when it leads to a device of the stand-in.
    bool IsDevice() const {
        // Only whether the name resolves matters here; the device's own name is dropped, since
        // OpenDevice looks the name up again.
        std::wstring device;
        return given_ && given_->ObjectName && !given_->RootDirectory &&
               ResolveDeviceName(ToString(given_->ObjectName), &device);
    }

private:
    POBJECT_ATTRIBUTES given_;
    OBJECT_ATTRIBUTES copy_{};
    UNICODE_STRING string_{};
    std::wstring text_;
    bool changed_ = false;
};

// Windows lets the owner of a read-only file open it to write its attributes. Wine opens such a handle through a
// writable descriptor, which the host refuses to anyone but root, so the open is made again without that right: Wine
// does not hold its handles to it, as its own attribute calls show.
constexpr ACCESS_MASK kAttributeAccess = FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;

// Calls `open` once, or a second time with less access. Whatever `open` captures by reference must
// therefore still be valid and unchanged for a second call.
template <typename Open>
NTSTATUS OpenAsWindowsWould(ACCESS_MASK access, Open open) {
    const NTSTATUS result = open(access);
    // True when writing attributes is asked for and nothing outside kAttributeAccess is.
    // FILE_WRITE_ATTRIBUTES | SYNCHRONIZE is 0x100100 and qualifies, so the second try asks for
    // 0x100000. With DELETE added it does not qualify, and the refusal stands.
    const bool attributes_only = (access & FILE_WRITE_ATTRIBUTES) && !(access & ~kAttributeAccess);
    return result == STATUS_ACCESS_DENIED && attributes_only ? open(access & ~FILE_WRITE_ATTRIBUTES) : result;
}

NTSTATUS OpenDevice(POBJECT_ATTRIBUTES attributes, ACCESS_MASK access, PHANDLE handle, PIO_STATUS_BLOCK status) {
    PFILE_OBJECT file;
    const NTSTATUS result = OpenDeviceByName(ToString(attributes->ObjectName), KernelMode, access, &file);
    if (status) {
        status->Status = result;
        status->Information = NT_SUCCESS(result) ? FILE_OPENED : 0;
    }
    // The file object starts with one reference, which now belongs to the handle;
    // CloseDeviceHandle drops it. After a failure the caller's handle variable stays untouched.
    if (NT_SUCCESS(result)) *handle = MakeDeviceHandle(file);
    return result;
}

// The name under which a failure of ZwQueryInformationFile for `kind` is set; "" where none can be.
const char* InformationClassName(FILE_INFORMATION_CLASS kind) {
    // A class needs a name here before a test can make its query fail, since this name is what
    // InjectedFailure is asked about.
    return kind == FileInternalInformation ? "FileInternalInformation" : "";
}

}  // namespace

// Drops the records only. Handles that are still open stay open in the process, but are no longer
// counted.
void ForgetHandles() {
    const host::Hold hold(lock);
    open_handles.clear();
    reads.clear();
    writes.clear();
}

// `lengths` must be reads or writes, because the lock taken here guards just those.
void Transferred(std::vector<uint32_t>& lengths, ULONG length) {
    const host::Hold hold(lock);
    lengths.push_back(length);
}

int OpenHandleCount() {
    const host::Hold hold(lock);
    return static_cast<int>(open_handles.size());
}

}  // namespace kernel

using namespace kernel;

extern "C" {

// Closes a handle of either kind, and reports one that ntdll does not know.
NTSTATUS NTAPI ZwClose(HANDLE handle) {
    const int frame = 0;
    RequireThreadStack("ZwClose", &frame);
    RequireIrqlAtMost(PASSIVE_LEVEL, "ZwClose");
    // Device handles are values made up by MakeDeviceHandle, which ntdll does not know, so they
    // are sorted out before the real call.
    if (IsDeviceHandle(handle)) return CloseDeviceHandle(handle);
    // The routine is looked up on the first call and kept, as in the calls below. In user mode
    // ntdll exports a system call under both its Nt and its Zw name.
    static const auto real = Ntdll<decltype(&ZwClose)>("NtClose");
    {
        // The record goes before the handle does. Once the handle is closed, another thread can be
        // given the same value and record it, and erasing afterwards would remove that new entry.
        const host::Hold hold(lock);
        open_handles.erase(reinterpret_cast<uintptr_t>(handle));
    }
    const NTSTATUS status = real(handle);
    // Only this status is reported as a violation. It is still returned, as are other failures.
    if (status == STATUS_INVALID_HANDLE)
        Violation("ZwClose of " + Hex(reinterpret_cast<uintptr_t>(handle)) + ", which is not an open handle");
    return status;
}

NTSTATUS NTAPI ZwCreateFile(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, PIO_STATUS_BLOCK status,
                            PLARGE_INTEGER allocation, ULONG file_attributes, ULONG share, ULONG disposition,
                            ULONG options, PVOID ea, ULONG ea_length) {
    const int frame = 0;
    Enter("ZwCreateFile", &frame);
    // Must live until the open has returned, because get() may point into it.
    Attributes resolved(attributes);
    if (resolved.IsDevice()) return OpenDevice(attributes, access, handle, status);
    static const auto real = Ntdll<decltype(&ZwCreateFile)>("NtCreateFile");
    // If the first try is refused with STATUS_ACCESS_DENIED and only attribute access was wanted,
    // this runs again with the same arguments but a smaller access mask.
    const NTSTATUS result = OpenAsWindowsWould(access, [&](ACCESS_MASK granted) {
        return real(handle, granted, resolved.get(), status, allocation, file_attributes, share, disposition, options,
                    ea, ea_length);
    });
    Opened(result, handle, "ZwCreateFile");
    return result;
}

NTSTATUS NTAPI ZwOpenFile(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, PIO_STATUS_BLOCK status,
                          ULONG share, ULONG options) {
    const int frame = 0;
    Enter("ZwOpenFile", &frame);
    // Asked before the name is looked at, so a failure set for ZwOpenFile hits devices and real
    // files alike. The handle and the status block are then left unwritten.
    if (NTSTATUS failed = 0; InjectedFailure("ZwOpenFile", &failed)) return failed;
    Attributes resolved(attributes);
    if (resolved.IsDevice()) return OpenDevice(attributes, access, handle, status);
    static const auto real = Ntdll<decltype(&ZwOpenFile)>("NtOpenFile");
    const NTSTATUS result = OpenAsWindowsWould(
        access, [&](ACCESS_MASK granted) { return real(handle, granted, resolved.get(), status, share, options); });
    Opened(result, handle, "ZwOpenFile");
    return result;
}

NTSTATUS NTAPI ZwDeleteFile(POBJECT_ATTRIBUTES attributes) {
    const int frame = 0;
    Enter("ZwDeleteFile", &frame);
    Attributes resolved(attributes);
    static const auto real = Ntdll<decltype(&ZwDeleteFile)>("NtDeleteFile");
    return real(resolved.get());
}

NTSTATUS NTAPI ZwReadFile(HANDLE handle, HANDLE event, PIO_APC_ROUTINE apc, PVOID context, PIO_STATUS_BLOCK status,
                          PVOID buffer, ULONG length, PLARGE_INTEGER offset, PULONG key) {
    const int frame = 0;
    Enter("ZwReadFile", &frame);
    if (IsDeviceHandle(handle)) return STATUS_INVALID_DEVICE_REQUEST;
    // Noted before the real call, so the list holds what was asked for, even when the read fails
    // or comes back short. Reads refused above are not in it.
    Transferred(reads, length);
    static const auto real = Ntdll<decltype(&ZwReadFile)>("NtReadFile");
    return real(handle, event, apc, context, status, buffer, length, offset, key);
}

NTSTATUS NTAPI ZwWriteFile(HANDLE handle, HANDLE event, PIO_APC_ROUTINE apc, PVOID context, PIO_STATUS_BLOCK status,
                           PVOID buffer, ULONG length, PLARGE_INTEGER offset, PULONG key) {
    const int frame = 0;
    Enter("ZwWriteFile", &frame);
    if (IsDeviceHandle(handle)) return STATUS_INVALID_DEVICE_REQUEST;
    // As for reads, the length is noted whether or not the write then succeeds.
    Transferred(writes, length);
    static const auto real = Ntdll<decltype(&ZwWriteFile)>("NtWriteFile");
    return real(handle, event, apc, context, status, buffer, length, offset, key);
}

NTSTATUS NTAPI ZwQueryInformationFile(HANDLE handle, PIO_STATUS_BLOCK status, PVOID information, ULONG length,
                                      FILE_INFORMATION_CLASS kind) {
    const int frame = 0;
    Enter("ZwQueryInformationFile", &frame);
    if (IsDeviceHandle(handle)) return STATUS_INVALID_DEVICE_REQUEST;
    // A failure can be set for one information class and leave the other queries working, because
    // the name asked about depends on `kind`.
    if (NTSTATUS failed = 0; InjectedFailure(InformationClassName(kind), &failed)) return failed;
    static const auto real = Ntdll<decltype(&ZwQueryInformationFile)>("NtQueryInformationFile");
    return real(handle, status, information, length, kind);
}

// Passes the information on as it is, except that a rename or link target is rewritten when its
// name needs resolving.
NTSTATUS NTAPI ZwSetInformationFile(HANDLE handle, PIO_STATUS_BLOCK status, PVOID information, ULONG length,
                                    FILE_INFORMATION_CLASS kind) {
    const int frame = 0;
    Enter("ZwSetInformationFile", &frame);
    if (IsDeviceHandle(handle)) return STATUS_INVALID_DEVICE_REQUEST;
    static const auto real = Ntdll<decltype(&ZwSetInformationFile)>("NtSetInformationFile");
    // The target of a rename is an object name too, resolved before the file system sees it.
    if ((kind == FileRenameInformation || kind == FileLinkInformation) && information &&
        length >= offsetof(FILE_RENAME_INFORMATION, FileName)) {
        // The test above has made sure that the buffer reaches up to FileName, so the fixed fields
        // can be read. Link information has the same layout, which lets one type serve both
        // classes.
        const auto* rename = static_cast<const FILE_RENAME_INFORMATION*>(information);
        const size_t characters = rename->FileNameLength / sizeof(wchar_t);
        // FileNameLength comes from the caller, so the name is read only if it lies wholly within
        // the buffer. Otherwise the call goes to ntdll unchanged, and ntdll answers for it.
        if (offsetof(FILE_RENAME_INFORMATION, FileName) + rename->FileNameLength <= length) {
            const std::wstring name(rename->FileName, characters);
            // With a root directory the target is relative to it and carries no prefix to resolve.
            const std::wstring resolved = rename->RootDirectory ? name : Resolved(name);
            if (resolved != name) {
                std::vector<char> copy(offsetof(FILE_RENAME_INFORMATION, FileName) + resolved.size() * sizeof(wchar_t) +
                                       2);
                auto* changed = reinterpret_cast<FILE_RENAME_INFORMATION*>(copy.data());
                // Carries over the replace flag and the root directory; the length copied along
                // with them is overwritten next.
                std::memcpy(changed, rename, offsetof(FILE_RENAME_INFORMATION, FileName));
                changed->FileNameLength = static_cast<ULONG>(resolved.size()) * sizeof(wchar_t);
                std::memcpy(changed->FileName, resolved.data(), changed->FileNameLength);
                return real(handle, status, changed, static_cast<ULONG>(copy.size()), kind);
            }
        }
    }
    return real(handle, status, information, length, kind);
}

NTSTATUS NTAPI ZwQueryVolumeInformationFile(HANDLE handle, PIO_STATUS_BLOCK status, PVOID information, ULONG length,
                                            FS_INFORMATION_CLASS kind) {
    const int frame = 0;
    Enter("ZwQueryVolumeInformationFile", &frame);
    if (IsDeviceHandle(handle)) return STATUS_INVALID_DEVICE_REQUEST;
    // Asked after the device check, unlike in ZwOpenFile, so a device handle gets
    // STATUS_INVALID_DEVICE_REQUEST whatever failure is set.
    if (NTSTATUS failed = 0; InjectedFailure("ZwQueryVolumeInformationFile", &failed)) return failed;
    static const auto real = Ntdll<decltype(&ZwQueryVolumeInformationFile)>("NtQueryVolumeInformationFile");
    return real(handle, status, information, length, kind);
}

// The name is a pattern for entries of the open directory, not a path, so it is passed on
// unresolved.
NTSTATUS NTAPI ZwQueryDirectoryFile(HANDLE handle, HANDLE event, PIO_APC_ROUTINE apc, PVOID context,
                                    PIO_STATUS_BLOCK status, PVOID information, ULONG length,
                                    FILE_INFORMATION_CLASS kind, BOOLEAN single, PUNICODE_STRING name,
                                    BOOLEAN restart) {
    const int frame = 0;
    Enter("ZwQueryDirectoryFile", &frame);
    if (IsDeviceHandle(handle)) return STATUS_INVALID_DEVICE_REQUEST;
    static const auto real = Ntdll<decltype(&ZwQueryDirectoryFile)>("NtQueryDirectoryFile");
    return real(handle, event, apc, context, status, information, length, kind, single, name, restart);
}

NTSTATUS NTAPI ZwDeviceIoControlFile(HANDLE handle, HANDLE event, PIO_APC_ROUTINE apc, PVOID context,
                                     PIO_STATUS_BLOCK status, ULONG code, PVOID input, ULONG input_length, PVOID output,
                                     ULONG output_length) {
    const int frame = 0;
    Enter("ZwDeviceIoControlFile", &frame);
    // A device handle gives its file object, and the request goes to the driver through
    // DeviceControl. That call waits for a pending request, so its status and byte count can be
    // written to the status block at once.
    if (PFILE_OBJECT file = DeviceHandleFile(handle)) {
        ULONG_PTR information = 0;
        const NTSTATUS result =
            DeviceControl(file, KernelMode, code, input, input_length, output, output_length, &information);
        if (status) {
            status->Status = result;
            status->Information = information;
        }
        return result;
    }
    static const auto real = Ntdll<decltype(&ZwDeviceIoControlFile)>("NtDeviceIoControlFile");
    return real(handle, event, apc, context, status, code, input, input_length, output, output_length);
}

// Registry names begin with none of the prefixes that Resolved handles, so the attributes go to
// ntdll as given.
NTSTATUS NTAPI ZwOpenKey(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes) {
    const int frame = 0;
    Enter("ZwOpenKey", &frame);
    static const auto real = Ntdll<decltype(&ZwOpenKey)>("NtOpenKey");
    const NTSTATUS result = real(handle, access, attributes);
    Opened(result, handle, "ZwOpenKey");
    return result;
}

// The handle is recorded alike whether the key was created or already there; `disposition` tells
// the caller which.
NTSTATUS NTAPI ZwCreateKey(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, ULONG index,
                           PUNICODE_STRING kind, ULONG options, PULONG disposition) {
    const int frame = 0;
    Enter("ZwCreateKey", &frame);
    static const auto real = Ntdll<decltype(&ZwCreateKey)>("NtCreateKey");
    const NTSTATUS result = real(handle, access, attributes, index, kind, options, disposition);
    Opened(result, handle, "ZwCreateKey");
    return result;
}

// Deleting a key does not close its handle. The record stays, and the handle counts as open until
// ZwClose.
NTSTATUS NTAPI ZwDeleteKey(HANDLE handle) {
    const int frame = 0;
    Enter("ZwDeleteKey", &frame);
    static const auto real = Ntdll<decltype(&ZwDeleteKey)>("NtDeleteKey");
    return real(handle);
}

NTSTATUS NTAPI ZwQueryValueKey(HANDLE handle, PUNICODE_STRING name, KEY_VALUE_INFORMATION_CLASS kind, PVOID information,
                               ULONG length, PULONG result_length) {
    const int frame = 0;
    Enter("ZwQueryValueKey", &frame);
    static const auto real = Ntdll<decltype(&ZwQueryValueKey)>("NtQueryValueKey");
    return real(handle, name, kind, information, length, result_length);
}

NTSTATUS NTAPI ZwSetValueKey(HANDLE handle, PUNICODE_STRING name, ULONG index, ULONG type, PVOID data, ULONG size) {
    const int frame = 0;
    Enter("ZwSetValueKey", &frame);
    static const auto real = Ntdll<decltype(&ZwSetValueKey)>("NtSetValueKey");
    return real(handle, name, index, type, data, size);
}

NTSTATUS NTAPI ZwDeleteValueKey(HANDLE handle, PUNICODE_STRING name) {
    const int frame = 0;
    Enter("ZwDeleteValueKey", &frame);
    static const auto real = Ntdll<decltype(&ZwDeleteValueKey)>("NtDeleteValueKey");
    return real(handle, name);
}

NTSTATUS NTAPI ZwEnumerateValueKey(HANDLE handle, ULONG index, KEY_VALUE_INFORMATION_CLASS kind, PVOID information,
                                   ULONG length, PULONG result_length) {
    const int frame = 0;
    Enter("ZwEnumerateValueKey", &frame);
    static const auto real = Ntdll<decltype(&ZwEnumerateValueKey)>("NtEnumerateValueKey");
    return real(handle, index, kind, information, length, result_length);
}

NTSTATUS NTAPI ZwEnumerateKey(HANDLE handle, ULONG index, KEY_INFORMATION_CLASS kind, PVOID information, ULONG length,
                              PULONG result_length) {
    const int frame = 0;
    Enter("ZwEnumerateKey", &frame);
    static const auto real = Ntdll<decltype(&ZwEnumerateKey)>("NtEnumerateKey");
    return real(handle, index, kind, information, length, result_length);
}

// A token is a handle like the others: it is recorded here and has to be closed with ZwClose.
NTSTATUS NTAPI ZwOpenProcessToken(HANDLE process, ACCESS_MASK access, PHANDLE token) {
    const int frame = 0;
    Enter("ZwOpenProcessToken", &frame);
    static const auto real = Ntdll<decltype(&ZwOpenProcessToken)>("NtOpenProcessToken");
    const NTSTATUS result = real(process, access, token);
    Opened(result, token, "ZwOpenProcessToken");
    return result;
}

// A thread that does not impersonate has no token of its own. The call then fails, and nothing is
// recorded.
NTSTATUS NTAPI ZwOpenThreadToken(HANDLE thread, ACCESS_MASK access, BOOLEAN as_self, PHANDLE token) {
    const int frame = 0;
    Enter("ZwOpenThreadToken", &frame);
    static const auto real = Ntdll<decltype(&ZwOpenThreadToken)>("NtOpenThreadToken");
    const NTSTATUS result = real(thread, access, as_self, token);
    Opened(result, token, "ZwOpenThreadToken");
    return result;
}

NTSTATUS NTAPI ZwQueryInformationToken(HANDLE token, TOKEN_INFORMATION_CLASS kind, PVOID information, ULONG length,
                                       PULONG result_length) {
    const int frame = 0;
    Enter("ZwQueryInformationToken", &frame);
    static const auto real = Ntdll<decltype(&ZwQueryInformationToken)>("NtQueryInformationToken");
    return real(token, kind, information, length, result_length);
}

NTSTATUS NTAPI ZwOpenSymbolicLinkObject(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes) {
    const int frame = 0;
    Enter("ZwOpenSymbolicLinkObject", &frame);
    Attributes resolved(attributes);
    static const auto real = Ntdll<decltype(&ZwOpenSymbolicLinkObject)>("NtOpenSymbolicLinkObject");
    const NTSTATUS result = real(handle, access, resolved.get());
    Opened(result, handle, "ZwOpenSymbolicLinkObject");
    return result;
}

NTSTATUS NTAPI ZwQuerySymbolicLinkObject(HANDLE handle, PUNICODE_STRING target, PULONG length) {
    const int frame = 0;
    Enter("ZwQuerySymbolicLinkObject", &frame);
    static const auto real = Ntdll<decltype(&ZwQuerySymbolicLinkObject)>("NtQuerySymbolicLinkObject");
    return real(handle, target, length);
}

NTSTATUS NTAPI ZwQuerySecurityObject(HANDLE handle, SECURITY_INFORMATION which, PSECURITY_DESCRIPTOR descriptor,
                                     ULONG length, PULONG needed) {
    const int frame = 0;
    Enter("ZwQuerySecurityObject", &frame);
    static const auto real = Ntdll<decltype(&ZwQuerySecurityObject)>("NtQuerySecurityObject");
    return real(handle, which, descriptor, length, needed);
}

// Called with a kernel previous mode, the real kernel checks no access of the handle; here a duplicate with the access
// that the parts of the descriptor need stands in for that.
NTSTATUS NTAPI NtSetSecurityObject(HANDLE handle, SECURITY_INFORMATION which, PSECURITY_DESCRIPTOR descriptor) {
    const int frame = 0;
    Enter("NtSetSecurityObject", &frame);
    static const auto real = Ntdll<decltype(&NtSetSecurityObject)>("ZwSetSecurityObject");
    // For a user previous mode the access of the caller's own handle counts, so it is used as it
    // is.
    if (CurrentThread()->previous_mode != KernelMode) return real(handle, which, descriptor);
    // Gathers the right that each part of the descriptor needs. DACL and owner together give
    // WRITE_DAC | WRITE_OWNER, which is 0x40000 | 0x80000 = 0xC0000.
    ACCESS_MASK access = 0;
    if (which & DACL_SECURITY_INFORMATION) access |= WRITE_DAC;
    if (which & (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION)) access |= WRITE_OWNER;
    if (which & SACL_SECURITY_INFORMATION) access |= ACCESS_SYSTEM_SECURITY;
    using Duplicate = NTSTATUS(NTAPI*)(HANDLE, HANDLE, HANDLE, PHANDLE, ACCESS_MASK, ULONG, ULONG);
    static const auto duplicate = Ntdll<Duplicate>("NtDuplicateObject");
    // The duplicate is never entered in open_handles, so it is closed through ntdll directly and
    // not through ZwClose above.
    static const auto real_close = Ntdll<decltype(&ZwClose)>("NtClose");
    HANDLE widened = nullptr;
    // The pseudo handle of the current process, which serves as both source and target of the
    // duplicate.
    const HANDLE self = reinterpret_cast<HANDLE>(-1);
    // Options of 0 ask for exactly `access` and leave the caller's handle open. If the duplicate
    // is refused, the original handle is tried, and its result is what the caller sees.
    if (!NT_SUCCESS(duplicate(self, handle, self, &widened, access, 0, 0))) return real(handle, which, descriptor);
    const NTSTATUS status = real(widened, which, descriptor);
    // Closed whether or not the descriptor could be set. The status of the set is returned, not
    // that of the close.
    real_close(widened);
    return status;
}

// Makes no checks of its own: they happen in the routine it calls, so a violation is reported
// under the name NtSetSecurityObject.
NTSTATUS NTAPI ZwSetSecurityObject(HANDLE handle, SECURITY_INFORMATION which, PSECURITY_DESCRIPTOR descriptor) {
    return NtSetSecurityObject(handle, which, descriptor);
}

NTSTATUS NTAPI ZwQuerySystemInformation(ULONG kind, PVOID information, ULONG length, PULONG result_length) {
    const int frame = 0;
    Enter("ZwQuerySystemInformation", &frame);
    static const auto real = Ntdll<decltype(&ZwQuerySystemInformation)>("NtQuerySystemInformation");
    return real(kind, information, length, result_length);
}

NTSTATUS NTAPI ZwQueryInformationProcess(HANDLE process, PROCESSINFOCLASS kind, PVOID information, ULONG length,
                                         PULONG result_length) {
    const int frame = 0;
    Enter("ZwQueryInformationProcess", &frame);
    static const auto real = Ntdll<decltype(&ZwQueryInformationProcess)>("NtQueryInformationProcess");
    return real(process, kind, information, length, result_length);
}

// The two counts are taken one after the other, each under its own lock, so the sum is exact only
// while no other thread opens or closes handles.
int Standin_OpenHandles() { return OpenHandleCount() + DeviceHandleCount(); }

// Copies at most `capacity` lengths, but returns how many were kept. With 5 reads and room for 3,
// it writes the first 3 and returns 5; a capacity of 0 just asks for the count.
int Standin_FileTransfers(int written, uint32_t* lengths, int capacity) {
    const host::Hold hold(lock);
    const std::vector<uint32_t>& kept = written ? writes : reads;
    for (size_t at = 0; at < kept.size() && at < static_cast<size_t>(capacity); ++at) lengths[at] = kept[at];
    return static_cast<int>(kept.size());
}

}  // extern "C"

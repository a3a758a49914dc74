#include "kernel_env/runtime/handle_object.h"

#include "kernel_env/runtime/kernel_calls.h"
#include "kernel_env/runtime/pool_block.h"

namespace kenvlay {

const wchar_t* g_peer_device_name = nullptr;
uint32_t g_os_major_version = 0;

namespace {

constexpr ACCESS_MASK kReadAttributesOnly = FILE_READ_ATTRIBUTES;
constexpr ACCESS_MASK kReadAttributesSynchronised = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ACCESS_MASK kChangingAccess =
    GENERIC_WRITE | DELETE | FILE_WRITE_ATTRIBUTES | FILE_APPEND_DATA | FILE_WRITE_DATA;
constexpr ULONG kOpenEvenIfOplocked = FILE_COMPLETE_IF_OPLOCKED;
constexpr uint32_t kMaxCountedBytes = 0xFFFC;  // the longest even length a counted string describes
constexpr LONGLONG kUnsetTime = -1;

constexpr wchar_t kObjectPrefix[] = L"\\??\\";
constexpr wchar_t kDosDevices[] = L"\\DosDevices\\";
constexpr wchar_t kDosDevicesUnc[] = L"\\DosDevices\\UNC";
constexpr wchar_t kSystemRoot[] = L"\\SystemRoot\\";

size_t Length(const wchar_t* text) {
    size_t length = 0;
    while (text[length]) ++length;
    return length;
}

bool StartsWith(const wchar_t* text, const wchar_t* prefix) {
    for (; *prefix; ++text, ++prefix) {
        if (*text != *prefix) return false;
    }
    return true;
}

// prefix + rest, in a new paged-pool text; null when it would not fit a counted string.
wchar_t* Join(const wchar_t* prefix, const wchar_t* rest) {
    const size_t prefix_length = Length(prefix);
    const size_t rest_length = Length(rest);
    if (rest_length > kMaxCountedBytes / 2 || (prefix_length + rest_length) * 2 > kMaxCountedBytes) return nullptr;
    const auto length = static_cast<uint32_t>(prefix_length + rest_length);
    auto* joined = static_cast<wchar_t*>(AllocateSwitchedBlock(kPoolPaged, (length + 1) * sizeof(wchar_t)));
    if (!joined) return nullptr;
    for (size_t i = 0; i < prefix_length; ++i) joined[i] = prefix[i];
    for (size_t i = 0; i < rest_length; ++i) joined[prefix_length + i] = rest[i];
    joined[length] = 0;
    return joined;
}

wchar_t* MakeNtPath(const wchar_t* path, bool any) {
    if (!path) return nullptr;
    const wchar_t* rest = SkipObjectPrefix(path);
    if (IsDrivePath(rest)) return Join(kDosDevices, rest);
    if (IsUncPath(rest)) return Join(kDosDevicesUnc, rest + 1);
    if (any && (StartsWith(path, kDosDevices) || StartsWith(path, kSystemRoot))) return Join(L"", path);
    return nullptr;
}

HandleObject* MakeObject(HANDLE handle, HandleKind kind) {
    auto* object = static_cast<HandleObject*>(AllocateBlock(kPoolPaged, sizeof(HandleObject), TRUE));
    if (!object) return nullptr;
    object->handle = handle;
    object->kind = kind;
    return object;
}

// Wraps a handle that an opening call gave, or closes it again when there is no memory.
NTSTATUS Wrap(HANDLE handle, HandleKind kind, HandleObject** object) {
    HandleObject* made = MakeObject(handle, kind);
    if (!made) {
        ZwClose(handle);
        *object = kNoObject;
        return STATUS_UNSUCCESSFUL;
    }
    *object = made;
    return STATUS_SUCCESS;
}

// The common end of CreateFileObject and OpenFileObject; `open` makes the kernel call with the access given.
template <typename Open>
NTSTATUS OpenFile(HandleObject** object, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, Open open) {
    uint32_t flags = TimePolicyForAccess(access);
    const bool widened = flags & kFreezeAsked;
    HANDLE handle = nullptr;
    NTSTATUS status = open(&handle, widened ? access | FILE_WRITE_ATTRIBUTES : access);
    if (status == STATUS_ACCESS_DENIED && widened) {
        status = open(&handle, access);
        flags = kTimesNotKept;
    }
    if (!NT_SUCCESS(status)) return status;
    if (status != STATUS_SUCCESS) {
        ZwClose(handle);
        return STATUS_UNSUCCESSFUL;
    }
    FileHandleObject* made = MakeFileObject(handle, attributes ? attributes->ObjectName : nullptr, flags);
    if (!made) {
        ZwClose(handle);
        *object = kNoObject;
        return STATUS_UNSUCCESSFUL;
    }
    *object = made;
    return STATUS_SUCCESS;
}

NTSTATUS QueryBasic(HANDLE handle, FILE_BASIC_INFORMATION* basic) {
    IO_STATUS_BLOCK io{};
    return ZwQueryInformationFile(handle, &io, basic, sizeof *basic, FileBasicInformation);
}

NTSTATUS SetBasic(HANDLE handle, FILE_BASIC_INFORMATION* basic) {
    IO_STATUS_BLOCK io{};
    return ZwSetInformationFile(handle, &io, basic, sizeof *basic, FileBasicInformation);
}

void RepairTime(LARGE_INTEGER& current, const LARGE_INTEGER& saved, uint32_t& replaced) {
    if (current.QuadPart != kUnsetTime) return;
    current = saved;
    replaced = 1;
}

uint32_t RestoreTimes(FileHandleObject* file) {
    if (file->time_flags & kTimesNotKept) return 1;
    wchar_t* path = KFileMakeNtPathAny(file->name);
    if (!path) return 0;
    UNICODE_STRING name;
    bool done = DescribeText(&name, path);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    HANDLE handle = nullptr;
    IO_STATUS_BLOCK io{};
    done = done && NT_SUCCESS(ZwOpenFile(&handle, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, &attributes, &io,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0));
    if (done) {
        FILE_BASIC_INFORMATION current{};
        done = NT_SUCCESS(QueryBasic(handle, &current));
        if (done && (file->time_flags & kTimesFrozen)) {
            if (RepairFrozenTimes(&current, &file->saved)) done = NT_SUCCESS(SetBasic(handle, &current));
        } else if (done && TimesDiffer(&current, &file->saved)) {
            done = NT_SUCCESS(SetBasic(handle, &file->saved));
        }
        done = NT_SUCCESS(ZwClose(handle)) && done;
    }
    KFileFreePath(path);
    return done ? 1 : 0;
}

}  // namespace

bool IsDrivePath(const wchar_t* path) {
    const wchar_t letter = path[0];
    const bool is_letter = (letter >= L'A' && letter <= L'Z') || (letter >= L'a' && letter <= L'z');
    return is_letter && path[1] == L':' && path[2] == L'\\';
}

bool IsUncPath(const wchar_t* path) { return path[0] == L'\\' && path[1] == L'\\'; }

const wchar_t* SkipObjectPrefix(const wchar_t* path) {
    return StartsWith(path, kObjectPrefix) ? path + Length(kObjectPrefix) : path;
}

bool DescribeText(UNICODE_STRING* counted, const wchar_t* text) {
    const size_t length = text ? Length(text) : 0;
    if (length * sizeof(wchar_t) > kMaxCountedBytes) return false;
    counted->Buffer = const_cast<wchar_t*>(text);
    counted->Length = static_cast<USHORT>(length * sizeof(wchar_t));
    counted->MaximumLength = static_cast<USHORT>(counted->Length + (text ? sizeof(wchar_t) : 0));
    return true;
}

wchar_t* KFileMakeNtPath(const wchar_t* path) { return MakeNtPath(path, false); }
wchar_t* KFileMakeNtPathAny(const wchar_t* path) { return MakeNtPath(path, true); }

void KFileFreePath(wchar_t* path) {
    if (path) FreeSwitchedBlock(path);
}

uint32_t GetOsMajorVersion() {
    if (g_os_major_version == 0) {
        ULONG major = 0;
        PsGetVersion(&major, nullptr, nullptr, nullptr);
        g_os_major_version = major;
    }
    return g_os_major_version;
}

uint32_t TimePolicyForAccess(ACCESS_MASK access) {
    if (access == kReadAttributesOnly || access == kReadAttributesSynchronised || (access & kChangingAccess)) {
        return kTimesNotKept;
    }
    return GetOsMajorVersion() < 5 ? kTimesSaved : kTimesSaved | kFreezeAsked;
}

uint32_t TimesDiffer(const FILE_BASIC_INFORMATION* current, const FILE_BASIC_INFORMATION* saved) {
    return current->CreationTime.QuadPart != saved->CreationTime.QuadPart ||
           current->LastAccessTime.QuadPart != saved->LastAccessTime.QuadPart ||
           current->ChangeTime.QuadPart != saved->ChangeTime.QuadPart ||
           current->FileAttributes != saved->FileAttributes;
}

uint32_t RepairFrozenTimes(FILE_BASIC_INFORMATION* current, const FILE_BASIC_INFORMATION* saved) {
    uint32_t replaced = 0;
    RepairTime(current->CreationTime, saved->CreationTime, replaced);
    RepairTime(current->LastAccessTime, saved->LastAccessTime, replaced);
    RepairTime(current->ChangeTime, saved->ChangeTime, replaced);
    if (replaced) current->FileAttributes = saved->FileAttributes;
    return replaced;
}

FileHandleObject* MakeFileObject(HANDLE handle, PCUNICODE_STRING name, uint32_t time_flags) {
    if (handle == reinterpret_cast<HANDLE>(~uintptr_t{0}) || !name || !name->Buffer) return nullptr;
    const uint32_t characters = name->Length / sizeof(wchar_t);
    auto* file = static_cast<FileHandleObject*>(
        AllocateBlock(kPoolPaged, sizeof(FileHandleObject) + characters * sizeof(wchar_t), TRUE));
    if (!file) return nullptr;
    file->handle = handle;
    file->kind = kFileHandle;
    file->time_flags = time_flags;
    file->name_length = static_cast<uint16_t>(characters);
    for (uint32_t i = 0; i < characters; ++i) file->name[i] = name->Buffer[i];
    file->name[characters] = 0;

    FILE_BASIC_INFORMATION basic{};
    if ((time_flags & kTimesSaved) && NT_SUCCESS(QueryBasic(handle, &basic)) &&
        !(basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        file->saved = basic;
        if (time_flags & kFreezeAsked) {
            FILE_BASIC_INFORMATION freeze{};
            freeze.CreationTime.QuadPart = kUnsetTime;
            freeze.LastAccessTime.QuadPart = kUnsetTime;
            freeze.LastWriteTime.QuadPart = kUnsetTime;
            freeze.ChangeTime.QuadPart = kUnsetTime;
            file->time_flags |= NT_SUCCESS(SetBasic(handle, &freeze)) ? kTimesFrozen : kTimesNotKept;
        }
    } else {
        file->saved = {};
        file->time_flags |= kTimesNotKept;
    }
    return file;
}

HandleObject* MakeProcessTokenObject(HANDLE handle) { return MakeObject(handle, kProcessTokenHandle); }
HandleObject* MakeThreadTokenObject(HANDLE handle) { return MakeObject(handle, kThreadTokenHandle); }
HandleObject* MakeLinkObject(HANDLE handle) { return MakeObject(handle, kLinkHandle); }
HandleObject* MakeKeyObject(HANDLE handle) { return MakeObject(handle, kKeyHandle); }

void FreeHandleObject(HandleObject* object) {
    if (object && object != kNoObject) FreeBlock(object, TRUE);
}

NTSTATUS CreateFileObject(HandleObject** object, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                          PIO_STATUS_BLOCK status, PLARGE_INTEGER allocation_size, ULONG file_attributes,
                          ULONG share_access, ULONG disposition, ULONG create_options, PVOID extended_attributes,
                          ULONG extended_length) {
    return OnThreadStack([&] {
        return OpenFile(object, access, attributes, [&](HANDLE* handle, ACCESS_MASK open_access) {
            return ZwCreateFile(handle, open_access, attributes, status, allocation_size, file_attributes, share_access,
                                disposition, create_options | kOpenEvenIfOplocked, extended_attributes,
                                extended_length);
        });
    });
}

NTSTATUS OpenFileObject(HandleObject** object, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                        PIO_STATUS_BLOCK status, ULONG share_access, ULONG open_options) {
    return OnThreadStack([&] {
        return OpenFile(object, access, attributes, [&](HANDLE* handle, ACCESS_MASK open_access) {
            return ZwOpenFile(handle, open_access, attributes, status, share_access,
                              open_options | kOpenEvenIfOplocked);
        });
    });
}

NTSTATUS OpenKeyObject(HandleObject** object, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes) {
    return OnThreadStack([&] {
        HANDLE handle = nullptr;
        const NTSTATUS status = ZwOpenKey(&handle, access, attributes);
        return status ? status : Wrap(handle, kKeyHandle, object);
    });
}

NTSTATUS CreateKeyObject(HandleObject** object, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, ULONG title_index,
                         PUNICODE_STRING class_name, ULONG options, PULONG disposition) {
    return OnThreadStack([&] {
        HANDLE handle = nullptr;
        const NTSTATUS status = ZwCreateKey(&handle, access, attributes, title_index, class_name, options, disposition);
        return status ? status : Wrap(handle, kKeyHandle, object);
    });
}

NTSTATUS OpenThreadTokenObject(HANDLE thread, ACCESS_MASK access, BOOLEAN open_as_self, HandleObject** object) {
    return OnThreadStack([&] {
        HANDLE handle = nullptr;
        const NTSTATUS status = ZwOpenThreadToken(thread, access, open_as_self, &handle);
        return status ? status : Wrap(handle, kThreadTokenHandle, object);
    });
}

NTSTATUS OpenProcessTokenObject(HANDLE process, ACCESS_MASK access, HandleObject** object) {
    return OnThreadStack([&] {
        HANDLE handle = nullptr;
        const NTSTATUS status = ZwOpenProcessToken(process, access, &handle);
        return status ? status : Wrap(handle, kProcessTokenHandle, object);
    });
}

NTSTATUS OpenLinkObject(HandleObject** object, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes) {
    return OnThreadStack([&] {
        HANDLE handle = nullptr;
        const NTSTATUS status = ZwOpenSymbolicLinkObject(&handle, access, attributes);
        return status ? status : Wrap(handle, kLinkHandle, object);
    });
}

NTSTATUS CloseHandleObject(HandleObject* object) {
    if (!object || object == kNoObject) return STATUS_INVALID_HANDLE;
    return OnThreadStack([&] {
        const NTSTATUS status = ZwClose(object->handle);
        if (object->kind == kFileHandle) RestoreFileTimes(object);
        FreeHandleObject(object);
        return status;
    });
}

uint32_t RestoreFileTimes(HandleObject* object) {
    if (!object || object == kNoObject || object->kind != kFileHandle) return 0;
    return OnThreadStack([&] { return RestoreTimes(static_cast<FileHandleObject*>(object)); });
}

uint32_t CallPeerDevice(PeerRoutine routine, uintptr_t argument) {
    if (!g_peer_device_name) return 0;
    UNICODE_STRING name;
    if (!DescribeText(&name, g_peer_device_name)) return 0;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    IO_STATUS_BLOCK io{};
    HandleObject* device = nullptr;
    if (!NT_SUCCESS(CreateFileObject(&device, GENERIC_READ, &attributes, &io, nullptr, 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN,
                                     FILE_NON_DIRECTORY_FILE | FILE_RANDOM_ACCESS, nullptr, 0))) {
        return 0;
    }
    PeerCallRequest request{routine, argument};
    const NTSTATUS status = SwitchedDeviceIoControlFile(device, nullptr, nullptr, nullptr, &io, kPeerCallControlCode,
                                                        &request, sizeof request, nullptr, 0);
    CloseHandleObject(device);
    return NT_SUCCESS(status) && status != STATUS_PENDING ? 1 : 0;
}

uint32_t HandlePeerCall(PDEVICE_OBJECT, PIRP request) {
    if (!request) return 0;
    const PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(request);
    const auto& control = stack->Parameters.DeviceIoControl;
    const auto* call = static_cast<const PeerCallRequest*>(control.Type3InputBuffer);
    if (request->RequestorMode != KernelMode || control.IoControlCode != kPeerCallControlCode || !call ||
        control.InputBufferLength != sizeof(PeerCallRequest) || request->UserBuffer ||
        control.OutputBufferLength != 0) {
        return 0;
    }
    call->routine(call->argument);
    request->IoStatus.Status = STATUS_SUCCESS;
    request->IoStatus.Information = 0;
    IoCompleteRequest(request, IO_NO_INCREMENT);
    return 1;
}

}  // namespace kenvlay

#include "kernel_env/runtime/kernel_file.h"

#include "kernel_env/layer/guard_state.h"
#include "kernel_env/runtime/kernel_calls.h"
#include "kernel_env/runtime/pool_block.h"
#include "kernel_env/runtime/record_table.h"

namespace kenvlay {
namespace {

constexpr ACCESS_MASK kReadAccess = GENERIC_READ | SYNCHRONIZE | FILE_READ_ATTRIBUTES;
constexpr ACCESS_MASK kWriteAccess = GENERIC_WRITE | SYNCHRONIZE | FILE_READ_ATTRIBUTES;
constexpr ACCESS_MASK kReadWriteAccess = GENERIC_READ | GENERIC_WRITE | SYNCHRONIZE | FILE_READ_ATTRIBUTES;
constexpr ACCESS_MASK kAttributesAccess = SYNCHRONIZE | FILE_READ_ATTRIBUTES;
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ULONG kFileOptions = FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE | FILE_RANDOM_ACCESS;
constexpr uint32_t kPortion = 0x8000;
constexpr uint32_t kCopyChunk = 0xFC00;
constexpr uint32_t kChunkStep = 1024;
constexpr uint32_t kWipePortion = 0xFFFC;
constexpr uint32_t kUnknownSize = 0xFFFFFFFF;
constexpr uint32_t kRootScanLimit = 260;
constexpr ULONG kRemoteDevice = FILE_REMOTE_DEVICE;
constexpr ULONG kPersistentAcls = FILE_PERSISTENT_ACLS;

uint32_t g_share_modes = 1;

const wchar_t* const kDosDevices = L"\\DosDevices\\";
const wchar_t* const kDosDevicesUnc = L"\\DosDevices\\UNC";
const wchar_t* const kRenamePrefix = L"\\??\\";
const wchar_t* const kRenameUnc = L"\\??\\UNC";

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The backslash after the share name of a UNC path (its fourth), within the scan limit; null when there is none.
const wchar_t* ShareEnd(const wchar_t* path) {
    uint32_t backslashes = 0;
    for (uint32_t i = 0; i < kRootScanLimit && path[i]; ++i) {
        if (path[i] == L'\\' && ++backslashes == 4) return path + i;
    }
    return nullptr;
}

wchar_t* Concatenate(const wchar_t* first, const wchar_t* second, size_t second_length) {
    const size_t first_length = wcslen(first);
    const size_t length = first_length + second_length;
    if (length * sizeof(wchar_t) > 0xFFFC) return nullptr;
    auto* text = static_cast<wchar_t*>(AllocateSwitchedBlock(kPoolPaged, (length + 1) * sizeof(wchar_t)));
    if (!text) return nullptr;
    RtlCopyMemory(text, first, first_length * sizeof(wchar_t));
    RtlCopyMemory(text + first_length, second, second_length * sizeof(wchar_t));
    text[length] = 0;
    return text;
}

// "\DosDevices\X:\" or "\DosDevices\UNC\server\share\", or null.
wchar_t* VolumeRootPath(const wchar_t* path) {
    const wchar_t* rest = SkipObjectPrefix(path);
    if (IsDrivePath(rest)) return Concatenate(kDosDevices, rest, 3);
    const wchar_t* end = IsUncPath(rest) ? ShareEnd(rest) : nullptr;
    if (!end) return nullptr;
    return Concatenate(kDosDevicesUnc, rest + 1, static_cast<size_t>(end - rest));
}

// The name the file system takes as the target of a rename within a volume: a full object path.
wchar_t* RenameTarget(const wchar_t* path) {
    const wchar_t* rest = SkipObjectPrefix(path);
    if (IsDrivePath(rest)) return Concatenate(kRenamePrefix, rest, wcslen(rest));
    if (IsUncPath(rest)) return Concatenate(kRenameUnc, rest + 1, wcslen(rest + 1));
    return Concatenate(L"", path, wcslen(path));
}

struct ObjectName {
    UNICODE_STRING text;
    OBJECT_ATTRIBUTES attributes;
};

// Describes `name` (relative to `root` when given) for an open, case-insensitive.
bool Describe(ObjectName* name, const wchar_t* text, HANDLE root = nullptr) {
    if (!text || !DescribeText(&name->text, text)) return false;
    InitializeObjectAttributes(&name->attributes, &name->text, OBJ_CASE_INSENSITIVE, root, nullptr);
    return true;
}

ACCESS_MASK AccessFor(uint32_t mode) {
    switch (mode & kModeAccessMask) {
        case kModeWrite: return kWriteAccess;
        case kModeReadWrite: return kReadWriteAccess;
        case kModeAttributes: return kAttributesAccess;
        default: return kReadAccess;
    }
}

ULONG SharingFor(uint32_t mode) {
    if (g_share_modes != 1) return FILE_SHARE_DELETE;
    switch (mode & kModeShareMask) {
        case kShareReadDelete:
        case kShareDenyWrite: return FILE_SHARE_READ | FILE_SHARE_DELETE;
        case kShareDenyRead: return FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        case kShareDenyNone: return kShareAll;
        default: return FILE_SHARE_DELETE;
    }
}

NTSTATUS QueryFile(KFile file, void* information, ULONG length, FILE_INFORMATION_CLASS kind) {
    IO_STATUS_BLOCK io{};
    return SwitchedQueryInformationFile(file, &io, information, length, kind);
}

// The volume's serial number and label; a label too long for the record still gives the serial number.
NTSTATUS QueryVolume(KFile file, FILE_FS_VOLUME_INFORMATION* information) {
    IO_STATUS_BLOCK io{};
    const NTSTATUS status =
        SwitchedQueryVolumeInformationFile(file, &io, information, sizeof *information, FileFsVolumeInformation);
    return status == STATUS_BUFFER_OVERFLOW ? STATUS_SUCCESS : status;
}

NTSTATUS SetFile(KFile file, void* information, ULONG length, FILE_INFORMATION_CLASS kind) {
    IO_STATUS_BLOCK io{};
    return SwitchedSetInformationFile(file, &io, information, length, kind);
}

bool QueryPosition(KFile file, uint64_t* position) {
    FILE_POSITION_INFORMATION information{};
    if (!NT_SUCCESS(QueryFile(file, &information, sizeof information, FilePositionInformation))) return false;
    *position = static_cast<uint64_t>(information.CurrentByteOffset.QuadPart);
    return true;
}

bool QueryEndOfFile(KFile file, uint64_t* end) {
    FILE_STANDARD_INFORMATION information{};
    if (!NT_SUCCESS(QueryFile(file, &information, sizeof information, FileStandardInformation))) return false;
    *end = static_cast<uint64_t>(information.EndOfFile.QuadPart);
    return true;
}

// Opens `path` with the given access, sharing and options, or answers the failure. `object_path_of` builds the
// object path: KFileMakeNtPath, or KFileMakeNtPathAny for the forms that KFileOpen takes.
NTSTATUS OpenByPath(const wchar_t* path, ACCESS_MASK access, ULONG sharing, ULONG options, KFile* file,
                    wchar_t* (*object_path_of)(const wchar_t*) = &KFileMakeNtPath) {
    wchar_t* object_path = object_path_of(path);
    ObjectName name;
    NTSTATUS status = STATUS_OBJECT_NAME_INVALID;
    if (Describe(&name, object_path)) {
        IO_STATUS_BLOCK io{};
        status = OpenFileObject(file, access, &name.attributes, &io, sharing, options);
    }
    KFileFreePath(object_path);
    return status;
}

bool SameText(const wchar_t* a, const wchar_t* b) {
    for (; *a && *b; ++a, ++b) {
        if (towupper(*a) != towupper(*b)) return false;
    }
    return *a == *b;
}

// Opens a file or a folder to read its attributes and identity, letting others do anything meanwhile.
NTSTATUS OpenFileOrFolder(const wchar_t* path, KFile* file) {
    return OpenByPath(path, kAttributesAccess, kShareAll, FILE_SYNCHRONOUS_IO_NONALERT, file, &KFileMakeNtPathAny);
}

// Whether OpenFileOrFolder can name `path` at all: a path it takes has an object path, given the memory for it.
bool HasObjectPath(const wchar_t* path) {
    const auto starts_with = [](const wchar_t* text, const wchar_t* prefix) {
        for (; *prefix; ++text, ++prefix) {
            if (*text != *prefix) return false;
        }
        return true;
    };
    if (!path) return false;
    const wchar_t* rest = SkipObjectPrefix(path);
    return IsDrivePath(rest) || IsUncPath(rest) || starts_with(path, kDosDevices) ||
           starts_with(path, L"\\SystemRoot\\");
}

// A failed query whose status says that the file system does not give such information at all.
bool NotGiven(NTSTATUS status) {
    return status == STATUS_INVALID_PARAMETER || status == STATUS_INVALID_INFO_CLASS ||
           status == STATUS_NOT_IMPLEMENTED || status == STATUS_NOT_SUPPORTED ||
           status == STATUS_INVALID_DEVICE_REQUEST;
}

// What a target path is to a file or folder that is open.
enum class Identity {
    kOther,    // another file or folder, or nothing at all
    kSame,     // the open one
    kUnknown,  // something is or may be there, but it could not be opened or examined
};

// What `path` is to the file or folder that `source` is open on: told by its identity on its volume where the file
// system gives one, else by the object path. A target that is not there is another; one that could not be opened
// for any other reason (no memory, access denied, a device error), or whose identity could not be read although the
// file system gives it, cannot be told apart from the source.
Identity IdentifyTarget(KFile source, const wchar_t* path) {
    KFile target = kNoFile;
    const NTSTATUS opened = OpenFileOrFolder(path, &target);
    if (opened == STATUS_OBJECT_NAME_NOT_FOUND || opened == STATUS_OBJECT_PATH_NOT_FOUND) return Identity::kOther;
    // A path that names no file of this layer's forms cannot be opened by it, nor be the source.
    if (opened == STATUS_OBJECT_NAME_INVALID && !HasObjectPath(path)) return Identity::kOther;
    if (!NT_SUCCESS(opened)) return Identity::kUnknown;
    FILE_INTERNAL_INFORMATION source_id{};
    FILE_INTERNAL_INFORMATION target_id{};
    FILE_FS_VOLUME_INFORMATION source_volume{};
    FILE_FS_VOLUME_INFORMATION target_volume{};
    const NTSTATUS queried[] = {
        QueryFile(source, &source_id, sizeof source_id, FileInternalInformation),
        QueryFile(target, &target_id, sizeof target_id, FileInternalInformation),
        QueryVolume(source, &source_volume),
        QueryVolume(target, &target_volume),
    };
    Identity identity = Identity::kOther;
    bool known = true;
    for (const NTSTATUS status : queried) {
        if (NT_SUCCESS(status)) continue;
        known = false;
        if (!NotGiven(status)) identity = Identity::kUnknown;
    }
    if (known) {
        const bool same = source_volume.VolumeSerialNumber == target_volume.VolumeSerialNumber &&
                          source_id.IndexNumber.QuadPart == target_id.IndexNumber.QuadPart;
        identity = same ? Identity::kSame : Identity::kOther;
    } else if (identity != Identity::kUnknown &&
               SameText(static_cast<FileHandleObject*>(source)->name, static_cast<FileHandleObject*>(target)->name)) {
        identity = Identity::kSame;
    }
    KFileClose(target);
    return identity;
}

// What the volume of `file` tells of itself; a query that fails or answers short tells nothing.
struct VolumeTraits {
    bool device_known = false;
    bool remote = false;
    bool attributes_known = false;
    bool access_lists = false;
};

VolumeTraits TraitsOf(KFile file) {
    VolumeTraits traits;
    IO_STATUS_BLOCK io{};
    FILE_FS_DEVICE_INFORMATION device{};
    if (NT_SUCCESS(SwitchedQueryVolumeInformationFile(file, &io, &device, sizeof device, FileFsDeviceInformation)) &&
        io.Information == sizeof device) {
        traits.device_known = true;
        traits.remote = device.Characteristics & kRemoteDevice;
    }
    union {
        FILE_FS_ATTRIBUTE_INFORMATION information;
        uint8_t bytes[256];
    } attributes{};
    io = {};
    const NTSTATUS status =
        SwitchedQueryVolumeInformationFile(file, &io, &attributes, sizeof attributes, FileFsAttributeInformation);
    if ((NT_SUCCESS(status) || status == STATUS_BUFFER_OVERFLOW) && io.Information >= 16) {
        traits.attributes_known = true;
        traits.access_lists = attributes.information.FileSystemAttributes & kPersistentAcls;
    }
    return traits;
}

// Where the volume of `file` keeps no access lists, or is remote, there is nothing to copy.
bool VolumeKeepsAccessLists(KFile file) {
    const VolumeTraits traits = TraitsOf(file);
    return !(traits.device_known && traits.remote) && !(traits.attributes_known && !traits.access_lists);
}

// Deletes the file at `object_path`: true when it is gone. The open asks for delete-on-close, so the file goes when
// the handle is closed and from the open on nothing may fail: the handle is not wrapped, and nothing is allocated.
// The open itself is the one the wrapper would make, on the thread's own stack.
bool DeleteAt(const wchar_t* object_path) {
    ObjectName name;
    if (!Describe(&name, object_path)) return false;
    return OnThreadStack([&] {
        HANDLE handle = nullptr;
        IO_STATUS_BLOCK io{};
        const NTSTATUS status =
            ZwCreateFile(&handle, DELETE, &name.attributes, &io, nullptr, 0, kShareAll, FILE_OVERWRITE,
                         FILE_DELETE_ON_CLOSE | FILE_COMPLETE_IF_OPLOCKED, nullptr, 0);
        if (!NT_SUCCESS(status)) return false;
        ZwClose(handle);
        return true;
    });
}

struct ApplySecurityBlock {
    NTSTATUS status;
    KFile target;
    SECURITY_INFORMATION part;
    PSECURITY_DESCRIPTOR descriptor;
};

// Runs inside the peer device's request handling.
void __cdecl KFileApplySecurity(uintptr_t argument) {
    auto* block = reinterpret_cast<ApplySecurityBlock*>(argument);
    block->status = SwitchedSetSecurityObject(block->target, block->part, block->descriptor);
}

struct CreateBlock {
    NTSTATUS status;
    bool made;  // the file is new: the creation made it, even where it then failed
    PKEVENT event;
    const wchar_t* object_path;
    uint32_t attributes;
    WORK_QUEUE_ITEM work;
};

void NTAPI KFileCreateWorker(PVOID context) {
    auto* block = static_cast<CreateBlock*>(context);
    ObjectName name;
    block->status = STATUS_OBJECT_NAME_INVALID;
    if (Describe(&name, block->object_path)) {
        IO_STATUS_BLOCK io{};
        KFile file = kNoFile;
        const ULONG disposition = (block->attributes & kKFileMustNotExist) ? FILE_CREATE : FILE_OVERWRITE_IF;
        block->status = CreateFileObject(&file, kReadWriteAccess, &name.attributes, &io, nullptr,
                                         block->attributes & ~kKFileMustNotExist, FILE_SHARE_READ, disposition,
                                         kFileOptions, nullptr, 0);
        // The open tells what it did even when the handle could not be wrapped and was closed again.
        block->made = io.Information == FILE_CREATED;
        if (NT_SUCCESS(block->status)) CloseHandleObject(file);
    }
    if (block->event) KeSetEvent(block->event, IO_NO_INCREMENT, FALSE);
}

// Files on a local volume with access lists are created by a system worker thread, so that they get the
// system's defaults rather than those of a thread that may be impersonating.
bool CreateOnWorkerThread(const wchar_t* path) {
    if (KFileIsSystemContext()) return false;
    HandleObject* root = KFileOpenVolumeRoot(path);
    if (!root) return false;
    const VolumeTraits traits = TraitsOf(root);
    KFileCloseVolumeRoot(root);
    return traits.device_known && !traits.remote && traits.attributes_known && traits.access_lists;
}

}  // namespace

uint32_t KFileSetShareModes(uint32_t setting) {
    const uint32_t old = g_share_modes;
    g_share_modes = setting;
    return old;
}

KFile KFileOpen(const wchar_t* path, uint32_t mode) {
    wchar_t* object_path = KFileMakeNtPathAny(path);
    ObjectName name;
    KFile file = kNoFile;
    if (Describe(&name, object_path)) {
        IO_STATUS_BLOCK io{};
        const ULONG disposition = (mode & kModeCreate) ? FILE_OVERWRITE_IF : FILE_OPEN;
        if (!NT_SUCCESS(CreateFileObject(&file, AccessFor(mode), &name.attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                                         SharingFor(mode), disposition, kFileOptions, nullptr, 0))) {
            file = kNoFile;
        }
    }
    KFileFreePath(object_path);
    return file;
}

namespace {

// KFileCreate on `path`, whose object path is `object_path`. A call that fails takes back a file that it made;
// one that succeeds tells in `made` whether the file is new, so that its caller can do the same.
KFile CreateAt(const wchar_t* path, const wchar_t* object_path, uint32_t attributes, bool* made) {
    *made = false;
    CreateBlock block{STATUS_UNSUCCESSFUL, false, nullptr, object_path, attributes, {}};
    if (CreateOnWorkerThread(path)) {
        KEVENT done;
        KeInitializeEvent(&done, NotificationEvent, FALSE);
        block.event = &done;
        ExInitializeWorkItem(&block.work, &KFileCreateWorker, &block);
        ExQueueWorkItem(&block.work, DelayedWorkQueue);
        if (!NT_SUCCESS(KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr))) return kNoFile;
    } else {
        KFileCreateWorker(&block);
    }
    KFile file = NT_SUCCESS(block.status) ? KFileOpen(path, kModeReadWrite | kShareDenyWrite) : kNoFile;
    if (file == kNoFile) {
        if (block.made) DeleteAt(object_path);
        return kNoFile;
    }
    *made = block.made;
    return file;
}

}  // namespace

KFile KFileCreate(const wchar_t* path, uint32_t attributes) {
    wchar_t* object_path = KFileMakeNtPath(path);
    bool made = false;
    KFile file = object_path ? CreateAt(path, object_path, attributes, &made) : kNoFile;
    KFileFreePath(object_path);
    return file;
}

int32_t KFileClose(KFile file) { return NT_SUCCESS(CloseHandleObject(file)) ? 0 : -1; }

int32_t KFileRead(KFile file, void* buffer, uint32_t length) {
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = SwitchedReadFile(file, nullptr, nullptr, nullptr, &io, buffer, length, nullptr, nullptr);
    if (status == STATUS_END_OF_FILE) return 0;
    if (!NT_SUCCESS(status)) return -1;
    return static_cast<int32_t>(io.Information);
}

int32_t KFileWrite(KFile file, const void* buffer, uint32_t length) {
    if (length == 0) {
        uint64_t position = 0;
        if (!QueryPosition(file, &position)) return -1;
        FILE_END_OF_FILE_INFORMATION end{};
        end.EndOfFile.QuadPart = static_cast<LONGLONG>(position);
        return NT_SUCCESS(SetFile(file, &end, sizeof end, FileEndOfFileInformation)) ? 0 : -1;
    }
    IO_STATUS_BLOCK io{};
    const NTSTATUS status =
        SwitchedWriteFile(file, nullptr, nullptr, nullptr, &io, const_cast<void*>(buffer), length, nullptr, nullptr);
    return NT_SUCCESS(status) ? static_cast<int32_t>(io.Information) : -1;
}

namespace {

// Moves `length` bytes in portions through `move` (KFileRead or KFileWrite), stopping after a short portion.
template <typename Bytes, typename Move>
int32_t MoveInPortions(KFile file, Bytes* bytes, uint32_t length, Move move) {
    uint32_t total = 0;
    while (total < length) {
        const uint32_t portion = length - total < kPortion ? length - total : kPortion;
        const int32_t moved = move(file, bytes + total, portion);
        if (moved < 0) return -1;
        total += static_cast<uint32_t>(moved);
        if (static_cast<uint32_t>(moved) < portion) break;
    }
    return static_cast<int32_t>(total);
}

}  // namespace

int32_t KFileReadLarge(KFile file, void* buffer, uint32_t length) {
    return MoveInPortions(file, static_cast<uint8_t*>(buffer), length, &KFileRead);
}

int32_t KFileWriteLarge(KFile file, const void* buffer, uint32_t length) {
    return MoveInPortions(file, static_cast<const uint8_t*>(buffer), length, &KFileWrite);
}

uint32_t KFileSeek(KFile file, int32_t offset, uint32_t origin) {
    uint64_t base = 0;
    if (origin == kFromCurrent && !QueryPosition(file, &base)) return kKFileFailed;
    if (origin == kFromEnd && !QueryEndOfFile(file, &base)) return kKFileFailed;
    if (base > 0xFFFFFFFFull) return kKFileFailed;
    const int64_t position = static_cast<int64_t>(base) + offset;
    if (position < 0 || position > 0xFFFFFFFFll) return kKFileFailed;
    FILE_POSITION_INFORMATION information{};
    information.CurrentByteOffset.QuadPart = position;
    if (!NT_SUCCESS(SetFile(file, &information, sizeof information, FilePositionInformation))) return kKFileFailed;
    return static_cast<uint32_t>(position);
}

uint32_t KFileGetSize(KFile file) {
    uint64_t end = 0;
    if (!QueryEndOfFile(file, &end) || end >= 0xFFFFFFFFull) return kKFileFailed;
    return static_cast<uint32_t>(end);
}

namespace {

LARGE_INTEGER& SelectTime(FILE_BASIC_INFORMATION& basic, uint32_t selector) {
    switch (selector) {
        case kLastWriteTime: return basic.LastWriteTime;
        case kLastAccessTime: return basic.LastAccessTime;
        default: return basic.CreationTime;
    }
}

}  // namespace

int32_t KFileGetTime(KFile file, uint32_t selector, LARGE_INTEGER* time) {
    FILE_BASIC_INFORMATION basic{};
    if (!NT_SUCCESS(QueryFile(file, &basic, sizeof basic, FileBasicInformation))) return -1;
    *time = SelectTime(basic, selector);
    return 0;
}

int32_t KFileSetTime(KFile file, uint32_t selector, const LARGE_INTEGER* time) {
    // Fields left 0 are left as they are.
    FILE_BASIC_INFORMATION basic{};
    SelectTime(basic, selector) = *time;
    return NT_SUCCESS(SetFile(file, &basic, sizeof basic, FileBasicInformation)) ? 0 : -1;
}

int32_t KFileGetAttributes(const wchar_t* path, uint32_t* attributes) {
    KFile file = kNoFile;
    if (!NT_SUCCESS(OpenByPath(path, kAttributesAccess, kShareAll, FILE_NON_DIRECTORY_FILE, &file))) return -1;
    FILE_BASIC_INFORMATION basic{};
    const bool read = NT_SUCCESS(QueryFile(file, &basic, sizeof basic, FileBasicInformation));
    const bool closed = NT_SUCCESS(CloseHandleObject(file));
    if (!read || !closed) return -1;
    *attributes = basic.FileAttributes;
    return 0;
}

int32_t KFileSetAttributes(const wchar_t* path, uint32_t attributes) {
    KFile file = kNoFile;
    if (!NT_SUCCESS(OpenByPath(path, SYNCHRONIZE | FILE_WRITE_ATTRIBUTES, kShareAll, FILE_NON_DIRECTORY_FILE, &file))) {
        return -1;
    }
    FILE_BASIC_INFORMATION basic{};
    basic.FileAttributes = attributes | FILE_ATTRIBUTE_NORMAL;
    const bool set = NT_SUCCESS(SetFile(file, &basic, sizeof basic, FileBasicInformation));
    const bool closed = NT_SUCCESS(CloseHandleObject(file));
    return set && closed ? 0 : -1;
}

uint32_t KFileExists(const wchar_t* path) {
    KFile file = kNoFile;
    if (!NT_SUCCESS(OpenByPath(path, 0, kShareAll, FILE_NON_DIRECTORY_FILE, &file))) return 0;
    return NT_SUCCESS(CloseHandleObject(file)) ? 1 : 0;
}

int32_t KFileDelete(const wchar_t* path) {
    wchar_t* object_path = KFileMakeNtPath(path);
    const bool deleted = object_path && DeleteAt(object_path);
    KFileFreePath(object_path);
    return deleted ? 0 : -1;
}

int32_t KFileDeleteForce(const wchar_t* path) {
    wchar_t* object_path = KFileMakeNtPath(path);
    if (!object_path) return -1;
    bool deleted = DeleteAt(object_path);
    if (!deleted) {
        KFileSetAttributes(path, 0);
        deleted = DeleteAt(object_path);
    }
    KFileFreePath(object_path);
    return deleted ? 0 : -1;
}

int32_t KFileRename(const wchar_t* path, const wchar_t* new_name) {
    const size_t length = new_name ? wcslen(new_name) : 0;
    if (!path || !new_name || length * sizeof(wchar_t) > 0xFFFC) return -1;
    const uint32_t size = FIELD_OFFSET(FILE_RENAME_INFORMATION, FileName) + static_cast<uint32_t>(length) * 2;
    auto* rename = static_cast<FILE_RENAME_INFORMATION*>(AllocateSwitchedBlock(kPoolPagedZeroed, size));
    if (!rename) return -1;
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<ULONG>(length) * sizeof(wchar_t);
    RtlCopyMemory(rename->FileName, new_name, length * sizeof(wchar_t));

    HandleObject* root = KFileOpenVolumeRoot(path);
    ObjectName name;
    bool done = false;
    if (Describe(&name, KFileSkipRoot(path), GetObjectHandle(root))) {
        IO_STATUS_BLOCK io{};
        KFile file = kNoFile;
        if (NT_SUCCESS(OpenFileObject(&file, SYNCHRONIZE | DELETE, &name.attributes, &io, kShareAll,
                                      FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT))) {
            done = NT_SUCCESS(SetFile(file, rename, size, FileRenameInformation));
            done = NT_SUCCESS(CloseHandleObject(file)) && done;
        }
    }
    KFileCloseVolumeRoot(root);
    FreeSwitchedBlock(rename);
    return done ? 0 : -1;
}

namespace {

// KFileCopy to `target`, whose object path is `target_object`. A copy that fails once the target is open deletes it;
// one that succeeds tells in `made` whether the target is new.
int32_t CopyTo(const wchar_t* source, const wchar_t* target, const wchar_t* target_object, KFileRoutine first,
               KFileProgress progress, bool* made) {
    *made = false;
    KFile from = KFileOpen(source, kModeRead | kShareDenyNone);
    if (from == kNoFile) return -1;
    // Creating the target would empty the source, and a failure would then delete it; a target that cannot be told
    // apart from the source is left alone too.
    if (IdentifyTarget(from, target) != Identity::kOther) {
        KFileClose(from);
        return -1;
    }
    bool new_target = false;
    KFile to = CreateAt(target, target_object, 0, &new_target);
    if (to == kNoFile) {
        KFileClose(from);
        return -1;
    }
    int32_t result = kCopySecurityFailed;
    if (KFileCopySecurity(from, to, DACL_SECURITY_INFORMATION) == 1 &&
        KFileCopySecurity(from, to, SACL_SECURITY_INFORMATION) == 1) {
        result = KFileCopyContents(from, to, nullptr, first, progress);
    }
    KFileClose(from);
    KFileClose(to);
    if (result != kCopyDone) DeleteAt(target_object);
    *made = result == kCopyDone && new_target;
    return result;
}

}  // namespace

int32_t KFileMove(const wchar_t* source, const wchar_t* target) {
    KFile opened = kNoFile;
    if (!NT_SUCCESS(OpenFileOrFolder(source, &opened))) return -1;
    // A rename onto the file itself may still change the case of its name, and a copy would empty it.
    const Identity identity = IdentifyTarget(opened, target);
    KFileClose(opened);
    if (identity != Identity::kOther) return -1;
    const wchar_t* from = SkipObjectPrefix(source);
    const wchar_t* to = SkipObjectPrefix(target);
    const bool from_drive = IsDriveLetter(from[0]) && from[1] == L':';
    const bool to_drive = IsDriveLetter(to[0]) && to[1] == L':';
    if (from_drive == to_drive && (!from_drive || towupper(from[0]) == towupper(to[0]))) {
        wchar_t* new_name = RenameTarget(target);
        const int32_t result = new_name ? KFileRename(source, new_name) : -1;
        KFileFreePath(new_name);
        return result;
    }
    // Both object paths are made first, so that once the copy is done neither delete needs memory.
    wchar_t* source_object = KFileMakeNtPath(source);
    wchar_t* target_object = KFileMakeNtPath(target);
    bool made = false;
    int32_t result = -1;
    if (source_object && target_object && CopyTo(source, target, target_object, nullptr, nullptr, &made) == kCopyDone) {
        if (DeleteAt(source_object)) {
            result = 0;
        } else if (made) {
            // The source stays, so the copy that this move made goes again.
            DeleteAt(target_object);
        }
    }
    KFileFreePath(source_object);
    KFileFreePath(target_object);
    return result;
}

uint32_t KFileCopySecurity(KFile source, KFile target, uint32_t part) {
    if (!VolumeKeepsAccessLists(source) || !VolumeKeepsAccessLists(target)) return 1;
    ULONG needed = 0;
    if (NT_SUCCESS(SwitchedQuerySecurityObject(source, part, nullptr, 0, &needed))) return 0;
    if (needed == 0) return 1;
    auto* descriptor = static_cast<PSECURITY_DESCRIPTOR>(AllocateSwitchedBlock(kPoolPagedZeroed, needed));
    if (!descriptor) return 0;
    uint32_t copied = 0;
    if (NT_SUCCESS(SwitchedQuerySecurityObject(source, part, descriptor, needed, &needed))) {
        ApplySecurityBlock block{STATUS_UNSUCCESSFUL, target, part, descriptor};
        copied = CallPeerDevice(&KFileApplySecurity, reinterpret_cast<uintptr_t>(&block)) && NT_SUCCESS(block.status);
    }
    FreeSwitchedBlock(descriptor);
    return copied;
}

int32_t KFileCopyContents(KFile source, KFile target, KFileRoutine, KFileRoutine, KFileProgress progress) {
    SetLastErrorValue(0);
    uint64_t end = 0;
    const uint32_t size =
        QueryEndOfFile(source, &end) && end < 0xFFFFFFFFull ? static_cast<uint32_t>(end) : kUnknownSize;
    if (size == 0) return kCopyDone;
    uint32_t chunk = size < kCopyChunk ? size : kCopyChunk;
    void* buffer = nullptr;
    while (!(buffer = AllocateSwitchedBlock(kPoolPagedZeroed, chunk))) {
        if (chunk <= kChunkStep) return kCopyNoMemory;
        chunk -= kChunkStep;
    }
    uint32_t copied = 0;
    int32_t result = kCopyDone;
    while (copied < size) {
        const uint32_t portion = size - copied < chunk ? size - copied : chunk;
        if (KFileRead(source, buffer, portion) != static_cast<int32_t>(portion)) {
            result = kCopyShortRead;
            break;
        }
        if (KFileWrite(target, buffer, portion) != static_cast<int32_t>(portion)) {
            result = kCopyShortWrite;
            break;
        }
        copied += portion;
    }
    FreeSwitchedBlock(buffer);
    if (result != kCopyDone) return result;
    if (progress) progress(copied, size);
    const uint32_t copied_times[] = {kLastWriteTime, kLastAccessTime};
    for (const uint32_t selector : copied_times) {
        LARGE_INTEGER time{};
        if (KFileGetTime(source, selector, &time) == 0) KFileSetTime(target, selector, &time);
    }
    return kCopyDone;
}

uint32_t KFileCopyHandles(KFile source, KFile target) {
    if (KFileSeek(source, 0, kFromStart) != 0 || KFileSeek(target, 0, kFromStart) != 0) return 0;
    if (KFileWrite(target, nullptr, 0) != 0) return 0;
    return KFileCopyContents(source, target, nullptr, nullptr, nullptr) == kCopyDone ? 1 : 0;
}

int32_t KFileCopy(const wchar_t* source, const wchar_t* target, KFileRoutine first, KFileProgress progress) {
    // Made first, so that taking back a partial target needs no memory.
    wchar_t* target_object = KFileMakeNtPath(target);
    bool made = false;
    const int32_t result = target_object ? CopyTo(source, target, target_object, first, progress, &made) : -1;
    KFileFreePath(target_object);
    return result;
}

int32_t KFileCopyNotify(const wchar_t* source, const wchar_t* target, KFileRoutine first) {
    return KFileCopy(source, target, first, nullptr);
}

int32_t KFileCopyEx(const wchar_t* source, const wchar_t* target, KFileRoutine first, KFileProgress progress) {
    return KFileCopy(source, target, first, progress);
}

namespace {

// The wipe itself; `object_path` is made before anything is changed, so that the delete at the end needs no memory.
int32_t WipeAt(const wchar_t* path, const wchar_t* object_path, uint32_t passes) {
    if (KFileSetAttributes(path, 0) != 0) return -1;
    KFile file = KFileOpen(path, kModeWrite);
    if (file == kNoFile) return -1;
    const uint32_t size = KFileGetSize(file);
    void* zeros = size == kKFileFailed ? nullptr : AllocateSwitchedBlock(kPoolPagedZeroed, kWipePortion);
    bool done = zeros != nullptr;
    for (uint32_t pass = 0; done && pass < passes; ++pass) {
        done = KFileSeek(file, 0, kFromStart) == 0;
        for (uint32_t written = 0; done && written < size;) {
            const uint32_t portion = size - written < kWipePortion ? size - written : kWipePortion;
            done = KFileWrite(file, zeros, portion) == static_cast<int32_t>(portion);
            written += portion;
        }
    }
    done = done && KFileSeek(file, 0, kFromStart) == 0 && KFileWrite(file, nullptr, 0) == 0;
    if (zeros) FreeSwitchedBlock(zeros);
    KFileClose(file);
    return done && DeleteAt(object_path) ? 0 : -1;
}

}  // namespace

int32_t KFileWipe(const wchar_t* path, uint32_t passes) {
    wchar_t* object_path = KFileMakeNtPath(path);
    const int32_t result = object_path ? WipeAt(path, object_path, passes) : -1;
    KFileFreePath(object_path);
    return result;
}

uint32_t KFileGetRoot(const wchar_t* path, wchar_t* root) {
    root[0] = 0;
    const wchar_t* rest = SkipObjectPrefix(path);
    uint32_t length = 0;
    if (IsDrivePath(rest)) {
        length = 3;
    } else if (const wchar_t* end = IsUncPath(rest) ? ShareEnd(rest) : nullptr) {
        length = static_cast<uint32_t>(end - rest) + 1;
    }
    for (uint32_t i = 0; i < length; ++i) root[i] = rest[i];
    root[length] = 0;
    return length;
}

const wchar_t* KFileSkipRoot(const wchar_t* path) {
    const wchar_t* rest = SkipObjectPrefix(path);
    if (IsDrivePath(rest)) return rest + 3;
    const wchar_t* end = IsUncPath(rest) ? ShareEnd(rest) : nullptr;
    return end ? end + 1 : path;
}

HandleObject* KFileOpenVolumeRoot(const wchar_t* path) {
    wchar_t* root_path = VolumeRootPath(path);
    ObjectName name;
    HandleObject* root = nullptr;
    if (Describe(&name, root_path)) {
        IO_STATUS_BLOCK io{};
        if (!NT_SUCCESS(OpenFileObject(&root, SYNCHRONIZE | FILE_TRAVERSE, &name.attributes, &io,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT))) {
            root = nullptr;
        }
    }
    KFileFreePath(root_path);
    return root == kNoObject ? nullptr : root;
}

void KFileCloseVolumeRoot(HandleObject* root) {
    if (root) CloseHandleObject(root);
}

uint32_t KFileIsSystemContext() {
    if (IoGetCurrentProcess() != g_system_process) return 0;
    HandleObject* token = nullptr;
    const NTSTATUS status = OpenThreadTokenObject(NtCurrentThread(), TOKEN_QUERY, TRUE, &token);
    if (NT_SUCCESS(status)) {
        // The thread is impersonating.
        CloseHandleObject(token);
        return 0;
    }
    return status == STATUS_NO_TOKEN ? 1 : 0;
}

}  // namespace kenvlay

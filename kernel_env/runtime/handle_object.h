// Handles of files, registry keys, tokens and symbolic links, each wrapped in a small pool record. A file object also
// carries what is needed to leave the file's time stamps as they were when it is only read. IRQL: passive level.
#pragma once

#include "kernel_env/runtime/kernel.h"

namespace kenvlay {

enum HandleKind : uint16_t {
    kFileHandle = 1,
    kProcessTokenHandle = 2,
    kThreadTokenHandle = 4,
    kLinkHandle = 8,
    kKeyHandle = 16,
};

enum TimeFlags : uint32_t {
    kTimesNotKept = 0x10000,
    kTimesSaved = 0x20000,
    kFreezeAsked = 0x40000,
    kTimesFrozen = 0x80000,
};

struct HandleObject {
    HANDLE handle;
    uint16_t kind;
};

struct FileHandleObject : HandleObject {
    FILE_BASIC_INFORMATION saved;  // as read at open, or all zero
    uint32_t time_flags;
    uint16_t name_length;  // in characters
    wchar_t name[1];       // the object name given to the open, then a 0 character
};

// What a caller gets for a handle that could not be wrapped.
inline HandleObject* const kNoObject = reinterpret_cast<HandleObject*>(~uintptr_t{0});

// A routine run inside the peer device's request handling: one argument, which the caller removes.
using PeerRoutine = void(__cdecl*)(uintptr_t argument);

// The 8-byte input of the peer call: the routine runs with its argument inside the peer's request handling.
struct PeerCallRequest {
    PeerRoutine routine;
    uintptr_t argument;
};
static_assert(sizeof(PeerCallRequest) == 8);

inline constexpr ULONG kPeerCallControlCode = 0x222AAB;

// The peer device's name; null at load, and nothing in the layer sets it.
extern const wchar_t* g_peer_device_name;
// The system's major version, 0 until GetOsMajorVersion first reads it.
extern uint32_t g_os_major_version;

NTSTATUS CreateFileObject(HandleObject** object, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                          PIO_STATUS_BLOCK status, PLARGE_INTEGER allocation_size, ULONG file_attributes,
                          ULONG share_access, ULONG disposition, ULONG create_options, PVOID extended_attributes,
                          ULONG extended_length);
NTSTATUS OpenFileObject(HandleObject** object, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                        PIO_STATUS_BLOCK status, ULONG share_access, ULONG open_options);
NTSTATUS OpenKeyObject(HandleObject** object, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes);
NTSTATUS CreateKeyObject(HandleObject** object, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, ULONG title_index,
                         PUNICODE_STRING class_name, ULONG options, PULONG disposition);
NTSTATUS OpenThreadTokenObject(HANDLE thread, ACCESS_MASK access, BOOLEAN open_as_self, HandleObject** object);
NTSTATUS OpenProcessTokenObject(HANDLE process, ACCESS_MASK access, HandleObject** object);
NTSTATUS OpenLinkObject(HandleObject** object, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes);

// Closes the handle, then puts a file's times back, then frees the object; the result is the close's.
NTSTATUS CloseHandleObject(HandleObject* object);
void FreeHandleObject(HandleObject* object);
FileHandleObject* MakeFileObject(HANDLE handle, PCUNICODE_STRING name, uint32_t time_flags);
HandleObject* MakeProcessTokenObject(HANDLE handle);
HandleObject* MakeThreadTokenObject(HANDLE handle);
HandleObject* MakeLinkObject(HANDLE handle);
HandleObject* MakeKeyObject(HANDLE handle);
uint32_t RestoreFileTimes(HandleObject* object);
uint32_t RepairFrozenTimes(FILE_BASIC_INFORMATION* current, const FILE_BASIC_INFORMATION* saved);
uint32_t TimesDiffer(const FILE_BASIC_INFORMATION* current, const FILE_BASIC_INFORMATION* saved);
uint32_t TimePolicyForAccess(ACCESS_MASK access);
uint32_t GetOsMajorVersion();

// Object paths from drive (X:\...) and UNC (\\server\share\...) paths, each optionally after "\??\". The result is
// a NUL-terminated paged-pool text for KFileFreePath, or null. The Any form also passes through paths that already
// begin with "\DosDevices\" or "\SystemRoot\".
wchar_t* KFileMakeNtPath(const wchar_t* path);
wchar_t* KFileMakeNtPathAny(const wchar_t* path);
void KFileFreePath(wchar_t* path);
// A drive path begins with a letter, a colon and a backslash; a UNC path with two backslashes.
bool IsDrivePath(const wchar_t* path);
bool IsUncPath(const wchar_t* path);
// Skips a leading "\??\".
const wchar_t* SkipObjectPrefix(const wchar_t* path);
// Fills a counted string for `text`; false when it is longer than a counted string can describe.
bool DescribeText(UNICODE_STRING* counted, const wchar_t* text);

uint32_t CallPeerDevice(PeerRoutine routine, uintptr_t argument);
uint32_t HandlePeerCall(PDEVICE_OBJECT device, PIRP request);

}  // namespace kenvlay

// Files named by drive (X:\...) or UNC (\\server\share\...) paths, opened with mode bits, read and written at a
// current position, and copied, moved, renamed, deleted and wiped by path. Every kernel call is made on the thread's
// own stack, so the library is safe on a private stack, and files are opened through the handle objects, which keep
// the times of files that are only read; only a delete opens its file bare, so that nothing can fail between the
// open and the close that deletes it. A delete or wipe that answers -1 has deleted nothing, and a copy or move that
// fails leaves its source as it was and no target that it made. A copy or move onto the file itself, or onto a target
// that is there but cannot be told apart from the source, fails and changes nothing.
// Failures are -1, 0 or the copy error codes below. IRQL: passive level.
#pragma once

#include "kernel_env/runtime/handle_object.h"
#include "kernel_env/runtime/kernel.h"

namespace kenvlay {

// A file, or kNoFile.
using KFile = HandleObject*;
inline KFile const kNoFile = kNoObject;

enum KFileMode : uint32_t {
    kModeRead = 0,
    kModeWrite = 1,
    kModeReadWrite = 2,
    kModeAttributes = 3,
    kModeAccessMask = 0x3,
    kShareReadDelete = 0x00,
    kShareExclusive = 0x10,
    kShareDenyWrite = 0x20,
    kShareDenyRead = 0x30,
    kShareDenyNone = 0x40,
    kModeShareMask = 0x70,
    kModeCreate = 0x1000,
};

enum KFileTime : uint32_t { kLastWriteTime = 0, kLastAccessTime = 4, kCreationTime = 6 };

enum KFileSeekOrigin : uint32_t { kFromStart = 0, kFromCurrent = 1, kFromEnd = 2 };

enum KFileCopyResult : int32_t {
    kCopyDone = 0,
    kCopyNoMemory = 201,
    kCopySecurityFailed = 202,
    kCopyShortWrite = 203,
    kCopyShortRead = 208,
};

inline constexpr uint32_t kKFileMustNotExist = 0x80000000;  // for KFileCreate's attributes
inline constexpr uint32_t kKFileFailed = 0xFFFFFFFF;        // the -1 of the routines that answer a position or size

using KFileProgress = void(__stdcall*)(uint32_t copied, uint32_t size);
using KFileRoutine = void*;  // accepted by the copies and never called

KFile KFileOpen(const wchar_t* path, uint32_t mode);
KFile KFileCreate(const wchar_t* path, uint32_t attributes);
int32_t KFileClose(KFile file);
int32_t KFileRead(KFile file, void* buffer, uint32_t length);
int32_t KFileWrite(KFile file, const void* buffer, uint32_t length);
int32_t KFileReadLarge(KFile file, void* buffer, uint32_t length);
int32_t KFileWriteLarge(KFile file, const void* buffer, uint32_t length);
uint32_t KFileSeek(KFile file, int32_t offset, uint32_t origin);
uint32_t KFileGetSize(KFile file);
int32_t KFileGetTime(KFile file, uint32_t selector, LARGE_INTEGER* time);
int32_t KFileSetTime(KFile file, uint32_t selector, const LARGE_INTEGER* time);
int32_t KFileGetAttributes(const wchar_t* path, uint32_t* attributes);
int32_t KFileSetAttributes(const wchar_t* path, uint32_t attributes);
uint32_t KFileExists(const wchar_t* path);
int32_t KFileDelete(const wchar_t* path);
int32_t KFileDeleteForce(const wchar_t* path);
int32_t KFileRename(const wchar_t* path, const wchar_t* new_name);
int32_t KFileMove(const wchar_t* source, const wchar_t* target);
int32_t KFileCopy(const wchar_t* source, const wchar_t* target, KFileRoutine first, KFileProgress progress);
int32_t KFileCopyNotify(const wchar_t* source, const wchar_t* target, KFileRoutine first);
int32_t KFileCopyEx(const wchar_t* source, const wchar_t* target, KFileRoutine first, KFileProgress progress);
uint32_t KFileCopyHandles(KFile source, KFile target);
int32_t KFileCopyContents(KFile source, KFile target, KFileRoutine first, KFileRoutine second, KFileProgress progress);
// `part` is 4 (discretionary access list) or 8 (system access list).
uint32_t KFileCopySecurity(KFile source, KFile target, uint32_t part);
int32_t KFileWipe(const wchar_t* path, uint32_t passes);
// `root` takes at least 260 characters.
uint32_t KFileGetRoot(const wchar_t* path, wchar_t* root);
const wchar_t* KFileSkipRoot(const wchar_t* path);
HandleObject* KFileOpenVolumeRoot(const wchar_t* path);
void KFileCloseVolumeRoot(HandleObject* root);
uint32_t KFileIsSystemContext();
uint32_t KFileSetShareModes(uint32_t setting);

}  // namespace kenvlay

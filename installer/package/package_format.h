// The layout of a solution package: the program image, the payload files behind it, and the table of contents that
// ends the file. This is what the packaging tool writes, so every size and offset here is fixed.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "win32/text.h"

namespace installer {

// Three RT_RCDATA resources of 8 bytes each in the program image, zeroed in the built program. Packaging patches
// their first four bytes (a little-endian u32) and appends the payload and the table of contents.
inline constexpr char kTocOffsetResource[] = "TOC_OFFSET";    // absolute offset of the table of contents
inline constexpr char kDataOffsetResource[] = "DATA_OFFSET";  // offset of the payload; must not be 0
inline constexpr char kFileCountResource[] = "FILE_COUNT";    // number of payload files
inline constexpr size_t kOffsetResourceSize = 8;

inline constexpr uint32_t kUiNone = 0;   // /qn
inline constexpr uint32_t kUiBasic = 1;  // /qb
inline constexpr uint32_t kUiFull = 2;   // /qf

inline constexpr uint32_t kLogNone = 0;
inline constexpr uint32_t kLogMinimal = 1;
inline constexpr uint32_t kLogFull = 2;

inline constexpr uint32_t kRebootNever = 0;
inline constexpr uint32_t kRebootAsSoonAsNeeded = 1;
inline constexpr uint32_t kRebootAtEndOfPackage = 2;

inline constexpr size_t kOptionTextLength = 256;  // UTF-16 units, the terminating NUL included

#pragma pack(push, 1)
// The options block of a package, copied once per run and then changed by the command line. u8 fields are 0 (off)
// or anything else (on).
struct PackageOptions {
    uint32_t UiLevel;
    uint32_t LogMode;
    uint8_t reserved1[520];
    uint32_t RebootPolicy;
    uint32_t PromptBeforeReboot;
    uint8_t RebootOnlyIfNeeded;
    uint8_t RebootAtEnd;
    uint8_t ShowCancelReboot;
    uint8_t ForceAppsClosed;
    uint32_t RebootCountdown;  // seconds
    uint8_t RollbackAllowed;
    uint8_t RebootBeforeRollback;
    uint8_t AdminRequired;
    uint8_t InteractionRound;
    uint8_t Repair;
    uint8_t Uninstall;
    uint8_t Resumed;
    uint8_t reserved2;
    uint32_t ProductCount;
    uint8_t EngineForNT;
    uint8_t EngineFor9x;
    wchar_t UserName[kOptionTextLength];
    wchar_t CompanyName[kOptionTextLength];
    wchar_t SolutionName[kOptionTextLength];
    wchar_t HelpLink[kOptionTextLength];
    uint8_t reserved3[2];
};
#pragma pack(pop)

inline constexpr uint32_t kOptionsSize = 2608;

static_assert(sizeof(wchar_t) == 2);
static_assert(sizeof(PackageOptions) == kOptionsSize);
static_assert(offsetof(PackageOptions, LogMode) == 4);
static_assert(offsetof(PackageOptions, RebootPolicy) == 528);
static_assert(offsetof(PackageOptions, PromptBeforeReboot) == 532);
static_assert(offsetof(PackageOptions, RebootOnlyIfNeeded) == 536);
static_assert(offsetof(PackageOptions, RebootAtEnd) == 537);
static_assert(offsetof(PackageOptions, ShowCancelReboot) == 538);
static_assert(offsetof(PackageOptions, ForceAppsClosed) == 539);
static_assert(offsetof(PackageOptions, RebootCountdown) == 540);
static_assert(offsetof(PackageOptions, RollbackAllowed) == 544);
static_assert(offsetof(PackageOptions, RebootBeforeRollback) == 545);
static_assert(offsetof(PackageOptions, AdminRequired) == 546);
static_assert(offsetof(PackageOptions, InteractionRound) == 547);
static_assert(offsetof(PackageOptions, Repair) == 548);
static_assert(offsetof(PackageOptions, Uninstall) == 549);
static_assert(offsetof(PackageOptions, Resumed) == 550);
static_assert(offsetof(PackageOptions, ProductCount) == 552);
static_assert(offsetof(PackageOptions, EngineForNT) == 556);
static_assert(offsetof(PackageOptions, EngineFor9x) == 557);
static_assert(offsetof(PackageOptions, UserName) == 558);
static_assert(offsetof(PackageOptions, CompanyName) == 1070);
static_assert(offsetof(PackageOptions, SolutionName) == 1582);
static_assert(offsetof(PackageOptions, HelpLink) == 2094);

// One of the four texts of the options block, read within its field even when the package left out the NUL.
inline std::wstring OptionText(const wchar_t (&field)[kOptionTextLength]) { return win32::FieldText(field); }

// Entry flags. The low bits come from the file; the two top bits are set in memory by the extraction.
namespace entry_flags {
inline constexpr uint32_t MsiPackage = 0x1;
inline constexpr uint32_t Executable = 0x2;
inline constexpr uint32_t ExtractOnly = 0x4;
inline constexpr uint32_t InstallerEngine = 0x8;  // run only where the installed engine is older than 2.0
inline constexpr uint32_t InteractionOnly = 0x10;
inline constexpr uint32_t InSetupRound = 0x100;
inline constexpr uint32_t InInteractionRound = 0x200;
inline constexpr uint32_t InInstallRound = 0x400;
inline constexpr uint32_t InRollbackRound = 0x800;
inline constexpr uint32_t ForWindows9x = 0x1000;
inline constexpr uint32_t ForWindowsNT = 0x2000;
inline constexpr uint32_t RebootAfterNT = 0x10000;
inline constexpr uint32_t RebootAfter9x = 0x20000;
inline constexpr uint32_t OwnRebootNT = 0x40000;
inline constexpr uint32_t OwnReboot9x = 0x80000;
inline constexpr uint32_t RepairIfInstalled = 0x8000000;
inline constexpr uint32_t ExtractFailed = 0x40000000;  // run-time only
inline constexpr uint32_t Extracted = 0x80000000;      // run-time only
inline constexpr uint32_t RunTimeBits = Extracted | ExtractFailed;
}  // namespace entry_flags

// Table of contents, at TOC_OFFSET: u32 L, L bytes of options, u32 N, then N entry records of
//   u32 name length, UTF-16LE name with its NUL, u32 product code length (0 for none), UTF-16LE product code with
//   its NUL, u32 flags, u32 size, u32 offset
// All integers are unsigned 32-bit little-endian; offsets are absolute.
inline constexpr uint32_t kMaxTextBytes = 520;  // a name or product code with its NUL
// The smallest record a table can hold: a one-character name and no product code.
inline constexpr uint32_t kSmallestRecord = 4 + 4 + 4 + 3 * 4;

}  // namespace installer

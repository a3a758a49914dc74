// What a peer kernel driver compiles against to take Kenvlay's per-thread guard and exclusion services.
//
// The peer sends kGuardInterfaceControlCode from kernel mode to "\Device\Kenvlay" with a 4-byte output buffer and
// receives the address of a GetGuardInterfaceRoutine. It calls that routine with a GuardInterface whose version is
// kGuardInterfaceVersion; on success (1) the version reads 0 and the seven entry points are filled in. Every entry
// point works on the calling thread and must be called below dispatch level.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace kenvlay {

inline constexpr uint32_t kGuardInterfaceControlCode = 0x222AD7;
inline constexpr uint32_t kGuardInterfaceVersion = 1;

using GuardQueryRoutine = int32_t(__stdcall*)();
using GuardActionRoutine = void(__stdcall*)();

struct GuardInterface {
    uint32_t version;                        // in: kGuardInterfaceVersion; out: 0 once filled
    GuardQueryRoutine EnterGuard;            // 1 when the thread entered a guarded section; refused while excluded
    GuardQueryRoutine EnterGuardAlways;      // as EnterGuard, whether or not the thread is excluded
    GuardQueryRoutine IsInGuard;             // 1 inside a guarded section
    GuardActionRoutine LeaveGuard;           // only after an enter that returned 1
    GuardQueryRoutine BeginThreadExclusion;  // 1 when the thread's exclusion count was raised
    GuardQueryRoutine GetThreadExclusion;    // the thread's exclusion count
    GuardActionRoutine EndThreadExclusion;   // lowers the count; a thread without exclusions is left alone
};

// Fills `record` and returns 1, or returns 0 and leaves it alone when its version is not kGuardInterfaceVersion.
using GetGuardInterfaceRoutine = int32_t(__cdecl*)(GuardInterface* record);

static_assert(sizeof(void*) == 4, "the interface is laid out for 32-bit x86");
static_assert(sizeof(GuardInterface) == 32);
static_assert(offsetof(GuardInterface, version) == 0);
static_assert(offsetof(GuardInterface, EnterGuard) == 4);
static_assert(offsetof(GuardInterface, EnterGuardAlways) == 8);
static_assert(offsetof(GuardInterface, IsInGuard) == 12);
static_assert(offsetof(GuardInterface, LeaveGuard) == 16);
static_assert(offsetof(GuardInterface, BeginThreadExclusion) == 20);
static_assert(offsetof(GuardInterface, GetThreadExclusion) == 24);
static_assert(offsetof(GuardInterface, EndThreadExclusion) == 28);

}  // namespace kenvlay

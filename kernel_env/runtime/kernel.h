// The kernel's own headers, as every file of the layer sees them. Nothing of user mode is included.
#pragma once

// The compiler's headers otherwise define these intrinsics a second time.
#define __INTRINSIC_DEFINED_InterlockedBitTestAndSet
#define __INTRINSIC_DEFINED_InterlockedBitTestAndReset

extern "C" {
#include <ntifs.h>
}

#include <stddef.h>
#include <stdint.h>

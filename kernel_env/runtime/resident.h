// Placement of what must stay in memory while the driver is loaded. Both sections are pageable in the image and are
// locked by InitializeLayer; LockedData marks the synchronisation objects, LockedCode the code marker.
#pragma once

#define KENVLAY_LOCKED_DATA __attribute__((section("PAGEKD")))
#define KENVLAY_LOCKED_CODE __attribute__((section("PAGEKC")))

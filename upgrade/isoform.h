// Isoform.dll, the maker's quarantine conversion library. It reads the old products' quarantine stores, writes
// their items as intermediate files, and stores intermediate files into the new product's quarantine.
#pragma once

namespace upgrade {

// One item that the library has open; 0 is none.
using IsoformHandle = unsigned long;

enum IsoformProduct : int { kIsoformProductQrn5 = 1, kIsoformProductQrn6 = 2, kIsoformProductNew = 3 };
enum IsoformRequest : int { kIsoformFirstFile = 0, kIsoformNextFile = 1 };
enum IsoformResult : int { kIsoformSuccess = 0, kIsoformNoMoreFiles = 10, kIsoformNotInfected = 12 };
enum IsoformInfo : int { kIsoformInfoName = 1, kIsoformInfoVirus = 2, kIsoformInfoDate = 7 };

extern "C" {
int __cdecl IsoformInit(int product);
int __cdecl IsoformClose();
int __cdecl IsoformGetNativeQuarantineFile(IsoformHandle* item, int request);
int __cdecl IsoformGetNativeFileInfo(IsoformHandle item, int info, char* buffer, int buffer_size);
int __cdecl IsoformSaveIntermediateQuarantineFile(IsoformHandle item, const char* path);
int __cdecl IsoformDeleteNativeQuarantineFile(IsoformHandle item);
int __cdecl IsoformCloseNativeQuarantineFile(IsoformHandle item);
int __cdecl IsoformGetIntermediateQuarantineFile(IsoformHandle* item, const char* folder, int request);
int __cdecl IsoformSaveNativeQuarantineFile(IsoformHandle item);
int __cdecl IsoformDeleteIntermediateQuarantineFile(IsoformHandle item);
int __cdecl IsoformCloseIntermediateQuarantineFile(IsoformHandle item);
}

}  // namespace upgrade

// Isoform.dll, the maker's quarantine conversion library. It reads the old products' quarantine stores, writes
// their items as intermediate files, and stores intermediate files into the new product's quarantine.
#pragma once

namespace upgrade {

// One item that the library has open; 0 is none.
using IsoformHandle = unsigned long;

enum IsoformProduct : int { ISOFORM_PRODUCT_QRN5 = 1, ISOFORM_PRODUCT_QRN6 = 2, ISOFORM_PRODUCT_NEW = 3 };
enum IsoformRequest : int { ISOFORM_FILE_FIRSTFILE = 0, ISOFORM_FILE_NEXTFILE = 1 };
enum IsoformResult : int { ISOFORM_SUCCESS = 0, ISOFORM_NO_MORE_FILES = 10, ISOFORM_NOT_INFECTED = 12 };
enum IsoformInfo : int { ISOFORM_INFO_NAME = 1, ISOFORM_INFO_VIRUS = 2, ISOFORM_INFO_DATE = 7 };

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

// Oldsweep.dll: finds older installations of the product line and of its predecessor, carries their settings and
// quarantined items over, and removes them. Every function is a standard call under its plain name, runs on the
// caller's thread and copies its results into the caller's buffers. Call them from one thread at a time.
#pragma once

#include <windows.h>

#include <cstddef>

// What GetProductType answers.
enum OswProductType : int {
    OSW_PRODUCT_NONE = 0,  // Also the answer for an index without a record.
    OSW_PRODUCT_QRN4 = 1,
    OSW_PRODUCT_QRN5 = 2,
    OSW_PRODUCT_QRN2000 = 3,
    OSW_PRODUCT_FLPG5 = 4,
    OSW_PRODUCT_FLPG6 = 5,
};

// Bits of what GetProductFlags answers. Any of them keeps the product from being uninstalled now.
enum OswProductFlag : DWORD {
    OSW_FLAG_UTILITY_SUITE = 0x1,    // Installed as part of the utility suite.
    OSW_FLAG_FLPG_50 = 0x2,          // Predecessor release 5.0; also set while the predecessor's program runs.
    OSW_FLAG_PROGRAM_RUNNING = 0x4,  // The product's main program runs.
    OSW_FLAG_CONSOLE_RUNNING = 0x8,  // The quarantine console, or the predecessor's main program, runs.
};

// What UninstallProduct answers.
enum OswUninstallResult : int {
    OSW_UNINSTALL_DONE = 0,
    OSW_UNINSTALL_BAD_INDEX = 1,
    OSW_UNINSTALL_NO_TARGET_PATH = 2,
    OSW_UNINSTALL_NOT_SUPPORTED = 3,
    OSW_UNINSTALL_NO_UNINSTALLER = 5,
    OSW_UNINSTALL_INTERNAL_FAILED = 6,
    OSW_UNINSTALL_CANNOT_START = 7,
};

// What RestoreConfigOptions answers.
enum OswRestoreResult : int {
    OSW_RESTORE_DONE = 0,
    OSW_RESTORE_BAD_INDEX = 1,
    OSW_RESTORE_NO_TARGET_PATH = 2,
};

// What ConvertQVBItems and CompleteQVBConversion answer.
enum OswConversionResult : int {
    OSW_CONVERSION_DONE = 0,
    OSW_CONVERSION_BAD_INDEX = 1,
    OSW_CONVERSION_NO_FOLDER = 4,
    OSW_CONVERSION_NO_SESSION = 5,
};

// The kinds of ExamineVersionInfo.
enum OswFileKind : int {
    OSW_FILES_ALL = 0,
    OSW_FILES_PROGRAMS = 1,
    OSW_FILES_LIBRARIES = 2,
};

// SetPTRACE takes the address of the caller's MFC rich-edit control object, built with the product's 32-bit class
// library. The object starts with its virtual-table pointer and the six words of the command-target base, so the
// control's window handle, the window class's m_hWnd, lies at this offset. The library reads it there every time it
// writes a line, so the caller keeps the object alive until it passes NULL or unloads the library.
enum : DWORD { OSW_TRACE_WINDOW_HANDLE_OFFSET = 0x1C };

extern "C" {

// Finds the older installations, replacing the records of an earlier call, and keeps their settings. Answers how many
// it found, 0 to 2; they have the indexes 0 up to that number less 1.
int WINAPI DetectInstallations();

// Each answers 0 for an index without a record.
int WINAPI GetProductType(int index);
DWORD WINAPI GetProductFlags(int index);
// 1 when the folder and its terminating zero fit in `size` bytes and were copied, else 0.
int WINAPI GetProductPath1(int index, char* buffer, DWORD size);
int WINAPI GetProductPath2(int index, char* buffer, DWORD size);
// Line `line` of the product's description. The buffer must hold 1024 bytes. 1 when copied, else 0.
int WINAPI GetProductDetailString(int index, int line, char* buffer);
// 1 when none of the flag bits is set, else 0.
int WINAPI IsUninstallSupported(int index);

// The new product's install folder, which the calls below may also be given. 0 for a null or empty path.
int WINAPI SetNewTargetPath(const char* path);
// Shows every log line in the caller's rich-edit control, entry lines in bold. An address that cannot be read, or a
// handle there that is no window, is passed over line by line. NULL switches it off.
void WINAPI SetPTRACE(const void* rich_edit_control);

// Writes the version, size and times of each program (.EXE) or library (.DLL) file of a folder to the log. 1 when
// the folder exists, else 0.
int WINAPI ExamineVersionInfo(const char* folder, int kind);

// Runs the product's uninstaller, waits for it and cleans up after it. Answers an OswUninstallResult.
int WINAPI UninstallProduct(int index, const char* new_target_path);
// Writes the settings kept at detection into the new product. Answers an OswRestoreResult.
int WINAPI RestoreConfigOptions(int index, const char* new_target_path);

// Around an uninstall: stage 0 notes the pending reboot file operations, stage 1 carries out those added since, and
// stage 2 writes back the rest. A nonzero `use_wininit` works on WININIT.INI, 0 on the registry. Always answers 1.
int WINAPI ExamineLockedFileOps(int use_wininit, int stage);

// The folder that quarantined items pass through on their way to the new product.
int WINAPI SetQVBIntermediatePath(const char* folder);
int WINAPI GetQVBIntermediatePath(char* buffer, int size);
// Take a product's quarantined items out, and put them all into the new product. Answer an OswConversionResult.
int WINAPI ConvertQVBItems(int index, const char* new_target_path);
int WINAPI CompleteQVBConversion(const char* new_target_path);
int WINAPI GetQVBConvertedItemCount();
int WINAPI GetQVBCompletedItemCount();
}

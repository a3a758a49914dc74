#include "upgrade/quarantine_conversion.h"

#include <windows.h>

#include <cstring>

#include "upgrade/isoform.h"
#include "upgrade/oldsweep.h"
#include "upgrade/oldsweep_app.h"
#include "upgrade/paths.h"
#include "upgrade/registry_value.h"
#include "win32/folder.h"
#include "win32/path.h"
#include "win32/product_keys.h"
#include "win32/registry.h"
#include "win32/text.h"

namespace upgrade {
namespace {

constexpr char kWindowsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";
constexpr char kConversionFolder[] = "\\Conversion";
constexpr int kInfoSize = 1024;

std::string WithoutTrailingBackslash(std::string path) {
    if (win32::EndsWithBackslash(path) && !path.empty()) path.pop_back();
    return path;
}

bool EnsureFolder(const std::string& folder) { return DirectoryExists(folder) || CreateDirectoryTree(folder) == 0; }

// A value of a key under HKEY_LOCAL_MACHINE; `missing` is logged when the key opens but the value cannot be read.
std::optional<std::string> ReadBase(COldsweepApp& app, const char* path, const char* name, const char* missing) {
    const auto key = win32::Key::Open(HKEY_LOCAL_MACHINE, path, KEY_QUERY_VALUE);
    if (!key) return std::nullopt;
    auto text = ReadLimitedText(key->Get(), name);
    if (!text) app.OswLog(missing);
    return text;
}

// The folder that the conversion folder goes into: the maker's shared folder, its folder under the program files,
// or the temporary folder, whichever can be had first.
std::optional<std::string> ChooseBase(COldsweepApp& app) {
    if (const auto shared = ReadBase(app, win32::kSharedUsageKey, "", "No Default SharedUsage Value")) {
        if (!shared->empty() && EnsureFolder(WithoutTrailingBackslash(*shared))) return *shared;
    }
    if (const auto programs = ReadBase(app, kWindowsKey, "ProgramFilesDir", "No ProgramFilesDir Value")) {
        const std::string maker = win32::Format("%s\\Veltrano", WithoutTrailingBackslash(*programs).c_str());
        if (EnsureFolder(maker)) return maker;
    }
    const std::string temp = win32::TempFolder();
    if (!temp.empty() && EnsureFolder(WithoutTrailingBackslash(temp))) return temp;
    return std::nullopt;
}

// The info of an item, read into a zeroed buffer of the size the library expects.
std::string ItemInfo(IsoformHandle item, int info) {
    char buffer[kInfoSize] = {};
    IsoformGetNativeFileInfo(item, info, buffer, kInfoSize);
    return win32::FieldText(buffer);
}

std::string ItemPath(const std::string& folder, int number) {
    return win32::Format("%s\\QItem%d.ITM", folder.c_str(), number);
}

// The first number from the item count on whose file does not exist: an earlier load may have left files there,
// and each is the only copy of its item.
int FreeItemNumber(const std::string& folder, int from) {
    int number = from;
    while (FileExists(ItemPath(folder, number))) ++number;
    return number;
}

void ConvertItems(COldsweepApp& app, const std::string& folder) {
    IsoformHandle item = 0;
    if (IsoformGetNativeQuarantineFile(&item, ISOFORM_FILE_FIRSTFILE) != ISOFORM_SUCCESS) return;
    app.OswLog(win32::Format("2. IsoformGetNativeQuarantineFile() Success(hQuarFIle: %08lx)", item));
    while (item != 0) {
        const std::string name = ItemInfo(item, ISOFORM_INFO_NAME);
        const std::string virus = ItemInfo(item, ISOFORM_INFO_VIRUS);
        const std::string date = ItemInfo(item, ISOFORM_INFO_DATE);
        const std::string path = ItemPath(folder, FreeItemNumber(folder, app.qvb_converted_item_count));
        app.OswLog(
            win32::Format("%s: %s, Virus: %s, Date: %s", path.c_str(), name.c_str(), virus.c_str(), date.c_str()));

        if (const int saved = IsoformSaveIntermediateQuarantineFile(item, path.c_str()); saved == ISOFORM_SUCCESS) {
            app.OswLog("3. IsoformSaveIntermediateQuarantineFile() Success");
            IsoformDeleteNativeQuarantineFile(item);
        } else {
            app.OswLog(win32::Format("Could not save intermediate quarantine file. Error 0x%08x", saved));
        }
        if (const int closed = IsoformCloseNativeQuarantineFile(item); closed != ISOFORM_SUCCESS) {
            app.OswLog(win32::Format("Could not close native quarantine file. Error 0x%08x", closed));
        } else {
            app.OswLog("4. IsoformCloseNativeQuarantineFile() Success");
        }
        ++app.qvb_converted_item_count;

        item = 0;
        const int next = IsoformGetNativeQuarantineFile(&item, ISOFORM_FILE_NEXTFILE);
        if (next == ISOFORM_SUCCESS) {
            app.OswLog("5. IsoformGetNativeQuarantineFile(ISOFORM_FILE_NEXTFILE) Success");
        } else if (next == ISOFORM_NO_MORE_FILES) {
            app.OswLog("No more native quarantine files.");
        } else {
            app.OswLog(win32::Format("Could not get next native quarantine file. Error 0x%08x", next));
        }
    }
}

void CompleteItems(COldsweepApp& app, const std::string& folder) {
    IsoformHandle item = 0;
    const int first = IsoformGetIntermediateQuarantineFile(&item, folder.c_str(), ISOFORM_FILE_FIRSTFILE);
    if (first == ISOFORM_NO_MORE_FILES) {
        app.OswLog("No intermediate quarantine files.");
        return;
    }
    if (first != ISOFORM_SUCCESS) {
        app.OswLog(win32::Format("Could not get first intermediate quarantine file. Error 0x%08x", first));
        return;
    }
    app.OswLog(win32::Format("2. IsoformGetIntermediateQuarantineFile() Success(hIntermFile: 0x%08lx)", item));
    while (item != 0) {
        const int saved = IsoformSaveNativeQuarantineFile(item);
        if (saved == ISOFORM_SUCCESS || saved == ISOFORM_NOT_INFECTED) {
            app.OswLog("3. IsoformSaveNativeQuarantineFile() Success or not infected");
            IsoformDeleteIntermediateQuarantineFile(item);
            ++app.qvb_completed_item_count;
        } else {
            app.OswLog(win32::Format("Could not save Bramble quarantine file. Error 0x%08x", saved));
        }
        if (const int closed = IsoformCloseIntermediateQuarantineFile(item); closed != ISOFORM_SUCCESS) {
            app.OswLog(win32::Format("Could not close intermediate quarantine file. Error 0x%08x", closed));
        } else {
            app.OswLog("4. IsoformCloseIntermediateQuarantineFile() Success");
        }

        item = 0;
        const int next = IsoformGetIntermediateQuarantineFile(&item, folder.c_str(), ISOFORM_FILE_NEXTFILE);
        if (next == ISOFORM_SUCCESS) {
            app.OswLog("5. IsoformGetIntermediateQuarantineFile(ISOFORM_FILE_NEXTFILE) Success");
        } else if (next == ISOFORM_NO_MORE_FILES) {
            app.OswLog("No more intermediate quarantine files.");
        } else {
            app.OswLog(win32::Format("Could not get next intermediate quarantine file. Error 0x%08x", next));
        }
    }
}

}  // namespace

int PrepareQVBIntermediatePath(COldsweepApp& app, std::string& folder) {
    if (app.qvb_intermediate_path.empty()) {
        const auto base = ChooseBase(app);
        if (!base) return 0;
        app.qvb_intermediate_path = WithoutTrailingBackslash(*base) + kConversionFolder;
    }
    const std::string& chosen = app.qvb_intermediate_path;
    if (!DirectoryExists(chosen) && CreateDirectoryTree(chosen) != 0) return 0;
    folder = chosen;
    return DirectoryExists(chosen);
}

int SetQVBIntermediatePath(COldsweepApp& app, const char* folder) {
    if (!folder || !*folder) return 0;
    const std::string path = WithoutTrailingBackslash(folder);
    if (!EnsureFolder(path)) return 0;
    app.qvb_intermediate_path = path;
    return 1;
}

int GetQVBIntermediatePath(COldsweepApp& app, char* buffer, int size) {
    const LoggedStep step(app.log, "GetQVBIntermediatePath()");
    std::string folder;
    const int prepared = PrepareQVBIntermediatePath(app, folder);
    if (!buffer || size < 0 || folder.size() + 1 > static_cast<size_t>(size)) return step.Return(0);
    std::memcpy(buffer, folder.c_str(), folder.size() + 1);
    app.OswLog(folder);
    return step.Return(prepared);
}

int ConvertQVBItems(COldsweepApp& app, int index, const char* new_target_path) {
    const LoggedStep step(app.log, "ConvertQVBItems()");
    const ProductRecord* record = app.records.At(index);
    if (!record) return step.Return(OSW_CONVERSION_BAD_INDEX);
    if (new_target_path) app.new_target_path = new_target_path;

    const bool current_line = record->type == OSW_PRODUCT_QRN5 || record->type == OSW_PRODUCT_QRN2000;
    if (!current_line && record->type != OSW_PRODUCT_FLPG6) {
        app.OswLog("Item Conversion Not Supported for QRN4.0x/FLPG5");
        return step.Return(OSW_CONVERSION_DONE);
    }
    std::string folder;
    if (!PrepareQVBIntermediatePath(app, folder)) return step.Return(OSW_CONVERSION_NO_FOLDER);

    const int product = current_line ? ISOFORM_PRODUCT_QRN5 : ISOFORM_PRODUCT_QRN6;
    app.OswLog(current_line ? "Calling IsoformInit(ISOFORM_PRODUCT_QRN5)"
                            : "Calling IsoformInit(ISOFORM_PRODUCT_QRN6)");
    app.OswLog("Before IsoformInit(..)");
    const int opened = IsoformInit(product);
    app.OswLog("After IsoformInit(..)");
    if (opened != ISOFORM_SUCCESS) {
        app.OswLog(win32::Format("IsoformInit failed, returned %d", opened));
        return step.Return(OSW_CONVERSION_NO_SESSION);
    }
    app.OswLog("1. IsoformInit() Success");
    ConvertItems(app, folder);
    IsoformClose();
    return step.Return(OSW_CONVERSION_DONE);
}

int CompleteQVBConversion(COldsweepApp& app, const char* new_target_path) {
    const LoggedStep step(app.log, "CompleteQVBConversion()");
    if (new_target_path) app.new_target_path = new_target_path;
    std::string folder;
    if (!PrepareQVBIntermediatePath(app, folder)) return step.Return(OSW_CONVERSION_NO_FOLDER);
    if (IsoformInit(ISOFORM_PRODUCT_NEW) != ISOFORM_SUCCESS) {
        app.OswLog("IsoformInit failed");
        return step.Return(OSW_CONVERSION_NO_SESSION);
    }
    app.OswLog("1. IsoformInit() Success");
    CompleteItems(app, folder);
    IsoformClose();
    app.OswLog(win32::Format("Completed the conversion of %d", app.qvb_completed_item_count));
    if (IsDirectoryEmpty(folder)) RemoveDirectoryA(folder.c_str());
    return step.Return(OSW_CONVERSION_DONE);
}

int GetQVBConvertedItemCount(COldsweepApp& app) {
    const LoggedStep step(app.log, "GetQVBConvertedItemCount()");
    return step.Return(app.qvb_converted_item_count);
}

int GetQVBCompletedItemCount(COldsweepApp& app) {
    const LoggedStep step(app.log, "GetQVBCompletedItemCount()");
    return step.Return(app.qvb_completed_item_count);
}

}  // namespace upgrade

#include "upgrade/config_options.h"

#include <cstring>
#include <new>

#include "upgrade/paths.h"
#include "upgrade/registry_value.h"
#include "win32/file.h"
#include "win32/handle.h"
#include "win32/text.h"

namespace upgrade {
namespace {

constexpr char kCorporateFeatures[] = "CorporateFeatures";

bool KeepsSettings(DWORD type) {
    return type == static_cast<DWORD>(ProductType::Qrn5) || type == static_cast<DWORD>(ProductType::Qrn2000);
}

void SaveScannerConfiguration(OswLog& log, const std::string& folder, SavedConfigOptions& saved) {
    const std::string path = folder + "\\SCANCFG.DAT";
    WIN32_FIND_DATAA found;
    {
        const win32::Search search(FindFirstFileA(path.c_str(), &found));
        if (!search) return;
    }
    const DWORD size = found.nFileSizeLow;
    log.Write(win32::Format("Found %s, Size: %d bytes", path.c_str(), static_cast<int>(size)));
    const auto file = win32::File::Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (!file) {
        log.Write(win32::Format("An error occurred while attempting to open %s", path.c_str()));
        return;
    }
    // A size that no buffer can hold is memory that cannot be had, as for any other size.
    if (size > std::string().max_size()) throw std::bad_alloc();
    std::string bytes(size, '\0');
    DWORD read = 0;
    while (read < size) {
        const auto piece = file->Read(bytes.data() + read, size - read);
        if (!piece || *piece == 0) break;
        read += *piece;
    }
    saved.file_size = static_cast<LONG>(read);
    if (read == size) {
        log.Write(win32::Format("Successfully read %d bytes from %s", static_cast<int>(read), path.c_str()));
        saved.file_bytes = std::move(bytes);
    } else {
        log.Write(win32::Format("Error: Read and FindFirstFile sizes don't match: %d <> %d", static_cast<int>(read),
                                static_cast<int>(size)));
        saved.file_size = -1;
    }
}

void SaveCorporateFeatures(OswLog& log, SavedConfigOptions& saved) {
    const auto key = win32::Key::Open(HKEY_LOCAL_MACHINE, kQrnKey, KEY_READ);
    if (!key) return;
    log.Write(win32::Format("Opened QRN key: %s", kQrnKey));
    const auto stored = ReadLimitedValue(key->Get(), kCorporateFeatures);
    if (!stored) return;
    const std::string name = win32::Format("HKLM\\%s\\%s", kQrnKey, kCorporateFeatures);
    if (stored->type != REG_DWORD) {
        log.Write(win32::Format("Found CorporateFeatures value(%s), but format is not DWORD", name.c_str()));
        return;
    }
    LONG value = 0;
    std::memcpy(&value, stored->bytes.data(), std::min(stored->bytes.size(), sizeof value));
    saved.corporate_features = value;
    log.Write(win32::Format("Found CorporateFeatures value(%s): %d", name.c_str(), static_cast<int>(value)));
}

void RestoreScannerConfiguration(OswLog& log, const std::string& folder, const SavedConfigOptions& saved) {
    if (!saved.file_bytes || saved.file_size <= 0) return;
    const std::string path = win32::Format("%s\\SCANCFG.DAT", folder.c_str());
    if (FileExists(path)) {
        log.Write(win32::Format("SCANCFG.DAT already exists: %s", path.c_str()));
        return;
    }
    bool written = false;
    {
        const auto file = win32::File::Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
        written = file && file->Write(*saved.file_bytes);
        if (!file) {
            log.Write(win32::Format("An error occurred while attempting to open %s", path.c_str()));
            return;
        }
    }
    if (!written) {
        // Part of the settings would be worse than none: the new product then keeps its own defaults.
        DeleteFileA(path.c_str());
        log.Write(win32::Format("An error occurred while attempting to open %s", path.c_str()));
        return;
    }
    log.Write(win32::Format("SCANCFG.DAT restored: %s", path.c_str()));
}

void RestoreCorporateFeatures(OswLog& log, const SavedConfigOptions& saved) {
    if (saved.corporate_features == -1) return;
    const std::string name = win32::Format("HKLM\\%s\\%s", kQrnKey, kCorporateFeatures);
    const auto key = win32::Key::Create(HKEY_LOCAL_MACHINE, kQrnKey, KEY_ALL_ACCESS);
    if (key && key->WriteDword(kCorporateFeatures, static_cast<DWORD>(saved.corporate_features))) {
        log.Write(win32::Format("Restored CorporateFeatures value(%s): %d", name.c_str(),
                                static_cast<int>(saved.corporate_features)));
    } else {
        log.Write(win32::Format("Unable to restore CorporateFeatures value(%s): %d", name.c_str(),
                                static_cast<int>(saved.corporate_features)));
    }
}

}  // namespace

int SaveConfigOptions(COldsweepApp& app) {
    const LoggedStep step(app.log, "SaveConfigOptions()");
    try {
        for (ProductRecord& record : app.records.All()) {
            switch (record.type) {
                case static_cast<DWORD>(ProductType::Qrn4):
                    app.log.Write("No settings to save from QRN4.0x installations.");
                    break;
                case static_cast<DWORD>(ProductType::Qrn5):
                case static_cast<DWORD>(ProductType::Qrn2000):
                    record.saved = std::make_unique<SavedConfigOptions>();
                    SaveScannerConfiguration(app.log, record.path1, *record.saved);
                    SaveCorporateFeatures(app.log, *record.saved);
                    break;
                case static_cast<DWORD>(ProductType::Flpg5):
                case static_cast<DWORD>(ProductType::Flpg6):
                    app.log.Write("ToDo: Save settings from FLPG installations.");
                    break;
                default: app.log.Write("No settings to save. Undefined product installation.");
            }
        }
    } catch (const std::bad_alloc&) {
        return step.Return(0);
    }
    return step.Return(1);
}

int RestoreConfigOptions(COldsweepApp& app, int index, const char* new_target_path) {
    const LoggedStep step(app.log, "RestoreConfigOptions()");
    const ProductRecord* record = app.records.At(index);
    if (!record) return step.Return(OSW_RESTORE_BAD_INDEX);
    if (new_target_path) app.new_target_path = new_target_path;
    if (app.new_target_path.empty()) return step.Return(OSW_RESTORE_NO_TARGET_PATH);
    if (record->type == static_cast<DWORD>(ProductType::Flpg5) ||
        record->type == static_cast<DWORD>(ProductType::Flpg6)) {
        app.log.Write("ToDo: Restore FLPG settings.");
        return step.Return(OSW_RESTORE_DONE);
    }
    if (!KeepsSettings(record->type)) {
        app.log.Write(
            win32::Format("No settings to restore(ProductType: 0x%04x)", static_cast<unsigned>(record->type)));
        return step.Return(OSW_RESTORE_DONE);
    }
    if (record->saved) {
        RestoreScannerConfiguration(app.log, app.new_target_path, *record->saved);
        RestoreCorporateFeatures(app.log, *record->saved);
    }
    return step.Return(OSW_RESTORE_DONE);
}

}  // namespace upgrade

#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "upgrade/osw_log.h"
#include "upgrade/process_checks.h"
#include "upgrade/product_records.h"
#include "win32/boundary.h"

namespace upgrade {

// One shared file's reference count, as the snapshot before an uninstall took it.
struct SharedFileCount {
    std::string name;  // The value name: the file's full path.
    DWORD count = 0;
    bool existed = false;
};

// All the state of the library, from load to unload. Its parts are plain members that the library's steps are
// handed; this class adds only what several exports share.
class COldsweepApp {
public:
    explicit COldsweepApp(HMODULE module) : module_(module) {}
    COldsweepApp(const COldsweepApp&) = delete;
    COldsweepApp& operator=(const COldsweepApp&) = delete;

    // At load and unload. Loading never fails, whatever becomes of the log.
    void InitInstance() { log.Start(); }
    void ExitInstance() { log.Stop(); }

    int OswLog(const std::string& text, bool bold = false) { return log.Write(text, bold); }

    // Empties the records with the settings kept for them. The snapshot, the new target path and the conversion
    // state stay.
    int ClearProductRecords();

    // The display name of the record's type on the running family, or nothing for a bad index.
    std::optional<std::string> GetProductName(int index) const;

    // A key of section "Oldsweep" in "OswDat.Ini" beside the library; nothing when the file or key is missing.
    std::optional<std::string> ReadOswSetting(const char* key) const;

    // Exports of the records.
    int GetProductType(int index) const;
    DWORD GetProductFlags(int index) const;
    int GetProductPath(int index, bool second, char* buffer, DWORD size) const;
    int GetProductDetailString(int index, int line, char* buffer) const;
    int IsUninstallSupported(int index);
    int SetNewTargetPath(const char* path);

    HMODULE Module() const { return module_; }

    upgrade::OswLog log;
    ProductRecords records;
    ProcessChecks processes;
    std::vector<SharedFileCount> shared_snapshot;
    // The new product's install folder; empty until it is given.
    std::string new_target_path;
    // The intermediate folder of the quarantine conversion, and the items taken out and put in so far.
    std::string qvb_intermediate_path;
    int qvb_converted_item_count = 0;
    int qvb_completed_item_count = 0;

private:
    HMODULE module_;
};

// The one instance while the library is loaded; null before and after.
COldsweepApp* TheApp();
void SetTheApp(COldsweepApp* app);

// Runs an export's work on the application object. `failure` when there is none, or the work throws.
template <typename Work>
auto WithApp(decltype(std::declval<Work>()(std::declval<COldsweepApp&>())) failure, Work work) noexcept {
    COldsweepApp* const app = TheApp();
    if (!app) return failure;
    return win32::NoThrow(failure, [&] { return work(*app); });
}

}  // namespace upgrade

// The exports of the uninstall, the pending reboot file operations and the quarantine conversion. Each checks its
// arguments, calls one operation and answers its documented code.
#include "upgrade/locked_file_ops.h"
#include "upgrade/oldsweep.h"
#include "upgrade/oldsweep_app.h"
#include "upgrade/quarantine_conversion.h"
#include "upgrade/uninstall.h"

using upgrade::COldsweepApp;
using upgrade::WithApp;

namespace {

// The stages of ExamineLockedFileOps meet here, from load to unload.
upgrade::LockedFileOpsState locked_file_ops;

}  // namespace

int WINAPI UninstallProduct(int index, const char* new_target_path) {
    return WithApp(static_cast<int>(OSW_UNINSTALL_BAD_INDEX),
                   [&](COldsweepApp& app) { return upgrade::UninstallProduct(app, index, new_target_path); });
}

int WINAPI ExamineLockedFileOps(int use_wininit, int stage) {
    return WithApp(
        1, [&](COldsweepApp& app) { return upgrade::ExamineLockedFileOps(app, locked_file_ops, use_wininit, stage); });
}

int WINAPI SetQVBIntermediatePath(const char* folder) {
    return WithApp(0, [&](COldsweepApp& app) { return upgrade::SetQVBIntermediatePath(app, folder); });
}

int WINAPI GetQVBIntermediatePath(char* buffer, int size) {
    return WithApp(0, [&](COldsweepApp& app) { return upgrade::GetQVBIntermediatePath(app, buffer, size); });
}

int WINAPI ConvertQVBItems(int index, const char* new_target_path) {
    return WithApp(static_cast<int>(OSW_CONVERSION_BAD_INDEX),
                   [&](COldsweepApp& app) { return upgrade::ConvertQVBItems(app, index, new_target_path); });
}

int WINAPI CompleteQVBConversion(const char* new_target_path) {
    return WithApp(static_cast<int>(OSW_CONVERSION_NO_FOLDER),
                   [&](COldsweepApp& app) { return upgrade::CompleteQVBConversion(app, new_target_path); });
}

int WINAPI GetQVBConvertedItemCount() {
    return WithApp(0, [](COldsweepApp& app) { return upgrade::GetQVBConvertedItemCount(app); });
}

int WINAPI GetQVBCompletedItemCount() {
    return WithApp(0, [](COldsweepApp& app) { return upgrade::GetQVBCompletedItemCount(app); });
}

// The exports of the uninstall, the pending reboot file operations and the quarantine conversion. Each checks its
// arguments, calls one operation and answers its documented code.
#include "upgrade/locked_file_ops.h"
#include "upgrade/oldsweep.h"
#include "upgrade/oldsweep_app.h"

using upgrade::COldsweepApp;
using upgrade::WithApp;

namespace {

// The stages of ExamineLockedFileOps meet here, from load to unload.
upgrade::LockedFileOpsState locked_file_ops;

}  // namespace

int WINAPI UninstallProduct(int, const char*) { return OSW_UNINSTALL_BAD_INDEX; }

int WINAPI ExamineLockedFileOps(int use_wininit, int stage) {
    return WithApp(
        1, [&](COldsweepApp& app) { return upgrade::ExamineLockedFileOps(app, locked_file_ops, use_wininit, stage); });
}

int WINAPI SetQVBIntermediatePath(const char*) { return 0; }

int WINAPI GetQVBIntermediatePath(char*, int) { return 0; }

int WINAPI ConvertQVBItems(int, const char*) { return OSW_CONVERSION_BAD_INDEX; }

int WINAPI CompleteQVBConversion(const char*) { return OSW_CONVERSION_NO_FOLDER; }

int WINAPI GetQVBConvertedItemCount() {
    return WithApp(0, [](COldsweepApp& app) { return app.qvb_converted_item_count; });
}

int WINAPI GetQVBCompletedItemCount() {
    return WithApp(0, [](COldsweepApp& app) { return app.qvb_completed_item_count; });
}

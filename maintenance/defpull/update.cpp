#include "maintenance/defpull/update.h"

#include "maintenance/defpull/event_log.h"
#include "maintenance/defpull/qrntw.h"
#include "maintenance/defpull/result_texts.h"
#include "maintenance/defpull/update_options.h"
#include "win32/module.h"
#include "win32/product_keys.h"
#include "win32/registry.h"

namespace maintenance {
namespace {

constexpr DWORD kSignalledProductType = 0;

void SignalNewDefinitions() {
    const auto product = win32::Key::Open(HKEY_LOCAL_MACHINE, win32::kProductKey, KEY_QUERY_VALUE);
    if (!product || product->ReadDword("Type") != kSignalledProductType) return;
    const auto control = win32::Key::Open(product->Get(), "ProductControl", KEY_SET_VALUE);
    if (control) control->WriteDword("NewPatternFile", 1);
}

void LogText(UINT id) { LogUpdateResult(win32::LoadText(GetModuleHandleA(nullptr), id)); }

}  // namespace

void RunUpdate(std::string_view command_line) {
    const auto options = ParseUpdateOptions(command_line);
    const DWORD result =
        DoTidewellEx(0, options ? options->items.Data() : nullptr, options ? options->bits : 0, SendEventToProxy);

    switch (static_cast<UpdateOutcome>(LOWORD(result))) {
        case UpdateOutcome::Downloaded:
        case UpdateOutcome::AlsoDownloaded:
            SignalNewDefinitions();
            LogText(IDS_DOWNLOADED);
            break;
        case UpdateOutcome::NothingNew: LogText(IDS_NOTHING_NEW); break;
        case UpdateOutcome::NothingToReport: break;
        default: LogText(IDS_DOWNLOAD_FAILED);
    }
}

}  // namespace maintenance

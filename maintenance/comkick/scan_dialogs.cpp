#include "maintenance/comkick/scan_dialogs.h"

#include "maintenance/common/com.h"

namespace maintenance {

HRESULT LaunchScanDialogs() {
    const ComScope com;
    if (!com) return E_FAIL;
    const auto dialogs = CreateInProcess<IScanDialogs>(kScanDialogsClass);
    return dialogs ? dialogs.Get()->Open() : E_FAIL;
}

}  // namespace maintenance

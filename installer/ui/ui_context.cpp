#include "installer/ui/ui_context.h"

#include "installer/messages/message_table.h"
#include "installer/ui/progress_window.h"

namespace installer {
namespace {

const PackageOptions* g_options = nullptr;

}  // namespace

void SetUiOptions(const PackageOptions* options) { g_options = options; }

namespace ui {

HINSTANCE Instance() { return ProgramInstance() ? ProgramInstance() : GetModuleHandleA(nullptr); }

const PackageOptions& Options() {
    static const PackageOptions none{};
    return g_options ? *g_options : none;
}

bool CentreOver(HWND window, HWND over, HWND insert_after) {
    RECT outer{}, own{};
    GetWindowRect(over, &outer);
    GetWindowRect(window, &own);
    const int x = outer.left + ((outer.right - outer.left) - (own.right - own.left)) / 2;
    const int y = outer.top + ((outer.bottom - outer.top) - (own.bottom - own.top)) / 2;
    return SetWindowPos(window, insert_after, x, y, 0, 0, SWP_NOSIZE);
}

}  // namespace ui
}  // namespace installer

#include "installer/ui/ui_context.h"

#include <vector>

#include "installer/ui/progress_window.h"

namespace installer {
namespace {

HINSTANCE g_instance = nullptr;
const PackageOptions* g_options = nullptr;

}  // namespace

void SetUiContext(HINSTANCE instance, const PackageOptions* options) {
    g_instance = instance;
    g_options = options;
}

namespace ui {

HINSTANCE Instance() { return g_instance ? g_instance : GetModuleHandleA(nullptr); }

const PackageOptions& Options() {
    static const PackageOptions none{};
    return g_options ? *g_options : none;
}

std::string LoadString(UINT id, int room) {
    std::vector<char> text(room);
    const int length = LoadStringA(Instance(), id, text.data(), room);
    return std::string(text.data(), length > 0 ? length : 0);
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

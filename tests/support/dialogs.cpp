#include "tests/support/dialogs.h"

#include <algorithm>

#include "tests/support/test.h"

namespace test {
namespace {

using Windows = std::vector<HWND>;

BOOL CALLBACK CollectVisible(HWND window, LPARAM windows) {
    if (IsWindowVisible(window)) reinterpret_cast<Windows*>(windows)->push_back(window);
    return TRUE;
}

Windows VisibleControls(HWND parent, std::string_view class_name) {
    Windows controls;
    EnumChildWindows(parent, CollectVisible, reinterpret_cast<LPARAM>(&controls));
    std::erase_if(controls, [&](HWND control) {
        char name[64] = "";
        GetClassNameA(control, name, sizeof name);
        return !win32::EqualsIgnoreCase(name, class_name);
    });
    return controls;
}

// Unlike GetWindowText, the message also reaches the controls of another process.
std::string ControlText(HWND control) {
    std::string text(32768, '\0');
    DWORD_PTR length = 0;
    SendMessageTimeoutA(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_NORMAL, kPatience,
                        &length);
    return text.c_str();
}

std::string ButtonLabel(HWND button) {
    std::string label = ControlText(button);
    std::erase(label, '&');
    return label;
}

bool IsIconControl(HWND label) { return (GetWindowLongA(label, GWL_STYLE) & SS_TYPEMASK) == SS_ICON; }

}  // namespace

std::optional<Dialog> Dialog::Find(const std::string& title, DWORD process_id) {
    Windows windows;
    EnumWindows(CollectVisible, reinterpret_cast<LPARAM>(&windows));
    for (const HWND window : windows) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        const Dialog dialog(window);
        if ((process_id == 0 || owner == process_id) && (title.empty() || dialog.Title() == title)) return dialog;
    }
    return std::nullopt;
}

Dialog Dialog::WaitFor(const std::string& title, DWORD process_id) {
    CAPTURE(title);
    std::optional<Dialog> dialog;
    const bool appeared = WaitUntil([&] { return (dialog = Find(title, process_id)).has_value(); });
    REQUIRE_MESSAGE(appeared, "the window did not appear");
    return *dialog;
}

std::string Dialog::Title() const {
    char title[1024] = "";
    GetWindowTextA(window_, title, sizeof title);
    return title;
}

std::string Dialog::ItemText(int id) const { return ControlText(GetDlgItem(window_, id)); }

std::string Dialog::Text() const {
    std::string lines;
    for (const HWND label : VisibleControls(window_, "Static")) {
        const std::string text = IsIconControl(label) ? "" : ControlText(label);
        if (!text.empty()) lines += (lines.empty() ? "" : "\n") + text;
    }
    return lines;
}

std::vector<std::string> Dialog::Buttons() const {
    std::vector<std::string> labels;
    for (const HWND button : VisibleControls(window_, "Button")) labels.push_back(ButtonLabel(button));
    return labels;
}

void Dialog::Press(int id) const {
    CAPTURE(id);
    PressButton(GetDlgItem(window_, id));
}

void Dialog::Press(const std::string& label) const {
    CAPTURE(label);
    const Windows buttons = VisibleControls(window_, "Button");
    const auto found = std::ranges::find(buttons, label, ButtonLabel);
    PressButton(found == buttons.end() ? nullptr : *found);
}

void Dialog::PressButton(HWND button) const {
    REQUIRE_MESSAGE((IsWindowVisible(button) && IsWindowEnabled(button)), "there is no such button to press");
    REQUIRE(PostMessageA(window_, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                         reinterpret_cast<LPARAM>(button)));
}

void Dialog::WaitUntilClosed() const {
    const bool closed = WaitUntil([&] { return !IsOpen(); });
    REQUIRE_MESSAGE(closed, "the window stayed open");
}

}  // namespace test

#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace test {

// A visible top-level window of any program, such as a dialog or a message box, handled as its user would.
class Dialog {
public:
    explicit Dialog(HWND window) : window_(window) {}

    // The window with this title; an empty title matches any. A `process_id` other than 0 limits the search.
    static std::optional<Dialog> Find(const std::string& title, DWORD process_id = 0);
    // Fails the test when no such window appears in time.
    static Dialog WaitFor(const std::string& title, DWORD process_id = 0);

    std::string Title() const;
    std::string ItemText(int id) const;
    // The visible labels that have a text, one to a line. For a message box that is its message.
    std::string Text() const;
    // The labels of the visible buttons, without the "&" of their shortcuts.
    std::vector<std::string> Buttons() const;

    // These fail the test when there is no such button, or it is disabled. They do not wait for the effect.
    void Press(int id) const;
    void Press(const std::string& label) const;

    bool IsOpen() const { return IsWindowVisible(window_); }
    void WaitUntilClosed() const;
    HWND Get() const { return window_; }

private:
    void PressButton(HWND button) const;

    HWND window_;
};

}  // namespace test

#include "update_transport/lanfetch/notifier.h"

#include "update_transport/lanfetch/lanfetch.h"
#include "win32/boundary.h"

namespace transport {

void Notifier::SetWindow(HWND window) {
    const win32::Lock lock(lock_);
    window_ = window;
}

void Notifier::Post(UINT message, WPARAM wparam, LPARAM lparam) {
    const win32::Lock lock(lock_);
    if (!window_) return;
    const Message next{window_, message, wparam, lparam};
    if (Flush() && next.Post()) return;
    if (message != WM_SESC_PROGRESS) win32::NoThrow([&] { held_back_.push_back(next); });
}

bool Notifier::Flush() {
    const win32::Lock lock(lock_);
    while (!held_back_.empty() && held_back_.front().Post()) held_back_.pop_front();
    return held_back_.empty();
}

void Notifier::DeliverRest() {
    std::list<Message> rest;
    {
        const win32::Lock lock(lock_);
        if (!Flush()) rest.swap(held_back_);
    }
    for (const Message& message : rest) SendNotifyMessageA(message.window, message.id, message.wparam, message.lparam);
}

}  // namespace transport

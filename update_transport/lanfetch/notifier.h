#pragma once

#include <windows.h>

#include <list>

#include "win32/sync.h"

namespace transport {

// Posts the session's messages from any thread, without ever waiting for the window.
//
// Windows refuses a post once 10,000 are unread. Progress is then dropped, since the next total replaces it. Every
// other message is held back, in order, until a later call here finds room.
class Notifier {
public:
    // Null turns the messages off.
    void SetWindow(HWND window);

    void Post(UINT message, WPARAM wparam, LPARAM lparam);
    // True when nothing is held back any more.
    bool Flush();
    // For when nobody will call Flush again: what still finds no room is sent, ahead of the unread posts. On the
    // window's own thread this runs its procedure.
    void DeliverRest();

private:
    struct Message {
        HWND window;
        UINT id;
        WPARAM wparam;
        LPARAM lparam;

        // False when it is worth another try.
        bool Post() const { return PostMessageA(window, id, wparam, lparam) || !IsWindow(window); }
    };

    win32::CriticalSection lock_;
    HWND window_ = nullptr;
    std::list<Message> held_back_;
};

}  // namespace transport

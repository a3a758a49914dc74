#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <optional>

#include "win32/thread.h"

namespace transport {

// The length of one step of every wait, in milliseconds.
inline constexpr DWORD kSlice = 55;

// A thread that can be forced to end when a dead server keeps it inside a Windows call. It is ended only inside
// `Blocking` or `Park`, never in our own code, where it might hold a lock of ours or the heap's.
class WorkerThread {
public:
    bool Start(std::function<void()> work);
    HANDLE Get() const { return thread_->Get(); }

    // Returns when the thread will run none of this library's code again. It must have been told to end: after
    // `patience` milliseconds it is forced to, as soon as one call has held it for a whole slice.
    void Join(DWORD patience);

    // For the thread itself: makes a call that may never return. No lock may be held around it, `call` allocates
    // nothing, and it stores any handle that it opens where the thread's owner can close it.
    template <typename Call>
    auto Blocking(Call call) {
        const CallScope scope(*this);
        return call();
    }

    // For the thread itself, in place of returning, while the thread that joins it holds the loader lock: an
    // ordinary exit needs that lock too.
    [[noreturn]] void Park();

private:
    struct CallScope {
        explicit CallScope(WorkerThread& owner) : thread(owner), call(owner.EnterCall()) {}
        ~CallScope() { thread.LeaveCall(call); }

        WorkerThread& thread;
        unsigned call;
    };

    // Where the thread is. Each call has a number of its own, from kStarting up.
    enum Place : unsigned { kInOwnCode, kParked, kReturned, kCondemned, kStarting };

    unsigned EnterCall();
    void LeaveCall(unsigned call);
    bool Condemn(unsigned place) { return place_.compare_exchange_strong(place, kCondemned); }

    std::optional<win32::Thread> thread_;
    std::atomic<unsigned> place_ = kStarting;
    unsigned last_call_ = kStarting;
};

}  // namespace transport

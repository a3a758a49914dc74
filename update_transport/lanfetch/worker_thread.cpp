#include "update_transport/lanfetch/worker_thread.h"

#include <algorithm>

#include "win32/boundary.h"

namespace transport {
namespace {

// For a thread that only Windows still keeps from ending.
constexpr DWORD kExitPatience = 3000;

[[noreturn]] void AwaitTermination() {
    for (;;) Sleep(INFINITE);
}

}  // namespace

bool WorkerThread::Start(std::function<void()> work) {
    return win32::NoThrow(false, [&] {
        thread_ = win32::Thread::Start([this, work = std::move(work)] {
            LeaveCall(kStarting);
            win32::NoThrow(work);
            place_ = kReturned;
        });
        return thread_.has_value();
    });
}

void WorkerThread::Join(DWORD patience) {
    if (!thread_ || place_ == kCondemned) return;
    for (DWORD waited = kSlice;; waited += kSlice) {
        const unsigned place = place_;
        if (thread_->Wait(kSlice)) return;
        const bool overdue = waited >= patience;
        // It waits for the loader lock, which our caller may hold. Ending it there would damage that lock.
        if (overdue && place == kReturned) break;
        if ((place == kParked || (overdue && place >= kStarting)) && Condemn(place)) {
            TerminateThread(thread_->Get(), ERROR_OPERATION_ABORTED);
            break;
        }
    }
    thread_->Wait(kExitPatience);
}

void WorkerThread::Park() {
    place_ = kParked;
    AwaitTermination();
}

unsigned WorkerThread::EnterCall() {
    last_call_ = std::max<unsigned>(last_call_ + 1, kStarting);
    return place_ = last_call_;
}

void WorkerThread::LeaveCall(unsigned call) {
    // The call came back at the last moment, and TerminateThread is already on its way.
    if (!place_.compare_exchange_strong(call, kInOwnCode)) AwaitTermination();
}

}  // namespace transport

#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string_view>

#include "update_transport/lanfetch/notifier.h"
#include "update_transport/lanfetch/worker.h"
#include "win32/sync.h"

namespace transport {

// The caller's side of the process's one session.
//
// Its waits dispatch the caller's messages, so a window procedure may end the session, and even connect again, in
// the middle of any function here. Each therefore keeps hold of the worker that it began with and deals with that
// one only, and no lock is held while messages are dispatched.
class CSescSession {
public:
    SescResult Connect(HWND notify_window, std::string_view section, Mode mode, std::string_view host_file);
    SescResult DownloadFile(std::string_view name, DWORD id, std::string_view destination_folder);
    SescResult WaitForCompletion();
    // True when there was a worker to tell.
    bool Cancel();
    void EndSession(Ending ending);
    SescState State() const;

private:
    using Worker = std::shared_ptr<SescWorker>;
    using Condition = std::function<bool(const WorkerStatus&)>;
    enum class WaitEnd { Met, WorkerFinished, WorkerLost, Expired };

    Worker CurrentWorker() const;
    SescResult LastError() const;
    bool BeginConnecting();
    SescResult StartWorker(const Worker& worker);
    void StopWorker(const Worker& worker, DWORD patience = 5 * kSlice, Ending ending = Ending::Ordinary);

    SescResult AwaitConnection(const Worker& worker);
    SescResult AwaitRequest(const Worker& worker, unsigned number);
    SescResult AwaitEmptyQueue(const Worker& worker);
    // `expired` is asked after each slice.
    WaitEnd Wait(const SescWorker& worker, const Condition& condition, const std::function<bool()>& expired);

    void PumpMessages();
    // Posts, pumps and answers `result`.
    SescResult Notify(UINT message, SescResult result, DWORD request_id = 0);

    Notifier notifier_;
    std::atomic<bool> cancelled_ = false;

    mutable win32::CriticalSection lock_;
    Worker worker_;
    // These two count only while there is no worker, which has its own.
    SescState state_ = SESC_STATE_IDLE;
    SescResult last_error_ = SESC_OK;
};

}  // namespace transport

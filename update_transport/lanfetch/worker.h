#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "update_transport/lanfetch/file_copier.h"
#include "update_transport/lanfetch/host.h"
#include "update_transport/lanfetch/notifier.h"
#include "update_transport/lanfetch/request_queue.h"
#include "update_transport/lanfetch/worker_thread.h"
#include "win32/sync.h"

namespace transport {

enum class Mode { Synchronous, Asynchronous };

// Unloading holds the loader lock.
enum class Ending { Ordinary, Unloading };

struct WorkerStatus {
    SescState state = SESC_STATE_CONNECTING;  // Ready only while every queued request is done.
    SescResult error = SESC_OK;               // The first cause; nothing replaces it.
    unsigned requests_done = 0;
    bool finished = false;  // It will serve nothing more.
    bool stopped = false;   // Stop has been called.
};

// All that belongs to one session from connecting to ending: its thread, events, queue and status. A later session
// shares nothing with it, so it inherits nothing, and a wait that outlives its session cannot disturb the next.
//
// Any thread may call the public functions. After Start, Stop must come before destruction.
class SescWorker {
public:
    struct Queued {
        SescResult refusal;
        unsigned number;  // The request is done when requests_done reaches this.
    };
    enum class Slice { Woken, TimedOut, WorkerLost };

    SescWorker(CHost host, Mode mode, Notifier& notifier);

    bool HasEvents() const { return request_event_ && end_event_ && cancel_event_ && ready_event_ && finished_event_; }
    bool Start();
    // Cancels, ends the thread (by force after `patience` milliseconds) and closes its files.
    void Stop(DWORD patience, Ending ending);

    Queued Queue(std::string_view name, DWORD id, std::string_view destination_folder);
    void Cancel();
    // Answers the error that stands afterwards.
    SescResult RecordError(SescResult error);

    bool IsSynchronous() const { return mode_ == Mode::Synchronous; }
    WorkerStatus Status() const;
    unsigned BlocksRead() const { return copier_.BlocksRead(); }
    // Waits one slice at most. Being woken only means that the status is worth another look.
    Slice WaitOneSlice() const;

private:
    // On the worker's thread.
    void WorkerMain();
    SescResult Reach();
    void ReportReach(SescResult outcome);
    std::optional<SescRequest> TakeRequest();
    void Serve(const SescRequest& request);
    void Rest();

    void SetState(SescState state);
    void EnterReadyState();
    void Finish(SescResult error);

    const CHost host_;
    const std::string source_path_;
    const Mode mode_;
    Notifier& notifier_;

    const win32::Event request_event_{win32::EventKind::AutoReset};
    const win32::Event end_event_{win32::EventKind::AutoReset};
    const win32::Event cancel_event_{win32::EventKind::AutoReset};
    const win32::Event ready_event_{win32::EventKind::AutoReset};
    const win32::Event finished_event_{win32::EventKind::ManualReset};

    // A change of status and the message about it happen under this lock together. So a window procedure finds the
    // status that its message speaks of, and a wait that has seen the status finds the message posted.
    mutable win32::CriticalSection lock_;
    WorkerStatus status_;
    CSescQueue queue_;
    unsigned requests_queued_ = 0;
    Ending ending_ = Ending::Ordinary;
    std::atomic<bool> cancelled_ = false;

    win32::CriticalSection stop_lock_;
    WorkerThread thread_;
    FileCopier copier_{thread_, notifier_, cancelled_};
};

}  // namespace transport

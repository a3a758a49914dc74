#include "update_transport/lanfetch/worker.h"

#include "update_transport/lanfetch/source_reach.h"
#include "win32/boundary.h"

namespace transport {

SescWorker::SescWorker(CHost host, Mode mode, Notifier& notifier)
    : host_(std::move(host)), source_path_(CutPath(host_.access)), mode_(mode), notifier_(notifier) {}

bool SescWorker::Start() {
    return thread_.Start([this] { WorkerMain(); });
}

void SescWorker::Stop(DWORD patience, Ending ending) {
    const win32::Lock one_at_a_time(stop_lock_);
    {
        const win32::Lock lock(lock_);
        if (status_.stopped) return;
        Cancel();
        ending_ = ending;
        status_.stopped = true;
    }
    end_event_.Set();
    thread_.Join(patience);
    copier_.CloseFiles();
    Finish(SESC_OK);
}

SescWorker::Queued SescWorker::Queue(std::string_view name, DWORD id, std::string_view destination_folder) {
    const win32::Lock lock(lock_);
    if (status_.state < SESC_STATE_READY) return {SESC_NOT_READY, 0};
    if (status_.error) return {status_.error, 0};
    if (cancelled_) return {SESC_CANCELLED, 0};
    if (IsSynchronous() && status_.state != SESC_STATE_READY) return {SESC_REQUEST_PENDING, 0};
    if (const SescResult error = queue_.Push(name, id, destination_folder)) return {error, 0};
    if (status_.state == SESC_STATE_READY) status_.state = SESC_STATE_REQUESTED;
    request_event_.Set();
    return {SESC_OK, ++requests_queued_};
}

void SescWorker::Cancel() {
    const win32::Lock lock(lock_);
    cancelled_ = true;
    if (status_.state != SESC_STATE_READY) RecordError(SESC_CANCELLED);
    cancel_event_.Set();
}

SescResult SescWorker::RecordError(SescResult error) {
    const win32::Lock lock(lock_);
    if (!status_.error) status_.error = error;
    return status_.error;
}

WorkerStatus SescWorker::Status() const {
    const win32::Lock lock(lock_);
    return status_;
}

SescWorker::Slice SescWorker::WaitOneSlice() const {
    const HANDLE handles[] = {ready_event_.Get(), finished_event_.Get(), thread_.Get()};
    switch (WaitForMultipleObjects(std::size(handles), handles, FALSE, kSlice)) {
        case WAIT_OBJECT_0:
        case WAIT_OBJECT_0 + 1: return Slice::Woken;
        case WAIT_TIMEOUT: return Slice::TimedOut;
        default: return Slice::WorkerLost;
    }
}

// A finished worker keeps its thread until Stop. It may have messages left to post, and only Stop can tell whether
// the thread may exit by itself.
void SescWorker::WorkerMain() {
    ReportReach(win32::NoThrow(SESC_NO_MEMORY_FOR_HOST, [this] { return Reach(); }));
    while (!Status().stopped) {
        if (const auto request = TakeRequest()) {
            Serve(*request);
        } else {
            Rest();
        }
    }
    notifier_.DeliverRest();
    if (ending_ == Ending::Unloading) thread_.Park();
}

SescResult SescWorker::Reach() {
    const auto attributes = [this](const std::string& path) {
        return thread_.Blocking([&] { return GetFileAttributesA(path.c_str()); });
    };
    const auto connect = [this](const std::string& remote, const char* login, const char* password) {
        return cancelled_ ? SESC_CANCELLED : thread_.Blocking([&] { return AddConnection(remote, login, password); });
    };
    const SescResult outcome = ReachSource(source_path_, host_, {attributes, connect});
    if (outcome == SESC_OK) SetState(SESC_STATE_CONNECTED);
    return outcome;
}

void SescWorker::ReportReach(SescResult outcome) {
    const win32::Lock lock(lock_);
    if (const SescResult error = RecordError(outcome)) {
        notifier_.Post(WM_SESC_ERROR, error, 0);
        Finish(error);
    } else {
        EnterReadyState();
    }
}

std::optional<SescRequest> SescWorker::TakeRequest() {
    const win32::Lock lock(lock_);
    if (status_.error) Finish(status_.error);
    auto request = queue_.Pop();
    if (request) status_.state = SESC_STATE_PROCESSING;
    return request;
}

void SescWorker::Serve(const SescRequest& request) {
    const SescResult outcome = win32::NoThrow(SESC_NO_MEMORY_FOR_REQUEST, [&] {
        return copier_.CopyOne(source_path_, request, [this] { SetState(SESC_STATE_COPYING); });
    });
    const win32::Lock lock(lock_);
    if (outcome != SESC_OK) {
        notifier_.Post(WM_SESC_FILE_FAILED, RecordError(outcome), static_cast<LPARAM>(request.id));
        Finish(outcome);
        return;
    }
    ++status_.requests_done;
    notifier_.Post(WM_SESC_FILE_DONE, 0, static_cast<LPARAM>(request.id));
    if (!status_.error && queue_.IsEmpty()) EnterReadyState();
}

void SescWorker::Rest() {
    const HANDLE events[] = {request_event_.Get(), end_event_.Get(), cancel_event_.Get()};
    const DWORD limit = notifier_.Flush() ? INFINITE : kSlice;
    if (WaitForMultipleObjects(std::size(events), events, FALSE, limit) != WAIT_FAILED) return;
    Finish(SESC_WORKER_LOST);
    Sleep(kSlice);
}

void SescWorker::SetState(SescState state) {
    const win32::Lock lock(lock_);
    status_.state = state;
}

void SescWorker::EnterReadyState() {
    SetState(SESC_STATE_READY);
    ready_event_.Set();
}

void SescWorker::Finish(SescResult error) {
    const win32::Lock lock(lock_);
    RecordError(error);
    queue_.Clear();
    status_.finished = true;
    finished_event_.Set();
}

}  // namespace transport

#include "update_transport/lanfetch/session.h"

namespace transport {
namespace {

// In milliseconds.
constexpr DWORD kConnectLimit = 300'000;
constexpr DWORD kCancelledConnectLimit = 5000;
constexpr DWORD kStallLimit = 60'000;
constexpr DWORD kEndPatience = 3000 + 5 * kSlice;

constexpr int kMessagesPerPump = 30;

// Holds across the wrap of the tick count.
class Deadline {
public:
    explicit Deadline(DWORD milliseconds) : length_(milliseconds) {}
    bool HasPassed() const { return GetTickCount() - start_ > length_; }

private:
    DWORD start_ = GetTickCount();
    DWORD length_;
};

class StallWatch {
public:
    explicit StallWatch(const SescWorker& worker) : worker_(worker), blocks_(worker.BlocksRead()) {}

    bool StallExpired() {
        const unsigned blocks = worker_.BlocksRead();
        if (std::exchange(blocks_, blocks) != blocks) deadline_ = Deadline(kStallLimit);
        return deadline_.HasPassed();
    }

private:
    const SescWorker& worker_;
    unsigned blocks_;
    Deadline deadline_{kStallLimit};
};

bool IsReady(const WorkerStatus& status) { return status.state == SESC_STATE_READY; }

bool IsBusy(const WorkerStatus& status) { return status.state > SESC_STATE_READY; }

}  // namespace

SescResult CSescSession::Connect(HWND notify_window, std::string_view section, Mode mode, std::string_view host_file) {
    if (!BeginConnecting()) {
        const SescResult error = LastError();
        Notify(WM_SESC_CONNECT, error);
        return error ? Notify(WM_SESC_ERROR, error) : SESC_OK;
    }
    CHost host(host_file.empty() ? GetDefaultHostFilePath() : CutPath(host_file), std::string(section));
    // Another thread may have ended the session and begun the next while the entry was read. That one keeps its
    // window.
    if (CurrentWorker()) return SESC_WORKER_EXISTS;
    const auto worker = std::make_shared<SescWorker>(std::move(host), mode, notifier_);
    notifier_.SetWindow(notify_window);
    if (!worker->HasEvents()) return Notify(WM_SESC_ERROR, SESC_NO_EVENT);
    if (const SescResult refusal = StartWorker(worker)) {
        return refusal == SESC_WORKER_EXISTS ? refusal : Notify(WM_SESC_CONNECT, refusal);
    }

    if (const SescResult error = AwaitConnection(worker)) return Notify(WM_SESC_CONNECT, error);
    PumpMessages();
    return worker->Status().stopped ? Notify(WM_SESC_CONNECT, SESC_CANCELLED) : SESC_OK;
}

SescResult CSescSession::DownloadFile(std::string_view name, DWORD id, std::string_view destination_folder) {
    if (cancelled_) return SESC_CANCELLED;
    const Worker worker = CurrentWorker();
    if (!worker) {
        {
            const win32::Lock lock(lock_);
            last_error_ = SESC_NOT_READY;
        }
        return Notify(WM_SESC_FILE_FAILED, SESC_NOT_READY, id);
    }
    const auto [refusal, number] = worker->Queue(name, id, destination_folder);
    if (refusal) return Notify(WM_SESC_FILE_FAILED, refusal, id);
    return worker->IsSynchronous() ? AwaitRequest(worker, number) : SESC_OK;
}

SescResult CSescSession::WaitForCompletion() {
    if (cancelled_) return SESC_CANCELLED;
    const Worker worker = CurrentWorker();
    if (!worker) return LastError();
    WorkerStatus status = worker->Status();
    for (bool more = IsBusy(status); more;) {
        const SescResult error = AwaitEmptyQueue(worker);
        const unsigned done = worker->Status().requests_done;
        PumpMessages();
        if (error) return error;
        // The window may have answered the last request's message with another request.
        status = worker->Status();
        more = IsBusy(status) || status.requests_done != done;
    }
    return status.error;
}

bool CSescSession::Cancel() {
    const win32::Lock lock(lock_);
    cancelled_ = true;
    if (worker_) worker_->Cancel();
    return worker_ != nullptr;
}

void CSescSession::EndSession(Ending ending) {
    Cancel();
    StopWorker(CurrentWorker(), kEndPatience, ending);
}

SescState CSescSession::State() const {
    const win32::Lock lock(lock_);
    return worker_ ? worker_->Status().state : state_;
}

CSescSession::Worker CSescSession::CurrentWorker() const {
    const win32::Lock lock(lock_);
    return worker_;
}

SescResult CSescSession::LastError() const {
    const win32::Lock lock(lock_);
    return worker_ ? worker_->Status().error : last_error_;
}

bool CSescSession::BeginConnecting() {
    const win32::Lock lock(lock_);
    if (State() != SESC_STATE_IDLE) return false;
    state_ = SESC_STATE_CONNECTING;
    // What a second call answers if this one fails before there is a worker.
    last_error_ = SESC_NOT_READY;
    cancelled_ = false;
    return true;
}

SescResult CSescSession::StartWorker(const Worker& worker) {
    const win32::Lock lock(lock_);
    state_ = SESC_STATE_IDLE;
    // Another thread may have cancelled, or ended the session and begun the next, while the entry was read.
    if (cancelled_) worker->Cancel();
    if (worker_) return SESC_WORKER_EXISTS;
    if (!worker->Start()) return SESC_WORKER_FAILED;
    worker_ = worker;
    return SESC_OK;
}

void CSescSession::StopWorker(const Worker& worker, DWORD patience, Ending ending) {
    if (worker) worker->Stop(patience, ending);
    const win32::Lock lock(lock_);
    if (worker_ != worker) return;
    last_error_ = LastError();
    state_ = SESC_STATE_IDLE;
    worker_.reset();
}

SescResult CSescSession::AwaitConnection(const Worker& worker) {
    const auto wait = [&](DWORD limit) {
        return Wait(*worker, IsReady, [deadline = Deadline(limit)] { return deadline.HasPassed(); });
    };
    WaitEnd end = wait(kConnectLimit);
    if (end == WaitEnd::Expired) {
        worker->RecordError(SESC_CONNECT_TIMEOUT);
        Cancel();
        end = wait(kCancelledConnectLimit);
        // The stuck worker is left to SescEndSession.
        if (end == WaitEnd::Expired) return SESC_CONNECT_TIMEOUT;
    }
    const SescResult error = worker->RecordError(end == WaitEnd::Met ? SESC_OK : SESC_WORKER_LOST);
    if (error) StopWorker(worker);
    return error;
}

SescResult CSescSession::AwaitRequest(const Worker& worker, unsigned number) {
    const auto is_done = [&](const WorkerStatus& status) { return status.requests_done >= number; };
    const WaitEnd end = Wait(*worker, is_done, [] { return false; });
    const SescResult outcome = end == WaitEnd::Met ? SESC_OK : worker->RecordError(SESC_WORKER_FAILED);
    if (outcome && (end == WaitEnd::WorkerLost || worker->Status().stopped)) {
        StopWorker(worker);
        return Notify(WM_SESC_CONNECT, outcome);
    }
    PumpMessages();
    return outcome;
}

SescResult CSescSession::AwaitEmptyQueue(const Worker& worker) {
    StallWatch watch(*worker);
    const WaitEnd end = Wait(*worker, IsReady, [&] { return watch.StallExpired(); });
    const WorkerStatus status = worker->Status();
    if (end == WaitEnd::Met || IsReady(status)) return status.error;
    if (status.stopped) return worker->RecordError(SESC_CANCELLED);

    const bool worker_gone = status.state == SESC_STATE_REQUESTED && end != WaitEnd::Expired;
    const SescResult stall = status.state == SESC_STATE_COPYING ? SESC_READ_FAILED : SESC_CANNOT_OPEN_SOURCE;
    const SescResult error = worker->RecordError(worker_gone ? SESC_WORKER_LOST : stall);
    Notify(worker_gone ? WM_SESC_ERROR : WM_SESC_FILE_FAILED, error);
    StopWorker(worker);
    return error;
}

CSescSession::WaitEnd CSescSession::Wait(const SescWorker& worker, const Condition& condition,
                                         const std::function<bool()>& expired) {
    for (auto slice = SescWorker::Slice::Woken;;) {
        const WorkerStatus status = worker.Status();
        if (condition(status)) return WaitEnd::Met;
        if (status.finished) return WaitEnd::WorkerFinished;
        if (slice == SescWorker::Slice::WorkerLost) return WaitEnd::WorkerLost;
        if (slice == SescWorker::Slice::TimedOut && expired()) return WaitEnd::Expired;
        slice = worker.WaitOneSlice();
        if (slice == SescWorker::Slice::TimedOut) PumpMessages();
    }
}

void CSescSession::PumpMessages() {
    Sleep(0);
    MSG message;
    for (int count = 0; count < kMessagesPerPump && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE); ++count) {
        // That one is for the caller's own loop.
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    notifier_.Flush();
}

SescResult CSescSession::Notify(UINT message, SescResult result, DWORD request_id) {
    notifier_.Post(message, result, static_cast<LPARAM>(request_id));
    PumpMessages();
    notifier_.DeliverRest();
    return result;
}

}  // namespace transport

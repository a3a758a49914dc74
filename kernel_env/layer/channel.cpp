#include "kernel_env/layer/channel.h"

#include "kernel_env/runtime/pool_block.h"
#include "kernel_env/runtime/resident.h"
#include "kernel_env/runtime/user_memory.h"

namespace kenvlay {
namespace {

struct ChannelMessage {
    ChannelMessage* next;
    uint32_t total_size;  // data_length + kChannelMessageOverhead
    uint32_t type;
    uint32_t data_length;
    uint8_t data[1];  // data_length bytes, then a 0 byte
};
static_assert(offsetof(ChannelMessage, data) == sizeof(ChannelMessageImage));

constexpr LONG kSemaphoreLimit = 0x7FFFFFFF;
constexpr uint32_t kLongestData = MAXULONG - kChannelMessageOverhead - 3 - sizeof(PoolBlockHeader);

// A lock that is never waited on: a second taker is answered busy at once. Free when zero-filled.
struct TryLock {
    bool Take() { return InterlockedExchange(&word, 1) == 0; }
    void Release() { InterlockedExchange(&word, 0); }

    volatile LONG word;
};

// Holds a taken TryLock until the end of the scope.
class Held {
public:
    explicit Held(TryLock& lock) : lock_(lock), taken_(lock.Take()) {}
    ~Held() {
        if (taken_) lock_.Release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    explicit operator bool() const { return taken_; }

private:
    TryLock& lock_;
    bool taken_;
};

struct Channel {
    volatile LONG open;
    volatile LONG connected;
    uint32_t short_read_notice;
    ChannelMessage* head;
    ChannelMessage* tail;
    ChannelRequestHandler request_handler;
    ChannelDiscardHandler discard_handler;
    volatile LONG users;
    TryLock open_close_lock;
    TryLock state_lock;
    TryLock read_lock;
    MutantRecord queue_mutant;
    SemaphoreRecord messages;
};

KENVLAY_LOCKED_DATA Channel g_channel;

// Counts a call that needs the channel open for as long as it runs.
class User {
public:
    User() { InterlockedIncrement(&g_channel.users); }
    ~User() { InterlockedDecrement(&g_channel.users); }
    User(const User&) = delete;
    User& operator=(const User&) = delete;
};

ChannelMessage* Unlink() {
    ChannelMessage* message = g_channel.head;
    g_channel.head = message->next;
    if (!g_channel.head) g_channel.tail = nullptr;
    return message;
}

void Discard(ChannelMessage* message) {
    if (g_channel.discard_handler) {
        g_channel.discard_handler(message->type, message->data_length ? message->data : nullptr, message->data_length);
    }
    FreeBlock(message, FALSE);
}

using Parameters = uint32_t[6];

template <typename T>
T* AddressOf(uint32_t parameter) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(parameter));
}

uint32_t CallRequestHandler(const Parameters& p) {
    User user;
    if (!g_channel.open) return kChannelClosed;
    ChannelRequestHandler handler = g_channel.request_handler;
    if (!handler) return kChannelNoHandler;
    handler(p[0], p[1], p[2], p[3], p[4], p[5]);
    return kChannelSuccess;
}

uint32_t ConnectClient(const Parameters& p, bool from_user) {
    Held open_close(g_channel.open_close_lock);
    if (!open_close) return kChannelBusy;
    if (!g_channel.open) return kChannelClosed;
    if (g_channel.connected) return kChannelAlreadyOpen;
    Held state(g_channel.state_lock);
    if (!state) return kChannelBusy;
    ChannelVersionRecord version{};
    if (p[1] == 0 || p[2] != sizeof version) return kChannelBadParameter;
    if (!CopyFromCaller(&version, AddressOf<const void>(p[1]), sizeof version, from_user)) {
        return kChannelBadParameter;
    }
    if (version.version != kChannelProtocolVersion) return kChannelVersionMismatch;
    InterlockedIncrement(&g_channel.users);
    g_channel.connected = 1;
    return kChannelSuccess;
}

uint32_t DisconnectClient() {
    Held open_close(g_channel.open_close_lock);
    if (!open_close) return kChannelBusy;
    Held state(g_channel.state_lock);
    if (!state) return kChannelBusy;
    if (!g_channel.connected) return kChannelClosed;
    g_channel.connected = 0;
    InterlockedDecrement(&g_channel.users);
    return kChannelSuccess;
}

uint32_t WakeReader() {
    User user;
    if (!g_channel.open) return kChannelClosed;
    SignalSemaphoreRecord(&g_channel.messages);
    return kChannelSuccess;
}

uint32_t QueryChannelVersion(const Parameters& p, bool from_user) {
    if (p[0] || p[1] || p[2] || !p[3] || p[4] != sizeof(uint32_t) || !p[5]) return kChannelBadParameter;
    auto* version = AddressOf<uint32_t>(p[3]);
    auto* returned = AddressOf<uint32_t>(p[5]);
    if (from_user && (!IsUserRange(version, sizeof *version) || !IsUserRange(returned, sizeof *returned))) {
        return kChannelBadParameter;
    }
    if (!StoreToCaller(version, kChannelProtocolVersion, from_user)) return kChannelBadParameter;
    if (!StoreToCaller(returned, sizeof(uint32_t), from_user)) return kChannelBadParameter;
    return kChannelSuccess;
}

// Copies the image of the head message; false when the client's buffer faulted.
bool CopyImage(void* buffer, const ChannelMessage& message, bool from_user) {
    const ChannelMessageImage header{0, message.total_size, message.type, message.data_length};
    auto* bytes = static_cast<uint8_t*>(buffer);
    return CopyToCaller(bytes, &header, sizeof header, from_user) &&
           CopyToCaller(bytes + sizeof header, message.data, message.data_length + 1, from_user);
}

// A read whose client memory faulted while the mutant is held: the head message (or the wake-up) stays for the
// next read. This read was not a short one, so the next short read keeps the message again.
uint32_t KeepForNextRead(uint32_t* returned, bool from_user) {
    g_channel.short_read_notice = 0;
    ReleaseMutantRecord(&g_channel.queue_mutant);
    StoreToCaller(returned, 0, from_user);
    SignalSemaphoreRecord(&g_channel.messages);
    return kChannelBadParameter;
}

uint32_t ReadChannelMessage(const Parameters& p, bool from_user) {
    Held reading(g_channel.read_lock);
    if (!reading) return kChannelBusy;
    void* buffer = AddressOf<void>(p[3]);
    const uint32_t length = p[4];
    auto* returned = AddressOf<uint32_t>(p[5]);
    if (p[0] || p[1] || p[2] || !buffer || length < kChannelMessageOverhead || !returned) {
        return kChannelBadParameter;
    }
    // The returned length must be told for the message to be taken, so its word is known writable first.
    if (from_user && (!IsUserRange(buffer, length) || !CallerCanWrite(returned, sizeof *returned, from_user))) {
        return kChannelBadParameter;
    }
    Held state(g_channel.state_lock);
    if (!state) return kChannelBusy;
    if (!g_channel.connected) return kChannelClosed;

    // Every store to the client below is made while the mutant is held and before the queue changes, so that one
    // that faults leaves the queue as it was.
    WaitSemaphoreRecord(&g_channel.messages);
    AcquireMutantRecord(&g_channel.queue_mutant);
    ChannelMessage* message = g_channel.head;
    if (!message) {
        // Woken without a message.
        g_channel.short_read_notice = 0;
        if (!StoreToCaller(returned, 0, from_user)) return KeepForNextRead(returned, from_user);
        ReleaseMutantRecord(&g_channel.queue_mutant);
        return kChannelSuccess;
    }
    const uint32_t total = message->total_size;
    if (total > length) {
        if (!g_channel.short_read_notice) {
            // The message stays queued and readable with a larger buffer. Its size is told while the mutant is
            // held: once it is released, a close may discard the message.
            if (!StoreToCaller(returned, total, from_user)) return KeepForNextRead(returned, from_user);
            g_channel.short_read_notice = 1;
            ReleaseMutantRecord(&g_channel.queue_mutant);
            SignalSemaphoreRecord(&g_channel.messages);
            return kChannelBufferTooSmall;
        }
        // A second too-small read in a row drops the message.
        if (!StoreToCaller(returned, 0, from_user)) return KeepForNextRead(returned, from_user);
        g_channel.short_read_notice = 0;
        Unlink();
        ReleaseMutantRecord(&g_channel.queue_mutant);
        Discard(message);
        return kChannelSuccess;
    }
    if (!CopyImage(buffer, *message, from_user) || !StoreToCaller(returned, total, from_user)) {
        return KeepForNextRead(returned, from_user);
    }
    Unlink();
    g_channel.short_read_notice = 0;
    ReleaseMutantRecord(&g_channel.queue_mutant);
    FreeBlock(message, FALSE);
    return kChannelSuccess;
}

}  // namespace

bool InitializeMutantRecord(MutantRecord* record) {
    KeInitializeMutant(&record->mutant, FALSE);
    record->initialized = 1;
    return true;
}

void AcquireMutantRecord(MutantRecord* record) {
    while (KeWaitForSingleObject(&record->mutant, Executive, KernelMode, FALSE, nullptr) != STATUS_SUCCESS) {
    }
}

void ReleaseMutantRecord(MutantRecord* record) { KeReleaseMutant(&record->mutant, 1, FALSE, FALSE); }

void ClearMutantRecord(MutantRecord* record) { RtlZeroMemory(record, sizeof *record); }

bool InitializeSemaphoreRecord(SemaphoreRecord* record, LONG start_count) {
    if (start_count < 0) return false;
    record->waiters = 0;
    KeInitializeSemaphore(&record->semaphore, start_count, kSemaphoreLimit);
    record->initialized = 1;
    return true;
}

void WaitSemaphoreRecord(SemaphoreRecord* record) {
    InterlockedIncrement(&record->waiters);
    while (KeWaitForSingleObject(&record->semaphore, Executive, KernelMode, FALSE, nullptr) != STATUS_SUCCESS) {
    }
    InterlockedDecrement(&record->waiters);
}

void SignalSemaphoreRecord(SemaphoreRecord* record) { KeReleaseSemaphore(&record->semaphore, 1, 1, FALSE); }

void ClearSemaphoreRecord(SemaphoreRecord* record) { RtlZeroMemory(record, sizeof *record); }

uint32_t __stdcall UnsupportedRequestHandler(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    return kChannelNotSupported;
}

uint32_t OpenChannel() {
    Held open_close(g_channel.open_close_lock);
    if (!open_close) return kChannelBusy;
    if (g_channel.open) return kChannelAlreadyOpen;
    if (g_channel.users != 0) return kChannelBusy;
    InitializeMutantRecord(&g_channel.queue_mutant);
    if (!InitializeSemaphoreRecord(&g_channel.messages, 0)) {
        ClearMutantRecord(&g_channel.queue_mutant);
        return kChannelSetupFailed;
    }
    g_channel.open = 1;
    return kChannelSuccess;
}

uint32_t CloseChannel() {
    Held open_close(g_channel.open_close_lock);
    if (!open_close) return kChannelBusy;
    if (!g_channel.open) return kChannelClosed;
    g_channel.open = 0;
    AcquireMutantRecord(&g_channel.queue_mutant);
    while (g_channel.head) Discard(Unlink());
    if (g_channel.users != 0) {
        // A call is still inside or a client is connected; the drained messages stay discarded.
        ReleaseMutantRecord(&g_channel.queue_mutant);
        g_channel.open = 1;
        return kChannelBusy;
    }
    ReleaseMutantRecord(&g_channel.queue_mutant);
    ClearSemaphoreRecord(&g_channel.messages);
    ClearMutantRecord(&g_channel.queue_mutant);
    g_channel.request_handler = nullptr;
    g_channel.discard_handler = nullptr;
    return kChannelSuccess;
}

uint32_t SetRequestHandler(ChannelRequestHandler handler) {
    if (!handler) return kChannelBadParameter;
    User user;
    if (!g_channel.open) return kChannelClosed;
    g_channel.request_handler = handler;
    return kChannelSuccess;
}

uint32_t SetDiscardHandler(ChannelDiscardHandler handler) {
    if (!handler) return kChannelBadParameter;
    User user;
    if (!g_channel.open) return kChannelClosed;
    g_channel.discard_handler = handler;
    return kChannelSuccess;
}

uint32_t PostChannelMessage(uint32_t type, const void* data, uint32_t length) {
    if (type == 0) return kChannelBadParameter;
    if (!data) length = 0;
    if (data && length == 0) return kChannelBadParameter;
    User user;
    if (!g_channel.open) return kChannelClosed;
    if (length > kLongestData) return kChannelNoMemory;
    auto* message = static_cast<ChannelMessage*>(AllocateBlock(kPoolPaged, length + kChannelMessageOverhead, FALSE));
    if (!message) return kChannelNoMemory;
    message->next = nullptr;
    message->total_size = length + kChannelMessageOverhead;
    message->type = type;
    message->data_length = length;
    if (length) RtlCopyMemory(message->data, data, length);
    message->data[length] = 0;
    AcquireMutantRecord(&g_channel.queue_mutant);
    if (g_channel.tail) {
        g_channel.tail->next = message;
    } else {
        g_channel.head = message;
    }
    g_channel.tail = message;
    ReleaseMutantRecord(&g_channel.queue_mutant);
    SignalSemaphoreRecord(&g_channel.messages);
    return kChannelSuccess;
}

uint32_t DispatchChannelRequest(const ChannelRequestRecord* record, bool from_user) {
    if (!record || !record->input || record->input_length != sizeof(ChannelRequest) || !record->output ||
        record->output_length != sizeof(uint32_t) || !record->returned_length) {
        return 0;
    }
    // The frame is read once; every check and every use below works on this copy.
    ChannelRequest frame;
    if (!CopyFromCaller(&frame, record->input, sizeof frame, from_user)) return 0;
    if (frame.opening_magic != kChannelOpeningMagic || frame.closing_magic != kChannelClosingMagic) return 0;
    // The result word is known to be writable before any handler runs: a request that could not be answered
    // must not have taken effect.
    auto* output = static_cast<uint32_t*>(record->output);
    if (!CallerCanWrite(output, sizeof *output, from_user)) return 0;

    const Parameters& p = frame.parameters;
    uint32_t result = 0;
    switch (record->control_code) {
        case kChannelUnsupported: result = kChannelNotSupported; break;
        case kChannelCallHandler: result = CallRequestHandler(p); break;
        case kChannelConnect: result = ConnectClient(p, from_user); break;
        case kChannelDisconnect: result = DisconnectClient(); break;
        case kChannelWakeReader: result = WakeReader(); break;
        case kChannelRead: result = ReadChannelMessage(p, from_user); break;
        case kChannelQueryVersion: result = QueryChannelVersion(p, from_user); break;
        default: return 0;
    }
    if (!StoreToCaller(output, result, from_user)) return 0;
    *record->returned_length = sizeof(uint32_t);
    return 1;
}

}  // namespace kenvlay

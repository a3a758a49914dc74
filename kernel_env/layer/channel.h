// The message channel between kernel code and one user-mode client of the device. Kernel code opens it, registers
// a request handler and posts typed messages; the client calls the handler, connects as the reader and reads the
// messages through framed control requests. Callers run at passive level; nobody waits on a held lock.
#pragma once

#include "kernel_env/public/channel_protocol.h"
#include "kernel_env/runtime/kernel.h"

namespace kenvlay {

// Called with the six parameters of a request; removes them itself. Its result is ignored.
using ChannelRequestHandler = uint32_t(__stdcall*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
// Told of every message dropped unread: type, data (null when there is none), length.
using ChannelDiscardHandler = void(__stdcall*)(uint32_t type, const void* data, uint32_t length);

// One device control request as the dispatch routine hands it over. The addresses are the caller's own.
struct ChannelRequestRecord {
    uint32_t control_code;
    const void* input;
    uint32_t input_length;
    void* output;
    uint32_t output_length;
    ULONG_PTR* returned_length;  // the request's information field
};

struct MutantRecord {
    uint32_t initialized;
    KMUTANT mutant;
};

struct SemaphoreRecord {
    uint32_t initialized;
    volatile LONG waiters;
    KSEMAPHORE semaphore;
};

uint32_t OpenChannel();
uint32_t CloseChannel();
uint32_t SetRequestHandler(ChannelRequestHandler handler);
uint32_t SetDiscardHandler(ChannelDiscardHandler handler);
uint32_t PostChannelMessage(uint32_t type, const void* data, uint32_t length);
// 1 when the request was one of the channel's and its result was written; 0 leaves it to the caller. `from_user`
// makes every address in the request and its frame checked as user memory.
uint32_t DispatchChannelRequest(const ChannelRequestRecord* record, bool from_user);
uint32_t __stdcall UnsupportedRequestHandler(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

bool InitializeMutantRecord(MutantRecord* record);
void AcquireMutantRecord(MutantRecord* record);
void ReleaseMutantRecord(MutantRecord* record);
void ClearMutantRecord(MutantRecord* record);
bool InitializeSemaphoreRecord(SemaphoreRecord* record, LONG start_count);
void WaitSemaphoreRecord(SemaphoreRecord* record);
void SignalSemaphoreRecord(SemaphoreRecord* record);
void ClearSemaphoreRecord(SemaphoreRecord* record);

}  // namespace kenvlay

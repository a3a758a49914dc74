// Kernel code of the tests' own, built against the kernel headers and the stand-in's import library: a small
// driver that misbehaves on request, and single faults of the kinds the stand-in must catch.
#pragma once

#include <cstdint>

extern "C" {

// The probe driver's entry routine; it creates \Device\Probe with the link \DosDevices\Probe.
long __stdcall ProbeDriverEntry(void* driver, void* registry_path);

// Device-control codes of the probe device. Any other code is completed with success.
inline constexpr uint32_t kProbeCompleteTwice = 0x222003;
inline constexpr uint32_t kProbeLeaveIncomplete = 0x222007;
inline constexpr uint32_t kProbeAnswerOtherStatus = 0x22200B;
inline constexpr uint32_t kProbeReturnRaised = 0x22200F;
inline constexpr uint32_t kProbeChangeAfterCompletion = 0x222017;
// Sends a request on to \Device\Kenvlay as kernel code, from within the request that asked for it. Input: a
// ProbeForward; output: a ProbeForwarded.
inline constexpr uint32_t kProbeForwardToKenvlay = 0x22201B;

struct ProbeForward {
    uint32_t code;
    uint32_t frame[8];  // a channel frame; its sixth parameter becomes the address of a word in pool
};
struct ProbeForwarded {
    long status;
    uint32_t result;
    uint32_t word;  // the pool word after the request; it starts as 0x5A5A5A5A
};

// Pool as kernel code allocates it, with the probe's tag "Prob".
void* ProbeAllocate(int paged, uint32_t size);
void ProbeFree(void* block);

// One fault each.
void ProbeFreeTwice();
void ProbePagedPoolAtDispatchLevel();
void ProbeWaitAtDispatchLevel();
void ProbeFastMutexTwice();
void ProbeReleaseMutantNotOwned();
void ProbeReleaseSemaphorePastLimit();
void ProbeWaitOnClearedMutant();
void ProbeWaitOnPagedEvent();
void ProbeCloseClosedHandle();
void ProbeFileCallAtApcLevel();
// A wrapped kernel call and nothing wrong with it, but for the stack it may be made on.
void ProbeWrappedCall();

// Kernel code reaching a device by its name: through a handle (ZwCreateFile, ZwDeviceIoControlFile), or through
// its object (IoGetDeviceObjectPointer, IoBuildDeviceIoControlRequest, IofCallDriver). The request's status.
long ProbeControlByHandle(const wchar_t* device, uint32_t code);
long ProbeControlByObject(const wchar_t* device, uint32_t code, void* output = nullptr, uint32_t output_length = 0,
                          uintptr_t* information = nullptr);
// Queues a work item and waits for it: 1 when it ran on another thread of the system process.
int ProbeRunWorkItem();

// Writes a file through ZwCreateFile and ZwWriteFile, from a pool block; the status of the first call that failed, else
// 0.
long ProbeWriteFile(const wchar_t* object_name, const char* bytes, uint32_t length);
}

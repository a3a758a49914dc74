#include "kernel_env/runtime/user_memory.h"

namespace kenvlay {
namespace {

constexpr ULONG kUnwinding = 0x2 | 0x4;  // unwinding, exit unwind

// The exception registration record that KenvlayGuardedCopy puts on its stack, with what the handler needs to
// resume at its recovery point.
struct GuardFrame {
    GuardFrame* next;
    void* handler;
    uintptr_t frame_pointer;
    uintptr_t recovery;
};

}  // namespace

extern "C" {

uint32_t __stdcall KenvlayGuardedCopy(void* destination, const void* source, uint32_t length);

// Any exception raised inside the copy resumes it at its recovery point with the stack as the frame left it.
EXCEPTION_DISPOSITION __cdecl KenvlayGuardHandler(EXCEPTION_RECORD* record, void* establisher, CONTEXT* context,
                                                  void*) {
    if (record->ExceptionFlags & kUnwinding) return ExceptionContinueSearch;
    const auto* frame = static_cast<const GuardFrame*>(establisher);
    context->Esp = reinterpret_cast<uintptr_t>(frame);
    context->Ebp = frame->frame_pointer;
    context->Eip = frame->recovery;
    return ExceptionContinueExecution;
}

}  // extern "C"

asm(R"(
    .intel_syntax noprefix
    .text
    .globl _KenvlayGuardedCopy@12
_KenvlayGuardedCopy@12:
    push ebp
    mov ebp, esp
    push ebx
    push esi
    push edi
    push offset 2f              # the recovery point
    push ebp
    push offset _KenvlayGuardHandler
    push dword ptr fs:[0]
    mov fs:[0], esp
    mov edi, [ebp+8]
    mov esi, [ebp+12]
    mov ecx, [ebp+16]
    cld
    rep movsb
    mov eax, 1
1:  mov ecx, [esp]
    mov fs:[0], ecx
    add esp, 16
    pop edi
    pop esi
    pop ebx
    pop ebp
    ret 12
2:  xor eax, eax
    jmp 1b
    .att_syntax prefix
)");

bool IsUserRange(const void* address, uint32_t length) {
    const auto start = reinterpret_cast<uintptr_t>(address);
    const uintptr_t limit = MmUserProbeAddress;
    return start <= limit && length <= limit - start;
}

bool GuardedCopy(void* destination, const void* source, uint32_t length) {
    return length == 0 || KenvlayGuardedCopy(destination, source, length) != 0;
}

bool CopyFromCaller(void* destination, const void* source, uint32_t length, bool from_user) {
    if (from_user && !IsUserRange(source, length)) return false;
    return GuardedCopy(destination, source, length);
}

bool CopyToCaller(void* destination, const void* source, uint32_t length, bool from_user) {
    if (from_user && !IsUserRange(destination, length)) return false;
    return GuardedCopy(destination, source, length);
}

bool StoreToCaller(uint32_t* destination, uint32_t value, bool from_user) {
    return destination && CopyToCaller(destination, &value, sizeof value, from_user);
}

bool CallerCanWrite(void* address, uint32_t length, bool from_user) {
    if (!address) return false;
    if (!from_user) return true;
    // Copying the bytes onto themselves reads and writes each one, so a page that is missing or read-only faults.
    return IsUserRange(address, length) && GuardedCopy(address, address, length);
}

}  // namespace kenvlay

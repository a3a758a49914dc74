#include "win32/guarded_read.h"

#include <windows.h>

#include <cstdint>

namespace {

constexpr DWORD kUnwinding = 0x2 | 0x4;  // unwinding, exit unwind

// The exception registration record that Win32GuardedRead puts on its stack, with what the handler needs to resume
// at its recovery point.
struct GuardFrame {
    GuardFrame* next;
    void* handler;
    uintptr_t frame_pointer;
    uintptr_t recovery;
};

}  // namespace

extern "C" {

DWORD __stdcall Win32GuardedRead(void* destination, const void* source, DWORD length);

// Any exception raised inside the copy resumes it at its recovery point with the stack as the frame left it. Only the
// assembly below names it, so it is marked used: link-time optimisation would otherwise drop it.
__attribute__((used))
EXCEPTION_DISPOSITION __cdecl Win32GuardHandler(EXCEPTION_RECORD* record, void* establisher, CONTEXT* context, void*) {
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
    .globl _Win32GuardedRead@12
_Win32GuardedRead@12:
    push ebp
    mov ebp, esp
    push ebx
    push esi
    push edi
    push offset 2f              # the recovery point
    push ebp
    push offset _Win32GuardHandler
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

namespace win32 {

bool GuardedRead(void* destination, const void* source, size_t length) {
    return length == 0 || Win32GuardedRead(destination, source, static_cast<DWORD>(length)) != 0;
}

}  // namespace win32

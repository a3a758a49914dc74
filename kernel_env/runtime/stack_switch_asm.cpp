// The routines that move a caller's stack pointer, written for the processor directly (32-bit x86, Intel syntax).
// Each keeps the callee-saved registers and the frame pointer of its caller, so a caller that addresses its own
// frame through the frame pointer finds it wherever the stack pointer has gone.

asm(R"(
    .intel_syntax noprefix
    .text

# uintptr_t __stdcall SwitchToThreadStack()
    .globl _SwitchToThreadStack@0
_SwitchToThreadStack@0:
    call _KenvlayPrepareSwitchToThreadStack
    test eax, eax
    jz 1f
    pop edx                 # the return address
    mov ecx, esp            # the token: where the caller stands on the private stack
    mov esp, eax            # continue on the thread's own stack at the saved position
    mov eax, ecx
    jmp edx
1:  ret

# void __stdcall ReturnToPrivateStack(uintptr_t token)
    .globl _ReturnToPrivateStack@4
_ReturnToPrivateStack@4:
    pop edx                 # the return address
    pop ecx                 # the token
    mov eax, esp            # the caller's position on the thread stack becomes the saved position
    push edx
    push ecx
    push eax
    call _KenvlayPrepareReturnToPrivateStack
    add esp, 4
    pop ecx
    pop edx
    test eax, eax
    jz 1f
    mov esp, ecx
1:  jmp edx

# void __stdcall CallOnStack(uintptr_t stack_top, StackRoutine routine, uintptr_t argument, uintptr_t* save_slot)
    .globl _CallOnStack@16
_CallOnStack@16:
    push ebp
    mov ebp, esp
    push ebx
    push esi
    push edi
    push 0                  # marks the saved position as not belonging to a private-stack block
    mov eax, [ebp+20]
    mov [eax], esp          # switch-back calls continue below this
    mov ecx, [ebp+8]
    and ecx, -16
    mov esp, ecx
    push ebp                # keeps the alignment the routine's frame had before
    push dword ptr [ebp+16]
    call dword ptr [ebp+12] # leaves its argument, and keeps ebp as every routine does
    lea esp, [ebp-12]
    pop edi
    pop esi
    pop ebx
    pop ebp
    ret 16

# int32_t __stdcall EnterPrivateStack(uint32_t size)
    .globl _EnterPrivateStack@4
_EnterPrivateStack@4:
    push dword ptr [esp+4]
    call _KenvlayPreparePrivateStack
    add esp, 4
    cmp eax, 1
    ja 1f
    neg eax                 # 1 (already on a private stack) gives -1, 0 (no memory) gives 0
    ret 4
1:  mov ecx, [esp+4]
    lea ecx, [eax+ecx+4]    # the block's last word, just above its stack
    pop edx                 # the return address
    add esp, 4              # the argument
    push eax                # the block's address stays on the thread stack
    mov eax, esp
    mov [ecx], eax          # the thread-stack position, kept in the block's last word as well
    push edx
    push ecx
    push eax
    call _KenvlaySetSavedStackPosition
    add esp, 4
    pop ecx
    pop edx
    mov esp, ecx            # continue just below the top of the block
    mov eax, -1
    jmp edx

# void __stdcall LeavePrivateStack()
    .globl _LeavePrivateStack@0
_LeavePrivateStack@0:
    call _KenvlayPrepareLeavePrivateStack
    test eax, eax
    jz 1f
    pop edx                 # the return address
    mov esp, eax            # back on the thread stack, where the block's address lies
    pop eax
    push edx
    push eax
    call _KenvlayFinishLeavePrivateStack
    add esp, 4
1:  ret

# uint32_t __stdcall CallKernelRoutine(const void* routine, const uint32_t* arguments, uint32_t count,
#                                      uint32_t in_registers)
    .globl _CallKernelRoutine@16
_CallKernelRoutine@16:
    push ebp
    mov ebp, esp
    push ebx
    push esi
    push edi
    xor ebx, ebx            # the token; 0 while no switch took place
    call _KenvlayIsOnThreadStack
    test eax, eax
    jnz 1f
    call _SwitchToThreadStack@0
    mov ebx, eax
1:  mov esi, [ebp+12]
    mov ecx, [ebp+16]
2:  cmp ecx, [ebp+20]
    jbe 3f
    dec ecx
    push dword ptr [esi+ecx*4]
    jmp 2b
3:  cmp dword ptr [ebp+20], 0
    je 4f
    mov ecx, [esi]
    cmp dword ptr [ebp+20], 1
    je 4f
    mov edx, [esi+4]
4:  call dword ptr [ebp+8]
    mov edi, eax
    test ebx, ebx
    jz 5f
    push ebx
    call _ReturnToPrivateStack@4
5:  mov eax, edi
    lea esp, [ebp-12]
    pop edi
    pop esi
    pop ebx
    pop ebp
    ret 16

    .att_syntax prefix
)");

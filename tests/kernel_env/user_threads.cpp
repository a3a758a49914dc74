#include "tests/kernel_env/user_threads.h"

#include <windows.h>

#include <process.h>

namespace test {
namespace {

struct Start {
    void (*routine)(void*);
    void* context;
};

unsigned __stdcall Run(void* argument) {
    const Start start = *static_cast<Start*>(argument);
    delete static_cast<Start*>(argument);
    start.routine(start.context);
    return 0;
}

}  // namespace

void* StartThread(void (*routine)(void*), void* context) {
    auto* start = new Start{routine, context};
    const uintptr_t thread = _beginthreadex(nullptr, 0, &Run, start, 0, nullptr);
    if (!thread) delete start;
    return reinterpret_cast<void*>(thread);
}

bool JoinThread(void* thread, uint32_t milliseconds) {
    const bool ended = WaitForSingleObject(thread, milliseconds) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return ended;
}

void* UnmappedUserPage() {
    static void* page = VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS);
    return page;
}

void* ReserveUserSpan(uint32_t size) { return VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS); }

bool CommitUserPages(void* address, uint32_t size) {
    return VirtualAlloc(address, size, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

void ReleaseUserSpan(void* span) { VirtualFree(span, 0, MEM_RELEASE); }

void SleepFor(uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace test

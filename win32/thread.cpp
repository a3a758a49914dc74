#include "win32/thread.h"

#include <process.h>

#include <memory>

#include "win32/boundary.h"

namespace win32 {
namespace {

unsigned __stdcall RunWork(void* context) {
    const std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(context));
    return NoThrow(*work) ? 0 : 1;
}

}  // namespace

std::optional<Thread> Thread::Start(std::function<void()> work) {
    auto* const owned_by_thread = new std::function<void()>(std::move(work));
    unsigned id = 0;
    Handle handle(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, RunWork, owned_by_thread, 0, &id)));
    if (handle) return Thread(std::move(handle), id);
    delete owned_by_thread;
    return std::nullopt;
}

}  // namespace win32

// Real threads and user memory for the layer's tests, from a file that sees Windows' headers rather than the
// kernel's.
#pragma once

#include <cstdint>

namespace test {

// Starts `routine(context)` on a new thread; JoinThread waits for it (at most `milliseconds`) and closes it.
void* StartThread(void (*routine)(void*), void* context);
bool JoinThread(void* thread, uint32_t milliseconds = 90'000);

// A page of the user address range that is reserved but not committed: touching it faults.
void* UnmappedUserPage();
// A span of the user address range that is reserved only, pages of it committed read-write, and its release.
void* ReserveUserSpan(uint32_t size);
bool CommitUserPages(void* address, uint32_t size);
void ReleaseUserSpan(void* span);

void SleepFor(uint32_t milliseconds);

// Polls until `condition` holds, for at most `milliseconds`. False when it never did.
template <typename Condition>
bool WaitUntilTrue(Condition condition, uint32_t milliseconds = 90'000) {
    for (uint32_t waited = 0; !condition(); waited += 10) {
        if (waited > milliseconds) return false;
        SleepFor(10);
    }
    return true;
}

}  // namespace test

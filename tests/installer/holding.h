// An entry that holds a package's run still: it says that it has begun, then waits until the test lets it go.
#pragma once

#include <windows.h>

namespace test {

inline constexpr char kProgramBegan[] = "Veltrano test holding program began";
inline constexpr char kProgramReleased[] = "Veltrano test holding program released";
inline constexpr char kActionBegan[] = "Veltrano test holding action began";
inline constexpr char kActionReleased[] = "Veltrano test holding action released";

// The test makes both events before the run starts; an entry that is let go stays free in later runs.
inline void HoldUntilReleased(const char* began, const char* released) {
    const HANDLE began_event = CreateEventA(nullptr, FALSE, FALSE, began);
    const HANDLE released_event = CreateEventA(nullptr, TRUE, FALSE, released);
    if (began_event) SetEvent(began_event);
    if (released_event) WaitForSingleObject(released_event, 5 * 60'000);
    if (released_event) CloseHandle(released_event);
    if (began_event) CloseHandle(began_event);
}

}  // namespace test

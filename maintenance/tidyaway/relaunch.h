// The two ends of the hand-over from the installed program, the launcher, to its temporary copy.
#pragma once

namespace maintenance {

// Starts a copy of this program as `"<copy>" <handle of this process> "<this program>"`. The system deletes the copy
// when it has ended. A failure leaves no file.
void StartTemporaryCopy();

// Returns when the process behind the inherited handle has ended.
void WaitForLauncher(const char* handle_text);

}  // namespace maintenance

#include "tests/support/held_open.h"

#include "tests/support/files.h"
#include "tests/support/test.h"

namespace test {
namespace {

std::string NextEventName() {
    static unsigned count = 0;
    return win32::Format("file holder %lu-%u", GetCurrentProcessId(), ++count);
}

}  // namespace

HeldOpen::HeldOpen(const std::string& path)
    : name_(NextEventName()),
      ready_(win32::EventKind::ManualReset, (name_ + " ready").c_str()),
      release_(win32::EventKind::ManualReset, (name_ + " release").c_str()) {
    CAPTURE(path);
    REQUIRE((ready_ && release_));
    holder_ = win32::Process::Start(win32::Quote(FixturePath("file_holder.exe")) + ' ' + win32::Quote(path) + ' ' +
                                    win32::Quote(name_ + " ready") + ' ' + win32::Quote(name_ + " release"));
    REQUIRE(holder_.has_value());
    const HANDLE either[] = {ready_.Get(), holder_->Get()};
    const DWORD held = WaitForMultipleObjects(2, either, FALSE, kPatience);
    if (held != WAIT_OBJECT_0) TerminateProcess(holder_->Get(), ERROR_TIMEOUT);
    REQUIRE_MESSAGE(held == WAIT_OBJECT_0, "the file was not held");
}

HeldOpen::~HeldOpen() {
    release_.Set();
    if (!holder_->Wait(kPatience)) TerminateProcess(holder_->Get(), ERROR_TIMEOUT);
}

}  // namespace test

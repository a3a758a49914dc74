// Stands in for the update client. Its settings:
//   QRNTW_RESULT    what it answers
//   QRNTW_WAIT_FOR  an event that it waits for first
//   QRNTW_CALLBACK  "plain" or "multithreaded": calls back on a new thread, without COM or with COM in that mode
#include "maintenance/defpull/qrntw.h"

#include <cstdlib>
#include <cstring>

#include "tests/outside/recording/recording.h"
#include "win32/sync.h"
#include "win32/text.h"
#include "win32/thread.h"

namespace maintenance {
namespace {

bool ThreadHasCom() {
    ULONG_PTR context = 0;
    return SUCCEEDED(CoGetContextToken(&context));
}

void CallBack(UpdateEventCallback* on_event, bool multithreaded) {
    if (multithreaded) CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    UpdateEventRecord record{.text = "From the client", .version = "1.0"};
    const DWORD answer = on_event(&record);
    outside::Record(win32::Format("callback gave %lu, COM is %s", answer, ThreadHasCom() ? "on" : "off"));
    if (multithreaded) CoUninitialize();
}

}  // namespace

DWORD WINAPI DoTidewellEx(DWORD reserved, char* items, DWORD option_bits, UpdateEventCallback* on_event) {
    std::string list;
    for (const char* item = items; *item; item += std::strlen(item) + 1) list += win32::Format("<%s>", item);
    outside::Record(win32::Format("update(%lu, %s, %lu)", reserved, list.c_str(), option_bits));

    if (const std::string name = outside::Setting("QRNTW_WAIT_FOR"); !name.empty()) {
        win32::Event(win32::EventKind::ManualReset, name.c_str()).Wait();
    }
    if (const std::string mode = outside::Setting("QRNTW_CALLBACK"); !mode.empty()) {
        const auto thread = win32::Thread::Start([&] { CallBack(on_event, mode == "multithreaded"); });
        if (thread) thread->Wait();
    }
    return std::strtoul(outside::Setting("QRNTW_RESULT").c_str(), nullptr, 0);
}

}  // namespace maintenance

// Violations and the failures that tests inject.
#include <cstdio>
#include <deque>
#include <map>

#include "tests/outside/kernel/kernel.h"
#include "tests/outside/kernel/standin.h"

namespace kernel {

namespace {

struct InjectedCall {
    int countdown;
    NTSTATUS status;
};

host::Lock lock;
std::deque<std::string> violations;  // a deque keeps the texts where they are while more are added
std::map<std::string, InjectedCall> injected;
volatile LONG any_injected = 0;

}  // namespace

std::string Hex(uintptr_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
    return text;
}

void Violation(const std::string& text) {
    host::Print("stand-in kernel: " + text);
    const host::Hold hold(lock);
    violations.push_back(text);
}

bool InjectedFailure(const char* routine, NTSTATUS* status) {
    if (!any_injected) return false;
    const host::Hold hold(lock);
    const auto found = injected.find(routine);
    if (found == injected.end() || --found->second.countdown != 0) return false;
    *status = found->second.status;
    injected.erase(found);
    any_injected = !injected.empty();
    return true;
}

}  // namespace kernel

using namespace kernel;

extern "C" {

int Standin_ViolationCount() {
    const host::Hold hold(lock);
    return static_cast<int>(violations.size());
}

const char* Standin_Violation(int index) {
    const host::Hold hold(lock);
    return index >= 0 && index < static_cast<int>(violations.size()) ? violations[index].c_str() : nullptr;
}

void Standin_FailRoutine(const char* routine, int nth, long status) {
    const host::Hold hold(lock);
    if (nth > 0) {
        injected[routine] = {nth, status};
    } else {
        injected.erase(routine);
    }
    any_injected = !injected.empty();
}

int Standin_RoutineFailurePending(const char* routine) {
    const host::Hold hold(lock);
    return injected.count(routine) ? 1 : 0;
}

void Standin_Reset() {
    ForgetDevices();
    ForgetHandles();
    ForgetWork();
    ForgetSections();
    ForgetThreadNotifications();
    ResetCurrentThread();
    ForgetPool();
    const host::Hold hold(lock);
    violations.clear();
    injected.clear();
    any_injected = 0;
}

}  // extern "C"

// The stand-in kernel itself: that it gives what kernel code relies on, and catches what the real one would.
#include <windows.h>

#include <cstring>
#include <string>

#include "tests/kernel_env/probe_driver.h"
#include "tests/outside/kernel/kernel_test.h"
#include "tests/support/files.h"

namespace {

// Runs `routine` and answers what the stand-in found wrong meanwhile, then forgets it.
template <typename Routine>
std::string ViolationsOf(Routine routine) {
    Standin_Reset();
    routine();
    std::string found;
    for (int index = 0; index < Standin_ViolationCount(); ++index)
        found += Standin_Violation(index) + std::string("\n");
    Standin_Reset();
    return found;
}

struct FiberCall {
    void (*routine)();
    void* thread_fiber;
};

void WINAPI RunOnFiber(void* parameter) {
    auto* call = static_cast<FiberCall*>(parameter);
    call->routine();
    SwitchToFiber(call->thread_fiber);
}

// Runs `routine` on a stack of its own, apart from the thread's.
void OnPrivateStack(void (*routine)()) {
    FiberCall call{routine, ConvertThreadToFiber(nullptr)};
    REQUIRE(call.thread_fiber != nullptr);
    void* fiber = CreateFiber(64 * 1024, RunOnFiber, &call);
    REQUIRE(fiber != nullptr);
    SwitchToFiber(fiber);
    DeleteFiber(fiber);
    ConvertFiberToThread();
}

}  // namespace

TEST_CASE("the stand-in reports each fault that the real kernel would not let pass") {
    const struct {
        const char* fault;
        void (*routine)();
        const char* reported;
    } cases[] = {
        {"free twice", ProbeFreeTwice, "ExFreePoolWithTag of 0x"},
        {"paged pool at dispatch level", ProbePagedPoolAtDispatchLevel, "ExAllocatePoolWithTag called at IRQL 2"},
        {"wait at dispatch level", ProbeWaitAtDispatchLevel, "KeWaitForSingleObject called at IRQL 2"},
        {"fast mutex twice", ProbeFastMutexTwice, "which this thread holds already"},
        {"mutant not owned", ProbeReleaseMutantNotOwned, "by a thread that does not own it"},
        {"semaphore past its limit", ProbeReleaseSemaphorePastLimit, "past its limit"},
        {"wait on a cleared mutant", ProbeWaitOnClearedMutant, "not an initialised event, mutant or semaphore"},
        {"wait on an event in paged pool", ProbeWaitOnPagedEvent, "in paged pool"},
        {"handle closed twice", ProbeCloseClosedHandle, "which is not an open handle"},
        {"file call at APC level", ProbeFileCallAtApcLevel, "ZwQuerySystemInformation called at IRQL 1"},
    };
    for (const auto& c : cases) {
        CAPTURE(c.fault);
        CHECK(ViolationsOf(c.routine).find(c.reported) != std::string::npos);
    }
    CHECK(ViolationsOf(ProbeWrappedCall).empty());
}

TEST_CASE("a wrapped call on a stack other than the thread's is reported") {
    CHECK(ViolationsOf([] { OnPrivateStack(ProbeWrappedCall); }).find("called on a private stack") !=
          std::string::npos);
}

TEST_CASE("requests are checked for their completion") {
    const test::FreshKernel kernel;
    void* driver = nullptr;
    REQUIRE(Standin_LoadDriver(L"\\Driver\\Probe", reinterpret_cast<void*>(ProbeDriverEntry), &driver) == 0);
    CHECK(Standin_Devices() == 1);
    CHECK(std::wstring(Standin_LinkTarget(L"\\??\\Probe")) == L"\\Device\\Probe");
    void* file = nullptr;
    REQUIRE(Standin_OpenDevice(L"\\\\.\\Probe", 1, &file) == 0);

    uintptr_t information = 99;
    CHECK(Standin_DeviceControl(file, 1, 0x222013, nullptr, 0, nullptr, 0, &information) == 0);
    CHECK(information == 0);
    CHECK(Standin_ViolationCount() == 0);

    const struct {
        uint32_t code;
        const char* reported;
    } cases[] = {
        {kProbeCompleteTwice, "a request completed twice"},
        {kProbeLeaveIncomplete, "neither completed a request nor answered STATUS_PENDING"},
        {kProbeAnswerOtherStatus, "answered 0xC0000001 for a request it completed with 0x00000000"},
        {kProbeReturnRaised, "returned at IRQL 2 instead of 0"},
        {kProbeChangeAfterCompletion, "changed a request after completing it"},
    };
    for (const auto& c : cases) {
        CAPTURE(c.code);
        const int before = Standin_ViolationCount();
        Standin_DeviceControl(file, 1, c.code, nullptr, 0, nullptr, 0, nullptr);
        REQUIRE(Standin_ViolationCount() == before + 1);
        CHECK(std::string(Standin_Violation(before)).find(c.reported) != std::string::npos);
    }
    CHECK(Standin_Irql() == 0);
    Standin_CloseDevice(file);
    Standin_Reset();
}

TEST_CASE("kernel code reaches a device by its name, and work items run on a system thread") {
    const test::FreshKernel kernel;
    void* driver = nullptr;
    REQUIRE(Standin_LoadDriver(L"\\Driver\\Probe", reinterpret_cast<void*>(ProbeDriverEntry), &driver) == 0);
    for (const wchar_t* name : {L"\\Device\\Probe", L"\\DosDevices\\Probe", L"\\??\\Probe"}) {
        CHECK(ProbeControlByHandle(name, 0x222013) == 0);
        CHECK(ProbeControlByObject(name, 0x222013) == 0);
    }
    CHECK(ProbeControlByObject(L"\\Device\\Missing", 0x222013) == static_cast<long>(0xC0000034));
    CHECK(Standin_OpenHandles() == 0);
    CHECK(ProbeRunWorkItem() == 1);
    Standin_FailAllocation(1);
    CHECK(ProbeControlByObject(L"\\Device\\Probe", 0x222013) == static_cast<long>(0xC000009A));
}

TEST_CASE("pool blocks are tracked, filled and counted, and an allocation fails when asked to") {
    const test::FreshKernel kernel;
    const int before = Standin_Allocations();
    auto* block = static_cast<unsigned char*>(ProbeAllocate(1, 10));
    REQUIRE(block != nullptr);
    CHECK(reinterpret_cast<uintptr_t>(block) >= kStandinUserProbeAddress);
    size_t size = 0;
    int paged = 0;
    uint32_t tag = 0;
    REQUIRE(Standin_PoolBlockInfo(block, &size, &paged, &tag));
    CHECK(size == 10);
    CHECK(paged == 1);
    CHECK(tag == 0x626F7250);
    for (size_t at = 0; at < 10; ++at) CHECK(block[at] == kFreshPoolByte);
    CHECK(Standin_PoolBlocks() == 1);
    ProbeFree(block);
    CHECK(block[0] == kFreedPoolByte);
    CHECK(Standin_PoolBlocks() == 0);

    Standin_FailAllocation(2);
    void* first = ProbeAllocate(0, 16);
    CHECK(first != nullptr);
    CHECK(ProbeAllocate(0, 16) == nullptr);
    void* third = ProbeAllocate(0, 16);
    CHECK(third != nullptr);
    CHECK(Standin_Allocations() == before + 4);
    ProbeFree(first);
    ProbeFree(third);
    CHECK(Standin_PoolBlocks() == 0);
}

TEST_CASE("file calls reach the real file system, with names resolved as the object manager does") {
    const test::FreshKernel kernel;
    const test::TempFolder folder;
    const std::string path = folder / "written.txt";
    const std::wstring name = L"\\DosDevices\\" + std::wstring(path.begin(), path.end());
    CHECK(ProbeWriteFile(name.c_str(), "abc", 3) == 0);
    CHECK(test::FileBytes(path) == "abc");
    CHECK(Standin_OpenHandles() == 0);
}

TEST_CASE("kernel memory and thread objects lie above the user range") {
    const test::FreshKernel kernel;
    CHECK(reinterpret_cast<uintptr_t>(Standin_CurrentThread()) >= kStandinUserProbeAddress);
    void* thread = Standin_NewThread();
    CHECK(thread != Standin_CurrentThread());
    void* seen = nullptr;
    Standin_RunAsThread(
        thread, [](void* context) { *static_cast<void**>(context) = Standin_CurrentThread(); }, &seen);
    CHECK(seen == thread);
    Standin_EndThread(thread);
    CHECK_FALSE(Standin_ThreadObjectInUse(thread));
    // The next thread object lands where the last one was.
    void* next = Standin_NewThread();
    CHECK(next == thread);
    Standin_EndThread(next);
}

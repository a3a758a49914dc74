// The rest of what kernel code calls: strings, time, delays, the version, work items, user-memory probes,
// pageable sections, and the kernel's variables.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>

#include "tests/outside/kernel/kernel.h"
#include "tests/outside/kernel/standin.h"

namespace kernel {

namespace {

constexpr ULONG kStringTag = 0x67727453;  // "Strg"

BOOLEAN NtdllFlag(const char* name) {
    const auto* flag = static_cast<const BOOLEAN*>(host::NtdllRoutine(name));
    return flag ? *flag : FALSE;
}

host::Lock lock;
std::map<const IMAGE_SECTION_HEADER*, int> locked_sections;
std::deque<PWORK_QUEUE_ITEM> work;
host::Condition work_queued;
bool worker_started = false;
LONGLONG last_delay = 0;
ULONG version_major = 0, version_minor = 0, version_build = 0;

void RunWork(void*) {
    for (;;) {
        PWORK_QUEUE_ITEM item;
        {
            const host::Hold hold(lock);
            while (work.empty()) work_queued.Wait(lock, host::kForever);
            item = work.front();
            work.pop_front();
        }
        ThreadObject* thread = CurrentThread();
        item->WorkerRoutine(item->Parameter);
        if (thread->irql != PASSIVE_LEVEL) {
            Violation("a work item returned at IRQL " + std::to_string(thread->irql));
            thread->irql = PASSIVE_LEVEL;
        }
        if (thread->fast_mutexes || thread->spin_locks || thread->mutants) {
            Violation("a work item returned holding a lock");
        }
    }
}

void ReadVersion() {
    if (version_major) return;
    RTL_OSVERSIONINFOW information{};
    information.dwOSVersionInfoSize = sizeof information;
    static const auto real = Ntdll<decltype(&RtlGetVersion)>("RtlGetVersion");
    real(&information);
    version_major = information.dwMajorVersion;
    version_minor = information.dwMinorVersion;
    version_build = information.dwBuildNumber;
}

// A string that the kernel allocates for its caller, in paged pool, as the real one does.
template <typename Target>
NTSTATUS AllocateFor(Target* target, ULONG size, const char* routine) {
    if (size > MAXUSHORT) return STATUS_INVALID_PARAMETER_2;
    target->Buffer = static_cast<decltype(target->Buffer)>(AllocatePool(PagedPool, size, kStringTag, routine));
    if (!target->Buffer) return STATUS_NO_MEMORY;
    target->Length = 0;
    target->MaximumLength = static_cast<USHORT>(size);
    return STATUS_SUCCESS;
}

template <typename Target>
void FreeString(Target* target, const char* routine) {
    if (target->Buffer) FreePool(target->Buffer, kStringTag, true, routine);
    target->Buffer = nullptr;
    target->Length = target->MaximumLength = 0;
}

// Runs a conversion that the caller asked the kernel to allocate for, into a block of the stand-in's pool.
template <typename Target, typename Convert>
NTSTATUS Converted(Target* target, BOOLEAN allocate, ULONG size, const char* routine, Convert convert) {
    RequireIrqlAtMost(PASSIVE_LEVEL, routine);
    if (!allocate) return convert();
    if (const NTSTATUS status = AllocateFor(target, size, routine); !NT_SUCCESS(status)) return status;
    const NTSTATUS status = convert();
    if (!NT_SUCCESS(status)) FreeString(target, routine);
    return status;
}

}  // namespace

std::wstring ToString(PCUNICODE_STRING text) {
    if (!text || !text->Buffer) return {};
    return std::wstring(text->Buffer, text->Length / sizeof(wchar_t));
}

const IMAGE_SECTION_HEADER* FindImageSection(const void* address) {
    const auto* base = static_cast<const UCHAR*>(host::AllocationBase(address));
    if (!base || !host::IsReadable(base, 0x1000)) return nullptr;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0 || dos->e_lfanew > 0x1000) return nullptr;
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    if (headers->Signature != IMAGE_NT_SIGNATURE) return nullptr;
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(headers);
    const auto offset = static_cast<ULONG>(static_cast<const UCHAR*>(address) - base);
    for (int index = 0; index < headers->FileHeader.NumberOfSections; ++index, ++section) {
        const ULONG size =
            section->Misc.VirtualSize > section->SizeOfRawData ? section->Misc.VirtualSize : section->SizeOfRawData;
        if (offset >= section->VirtualAddress && offset < section->VirtualAddress + size) return section;
    }
    return nullptr;
}

bool IsSectionLocked(const IMAGE_SECTION_HEADER* section) {
    const host::Hold hold(lock);
    const auto found = locked_sections.find(section);
    return found != locked_sections.end() && found->second > 0;
}

void ForgetSections() {
    const host::Hold hold(lock);
    locked_sections.clear();
}

void ForgetWork() {
    const host::Hold hold(lock);
    work.clear();
}

}  // namespace kernel

using namespace kernel;

extern "C" {

ULONG MmUserProbeAddress = kUserProbeAddress;
PVOID MmHighestUserAddress = reinterpret_cast<PVOID>(kUserProbeAddress - 0x10001);
PVOID MmSystemRangeStart = reinterpret_cast<PVOID>(0x80000000);
BOOLEAN NlsMbCodePageTag = NtdllFlag("NlsMbCodePageTag");
BOOLEAN NlsMbOemCodePageTag = NtdllFlag("NlsMbOemCodePageTag");

VOID NTAPI RtlInitUnicodeString(PUNICODE_STRING target, PCWSTR source) {
    size_t length = 0;
    if (source) {
        while (source[length]) ++length;
    }
    // Longer texts are cut to what a counted string holds.
    const size_t bytes = length * sizeof(WCHAR) < MAXUSHORT - 1 ? length * sizeof(WCHAR) : MAXUSHORT - 1 - 1;
    target->Buffer = const_cast<PWSTR>(source);
    target->Length = static_cast<USHORT>(bytes);
    target->MaximumLength = static_cast<USHORT>(source ? bytes + sizeof(WCHAR) : 0);
}

VOID NTAPI RtlInitAnsiString(PANSI_STRING target, PCSZ source) {
    size_t length = 0;
    if (source) {
        while (source[length]) ++length;
    }
    const size_t bytes = length < MAXUSHORT ? length : MAXUSHORT - 1;
    target->Buffer = const_cast<PCHAR>(source);
    target->Length = static_cast<USHORT>(bytes);
    target->MaximumLength = static_cast<USHORT>(source ? bytes + 1 : 0);
}

VOID NTAPI RtlInitString(PSTRING target, PCSZ source) { RtlInitAnsiString(target, source); }

ULONG NTAPI RtlxAnsiStringToUnicodeSize(PCANSI_STRING source) {
    static const auto real = Ntdll<decltype(&RtlxAnsiStringToUnicodeSize)>("RtlxAnsiStringToUnicodeSize");
    return real(source);
}

ULONG NTAPI RtlxOemStringToUnicodeSize(PCOEM_STRING source) {
    static const auto real = Ntdll<decltype(&RtlxOemStringToUnicodeSize)>("RtlxOemStringToUnicodeSize");
    return real(source);
}

ULONG NTAPI RtlxUnicodeStringToAnsiSize(PCUNICODE_STRING source) {
    static const auto real = Ntdll<decltype(&RtlxUnicodeStringToAnsiSize)>("RtlxUnicodeStringToAnsiSize");
    return real(source);
}

ULONG NTAPI RtlxUnicodeStringToOemSize(PCUNICODE_STRING source) {
    static const auto real = Ntdll<decltype(&RtlxUnicodeStringToOemSize)>("RtlxUnicodeStringToOemSize");
    return real(source);
}

NTSTATUS NTAPI RtlAnsiStringToUnicodeString(PUNICODE_STRING target, PCANSI_STRING source, BOOLEAN allocate) {
    static const auto real = Ntdll<decltype(&RtlAnsiStringToUnicodeString)>("RtlAnsiStringToUnicodeString");
    return Converted(target, allocate, RtlxAnsiStringToUnicodeSize(source), "RtlAnsiStringToUnicodeString",
                     [&] { return real(target, source, FALSE); });
}

NTSTATUS NTAPI RtlOemStringToUnicodeString(PUNICODE_STRING target, PCOEM_STRING source, BOOLEAN allocate) {
    static const auto real = Ntdll<decltype(&RtlOemStringToUnicodeString)>("RtlOemStringToUnicodeString");
    return Converted(target, allocate, RtlxOemStringToUnicodeSize(source), "RtlOemStringToUnicodeString",
                     [&] { return real(target, source, FALSE); });
}

NTSTATUS NTAPI RtlUnicodeStringToAnsiString(PANSI_STRING target, PCUNICODE_STRING source, BOOLEAN allocate) {
    static const auto real = Ntdll<decltype(&RtlUnicodeStringToAnsiString)>("RtlUnicodeStringToAnsiString");
    return Converted(target, allocate, RtlxUnicodeStringToAnsiSize(source), "RtlUnicodeStringToAnsiString",
                     [&] { return real(target, source, FALSE); });
}

NTSTATUS NTAPI RtlUnicodeStringToOemString(POEM_STRING target, PCUNICODE_STRING source, BOOLEAN allocate) {
    static const auto real = Ntdll<decltype(&RtlUnicodeStringToOemString)>("RtlUnicodeStringToOemString");
    return Converted(target, allocate, RtlxUnicodeStringToOemSize(source), "RtlUnicodeStringToOemString",
                     [&] { return real(target, source, FALSE); });
}

VOID NTAPI RtlFreeUnicodeString(PUNICODE_STRING text) { FreeString(text, "RtlFreeUnicodeString"); }
VOID NTAPI RtlFreeAnsiString(PANSI_STRING text) { FreeString(text, "RtlFreeAnsiString"); }
VOID NTAPI RtlFreeOemString(POEM_STRING text) { FreeString(text, "RtlFreeOemString"); }

VOID NTAPI RtlCopyUnicodeString(PUNICODE_STRING target, PCUNICODE_STRING source) {
    static const auto real = Ntdll<decltype(&RtlCopyUnicodeString)>("RtlCopyUnicodeString");
    real(target, source);
}

LONG NTAPI RtlCompareUnicodeString(PCUNICODE_STRING first, PCUNICODE_STRING second, BOOLEAN insensitive) {
    static const auto real = Ntdll<decltype(&RtlCompareUnicodeString)>("RtlCompareUnicodeString");
    return real(first, second, insensitive);
}

BOOLEAN NTAPI RtlEqualUnicodeString(PCUNICODE_STRING first, PCUNICODE_STRING second, BOOLEAN insensitive) {
    static const auto real = Ntdll<decltype(&RtlEqualUnicodeString)>("RtlEqualUnicodeString");
    return real(first, second, insensitive);
}

WCHAR NTAPI RtlUpcaseUnicodeChar(WCHAR character) {
    static const auto real = Ntdll<decltype(&RtlUpcaseUnicodeChar)>("RtlUpcaseUnicodeChar");
    return real(character);
}

VOID NTAPI RtlTimeToTimeFields(PLARGE_INTEGER time, PTIME_FIELDS fields) {
    static const auto real = Ntdll<decltype(&RtlTimeToTimeFields)>("RtlTimeToTimeFields");
    real(time, fields);
}

BOOLEAN NTAPI RtlTimeFieldsToTime(PTIME_FIELDS fields, PLARGE_INTEGER time) {
    static const auto real = Ntdll<decltype(&RtlTimeFieldsToTime)>("RtlTimeFieldsToTime");
    return real(fields, time);
}

VOID NTAPI KeQuerySystemTime(PLARGE_INTEGER time) {
    static const auto real = Ntdll<NTSTATUS(NTAPI*)(PLARGE_INTEGER)>("NtQuerySystemTime");
    real(time);
}

NTSTATUS NTAPI KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER interval) {
    RequireIrqlAtMost(APC_LEVEL, "KeDelayExecutionThread");
    LONGLONG units = interval->QuadPart;
    if (units >= 0) {
        LARGE_INTEGER now;
        KeQuerySystemTime(&now);
        units = now.QuadPart - units < 0 ? now.QuadPart - units : 0;
    } else {
        const host::Hold hold(lock);
        last_delay = units;
    }
    host::Sleep(static_cast<uint32_t>((-units + 9999) / 10000));
    return STATUS_SUCCESS;
}

BOOLEAN NTAPI PsGetVersion(PULONG major, PULONG minor, PULONG build, PUNICODE_STRING service_pack) {
    ReadVersion();
    if (major) *major = version_major;
    if (minor) *minor = version_minor;
    if (build) *build = version_build;
    if (service_pack) service_pack->Length = 0;
    return FALSE;
}

VOID NTAPI ExQueueWorkItem(PWORK_QUEUE_ITEM item, WORK_QUEUE_TYPE) {
    RequireIrqlAtMost(DISPATCH_LEVEL, "ExQueueWorkItem");
    const host::Hold hold(lock);
    work.push_back(item);
    if (!worker_started) {
        worker_started = true;
        host::StartThread(RunWork, nullptr);
    }
    work_queued.WakeAll();
}

VOID NTAPI ProbeForRead(const VOID* address, SIZE_T length, ULONG alignment) {
    if (length == 0) return;
    const auto start = reinterpret_cast<uintptr_t>(address);
    if (alignment > 1 && (start & (alignment - 1))) host::RaiseStatus(STATUS_DATATYPE_MISALIGNMENT);
    if (start + length < start || start + length > MmUserProbeAddress) host::RaiseStatus(STATUS_ACCESS_VIOLATION);
}

VOID NTAPI ProbeForWrite(PVOID address, SIZE_T length, ULONG alignment) {
    ProbeForRead(address, length, alignment);
    if (length == 0) return;
    // Each page is written as the real probe writes it, so that a page that cannot be written faults here.
    auto* at = static_cast<volatile char*>(address);
    volatile char* end = at + length;
    for (; at < end; at = reinterpret_cast<volatile char*>((reinterpret_cast<uintptr_t>(at) | 0xFFF) + 1)) *at = *at;
}

VOID NTAPI ExRaiseStatus(NTSTATUS status) { host::RaiseStatus(status); }

VOID NTAPI KeBugCheckEx(ULONG code, ULONG_PTR first, ULONG_PTR second, ULONG_PTR third, ULONG_PTR fourth) {
    host::Stop("KeBugCheckEx " + Hex(code) + " (" + Hex(first) + ", " + Hex(second) + ", " + Hex(third) + ", " +
               Hex(fourth) + ")");
}

VOID NTAPI KeBugCheck(ULONG code) { KeBugCheckEx(code, 0, 0, 0, 0); }

ULONG __cdecl DbgPrint(PCSTR format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    host::Print(std::string("DbgPrint: ") + text);
    return 0;
}

PVOID NTAPI MmLockPagableDataSection(PVOID address) {
    RequireIrqlAtMost(PASSIVE_LEVEL, "MmLockPagableDataSection");
    NTSTATUS status;
    if (InjectedFailure("MmLockPagableDataSection", &status)) return nullptr;
    const IMAGE_SECTION_HEADER* section = FindImageSection(address);
    if (!section) {
        Violation("MmLockPagableDataSection of " + Hex(reinterpret_cast<uintptr_t>(address)) +
                  ", which is in no image section");
        return nullptr;
    }
    const host::Hold hold(lock);
    ++locked_sections[section];
    return const_cast<IMAGE_SECTION_HEADER*>(section);
}

VOID NTAPI MmLockPagableSectionByHandle(PVOID handle) {
    RequireIrqlAtMost(PASSIVE_LEVEL, "MmLockPagableSectionByHandle");
    const host::Hold hold(lock);
    const auto found = locked_sections.find(static_cast<const IMAGE_SECTION_HEADER*>(handle));
    if (found == locked_sections.end()) {
        Violation("MmLockPagableSectionByHandle with " + Hex(reinterpret_cast<uintptr_t>(handle)) +
                  ", which no lock gave");
        return;
    }
    ++found->second;
}

VOID NTAPI MmUnlockPagableImageSection(PVOID handle) {
    RequireIrqlAtMost(PASSIVE_LEVEL, "MmUnlockPagableImageSection");
    const host::Hold hold(lock);
    const auto found = locked_sections.find(static_cast<const IMAGE_SECTION_HEADER*>(handle));
    if (found == locked_sections.end() || found->second <= 0) {
        Violation("MmUnlockPagableImageSection of " + Hex(reinterpret_cast<uintptr_t>(handle)) +
                  ", which is not locked");
        return;
    }
    --found->second;
}

BOOLEAN NTAPI MmIsAddressValid(PVOID address) { return host::IsReadable(address, 1); }

// Read through volatile, so that the compiler does not make these loops into calls of themselves.
size_t __cdecl strlen(const char* text) {
    const volatile char* at = text;
    while (*at) ++at;
    return static_cast<size_t>(at - text);
}

size_t __cdecl wcslen(const wchar_t* text) {
    const volatile wchar_t* at = text;
    while (*at) ++at;
    return static_cast<size_t>(at - text);
}

wint_t __cdecl towupper(wint_t character) { return RtlUpcaseUnicodeChar(static_cast<WCHAR>(character)); }

int Standin_LockedSections() {
    const host::Hold hold(lock);
    int count = 0;
    for (const auto& [section, locks] : locked_sections) count += locks;
    return count;
}

void* Standin_AllocateImage(size_t size) { return host::ReserveAbove(0xA0000000, size, true); }

long long Standin_LastDelay() {
    const host::Hold hold(lock);
    return last_delay;
}

void Standin_SetVersion(uint32_t major, uint32_t minor) {
    ReadVersion();
    version_major = major;
    version_minor = minor;
}

}  // extern "C"

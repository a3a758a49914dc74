#include "kernel_env/runtime/handle_object.h"

#include "kernel_env/runtime/kernel_calls.h"
#include "kernel_env/runtime/pool_block.h"
#include "kernel_env/runtime/stack_switch.h"
#include "tests/kernel_env/layer_fixture.h"

using namespace kenvlay;

namespace {

LARGE_INTEGER Time(LONGLONG value) {
    LARGE_INTEGER time;
    time.QuadPart = value;
    return time;
}

FILE_BASIC_INFORMATION Basic(LONGLONG creation, LONGLONG access, LONGLONG write, LONGLONG change, ULONG attributes) {
    FILE_BASIC_INFORMATION basic{};
    basic.CreationTime = Time(creation);
    basic.LastAccessTime = Time(access);
    basic.LastWriteTime = Time(write);
    basic.ChangeTime = Time(change);
    basic.FileAttributes = attributes;
    return basic;
}

}  // namespace

TEST_CASE("object paths are made from drive and UNC paths only") {
    test::Layer layer;
    const struct {
        const wchar_t* path;
        const wchar_t* strict;
        const wchar_t* any;
    } cases[] = {
        {L"\\??\\C:\\a.txt", L"\\DosDevices\\C:\\a.txt", L"\\DosDevices\\C:\\a.txt"},
        {L"C:\\a.txt", L"\\DosDevices\\C:\\a.txt", L"\\DosDevices\\C:\\a.txt"},
        {L"\\\\srv\\sh\\a.txt", L"\\DosDevices\\UNC\\srv\\sh\\a.txt", L"\\DosDevices\\UNC\\srv\\sh\\a.txt"},
        {L"a.txt", nullptr, nullptr},
        {L"C:a.txt", nullptr, nullptr},
        {L"\\SystemRoot\\a.txt", nullptr, L"\\SystemRoot\\a.txt"},
        {L"\\DosDevices\\C:\\a", nullptr, L"\\DosDevices\\C:\\a"},
        {L"\\dosdevices\\C:\\a", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        CAPTURE(std::wstring(c.path));
        for (const bool any : {false, true}) {
            wchar_t* made = any ? KFileMakeNtPathAny(c.path) : KFileMakeNtPath(c.path);
            const wchar_t* expected = any ? c.any : c.strict;
            CHECK((made ? std::wstring(made) : L"(none)") == (expected ? std::wstring(expected) : L"(none)"));
            KFileFreePath(made);
        }
    }
}

TEST_CASE("a path too long for a counted string makes no object path") {
    test::Layer layer;
    std::wstring path = L"C:\\" + std::wstring(0x7FF0, L'a');
    CHECK(KFileMakeNtPath(path.c_str()) == nullptr);
    path.resize(1000);
    wchar_t* made = KFileMakeNtPath(path.c_str());
    CHECK(made != nullptr);
    KFileFreePath(made);
}

TEST_CASE("the access asked for decides whether a file's times are kept") {
    const struct {
        ACCESS_MASK access;
        uint32_t version;
        uint32_t flags;
    } cases[] = {
        {FILE_READ_ATTRIBUTES, 5, kTimesNotKept},
        {FILE_READ_ATTRIBUTES | SYNCHRONIZE, 5, kTimesNotKept},
        {GENERIC_READ, 4, kTimesSaved},
        {GENERIC_READ, 5, kTimesSaved | kFreezeAsked},
        {GENERIC_READ | SYNCHRONIZE | FILE_READ_ATTRIBUTES, 5, kTimesSaved | kFreezeAsked},
        {GENERIC_READ | DELETE, 5, kTimesNotKept},
        {FILE_APPEND_DATA, 4, kTimesNotKept},
        {FILE_READ_ATTRIBUTES | FILE_READ_DATA, 4, kTimesSaved},
    };
    for (const auto& c : cases) {
        CAPTURE(c.access);
        CAPTURE(c.version);
        // The version is read once per load.
        Standin_SetVersion(c.version, 0);
        g_os_major_version = 0;
        CHECK(TimePolicyForAccess(c.access) == c.flags);
    }
    test::ExpectNoViolations();
}

TEST_CASE("frozen times that read back unset get their saved values; others are compared") {
    const FILE_BASIC_INFORMATION saved = Basic(1, 2, 3, 4, FILE_ATTRIBUTE_ARCHIVE);
    FILE_BASIC_INFORMATION current = Basic(1, -1, 30, 4, FILE_ATTRIBUTE_NORMAL);
    CHECK(RepairFrozenTimes(&current, &saved) == 1);
    CHECK(current.LastAccessTime.QuadPart == 2);
    CHECK(current.LastWriteTime.QuadPart == 30);
    CHECK(current.FileAttributes == FILE_ATTRIBUTE_ARCHIVE);
    FILE_BASIC_INFORMATION untouched = Basic(1, 2, 30, 4, FILE_ATTRIBUTE_NORMAL);
    CHECK(RepairFrozenTimes(&untouched, &saved) == 0);
    CHECK(untouched.FileAttributes == FILE_ATTRIBUTE_NORMAL);

    CHECK(TimesDiffer(&saved, &saved) == 0);
    const FILE_BASIC_INFORMATION only_written = Basic(1, 2, 99, 4, FILE_ATTRIBUTE_ARCHIVE);
    CHECK(TimesDiffer(&only_written, &saved) == 0);
    for (const FILE_BASIC_INFORMATION& changed :
         {Basic(9, 2, 3, 4, FILE_ATTRIBUTE_ARCHIVE), Basic(1, 9, 3, 4, FILE_ATTRIBUTE_ARCHIVE),
          Basic(1, 2, 3, 9, FILE_ATTRIBUTE_ARCHIVE), Basic(1, 2, 3, 4, FILE_ATTRIBUTE_READONLY)}) {
        CHECK(TimesDiffer(&changed, &saved) == 1);
    }
}

TEST_CASE("a handle that cannot be wrapped is closed and reported as no object") {
    test::Layer layer;
    UNICODE_STRING name;
    REQUIRE(DescribeText(&name, L"\\SystemRoot\\win.ini"));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    IO_STATUS_BLOCK io{};
    const int handles = Standin_OpenHandles();
    HandleObject* object = nullptr;
    Standin_FailAllocation(1);
    const NTSTATUS status = OpenFileObject(&object, FILE_READ_ATTRIBUTES, &attributes, &io, FILE_SHARE_READ, 0);
    Standin_FailAllocation(0);
    CHECK(status == STATUS_UNSUCCESSFUL);
    CHECK(object == kNoObject);
    CHECK(Standin_OpenHandles() == handles);
    REQUIRE(OpenFileObject(&object, FILE_READ_ATTRIBUTES, &attributes, &io, FILE_SHARE_READ, 0) == STATUS_SUCCESS);
    CHECK(object->kind == kFileHandle);
    CHECK(std::wstring(static_cast<FileHandleObject*>(object)->name) == L"\\SystemRoot\\win.ini");
    CHECK(GetObjectHandle(object) != nullptr);
    CHECK(CloseHandleObject(object) == STATUS_SUCCESS);
    CHECK(Standin_OpenHandles() == handles);
    CHECK(GetObjectHandle(nullptr) == nullptr);
    CHECK(GetObjectHandle(kNoObject) == nullptr);
}

namespace {

struct KeyWork {
    NTSTATUS created = STATUS_UNSUCCESSFUL;
    ULONG set = 0;
    ULONG read_back = 0;
    uint16_t key_kind = 0;
    NTSTATUS token = STATUS_UNSUCCESSFUL;
    uint16_t token_kind = 0;
    NTSTATUS deleted = STATUS_UNSUCCESSFUL;
    NTSTATUS reopened = STATUS_SUCCESS;
};

// Registry and token work through handle objects; run on a private stack, every call goes back to the thread's.
void __cdecl DoKeyWork(uintptr_t argument) {
    auto* work = reinterpret_cast<KeyWork*>(argument);
    UNICODE_STRING key_name;
    DescribeText(&key_name, L"\\Registry\\Machine\\Software\\KenvlayTest");
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &key_name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    HandleObject* key = nullptr;
    work->created = CreateKeyObject(&key, KEY_ALL_ACCESS, &attributes, 0, nullptr, 0, nullptr);
    if (!NT_SUCCESS(work->created)) return;
    work->key_kind = key->kind;
    UNICODE_STRING value_name;
    DescribeText(&value_name, L"Count");
    ULONG value = 7;
    work->set = SwitchedSetValueKey(key, &value_name, 0, REG_DWORD, &value, sizeof value);
    uint8_t buffer[64] = {};
    ULONG length = 0;
    if (NT_SUCCESS(
            SwitchedQueryValueKey(key, &value_name, KeyValuePartialInformation, buffer, sizeof buffer, &length))) {
        work->read_back = *reinterpret_cast<ULONG*>(reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(buffer)->Data);
    }
    work->deleted = SwitchedDeleteKey(key);
    CloseHandleObject(key);
    HandleObject* reopened = nullptr;
    work->reopened = OpenKeyObject(&reopened, KEY_READ, &attributes);
    if (NT_SUCCESS(work->reopened)) CloseHandleObject(reopened);

    HandleObject* token = nullptr;
    work->token = OpenProcessTokenObject(NtCurrentProcess(), TOKEN_QUERY, &token);
    if (NT_SUCCESS(work->token)) {
        work->token_kind = token->kind;
        CloseHandleObject(token);
    }
}

}  // namespace

TEST_CASE("registry keys and tokens are used through handle objects, also from a private stack") {
    test::Layer layer;
    void* stack = AllocateStackBlock(64 * 1024);
    REQUIRE(stack);
    const int handles = Standin_OpenHandles();
    KeyWork work;
    RunOnStack(reinterpret_cast<uintptr_t>(stack) + 64 * 1024, &DoKeyWork, reinterpret_cast<uintptr_t>(&work));
    FreeStackBlock(stack);
    CHECK(work.created == STATUS_SUCCESS);
    CHECK(work.key_kind == kKeyHandle);
    CHECK(work.set == STATUS_SUCCESS);
    CHECK(work.read_back == 7);
    CHECK(work.deleted == STATUS_SUCCESS);
    CHECK(work.reopened == STATUS_OBJECT_NAME_NOT_FOUND);
    CHECK(work.token == STATUS_SUCCESS);
    CHECK(work.token_kind == kProcessTokenHandle);
    CHECK(Standin_OpenHandles() == handles);
}

#include "kernel_env/runtime/kernel_file.h"

#include "kernel_env/runtime/handle_object.h"
#include "kernel_env/runtime/record_table.h"
#include "tests/kernel_env/layer_fixture.h"
#include "tests/support/files.h"

#include <map>

using namespace kenvlay;

namespace {

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
    return bytes;
}

// A folder on C: with the layer running.
struct Files : test::Layer {
    test::TempFolder folder;
    std::wstring operator/(const char* name) const { return Wide(folder / name); }
    std::string Ansi(const char* name) const { return folder / name; }
};

uint32_t TimeFlagsOf(KFile file) { return static_cast<FileHandleObject*>(file)->time_flags; }

// The lengths that reads (`written` false) or writes asked the kernel for, from the `from`-th since the reset on.
std::vector<uint32_t> Transfers(bool written, size_t from = 0) {
    std::vector<uint32_t> lengths(static_cast<size_t>(Standin_FileTransfers(written, nullptr, 0)));
    Standin_FileTransfers(written, lengths.data(), static_cast<int>(lengths.size()));
    lengths.erase(lengths.begin(),
                  lengths.begin() + static_cast<ptrdiff_t>(from < lengths.size() ? from : lengths.size()));
    return lengths;
}

std::vector<std::pair<uint32_t, uint32_t>> g_progress;
void __stdcall RecordProgress(uint32_t copied, uint32_t size) { g_progress.emplace_back(copied, size); }

}  // namespace

TEST_CASE("a file is read and written at its position, sought within 32 bits and cut") {
    Files files;
    KFile file = KFileOpen((files / "a.txt").c_str(), kModeReadWrite | kModeCreate);
    REQUIRE(file != kNoFile);
    CHECK(KFileWrite(file, "hello world", 11) == 11);
    CHECK(KFileGetSize(file) == 11);
    const struct {
        int32_t offset;
        uint32_t origin;
        uint32_t position;
    } seeks[] = {
        {-1, kFromStart, kKFileFailed},
        {10, kFromStart, 10},
        {-1, kFromEnd, 10},
        {5, kFromCurrent, 15},
        {-20, kFromCurrent, kKFileFailed},
        {0, 7, 0},
    };
    for (const auto& s : seeks) {
        CAPTURE(s.offset);
        CAPTURE(s.origin);
        CHECK(KFileSeek(file, s.offset, s.origin) == s.position);
    }
    char buffer[16] = {};
    CHECK(KFileRead(file, buffer, 5) == 5);
    CHECK(std::string(buffer, 5) == "hello");
    CHECK(KFileWrite(file, nullptr, 0) == 0);
    CHECK(KFileGetSize(file) == 5);
    CHECK(KFileRead(file, buffer, 5) == 0);
    CHECK(KFileClose(file) == 0);
    CHECK(test::FileBytes(files.Ansi("a.txt")) == "hello");
    CHECK(KFileOpen((files / "missing.txt").c_str(), kModeRead) == kNoFile);
    CHECK(KFileOpen(L"a.txt", kModeRead) == kNoFile);
}

TEST_CASE("a file is created for reading and writing, replacing one unless it must be new") {
    Files files;
    // The loading thread of the system process, not impersonating: files are created right here.
    CHECK(KFileIsSystemContext() == 1);
    test::PutFile(files.Ansi("c.txt"), "old");
    const std::wstring path = files / "c.txt";
    CHECK(KFileCreate(path.c_str(), kKFileMustNotExist) == kNoFile);
    CHECK(test::FileBytes(files.Ansi("c.txt")) == "old");
    KFile file = KFileCreate(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    REQUIRE(file != kNoFile);
    CHECK(KFileGetSize(file) == 0);
    CHECK(KFileWrite(file, "new", 3) == 3);
    // Others may read it, but not write.
    KFile reader = KFileOpen(path.c_str(), kModeRead | kShareDenyNone);
    CHECK(reader != kNoFile);
    KFileClose(reader);
    CHECK(KFileOpen(path.c_str(), kModeWrite | kShareDenyNone) == kNoFile);
    KFileClose(file);
    CHECK(test::FileBytes(files.Ansi("c.txt")) == "new");
    CHECK(KFileCreate(L"relative.txt", 0) == kNoFile);
}

TEST_CASE("large reads and writes move the data in portions and report the total") {
    Files files;
    const std::string data = Pattern(70'000);
    KFile file = KFileOpen((files / "big").c_str(), kModeReadWrite | kModeCreate);
    REQUIRE(file != kNoFile);
    CHECK(KFileWriteLarge(file, data.data(), 70'000) == 70'000);
    REQUIRE(KFileSeek(file, 0, kFromStart) == 0);
    std::string back(80'000, '\0');
    CHECK(KFileReadLarge(file, back.data(), 80'000) == 70'000);
    CHECK(back.substr(0, 70'000) == data);
    CHECK(KFileReadLarge(file, back.data(), 0) == 0);
    KFileClose(file);
}

TEST_CASE("sharing follows the mode while the share-mode setting is 1, and is exclusive otherwise") {
    Files files;
    test::PutFile(files.Ansi("s.txt"), "shared");
    const std::wstring path = files / "s.txt";
    KFile writer = KFileOpen(path.c_str(), kModeReadWrite | kShareDenyWrite);
    REQUIRE(writer != kNoFile);
    KFile reader = KFileOpen(path.c_str(), kModeRead | kShareDenyNone);
    CHECK(reader != kNoFile);
    CHECK(KFileOpen(path.c_str(), kModeWrite | kShareDenyNone) == kNoFile);
    KFileClose(reader);
    KFileClose(writer);

    CHECK(KFileSetShareModes(0) == 1);
    writer = KFileOpen(path.c_str(), kModeReadWrite | kShareDenyNone);
    REQUIRE(writer != kNoFile);
    CHECK(KFileOpen(path.c_str(), kModeRead | kShareDenyNone) == kNoFile);
    KFileClose(writer);
    CHECK(KFileSetShareModes(1) == 0);
}

TEST_CASE("a file opened only to be read keeps its times by the system's version") {
    Files files;
    test::PutFile(files.Ansi("t.txt"), "times");
    const std::wstring path = files / "t.txt";
    Standin_SetVersion(4, 0);
    g_os_major_version = 0;
    KFile file = KFileOpen(path.c_str(), kModeRead);
    REQUIRE(file != kNoFile);
    CHECK(TimeFlagsOf(file) == kTimesSaved);
    CHECK(static_cast<FileHandleObject*>(file)->saved.LastWriteTime.QuadPart != 0);
    KFileClose(file);
    Standin_SetVersion(5, 1);
    g_os_major_version = 0;
    file = KFileOpen(path.c_str(), kModeRead);
    REQUIRE(file != kNoFile);
    CHECK((TimeFlagsOf(file) & (kTimesSaved | kFreezeAsked)) == (kTimesSaved | kFreezeAsked));
    CHECK((TimeFlagsOf(file) & (kTimesFrozen | kTimesNotKept)) != 0);
    KFileClose(file);
    for (const uint32_t mode : {kModeAttributes, kModeWrite, kModeReadWrite}) {
        CAPTURE(mode);
        file = KFileOpen(path.c_str(), mode);
        REQUIRE(file != kNoFile);
        CHECK(TimeFlagsOf(file) == kTimesNotKept);
        KFileClose(file);
    }
    HandleObject* root = KFileOpenVolumeRoot(path.c_str());
    REQUIRE(root);
    CHECK((static_cast<FileHandleObject*>(root)->time_flags & kTimesNotKept) != 0);
    KFileCloseVolumeRoot(root);
}

TEST_CASE("putting times back survives a file that went away, and the close still succeeds") {
    Files files;
    test::PutFile(files.Ansi("gone.txt"), "x");
    Standin_SetVersion(4, 0);
    g_os_major_version = 0;
    KFile file = KFileOpen((files / "gone.txt").c_str(), kModeRead);
    REQUIRE(file != kNoFile);
    REQUIRE(TimeFlagsOf(file) == kTimesSaved);
    REQUIRE(KFileRename((files / "gone.txt").c_str(), (L"\\??\\" + (files / "moved.txt")).c_str()) == 0);
    CHECK(RestoreFileTimes(file) == 0);
    CHECK(KFileClose(file) == 0);
}

TEST_CASE("attributes, existence and deletion by path") {
    Files files;
    test::PutFile(files.Ansi("r.txt"), "read-only");
    const std::wstring path = files / "r.txt";
    CHECK(KFileExists(path.c_str()) == 1);
    CHECK(KFileExists(Wide(files.folder.Path()).c_str()) == 0);  // a folder is no file
    REQUIRE(KFileSetAttributes(path.c_str(), FILE_ATTRIBUTE_READONLY) == 0);
    uint32_t attributes = 0;
    REQUIRE(KFileGetAttributes(path.c_str(), &attributes) == 0);
    CHECK((attributes & FILE_ATTRIBUTE_READONLY) != 0);
    CHECK(KFileDelete(path.c_str()) == -1);
    CHECK(test::Exists(files.Ansi("r.txt")));
    CHECK(KFileDeleteForce(path.c_str()) == 0);
    CHECK_FALSE(test::Exists(files.Ansi("r.txt")));
    CHECK(KFileExists(path.c_str()) == 0);
    CHECK(KFileGetAttributes(path.c_str(), &attributes) == -1);
    CHECK(KFileDelete(path.c_str()) == -1);
}

TEST_CASE("a copy or a move onto the file itself fails and leaves it whole") {
    Files files;
    test::PutFile(files.Ansi("self.txt"), "keep me");
    test::PutFile(files.Ansi("own\\inside.txt"), "and me");
    const std::wstring path = files / "self.txt";
    const std::wstring folder = files / "own";
    const auto other_spelling = [](const std::wstring& of) {
        std::wstring spelled = L"\\??\\" + of;
        for (auto& c : spelled) c = static_cast<wchar_t>(towupper(c));
        return spelled;
    };
    for (const std::wstring& target : {path, other_spelling(path)}) {
        CHECK(KFileCopy(path.c_str(), target.c_str(), nullptr, nullptr) == -1);
        CHECK(KFileMove(path.c_str(), target.c_str()) == -1);
        CHECK(test::FileBytes(files.Ansi("self.txt")) == "keep me");
    }
    for (const std::wstring& target : {folder, other_spelling(folder)}) {
        CHECK(KFileMove(folder.c_str(), target.c_str()) == -1);
        CHECK(test::FileBytes(files.Ansi("own\\inside.txt")) == "and me");
    }
}

TEST_CASE("a move within a drive renames the file") {
    Files files;
    test::PutFile(files.Ansi("from.txt"), "moving");
    std::wstring target = files / "to.txt";
    target[0] = static_cast<wchar_t>(towlower(target[0]));
    CHECK(KFileMove((files / "from.txt").c_str(), target.c_str()) == 0);
    CHECK_FALSE(test::Exists(files.Ansi("from.txt")));
    CHECK(test::FileBytes(files.Ansi("to.txt")) == "moving");
    // A rename does not replace a file that is there.
    test::PutFile(files.Ansi("from.txt"), "second");
    CHECK(KFileMove((files / "from.txt").c_str(), (files / "to.txt").c_str()) == -1);
    CHECK(test::FileBytes(files.Ansi("to.txt")) == "moving");
}

TEST_CASE("a move within a drive renames a folder with what it holds") {
    Files files;
    test::PutFile(files.Ansi("old\\sub\\inner.txt"), "inside");
    CHECK(KFileMove((files / "old").c_str(), (files / "new").c_str()) == 0);
    CHECK_FALSE(test::Exists(files.Ansi("old")));
    CHECK(test::FileBytes(files.Ansi("new\\sub\\inner.txt")) == "inside");
}

TEST_CASE("a copy without a peer device to apply access lists fails with 202 and leaves no target") {
    Files files;
    test::PutFile(files.Ansi("src.bin"), Pattern(70'000));
    CHECK(KFileCopy((files / "src.bin").c_str(), (files / "dst.bin").c_str(), nullptr, nullptr) == kCopySecurityFailed);
    CHECK_FALSE(test::Exists(files.Ansi("dst.bin")));
    CHECK(test::FileBytes(files.Ansi("src.bin")) == Pattern(70'000));
}

TEST_CASE("copying contents moves the whole file in chunks and reports progress once") {
    Files files;
    test::PutFile(files.Ansi("src.bin"), Pattern(70'000));
    test::PutFile(files.Ansi("empty.bin"), "");
    KFile source = KFileOpen((files / "src.bin").c_str(), kModeRead);
    KFile target = KFileOpen((files / "dst.bin").c_str(), kModeReadWrite | kModeCreate);
    REQUIRE((source != kNoFile && target != kNoFile));
    g_progress.clear();
    SetLastErrorValue(3);
    const size_t reads_before = Transfers(false).size();
    const size_t writes_before = Transfers(true).size();
    CHECK(KFileCopyContents(source, target, nullptr, nullptr, &RecordProgress) == kCopyDone);
    CHECK(GetLastErrorValue() == 0);
    CHECK(g_progress == std::vector<std::pair<uint32_t, uint32_t>>{{70'000, 70'000}});
    const std::vector<uint32_t> chunks{64'512, 5'488};
    CHECK(Transfers(false, reads_before) == chunks);
    CHECK(Transfers(true, writes_before) == chunks);
    // From the positions the files are at: the source is at its end now.
    CHECK(KFileCopyContents(source, target, nullptr, nullptr, nullptr) == kCopyShortRead);
    CHECK(KFileCopyHandles(source, target) == 1);
    KFileClose(source);
    KFileClose(target);
    CHECK(test::FileBytes(files.Ansi("dst.bin")) == Pattern(70'000));

    source = KFileOpen((files / "empty.bin").c_str(), kModeRead);
    target = KFileOpen((files / "dst.bin").c_str(), kModeReadWrite);
    REQUIRE((source != kNoFile && target != kNoFile));
    Standin_FailAllocation(1);
    CHECK(KFileCopyContents(source, target, nullptr, nullptr, nullptr) == kCopyDone);
    Standin_FailAllocation(0);
    KFileClose(source);
    KFileClose(target);
}

TEST_CASE("copying contents asks for smaller buffers and fails with 201 only below 1024 bytes") {
    Files files;
    test::PutFile(files.Ansi("small.bin"), Pattern(900));
    test::PutFile(files.Ansi("large.bin"), Pattern(3000));
    KFile target = KFileOpen((files / "dst.bin").c_str(), kModeReadWrite | kModeCreate);
    KFile small = KFileOpen((files / "small.bin").c_str(), kModeRead);
    KFile large = KFileOpen((files / "large.bin").c_str(), kModeRead);
    REQUIRE((target != kNoFile && small != kNoFile && large != kNoFile));
    Standin_FailAllocation(1);
    CHECK(KFileCopyContents(small, target, nullptr, nullptr, nullptr) == kCopyNoMemory);
    Standin_FailAllocation(1);
    CHECK(KFileCopyContents(large, target, nullptr, nullptr, nullptr) == kCopyDone);
    Standin_FailAllocation(0);
    KFileClose(small);
    KFileClose(large);
    KFileClose(target);
    CHECK(test::FileBytes(files.Ansi("dst.bin")) == Pattern(3000));
}

TEST_CASE("a wipe overwrites the file with zeros pass by pass, then cuts and deletes it") {
    Files files;
    test::PutFile(files.Ansi("secret"), Pattern(100'000));
    REQUIRE(KFileSetAttributes((files / "secret").c_str(), FILE_ATTRIBUTE_READONLY) == 0);
    const size_t writes_before = Transfers(true).size();
    CHECK(KFileWipe((files / "secret").c_str(), 3) == 0);
    const std::vector<uint32_t> passes{65'532, 34'468, 65'532, 34'468, 65'532, 34'468};
    CHECK(Transfers(true, writes_before) == passes);
    CHECK_FALSE(test::Exists(files.Ansi("secret")));
    test::PutFile(files.Ansi("none"), "x");
    CHECK(KFileWipe((files / "none").c_str(), 0) == 0);
    CHECK_FALSE(test::Exists(files.Ansi("none")));
    CHECK(KFileWipe((files / "missing").c_str(), 1) == -1);
}

TEST_CASE("the root of a drive or UNC path, and what follows it") {
    const struct {
        const wchar_t* path;
        const wchar_t* root;
        const wchar_t* rest;
    } cases[] = {
        {L"C:\\dir\\f", L"C:\\", L"dir\\f"},
        {L"\\??\\d:\\f", L"d:\\", L"f"},
        {L"\\\\srv\\sh\\dir\\f", L"\\\\srv\\sh\\", L"dir\\f"},
        {L"\\\\srv\\sh", L"", L"\\\\srv\\sh"},
        {L"dir\\f", L"", L"dir\\f"},
    };
    for (const auto& c : cases) {
        CAPTURE(std::wstring(c.path));
        wchar_t root[260] = L"junk";
        CHECK(KFileGetRoot(c.path, root) == wcslen(c.root));
        CHECK(std::wstring(root) == c.root);
        CHECK(std::wstring(KFileSkipRoot(c.path)) == c.rest);
    }
}

namespace {

constexpr wchar_t kPeerName[] = L"\\Device\\KenvlayTestPeer";
int g_peer_calls = 0;

NTSTATUS NTAPI PeerCreateClose(PDEVICE_OBJECT, PIRP request) {
    request->IoStatus.Status = STATUS_SUCCESS;
    request->IoStatus.Information = 0;
    IoCompleteRequest(request, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

// Creates the file named by its input in the context of the requester: for a client, not the system's.
constexpr ULONG kCreateForCaller = 0x222003;

NTSTATUS NTAPI PeerControl(PDEVICE_OBJECT device, PIRP request) {
    if (HandlePeerCall(device, request)) return STATUS_SUCCESS;
    NTSTATUS status = STATUS_NOT_IMPLEMENTED;
    const auto& control = IoGetCurrentIrpStackLocation(request)->Parameters.DeviceIoControl;
    if (control.IoControlCode == kCreateForCaller) {
        g_peer_calls = static_cast<int>(KFileIsSystemContext());
        KFile file = KFileCreate(static_cast<const wchar_t*>(control.Type3InputBuffer), 0);
        status = file != kNoFile ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
        if (file != kNoFile) KFileClose(file);
    }
    request->IoStatus.Status = status;
    request->IoStatus.Information = 0;
    IoCompleteRequest(request, IO_NO_INCREMENT);
    return status;
}

// A peer driver that serves the peer call, as the product's own drivers do.
NTSTATUS NTAPI PeerEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, kPeerName);
    PDEVICE_OBJECT device = nullptr;
    const NTSTATUS status = IoCreateDevice(driver, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
    if (!NT_SUCCESS(status)) return status;
    driver->MajorFunction[IRP_MJ_CREATE] = &PeerCreateClose;
    driver->MajorFunction[IRP_MJ_CLOSE] = &PeerCreateClose;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = &PeerControl;
    return STATUS_SUCCESS;
}

void __cdecl CountPeerCall(uintptr_t argument) { g_peer_calls += static_cast<int>(argument); }

// The peer driver loaded and named for the layer's peer calls.
struct WithPeer : Files {
    WithPeer() {
        void* driver = nullptr;
        REQUIRE(Standin_LoadDriver(L"\\Driver\\KenvlayTestPeer", reinterpret_cast<void*>(&PeerEntry), &driver) ==
                STATUS_SUCCESS);
        g_peer_device_name = kPeerName;
        g_peer_calls = 0;
    }
    ~WithPeer() { g_peer_device_name = nullptr; }
};

}  // namespace

TEST_CASE("with a peer device the copy applies the access list and copies the data and times") {
    WithPeer files;
    test::PutFile(files.Ansi("src.bin"), Pattern(70'000));
    g_progress.clear();
    CHECK(KFileCopy((files / "src.bin").c_str(), (files / "dst.bin").c_str(), nullptr, &RecordProgress) == kCopyDone);
    CHECK(test::FileBytes(files.Ansi("dst.bin")) == Pattern(70'000));
    CHECK(g_progress == std::vector<std::pair<uint32_t, uint32_t>>{{70'000, 70'000}});
    KFile source = KFileOpen((files / "src.bin").c_str(), kModeAttributes);
    KFile target = KFileOpen((files / "dst.bin").c_str(), kModeAttributes);
    LARGE_INTEGER source_time{};
    LARGE_INTEGER target_time{};
    CHECK(KFileGetTime(source, kLastWriteTime, &source_time) == 0);
    CHECK(KFileGetTime(target, kLastWriteTime, &target_time) == 0);
    CHECK(source_time.QuadPart == target_time.QuadPart);
    KFileClose(source);
    KFileClose(target);
}

TEST_CASE("a move to another drive copies the file and deletes the source") {
    WithPeer files;
    test::PutFile(files.Ansi("m.bin"), Pattern(5000));
    // W: is another drive of the test's own.
    const std::wstring target = L"W:\\kenvlay-move-" + std::to_wstring(reinterpret_cast<uintptr_t>(&files)) + L".bin";
    CHECK(KFileMove((files / "m.bin").c_str(), target.c_str()) == 0);
    CHECK_FALSE(test::Exists(files.Ansi("m.bin")));
    KFile moved = KFileOpen(target.c_str(), kModeRead);
    REQUIRE(moved != kNoFile);
    CHECK(KFileGetSize(moved) == 5000);
    KFileClose(moved);
    CHECK(KFileDelete(target.c_str()) == 0);
}

TEST_CASE("a file is created for a client by a system worker thread") {
    WithPeer files;
    test::PutFile(files.Ansi("client.txt"), "old");
    std::wstring path = files / "client.txt";
    void* device = nullptr;
    REQUIRE(Standin_OpenDevice(kPeerName, 1, &device) == STATUS_SUCCESS);
    uintptr_t information = 0;
    g_peer_calls = -1;
    CHECK(Standin_DeviceControl(device, 1, kCreateForCaller, path.data(), 0, nullptr, 0, &information) ==
          STATUS_SUCCESS);
    Standin_CloseDevice(device);
    CHECK(g_peer_calls == 0);  // not the system's context
    CHECK(test::FileBytes(files.Ansi("client.txt")).empty());
}

TEST_CASE("the peer call runs its routine for kernel callers only") {
    WithPeer files;
    CHECK(CallPeerDevice(&CountPeerCall, 5) == 1);
    CHECK(g_peer_calls == 5);
    void* device = nullptr;
    REQUIRE(Standin_OpenDevice(kPeerName, 1, &device) == STATUS_SUCCESS);
    PeerCallRequest request{&CountPeerCall, 7};
    uintptr_t information = 0;
    CHECK(Standin_DeviceControl(device, 1, kPeerCallControlCode, &request, sizeof request, nullptr, 0, &information) ==
          STATUS_NOT_IMPLEMENTED);
    Standin_CloseDevice(device);
    CHECK(g_peer_calls == 5);
    g_peer_device_name = nullptr;
    CHECK(CallPeerDevice(&CountPeerCall, 5) == 0);
}

namespace {

// Files by name, "c\name", "w\name" or "s\name" for the folder each lies in, with their bytes.
using DriveState = std::map<std::string, std::string>;

// A folder on C:, one on W:, another drive, and one in the share \\srv\sh.
struct TwoDrives {
    test::TempFolder c;
    test::TempFolder w{"W:"};
    test::TempFolder s{ShareFolder()};
    std::wstring C(const char* name) const { return Wide(c / name); }
    std::wstring W(const char* name) const { return Wide(w / name); }
    std::wstring S(const char* name) const { return Wide(s / name); }
    // The file `name` of the share's folder, named through the share.
    std::wstring Unc(const char* name) const { return L"\\\\srv\\sh" + Wide((s / name).substr(kShareFolder.size())); }
    const test::TempFolder& Folder(const std::string& key) const { return key[0] == 'c' ? c : key[0] == 'w' ? w : s; }

    DriveState State() const {
        DriveState state;
        for (const char* key : {"c\\", "w\\", "s\\"}) {
            const test::TempFolder& folder = Folder(key);
            for (const std::string& name : test::ListTree(folder.Path()))
                state[key + name] = test::FileBytes(folder / name);
        }
        return state;
    }

    static constexpr std::string_view kShareFolder = "C:\\shares\\srv\\sh";
    static std::string_view ShareFolder() {
        for (const wchar_t* folder : {L"\\??\\C:\\shares\\srv", L"\\??\\C:\\shares\\srv\\sh"}) {
            UNICODE_STRING name;
            RtlInitUnicodeString(&name, folder);
            OBJECT_ATTRIBUTES attributes;
            InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
            IO_STATUS_BLOCK io{};
            HANDLE handle = nullptr;
            REQUIRE(ZwCreateFile(&handle, SYNCHRONIZE, &attributes, &io, nullptr, 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 FILE_OPEN_IF, FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr,
                                 0) == STATUS_SUCCESS);
            ZwClose(handle);
        }
        return kShareFolder;
    }
};

// `path` in capitals, after "\??\": the same file named another way.
std::wstring InCapitals(const std::wstring& path) {
    std::wstring spelled = L"\\??\\" + path;
    for (auto& c : spelled) c = static_cast<wchar_t>(towupper(c));
    return spelled;
}

// The same file named three ways, copied and moved onto itself.
struct OntoItself {
    const char* call;
    const char* file;  // as in DriveState
    int32_t (*run)(const TwoDrives&);
    bool names_agree;  // the object paths of source and target differ only in case
};

const OntoItself kOntoItself[] = {
    {"KFileCopy onto itself", "c\\src",
     [](const TwoDrives& d) { return KFileCopy(d.C("src").c_str(), d.C("src").c_str(), nullptr, nullptr); }, true},
    {"KFileCopy onto itself named in capitals", "c\\src",
     [](const TwoDrives& d) { return KFileCopy(d.C("src").c_str(), InCapitals(d.C("src")).c_str(), nullptr, nullptr); },
     true},
    {"KFileCopy onto itself named through its share", "s\\src",
     [](const TwoDrives& d) { return KFileCopy(d.S("src").c_str(), d.Unc("src").c_str(), nullptr, nullptr); }, false},
    {"KFileMove onto itself", "c\\src",
     [](const TwoDrives& d) { return KFileMove(d.C("src").c_str(), d.C("src").c_str()); }, true},
    {"KFileMove onto itself named in capitals", "c\\src",
     [](const TwoDrives& d) { return KFileMove(d.C("src").c_str(), InCapitals(d.C("src")).c_str()); }, true},
    {"KFileMove onto itself named through its share, as if to another drive", "s\\src",
     [](const TwoDrives& d) { return KFileMove(d.S("src").c_str(), d.Unc("src").c_str()); }, false},
};

std::string Show(const DriveState& state) {
    std::string shown;
    for (const auto& [name, bytes] : state) shown += name + " \"" + bytes + "\"; ";
    return shown;
}

}  // namespace

TEST_CASE("a delete, wipe, copy or move that runs out of memory at any allocation has changed nothing") {
    WithPeer kernel;
    const std::string data = "the bytes of the source";
    const DriveState source{{"c\\src", data}};
    struct Case {
        std::string call;
        DriveState before;
        bool read_only;
        int32_t (*run)(const TwoDrives&);
        DriveState after;
        int32_t answer = 0;  // with nothing refused; a copy or move onto the file itself fails whatever is refused
    };
    std::vector<Case> cases = {
        {"KFileDelete", source, false, [](const TwoDrives& d) { return KFileDelete(d.C("src").c_str()); }, {}},
        {"KFileDeleteForce", source, true, [](const TwoDrives& d) { return KFileDeleteForce(d.C("src").c_str()); }, {}},
        {"KFileWipe", source, true, [](const TwoDrives& d) { return KFileWipe(d.C("src").c_str(), 2); }, {}},
        {"KFileCopy within a drive",
         source,
         false,
         [](const TwoDrives& d) { return KFileCopy(d.C("src").c_str(), d.C("dst").c_str(), nullptr, nullptr); },
         {{"c\\src", data}, {"c\\dst", data}}},
        {"KFileCopy to another drive",
         source,
         false,
         [](const TwoDrives& d) { return KFileCopy(d.C("src").c_str(), d.W("dst").c_str(), nullptr, nullptr); },
         {{"c\\src", data}, {"w\\dst", data}}},
        {"KFileMove within a drive",
         source,
         false,
         [](const TwoDrives& d) { return KFileMove(d.C("src").c_str(), d.C("dst").c_str()); },
         {{"c\\dst", data}}},
        {"KFileMove to another drive",
         source,
         false,
         [](const TwoDrives& d) { return KFileMove(d.C("src").c_str(), d.W("dst").c_str()); },
         {{"w\\dst", data}}},
    };
    for (const OntoItself& onto : kOntoItself) {
        const DriveState file{{onto.file, data}};
        cases.push_back({onto.call, file, false, onto.run, file, -1});
    }
    for (const auto& c : cases) {
        CAPTURE(c.call);
        // Refusing none (0) counts the allocations that the call makes; then each of them is refused in turn.
        int allocations = 0;
        for (int refused = 0; refused == 0 || refused <= allocations; ++refused) {
            CAPTURE(refused);
            TwoDrives drives;
            for (const auto& [name, bytes] : c.before) test::PutFile(drives.Folder(name) / name.substr(2), bytes);
            if (c.read_only) REQUIRE(KFileSetAttributes(drives.C("src").c_str(), FILE_ATTRIBUTE_READONLY) == 0);
            REQUIRE(Show(drives.State()) == Show(c.before));
            const int blocks = Standin_PoolBlocks();
            const int handles = Standin_OpenHandles();
            const int asked_before = Standin_Allocations();
            Standin_FailAllocation(refused);
            const int32_t answer = c.run(drives);
            Standin_FailAllocation(0);
            const int asked = Standin_Allocations() - asked_before;
            if (refused == 0) {
                REQUIRE(answer == c.answer);
                allocations = asked;
            } else {
                REQUIRE(asked >= refused);  // the refusal took place
            }
            if (c.answer != 0) CHECK(answer == c.answer);
            CHECK(Show(drives.State()) == Show(answer == 0 ? c.after : c.before));
            CHECK(Standin_PoolBlocks() == blocks);
            CHECK(Standin_OpenHandles() == handles);
        }
        MESSAGE(c.call, ": ", allocations, " allocations");
    }
}

namespace {

// A file held open by someone who lets others read it, but not change or delete it.
class HeldOpen {
public:
    explicit HeldOpen(const std::wstring& path) : name_(L"\\??\\" + path) {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, name_.c_str());
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
        IO_STATUS_BLOCK io{};
        REQUIRE(ZwCreateFile(&handle_, GENERIC_READ | SYNCHRONIZE, &attributes, &io, nullptr, 0, FILE_SHARE_READ,
                             FILE_OPEN, FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE, nullptr,
                             0) == STATUS_SUCCESS);
    }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;
    ~HeldOpen() { ZwClose(handle_); }

private:
    std::wstring name_;
    HANDLE handle_ = nullptr;
};

}  // namespace

TEST_CASE("a move to another drive whose source cannot be deleted takes back the target only where it made it") {
    WithPeer kernel;
    const struct {
        const char* target_before;
        DriveState after;
    } cases[] = {
        {nullptr, {{"c\\src", "source"}}},
        // A file that was there is replaced by the copy, and stays so.
        {"there before", {{"c\\src", "source"}, {"w\\dst", "source"}}},
    };
    for (const auto& c : cases) {
        CAPTURE(c.target_before);
        TwoDrives drives;
        test::PutFile(drives.c / "src", "source");
        if (c.target_before) test::PutFile(drives.w / "dst", c.target_before);
        {
            const HeldOpen in_use(drives.C("src"));
            CHECK(KFileMove(drives.C("src").c_str(), drives.W("dst").c_str()) == -1);
        }
        CHECK(Show(drives.State()) == Show(c.after));
    }
}

TEST_CASE("a copy or a move onto the file itself fails and leaves it whole whichever call of its check fails") {
    WithPeer kernel;
    const struct {
        const char* routine;
        long status;
    } failures[] = {
        {"ZwOpenFile", STATUS_ACCESS_DENIED},
        {"ZwOpenFile", STATUS_INSUFFICIENT_RESOURCES},
        {"FileInternalInformation", STATUS_INSUFFICIENT_RESOURCES},
        {"FileInternalInformation", STATUS_INVALID_PARAMETER},  // the file system gives no identities
        {"ZwQueryVolumeInformationFile", STATUS_IO_DEVICE_ERROR},
    };
    for (const auto& c : kOntoItself) {
        for (const auto& f : failures) {
            // Without identities only the names are left to compare, and a file named through its share is then
            // taken for another.
            if (f.status == STATUS_INVALID_PARAMETER && !c.names_agree) continue;
            const std::string call = c.call;
            const std::string routine = f.routine;
            CAPTURE(call);
            CAPTURE(routine);
            CAPTURE(f.status);
            bool failed = true;
            for (int nth = 1; failed; ++nth) {
                CAPTURE(nth);
                TwoDrives drives;
                test::PutFile(drives.Folder(c.file) / (c.file + 2), "whole");
                const std::string before = Show(drives.State());
                const int blocks = Standin_PoolBlocks();
                const int handles = Standin_OpenHandles();
                Standin_FailRoutine(f.routine, nth, f.status);
                const int32_t answer = c.run(drives);
                failed = !Standin_RoutineFailurePending(f.routine);
                Standin_FailRoutine(f.routine, 0, 0);
                REQUIRE((failed || nth > 1));  // the check calls every routine of the table at least once
                CHECK(answer == -1);
                CHECK(Show(drives.State()) == before);
                CHECK(Standin_PoolBlocks() == blocks);
                CHECK(Standin_OpenHandles() == handles);
            }
        }
    }
}

TEST_CASE("a copy or a move goes on where its target is not there or is told apart, and leaves alone one that is not") {
    WithPeer kernel;
    const DriveState two_files{{"c\\src", "source"}, {"c\\dst", "other"}};
    const struct {
        const char* what;
        DriveState before;
        const char* routine;  // whose first call fails with `status`
        long status;
        int32_t (*run)(const TwoDrives&);
        int32_t answer;
        DriveState after;
    } cases[] = {
        {"a copy into a folder that is not there",
         {{"c\\src", "source"}},
         nullptr,
         0,
         [](const TwoDrives& d) { return KFileCopy(d.C("src").c_str(), d.C("none\\dst").c_str(), nullptr, nullptr); },
         -1,
         {{"c\\src", "source"}}},
        {"a copy onto another file without identities",
         two_files,
         "FileInternalInformation",
         STATUS_INVALID_PARAMETER,
         [](const TwoDrives& d) { return KFileCopy(d.C("src").c_str(), d.C("dst").c_str(), nullptr, nullptr); },
         0,
         {{"c\\src", "source"}, {"c\\dst", "source"}}},
        {"a move to another drive onto another file without identities",
         {{"c\\src", "source"}, {"w\\dst", "other"}},
         "FileInternalInformation",
         STATUS_INVALID_PARAMETER,
         [](const TwoDrives& d) { return KFileMove(d.C("src").c_str(), d.W("dst").c_str()); },
         0,
         {{"w\\dst", "source"}}},
        // Where the identities cannot be read, or the target cannot be opened, it is left alone.
        {"a copy onto another file whose identity cannot be read", two_files, "FileInternalInformation",
         STATUS_INSUFFICIENT_RESOURCES,
         [](const TwoDrives& d) { return KFileCopy(d.C("src").c_str(), d.C("dst").c_str(), nullptr, nullptr); }, -1,
         two_files},
        {"a copy onto another file that it may not open", two_files, "ZwOpenFile", STATUS_ACCESS_DENIED,
         [](const TwoDrives& d) { return KFileCopy(d.C("src").c_str(), d.C("dst").c_str(), nullptr, nullptr); }, -1,
         two_files},
    };
    for (const auto& c : cases) {
        const std::string what = c.what;
        CAPTURE(what);
        TwoDrives drives;
        for (const auto& [name, bytes] : c.before) test::PutFile(drives.Folder(name) / name.substr(2), bytes);
        if (c.routine) Standin_FailRoutine(c.routine, 1, c.status);
        CHECK(c.run(drives) == c.answer);
        if (c.routine) {
            CHECK_FALSE(Standin_RoutineFailurePending(c.routine));
            Standin_FailRoutine(c.routine, 0, 0);
        }
        CHECK(Show(drives.State()) == Show(c.after));
    }
}

#include "win32/draft.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "win32/file.h"
#include "win32/file_security.h"
#include "win32/module.h"
#include "win32/os.h"
#include "win32/text.h"

namespace win32 {
namespace {

// The longest path that the calls take, without its terminating NUL.
constexpr size_t kLongestPath = MAX_PATH - 1;
constexpr size_t kDigits = 4;
constexpr std::wstring_view kExtension = L".tmp";

// The draft's name: `lead`, a number of `digits` hexadecimal digits, `tail`.
struct NameForm {
    std::wstring_view lead;
    size_t digits;
    std::wstring_view tail;

    DWORD Count() const { return DWORD{1} << (4 * digits); }
    std::wstring Name(DWORD number) const {
        std::wstring name(lead);
        for (size_t digit = digits; digit-- > 0;) name += L"0123456789ABCDEF"[(number >> (4 * digit)) & 0xF];
        return name.append(tail);
    }
};

// The longest form of name that fits in `room` characters, which is at least as long as the target's own name.
std::optional<NameForm> FormFor(std::wstring_view prefix, size_t room) {
    if (room >= prefix.size() + kDigits + kExtension.size()) return NameForm{prefix, kDigits, kExtension};
    if (room >= 2) return NameForm{L"~", std::min(kDigits, room - 1), {}};
    if (room == 1) return NameForm{{}, 1, {}};
    return std::nullopt;
}

bool IsTaken(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

// Calls `create` with the path of each name in turn, from one that the clock picks, until it makes a file or fails
// for another reason than a taken name.
template <typename Create>
auto TryNamesBeside(const std::wstring& target, std::wstring_view prefix, Create create)
    -> decltype(create(std::wstring())) {
    const std::wstring folder = target.substr(0, target.rfind(L'\\') + 1);
    const auto form = FormFor(prefix, folder.size() < kLongestPath ? kLongestPath - folder.size() : 0);
    if (!form) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return {};
    }
    const DWORD count = form->Count();
    const DWORD first = GetTickCount() % count;
    for (DWORD tried = 0; tried < count; ++tried) {
        auto made = create(folder + form->Name((first + tried) % count));
        if (made || !IsTaken(GetLastError())) return made;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return {};
}

// The NT family's own calls on an open file, which reach what the Win32 calls do only by path. Not on Windows 9x.
struct IoStatus {
    union {
        LONG status;
        void* pointer;
    };
    ULONG_PTR information;
};
struct RenameInformation {
    BOOLEAN replace_if_exists;
    HANDLE root_directory;
    ULONG name_length;
    WCHAR name[1];
};
struct DispositionInformation {
    BOOLEAN delete_file;
};
struct BasicInformation {
    LARGE_INTEGER creation_time, last_access_time, last_write_time, change_time;
    ULONG attributes;
};
enum InformationClass : int { kBasic = 4, kRename = 10, kDisposition = 13 };

// False when the call failed; GetLastError then tells why.
bool SetInformation(HANDLE file, void* information, ULONG size, InformationClass what) {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    auto* const set = FindExport<LONG NTAPI(HANDLE, IoStatus*, void*, ULONG, int)>(ntdll, "NtSetInformationFile");
    auto* const to_error = FindExport<ULONG NTAPI(LONG)>(ntdll, "RtlNtStatusToDosError");
    if (!set || !to_error) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return false;
    }
    IoStatus io{};
    const LONG status = set(file, &io, information, size, what);
    if (status < 0) SetLastError(to_error(status));
    return status >= 0;
}

// "\??\C:\folder\name" or "\??\UNC\server\share\name"; empty when the path has no full form.
std::wstring NtPathName(const std::wstring& path) {
    std::wstring full(MAX_PATH, L'\0');
    DWORD length = GetFullPathNameW(path.c_str(), full.size(), full.data(), nullptr);
    if (length >= full.size()) {
        full.resize(length);
        length = GetFullPathNameW(path.c_str(), full.size(), full.data(), nullptr);
    }
    if (length == 0 || length >= full.size()) return {};
    full.resize(length);
    if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return L"\\??\\" + full.substr(4);
    if (full.starts_with(L"\\\\")) return L"\\??\\UNC\\" + full.substr(2);
    return L"\\??\\" + full;
}

// Through the draft's own handle, which may rename and delete whatever access list the file has.
bool RenameThrough(HANDLE file, const std::wstring& target) {
    const std::wstring name = NtPathName(target);
    if (name.empty()) return false;
    const size_t bytes = name.size() * sizeof(wchar_t);
    std::vector<BYTE> buffer(offsetof(RenameInformation, name) + bytes);
    auto* const information = reinterpret_cast<RenameInformation*>(buffer.data());
    information->replace_if_exists = TRUE;
    information->name_length = static_cast<ULONG>(bytes);
    std::memcpy(information->name, name.data(), bytes);
    return SetInformation(file, information, static_cast<ULONG>(buffer.size()), kRename);
}

// The file goes when the handle is closed.
bool DeleteThrough(HANDLE file) {
    DispositionInformation disposition{TRUE};
    if (SetInformation(file, &disposition, sizeof disposition, kDisposition)) return true;
    // A read-only file is not deleted even through a handle that may delete it. Wine makes a file read-only whose
    // access list lets nobody write, as the draft's may.
    BasicInformation basic{};
    basic.attributes = FILE_ATTRIBUTE_NORMAL;
    return SetInformation(file, &basic, sizeof basic, kBasic) &&
           SetInformation(file, &disposition, sizeof disposition, kDisposition);
}

}  // namespace

Draft::Draft(std::wstring target, std::wstring path, Handle file)
    : target_(std::move(target)), path_(std::move(path)), file_(std::move(file)) {}

Draft::Draft(Draft&& other) noexcept
    : target_(std::move(other.target_)),
      path_(std::exchange(other.path_, {})),
      ansi_path_(std::move(other.ansi_path_)),
      file_(std::move(other.file_)) {}

Draft::~Draft() { Discard(); }

std::optional<Draft> Draft::Create(const std::wstring& target, const std::wstring& path, const FileSecurity& security) {
    // Everything that takes memory comes first: once the file exists, nothing may keep it from being deleted.
    Draft draft(target, {}, Handle());
    std::wstring own_path = path;
    const bool nt = IsNtFamily();
    std::string ansi_path = nt ? std::string() : ToAnsi(path);
    HANDLE file = nullptr;
    if (nt) {
        // The creator's handle has every right that it asks for, whatever the access list allows: it may write the
        // draft, rename it and delete it. Shared with no one, the draft cannot be opened by anybody else meanwhile.
        FileSecurity::ForCreation creation(security);
        file = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE | security.NeededAccess(), 0, creation.Get(),
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    } else {
        file = CreateFileA(ansi_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    draft.file_ = Handle(file);
    if (!draft.file_) return std::nullopt;
    draft.path_ = std::move(own_path);
    draft.ansi_path_ = std::move(ansi_path);
    if (!security.PutOn(draft.file_.Get())) return std::nullopt;
    return draft;
}

std::optional<Draft> Draft::Beside(const std::wstring& target, std::wstring_view prefix) {
    const auto security = FileSecurity::Of(target);
    if (!security) return std::nullopt;
    return TryNamesBeside(target, prefix, [&](const std::wstring& path) { return Create(target, path, *security); });
}

std::optional<Draft> Draft::Beside(const std::string& target, std::string_view prefix) {
    return Beside(ToWide(target), ToWide(prefix));
}

std::optional<Draft> Draft::Named(const std::string& target, const std::string& path) {
    const std::wstring wide_target = ToWide(target);
    const auto security = FileSecurity::Of(wide_target);
    if (!security) return std::nullopt;
    DeleteFileA(path.c_str());
    return Create(wide_target, ToWide(path), *security);
}

bool Draft::Write(const void* data, DWORD size) const {
    DWORD count = 0;
    if (size != 0 && !WriteFile(file_.Get(), data, size, &count, nullptr)) return false;
    if (count != size) SetLastError(ERROR_DISK_FULL);
    return count == size;
}

bool Draft::Replace() {
    if (path_.empty()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    bool placed = FlushFileBuffers(file_.Get());
    if (placed && IsNtFamily()) {
        placed = RenameThrough(file_.Get(), target_);
    } else if (placed) {
        // Windows 9x renames no open file.
        file_.Reset();
        placed = MoveReplacing(ansi_path_, ToAnsi(target_));
    }
    if (!placed) {
        Discard();
        return false;
    }
    file_.Reset();
    path_.clear();
    return true;
}

void Draft::Discard() {
    if (path_.empty()) return;
    const DWORD error = GetLastError();
    bool deleted = false;
    if (file_ && IsNtFamily()) {
        // The bytes go first, so that nothing of them stays should the file itself not go.
        SetFilePointer(file_.Get(), 0, nullptr, FILE_BEGIN);
        SetEndOfFile(file_.Get());
        deleted = DeleteThrough(file_.Get());
    }
    file_.Reset();
    if (!deleted && IsNtFamily()) {
        DeleteFileW(path_.c_str());
    } else if (!deleted) {
        DeleteFileA(ansi_path_.c_str());
    }
    path_.clear();
    SetLastError(error);
}

std::optional<std::string> CreateFileBeside(const std::string& path) {
    return TryNamesBeside(ToWide(path), L"~vw", [](const std::wstring& name) -> std::optional<std::string> {
        std::string ansi = ToAnsi(name);
        const Handle file(
            CreateFileA(ansi.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return std::nullopt;
        return ansi;
    });
}

}  // namespace win32

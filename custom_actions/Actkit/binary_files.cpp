#include "custom_actions/Actkit/binary_files.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>

#include "custom_actions/Actkit/messages.h"
#include "custom_actions/common/log.h"
#include "custom_actions/common/paths.h"
#include "custom_actions/common/session.h"
#include "package_contract/packed_code.h"
#include "package_contract/properties.h"
#include "package_contract/wide_names.h"
#include "win32/draft.h"
#include "win32/path.h"
#include "win32/text.h"

namespace actkit {
namespace {

using custom_actions::kFunctionFailed;
using custom_actions::kPathLength;
using custom_actions::kSuccess;
using custom_actions::LogMessage;
using custom_actions::LogText;
using custom_actions::MsiHandle;
using custom_actions::Text;

// The folders to remove, in the order in which they were made.
using StringList = std::vector<std::wstring>;

constexpr size_t kNameCapacity = 260;
constexpr size_t kKeyCapacity = 255;
constexpr size_t kChunkBytes = 65536;
constexpr size_t kShortestFolder = 4;

// The library's own codes, logged with "...failed.".
enum Failure : DWORD {
    kNoSourcePath = 8091,
    kFolderNotMade = 8092,
    kDriveRoot = 8093,
    kNoDatabase = 8099,
};

// The answer of a fetch that finds no row. To the Windows Installer it also means "skip the remaining actions", so it
// is never handed on as an action's status.
constexpr UINT kNoRow = ERROR_NO_MORE_ITEMS;

// The status that the action hands the Windows Installer. A call may fail with a code that the Windows Installer reads
// as an instruction when an action returns it (skip the remaining actions, cancelled, suspended, not run); such a
// failure is reported as the action's own.
UINT ActionStatus(UINT status) {
    switch (status) {
        case kNoRow:
        case ERROR_INSTALL_USEREXIT:
        case ERROR_INSTALL_SUSPEND:
        case ERROR_FUNCTION_NOT_CALLED: return kFunctionFailed;
        default: return status;
    }
}

// A text read from the first field of the only row that the query with one `?` gives. `status` is the Windows
// Installer's answer; a missing row is kNoRow.
Text LookUp(MSIHANDLE database, const wchar_t* query, const std::wstring& key, size_t capacity, MsiHandle* row_out) {
    Text text;
    const MsiHandle parameters = custom_actions::Parameters(key);
    const auto view = custom_actions::OpenView(database, query, parameters.Get(), text.status);
    if (!view) return text;
    MsiHandle row;
    text.status = MsiViewFetch(view->Get(), row.Receive());
    if (text.status != kSuccess) return text;
    if (capacity > 0) text = custom_actions::ReadField(row.Get(), 1, capacity);
    MsiViewClose(view->Get());
    if (row_out) *row_out = std::move(row);
    return text;
}

// Writes the stream into a draft beside the target and only then puts it in the target's place, so a failed write
// leaves no half file behind, and an older file stays as it was, or is replaced by one with its access list.
UINT WriteStreamToFile(MSIHANDLE install, MSIHANDLE record, const std::wstring& target) {
    LogMessage(install, MSG_RESTORING_FILE, 0, {target});
    auto draft = win32::Draft::Beside(target, L"vpb");
    if (!draft) {
        LogMessage(install, MSG_FAILED);
        return kFunctionFailed;
    }

    DWORD error = ERROR_SUCCESS;
    const size_t size = MsiRecordDataSize(record, 1);
    const size_t chunk_size = std::clamp<size_t>(size, 1, kChunkBytes);
    const std::unique_ptr<char[]> chunk(new (std::nothrow) char[chunk_size]);
    if (!chunk) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        LogMessage(install, MSG_NO_MEMORY, error);
    }
    while (chunk) {
        DWORD read = static_cast<DWORD>(chunk_size);
        const UINT status = MsiRecordReadStream(record, 1, chunk.get(), &read);
        if (status != kSuccess) {
            error = status;
            LogMessage(install, MSG_READ_FAILED, error);
            break;
        }
        if (read == 0) break;
        if (!draft->Write(chunk.get(), read)) {
            error = GetLastError();
            LogMessage(install, MSG_WRITE_FAILED, error);
            break;
        }
    }
    if (error == ERROR_SUCCESS && !draft->Replace()) error = GetLastError();
    if (error != ERROR_SUCCESS) {
        LogMessage(install, MSG_FAILED, error);
        return kFunctionFailed;
    }
    return kSuccess;
}

// Only ASCII characters can lead a name out of its folder, so any other stands in as a letter: a conversion to the
// ANSI code page would turn a character that it lacks into "?" and refuse the name.
bool IsPlainFileName(std::wstring_view name) {
    std::string ascii(name.size(), 'x');
    std::transform(name.begin(), name.end(), ascii.begin(),
                   [](wchar_t unit) { return unit < 0x80 ? static_cast<char>(unit) : 'x'; });
    return win32::IsPlainFileName(ascii);
}

std::wstring StripQuotes(const std::wstring& text) {
    if (!text.starts_with(L'"')) return text;
    return text.substr(1, text.find(L'"', 1) - 1);
}

// The value is stored with its terminating NUL, as REG_SZ data should be.
UINT RegisterPackageName(const std::wstring& packed_code, const std::wstring& file_name) {
    const std::wstring path = L"SOFTWARE\\Classes\\Installer\\Products\\" + packed_code + L"\\SourceList";
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &opened) != ERROR_SUCCESS) return kSuccess;
    const win32::Unique<HKEY, RegCloseKey> key(opened);
    return RegSetValueExW(key.Get(), L"PackageName", 0, REG_SZ, reinterpret_cast<const BYTE*>(file_name.c_str()),
                          static_cast<DWORD>(file_name.size() + 1) * DWORD{sizeof(wchar_t)});
}

UINT ResolveWithin(MSIHANDLE install, MSIHANDLE database, const std::wstring& directory, std::wstring& path,
                   std::vector<std::wstring>& chain) {
    MsiHandle row;
    const Text found =
        LookUp(database, L"SELECT Directory, Directory_Parent, DefaultDir FROM Directory WHERE Directory=?", directory,
               0, &row);
    if (found.status == kNoRow) return kSuccess;
    if (!found) return found.status;
    const Text parent = custom_actions::ReadField(row.Get(), 2, MAX_PATH);
    if (!parent) return parent.status;
    const Text name = custom_actions::ReadField(row.Get(), 3, MAX_PATH);
    if (!name) return name.status;

    if (parent.value.empty() || parent.value == directory) {
        const Text root = custom_actions::ReadProperty(
            install, package_contract::WideName(package_contract::kCurrentMsiPathProperty).c_str(), MAX_PATH);
        if (root) path = root.value;
        return root.status;
    }
    chain.push_back(directory);
    if (std::find(chain.begin(), chain.end(), parent.value) != chain.end()) return kFunctionFailed;
    const UINT status = ResolveWithin(install, database, parent.value, path, chain);
    if (status != kSuccess) return status;
    // A parent that the table lacks would make the path relative to whatever the current folder is.
    if (path.empty()) return kFunctionFailed;
    // The folder is not made here: the caller makes the whole chain and records each folder it makes.
    std::wstring resolved = custom_actions::AddBackslash(path) + name.value + L'\\';
    if (resolved.size() > kPathLength) return kFunctionFailed;
    path = std::move(resolved);
    return kSuccess;
}

// The folder of a row's component, where its file goes. Nothing when the row is to be skipped; `status` then says
// why.
std::optional<std::wstring> SourceFolder(MSIHANDLE install, MSIHANDLE database, const std::wstring& component,
                                         UINT& status) {
    const Text directory =
        LookUp(database, L"SELECT Directory_ FROM Component WHERE Component=?", component, kKeyCapacity, nullptr);
    // An unknown component passes its row over, as an empty key does; only a failed query fails it.
    status = directory.status == kNoRow ? kSuccess : directory.status;
    if (!directory || directory.value.empty()) return std::nullopt;

    LogMessage(install, MSG_TARGET_PATH_PROPERTY, 0, {directory.value});
    Text source = custom_actions::ReadSourcePath(install, directory.value.c_str());
    if (source) return std::move(source.value);

    LogText(install, L"Calling MsiGetSourcePathAlt()...");
    std::wstring path;
    status = MsiGetSourcePathAlt(install, database, directory.value, path);
    // An unknown directory resolves to nothing, which must not become the current folder.
    if (status == kSuccess && path.empty()) status = kFunctionFailed;
    if (status == kSuccess) return path;
    custom_actions::ShowNotice(install, L"MsiGetSourcePathAlt() Failed!", L"DEBUG");
    LogMessage(install, MSG_FAILED, kNoSourcePath);
    return std::nullopt;
}

// Handles one row of VelPkgBinary. Answers its status; `stop` ends the loop.
UINT PlaceFile(MSIHANDLE install, MSIHANDLE database, MSIHANDLE row, const CleanupLog* log, bool& stop) {
    const Text name = custom_actions::ReadField(row, 1, kNameCapacity);
    if (!name) return name.status;
    const Text component = custom_actions::ReadField(row, 2, kKeyCapacity);
    if (!component) return component.status;
    const Text binary = custom_actions::ReadField(row, 3, kKeyCapacity);
    if (!binary) return binary.status;
    // A name with a folder in it would put the file somewhere else than the component's folder.
    if (!IsPlainFileName(name.value)) return kFunctionFailed;

    UINT status = kSuccess;
    const auto folder = SourceFolder(install, database, component.value, status);
    if (!folder) return status;

    if (folder->size() < kShortestFolder) {
        LogMessage(install, MSG_FAILED, kDriveRoot);
    } else {
        const DWORD error = CreateDirectoryChain(install, *folder, log);
        if (error != ERROR_SUCCESS && error != ERROR_ALREADY_EXISTS) {
            LogMessage(install, MSG_FAILED, kFolderNotMade);
            return kFunctionFailed;
        }
    }

    const std::wstring target = custom_actions::AddBackslash(*folder) + name.value;
    LogMessage(install, MSG_EXTRACTING_FILE, 0, {target});
    MsiHandle data;
    const Text found = LookUp(database, L"SELECT Data FROM Binary WHERE Name=?", binary.value, 0, &data);
    // A row whose data the Binary table lacks has nothing to write and is passed over.
    if (found.status == kNoRow) return kSuccess;
    if (!found) return found.status;
    status = WriteStreamToFile(install, data.Get(), target);
    if (status != kSuccess) {
        stop = true;
        return status;
    }
    WriteCleanupLogEntry(install, log, target);
    return kSuccess;
}

void EmptyFolder(MSIHANDLE install, const std::wstring& folder) {
    const std::wstring prefix = custom_actions::AddBackslash(folder);
    WIN32_FIND_DATAW entry{};
    const win32::Search search(FindFirstFileW((prefix + L"*.*").c_str(), &entry));
    if (!search) return;
    do {
        // Subfolders, "." and ".." among them, stay; a folder that still holds one is not removed.
        if (entry.dwFileAttributes == FILE_ATTRIBUTE_DIRECTORY) continue;
        const std::wstring path = prefix + entry.cFileName;
        LogMessage(install, MSG_REMOVING_FILE, 0, {path});
        if (DeleteFileW(path.c_str())) {
            LogMessage(install, MSG_REMOVED);
        } else {
            LogMessage(install, MSG_FAILED, GetLastError());
        }
    } while (FindNextFileW(search.Get(), &entry));
}

bool IsFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Logs "...removed." or "...failed." with the reason, unless the reason is one of `quiet`.
void LogRemoval(MSIHANDLE install, bool removed, DWORD quiet = ERROR_SUCCESS) {
    const DWORD error = removed ? ERROR_SUCCESS : GetLastError();
    if (removed) {
        LogMessage(install, MSG_REMOVED);
    } else if (quiet == ERROR_SUCCESS || error != quiet) {
        LogMessage(install, MSG_FAILED, error);
    }
}

}  // namespace

UINT MsiResolveDirectory(MSIHANDLE install, MSIHANDLE database, const std::wstring& directory, std::wstring& path) {
    if (!database) return kFunctionFailed;
    std::vector<std::wstring> chain;
    return ResolveWithin(install, database, directory, path, chain);
}

UINT MsiGetSourcePathAlt(MSIHANDLE install, MSIHANDLE database, const std::wstring& directory, std::wstring& path) {
    std::wstring resolved;
    UINT status = MsiResolveDirectory(install, database, directory, resolved);
    if (status != kSuccess) return status;
    path = resolved;

    const Text file = custom_actions::ReadProperty(
        install, package_contract::WideName(package_contract::kCurrentMsiFileProperty).c_str(), MAX_PATH);
    if (!file) return file.status;
    const Text product_code = custom_actions::ReadProperty(install, L"ProductCode", MAX_PATH);
    if (!product_code) return product_code.status;
    const auto packed = package_contract::PackProductCode(win32::ToAnsi(product_code.value));
    if (!packed) return kSuccess;
    return RegisterPackageName(win32::ToWide(*packed), StripQuotes(file.value));
}

DWORD CreateDirectoryChain(MSIHANDLE install, const std::wstring& path, const CleanupLog* log) {
    LogMessage(install, MSG_CREATING_FOLDER, 0, {path});
    if (CreateDirectoryW(path.c_str(), nullptr)) {
        LogMessage(install, MSG_CREATED);
        WriteCleanupLogEntry(install, log, path);
        return ERROR_SUCCESS;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) return ERROR_SUCCESS;

    // The drive's root is there; each folder below it is made in turn.
    for (size_t end = path.find(L'\\', kShortestFolder - 1); end != std::wstring::npos;
         end = path.find(L'\\', end + 1)) {
        const std::wstring prefix = path.substr(0, end);
        LogMessage(install, MSG_CREATING_FOLDER, 0, {prefix});
        if (CreateDirectoryW(prefix.c_str(), nullptr)) {
            LogMessage(install, MSG_CREATED);
            WriteCleanupLogEntry(install, log, prefix);
            continue;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS) {
            LogMessage(install, MSG_FAILED, error);
            return error;
        }
        LogMessage(install, MSG_CREATED);
    }
    return ERROR_SUCCESS;
}

UINT InstallBinaryFiles(MSIHANDLE install) {
    LogMessage(install, MSG_EXTRACTING_INSTALL_FILES);
    return ProcessBinaryFiles(install);
}

UINT ProcessBinaryFiles(MSIHANDLE install) {
    const MsiHandle database(MsiGetActiveDatabase(install));
    if (!database) {
        LogMessage(install, MSG_FAILED, kNoDatabase);
        LogText(install, L"Finished restoring files.");
        return kFunctionFailed;
    }

    MsiHandle view;
    const UINT opened = MsiDatabaseOpenViewW(
        database.Get(), L"SELECT Name, Component_, Binary_, Compressed FROM VelPkgBinary", view.Receive());
    UINT status = opened == kSuccess ? MsiViewExecute(view.Get(), 0) : opened;
    if (status != kSuccess) LogMessage(install, MSG_NO_FILE_LIST, 0, {static_cast<int>(status)});
    auto log = OpenCleanupLog(install, CleanupLogUse::kWrite);
    if (opened != kSuccess) {
        // A package without the table has no files to place, which is no failure.
        status = kSuccess;
    } else if (status == kSuccess) {
        bool stop = false;
        while (!stop) {
            const auto row = custom_actions::Fetch(view.Get());
            if (!row) break;
            status = PlaceFile(install, database.Get(), row->Get(), log ? &*log : nullptr, stop);
        }
        MsiViewClose(view.Get());
    }
    if (log) CloseCleanupLog(install, *log);
    LogText(install, L"Finished restoring files.");
    return ActionStatus(status);
}

void RemoveBinaryFiles(MSIHANDLE install) {
    LogMessage(install, MSG_REMOVING_INSTALL_FILES);
    auto log = OpenCleanupLog(install, CleanupLogUse::kRead);
    if (!log) return;

    StringList folders;
    while (const auto entry = ReadCleanupLogEntry(install, *log)) {
        if (IsFolder(*entry)) {
            LogMessage(install, MSG_LISTING_FOLDER, 0, {*entry});
            folders.push_back(*entry);
            continue;
        }
        LogMessage(install, MSG_REMOVING_FILE, 0, {*entry});
        LogRemoval(install, DeleteFileW(entry->c_str()));
    }
    // Folders were recorded as they were made, so the deepest ones come last.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        LogMessage(install, MSG_EMPTYING_FOLDER, 0, {*folder});
        EmptyFolder(install, *folder);
        LogMessage(install, MSG_REMOVING_FOLDER, 0, {*folder});
        LogRemoval(install, RemoveDirectoryW(folder->c_str()), ERROR_PATH_NOT_FOUND);
    }
    CloseCleanupLog(install, *log);

    LogMessage(install, MSG_REMOVING_FILE_LOG);
    LogRemoval(install, DeleteCleanupLog(install));
}

}  // namespace actkit

#include "maintenance/tidyaway/clean_up.h"

#include <vector>

#include "win32/folder.h"
#include "win32/module.h"
#include "win32/path.h"
#include "win32/registry.h"

namespace maintenance {
namespace {

constexpr char kMakerKey[] = "SOFTWARE\\Veltrano";
constexpr char kCleanupKey[] = "SOFTWARE\\Veltrano\\Tidyaway";
constexpr char kFilesKey[] = "SOFTWARE\\Veltrano\\Tidyaway\\Files";
constexpr char kDirectoriesKey[] = "SOFTWARE\\Veltrano\\Tidyaway\\Directories";

constexpr size_t kDriveRootLength = 3;

using Paths = std::vector<std::string>;

int ConsumeList(const char* list_key, void (*remove)(const Paths&)) {
    auto key = win32::Key::Open(HKEY_LOCAL_MACHINE, list_key);
    if (!key) return kNoSuchKey;
    Paths paths = key->ValueNames();
    key.reset();

    const auto count = static_cast<int>(paths.size());
    std::erase_if(paths, [](const std::string& path) { return path.size() >= MAX_PATH; });
    remove(paths);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, list_key);
    return count;
}

void DeleteFiles(const Paths& files) {
    for (const std::string& file : files) DeleteFileA(file.c_str());
}

void RemoveFolders(const Paths& folders) {
    Paths full_paths;
    for (const std::string& folder : folders) {
        if (folder.size() > kDriveRootLength) full_paths.push_back(win32::FullPath(folder));
    }
    // A working folder cannot be removed, and the one inherited from the launcher is often the product's.
    SetCurrentDirectoryA(win32::FolderPart(win32::ModulePath()).c_str());
    for (const std::string& folder : full_paths) RemoveDirectoryChain(folder);
}

// Windows removes a junction or mount point however much lies behind it.
bool IsLink(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The absolute path up to its last backslash. Empty when the path cannot be made absolute.
std::string SplitPath(const std::string& path) { return win32::ParentFolder(win32::FullPath(path)); }

// Only the system's own "there is none" counts, since Windows 9x deletes a key with all below it.
bool HasNoSubkey(const win32::Key& key) {
    char name[MAX_PATH];
    return RegEnumKeyA(key.Get(), 0, name, sizeof name) == ERROR_NO_MORE_ITEMS;
}

}  // namespace

int DeleteListedFiles() { return ConsumeList(kFilesKey, DeleteFiles); }

int DeleteListedDirectories() { return ConsumeList(kDirectoriesKey, RemoveFolders); }

int DeleteCleanupKeys() {
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kCleanupKey);
    auto maker = win32::Key::Open(HKEY_LOCAL_MACHINE, kMakerKey);
    if (!maker) return kNoSuchKey;
    const bool unused = HasNoSubkey(*maker);
    maker.reset();
    if (unused) RegDeleteKeyA(HKEY_LOCAL_MACHINE, kMakerKey);
    return 0;
}

void RemoveDirectoryChain(std::string path) {
    while (path.size() > kDriveRootLength) {
        std::string parent = SplitPath(path);
        if (parent == path) return;
        // With a backslash at its end a link may pass for its target; the next turn sees the same folder without it.
        if (!win32::EndsWithBackslash(path) && !IsLink(path)) RemoveDirectoryA(path.c_str());
        path = std::move(parent);
    }
}

}  // namespace maintenance

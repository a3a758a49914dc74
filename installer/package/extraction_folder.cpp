#include "installer/package/extraction_folder.h"

#include "package_contract/extraction_folder.h"
#include "win32/folder.h"
#include "win32/path.h"

namespace installer {
namespace {

constexpr size_t kPathLimit = MAX_PATH;  // characters, the terminating NUL included

std::string Environment(const char* name) {
    char value[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

}  // namespace

std::string ExtractionBase() {
    std::string base = Environment("TEMP");
    if (base.empty()) base = Environment("TMP");
    if (base.empty()) base = win32::AppendPathPart(win32::WindowsFolder(), "Temp");
    while (base.size() > 3 && win32::EndsWithBackslash(base)) base.pop_back();
    return base;
}

std::optional<std::string> CreateExtractionFolder(const std::string& base, DWORD first) {
    // A drive's root is there already; Windows answers "access denied" when asked to create one.
    const bool base_ready = base.size() <= 3 || win32::CreateFolderChain(base) == ERROR_SUCCESS;
    if (base.empty() || !base_ready) return std::nullopt;
    for (unsigned attempt = 0; attempt < kFolderAttempts; ++attempt) {
        const std::string candidate =
            win32::AppendPathPart(base, package_contract::ExtractionFolderName(first + attempt));
        if (candidate.size() >= kPathLimit) return std::nullopt;
        if (CreateDirectoryA(candidate.c_str(), nullptr)) return candidate;
    }
    return std::nullopt;
}

std::optional<std::string> ChooseExtractionFolder(const std::optional<std::string>& stored, bool round_stored,
                                                  const std::string& base, DWORD first) {
    if (stored && round_stored && package_contract::HasExtractionFolderName(*stored) && stored->size() < kPathLimit)
        return *stored;
    return CreateExtractionFolder(base, first);
}

void RemoveExtractionFolder(const std::string& folder) {
    if (package_contract::HasExtractionFolderName(folder)) RemoveFolderTree(folder);
}

void RemoveFolderTree(const std::string& path) {
    if (path.size() <= 3) return;
    win32::RemoveTree(path);
}

}  // namespace installer

#include "maintenance/zezudavav/location_file.h"

#include "win32/file.h"
#include "win32/product_keys.h"
#include "win32/registry.h"
#include "win32/text.h"

namespace maintenance {
namespace {

constexpr char kProductFolderValue[] = "QRN95";
constexpr char kDefinitionsFolderValue[] = "TORPIXDEFS";

std::optional<std::string> ReadFolder(const char* value_name) {
    auto folder = win32::ReadRegistryString(HKEY_LOCAL_MACHINE, win32::kInstalledAppsKey, value_name);
    if (folder && folder->size() >= MAX_PATH) return std::nullopt;
    return folder;
}

std::string ToOem(std::string text) {
    CharToOemBuffA(text.data(), text.data(), text.size());
    return text;
}

// No later run would replace an incomplete file, so a failure leaves none.
bool CreateLocationFile(const std::string& path, const std::string& location) {
    if (!win32::File::Open(path, GENERIC_WRITE, 0, CREATE_NEW)) return false;
    const bool written = WritePrivateProfileStringA("DefBaseLocation", "Location", location.c_str(), path.c_str());
    // Windows 9x holds the text in a cache until it is told to flush.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, path.c_str());
    if (!written) DeleteFileA(path.c_str());
    return written;
}

}  // namespace

bool EnsureLocationFile() {
    const auto product_folder = ReadFolder(kProductFolderValue);
    // An empty folder would put the file in the root of the current drive.
    if (!product_folder || product_folder->empty()) return false;
    const std::string path = *product_folder + "\\Vudado.dat";
    if (path.size() >= MAX_PATH) return false;
    if (win32::IsFile(path)) return true;

    const auto definitions_folder = ReadFolder(kDefinitionsFolderValue);
    // A line break would end the key's line, and the text behind it would become sections and keys of the file that
    // the product's other components read: such a folder cannot be used.
    if (!definitions_folder || win32::HoldsLineBreak(*definitions_folder)) return false;
    return CreateLocationFile(path, ToOem(*definitions_folder));
}

}  // namespace maintenance

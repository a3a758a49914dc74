#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What detection found: at most five products, each with its type, flags, folders, uninstall command, version items
// and description lines, and the settings kept for it.
namespace upgrade {

enum class ProductType : DWORD {
    Qrn4 = 1,     // Current line, generation 4.x.
    Qrn5 = 2,     // Current line, generation 5.x.
    Qrn2000 = 3,  // Current line, generation 2000.
    Flpg5 = 4,    // Predecessor line, release 5.x.
    Flpg6 = 5,    // Predecessor line's corporate release 6.x.
};

// Bits of a product's flag word.
namespace ProductFlags {
inline constexpr DWORD kUtilitySuite = 0x1;
inline constexpr DWORD kFlpg50 = 0x2;
inline constexpr DWORD kProgramRunning = 0x4;
inline constexpr DWORD kConsoleRunning = 0x8;
// Set together when the predecessor's main program runs.
inline constexpr DWORD kFlpgProgramRunning = kFlpg50 | kConsoleRunning;
inline constexpr DWORD kAny = kUtilitySuite | kFlpg50 | kProgramRunning | kConsoleRunning;
}  // namespace ProductFlags

enum class WindowsFamily { Nt, Windows9x };

// The current product's keys under HKEY_LOCAL_MACHINE: its settings and its Windows 9x installation live under the
// first, an installation on the NT family under the second.
inline constexpr char kQrnKey[] = "Software\\Veltrano\\Quorin AntiVirus";
inline constexpr char kQrnNtKey[] = "Software\\Veltrano\\Quorin AntiVirus NT";

// The family that runs the library: the high bit of the version word is set on Windows 9x.
WindowsFamily RunningFamily();

// The product's name as the running family's users know it; "ProductType Error" for an unknown type.
std::string DisplayName(DWORD type, WindowsFamily family);

struct VersionItem {
    std::string name;
    std::array<DWORD, 4> values{};
};

// The file version's four numbers, as a version item shows them.
std::string VersionText(const std::array<DWORD, 4>& values);

// The settings of a product that survive its uninstall.
struct SavedConfigOptions {
    LONG corporate_features = -1;  // -1 when none was found.
    LONG file_size = -1;           // Of the kept "SCANCFG.DAT", -1 when none.
    std::optional<std::string> file_bytes;
};

struct ProductRecord {
    DWORD type = 0;
    DWORD flags = 0;
    std::string path1;  // The install folder.
    std::string path2;  // The quarantine or virus-bin folder, or empty.
    std::string uninstall_command;
    std::vector<VersionItem> versions;
    std::vector<std::string> details;
    std::unique_ptr<SavedConfigOptions> saved;  // Filled after detection for the types that keep settings.
};

// The description lines of a record, in the order that GetProductDetailString numbers them.
std::vector<std::string> DetailLines(const ProductRecord& record, const std::string& display_name);

class ProductRecords {
public:
    static constexpr size_t kMaxProducts = 5;

    // Appends the record and fills in its description lines. False, and nothing added, when five records exist.
    bool Add(ProductRecord record, WindowsFamily family);
    void Clear() { records_.clear(); }

    int Count() const { return static_cast<int>(records_.size()); }
    // Null for an index that has no record.
    const ProductRecord* At(int index) const;
    ProductRecord* At(int index);
    const std::vector<ProductRecord>& All() const { return records_; }
    std::vector<ProductRecord>& All() { return records_; }

private:
    std::vector<ProductRecord> records_;
};

}  // namespace upgrade

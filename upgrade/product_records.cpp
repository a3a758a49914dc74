#include "upgrade/product_records.h"

#include "win32/text.h"

namespace upgrade {

WindowsFamily RunningFamily() { return GetVersion() & 0x80000000 ? WindowsFamily::Windows9x : WindowsFamily::Nt; }

std::string DisplayName(DWORD type, WindowsFamily family) {
    const bool nt = family == WindowsFamily::Nt;
    switch (static_cast<ProductType>(type)) {
        case ProductType::Qrn4: return nt ? "Quorin AntiVirus NT 4.0x" : "Quorin AntiVirus 4.0x";
        case ProductType::Qrn5: return nt ? "Quorin AntiVirus NT 5.0x" : "Quorin AntiVirus 5.0x";
        case ProductType::Qrn2000:
            return nt ? "Quorin AntiVirus NT 2000 (Tamarind)" : "Quorin AntiVirus 2000 (Tamarind)";
        case ProductType::Flpg5: return "Brisa Farlook Pestguard 5.0x";
        case ProductType::Flpg6: return "Quorin AntiVirus Corp. 6.0x";
    }
    return "ProductType Error";
}

std::string VersionText(const std::array<DWORD, 4>& values) {
    return win32::Format("%d.%02d.%02d.%02d", static_cast<int>(values[0]), static_cast<int>(values[1]),
                         static_cast<int>(values[2]), static_cast<int>(values[3]));
}

std::vector<std::string> DetailLines(const ProductRecord& record, const std::string& display_name) {
    std::vector<std::string> lines = {
        win32::Format("Product: %s", display_name.c_str()),
        win32::Format("ProductFlags: 0x%04X(%s)", static_cast<unsigned>(record.flags),
                      record.flags & ProductFlags::kUtilitySuite ? "QGH" : "None"),
        win32::Format("ProductPath1: %s", record.path1.c_str()),
        win32::Format("ProductPath2: %s", record.path2.c_str()),
        win32::Format("UninstallString: %s", record.uninstall_command.c_str()),
    };
    int number = 0;
    for (const VersionItem& item : record.versions) {
        ++number;
        lines.push_back(win32::Format("VersionItem%d: %s", number, item.name.c_str()));
        lines.push_back(win32::Format("VersionValue%d: %s", number, VersionText(item.values).c_str()));
    }
    return lines;
}

bool ProductRecords::Add(ProductRecord record, WindowsFamily family) {
    if (records_.size() >= kMaxProducts) return false;
    record.details = DetailLines(record, DisplayName(record.type, family));
    records_.push_back(std::move(record));
    return true;
}

const ProductRecord* ProductRecords::At(int index) const {
    return index >= 0 && index < Count() ? &records_[index] : nullptr;
}

ProductRecord* ProductRecords::At(int index) { return index >= 0 && index < Count() ? &records_[index] : nullptr; }

}  // namespace upgrade

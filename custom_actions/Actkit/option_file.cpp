#include "custom_actions/Actkit/option_file.h"

#include <optional>
#include <string>
#include <vector>

#include "custom_actions/common/log.h"
#include "custom_actions/common/paths.h"
#include "custom_actions/common/session.h"
#include "package_contract/option_file.h"
#include "package_contract/wide_names.h"
#include "win32/text.h"

namespace actkit {
namespace {

using custom_actions::kSuccess;
using custom_actions::MsiHandle;
using custom_actions::ReadProperty;
using custom_actions::Text;

using package_contract::WideName;

// The save action writes these shared values in this order.
constexpr const char* kSharedKeys[] = {package_contract::kAgreeToLicenseKey, package_contract::kUserNameKey,
                                       package_contract::kCompanyNameKey};
constexpr wchar_t kMissing[] = L"NO_PROPERTY";
// The shared section, which the installer seeds as "ALLPRODUCTS"; section names compare without regard to case.
constexpr wchar_t kSharedSection[] = L"AllProducts";

constexpr size_t kProductNameCapacity = 1024;
constexpr size_t kValueCapacity = 8192;
constexpr size_t kPropertyNameCapacity = 256;

class OptionFile {
public:
    explicit OptionFile(std::wstring path) : path_(std::move(path)) {}

    // Some systems answer the default text for a section without keys, so the key list is read without one.
    std::vector<std::wstring> Keys(const std::wstring& section) const {
        const std::wstring list = Read(section.c_str(), nullptr, L"");
        std::vector<std::wstring> keys;
        for (size_t start = 0; start < list.size();) {
            const size_t end = list.find(L'\0', start);
            keys.push_back(list.substr(start, end - start));
            if (end == std::wstring::npos) break;
            start = end + 1;
        }
        return keys;
    }

    std::wstring Value(const std::wstring& section, const std::wstring& key) const {
        return Read(section.c_str(), key.c_str(), kMissing);
    }

    void Write(const std::wstring& section, const std::wstring& key, const std::wstring& value) const {
        WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(), path_.c_str());
    }

private:
    // A key list comes back as NUL-separated names; the last NUL of each kind is not counted.
    std::wstring Read(const wchar_t* section, const wchar_t* key, const wchar_t* missing) const {
        std::wstring buffer(kValueCapacity, L'\0');
        const DWORD length = GetPrivateProfileStringW(section, key, missing, buffer.data(),
                                                      static_cast<DWORD>(kValueCapacity), path_.c_str());
        buffer.resize(length);
        if (!key && !buffer.empty() && buffer.back() == L'\0') buffer.pop_back();
        return buffer;
    }

    std::wstring path_;
};

struct Product {
    OptionFile file;
    std::wstring name;
};

// The option file in the extraction folder; nothing when "SOURCEDIR" cannot be read.
std::optional<std::wstring> OptionFilePath(MSIHANDLE install) {
    return custom_actions::ExtractionFolderFile(install, WideName(package_contract::kOptionFileName));
}

// A line break would end the value's line in the file, and what follows it would become a key or a section of the
// value's choosing that the next package loads. Such a value is not saved; the line names the property, not the value.
bool IsSavable(MSIHANDLE install, const std::wstring& property, const std::wstring& value) {
    if (!win32::HoldsLineBreak(value)) return true;
    custom_actions::LogText(install, L"Not saving \"" + property + L"\": its value holds a line break.");
    return false;
}

std::optional<Product> OpenProduct(MSIHANDLE install) {
    auto path = OptionFilePath(install);
    if (!path) return std::nullopt;
    Text name = ReadProperty(install, L"ProductName", kProductNameCapacity);
    if (!name) return std::nullopt;
    return Product{OptionFile(std::move(*path)), std::move(name.value)};
}

}  // namespace

UINT LoadOptionFile(MSIHANDLE install) {
    const auto product = OpenProduct(install);
    if (!product) return kSuccess;
    // A shared section without keys means that the file holds nothing for any package yet.
    const std::vector<std::wstring> shared = product->file.Keys(kSharedSection);
    if (shared.empty()) return kSuccess;
    for (const std::wstring& key : shared) {
        const std::wstring value = product->file.Value(kSharedSection, key);
        if (value.empty()) continue;
        if (MsiSetPropertyW(install, key.c_str(), value.c_str()) != kSuccess) return kSuccess;
    }

    // In the product's own section an empty value clears the property.
    for (const std::wstring& key : product->file.Keys(product->name)) {
        const std::wstring value = product->file.Value(product->name, key);
        if (MsiSetPropertyW(install, key.c_str(), value.c_str()) != kSuccess) break;
    }
    return kSuccess;
}

UINT SaveOptionFile(MSIHANDLE install) {
    const auto product = OpenProduct(install);
    if (!product) return kSuccess;
    const std::wstring install_dir = WideName(package_contract::kInstallDirKey);

    const MsiHandle database(MsiGetActiveDatabase(install));
    UINT status = kSuccess;
    const auto view =
        database ? custom_actions::OpenView(database.Get(), L"SELECT * FROM VelPkgProperty", 0, status) : std::nullopt;
    if (view) {
        while (const auto row = custom_actions::Fetch(view->Get())) {
            const Text name = custom_actions::ReadField(row->Get(), 1, kPropertyNameCapacity);
            if (name) {
                const Text value = ReadProperty(install, name.value.c_str(), kValueCapacity);
                if (value && IsSavable(install, name.value, value.value)) {
                    product->file.Write(product->name, name.value, value.value);
                }
            }
            const Text folder = ReadProperty(install, install_dir.c_str(), kValueCapacity);
            if (folder && IsSavable(install, install_dir, folder.value)) {
                product->file.Write(product->name, install_dir, folder.value);
                product->file.Write(product->name, WideName(package_contract::kInstallLocationRuleKey), folder.value);
            }
        }
        MsiViewClose(view->Get());
    }

    Text last;
    for (const char* key : kSharedKeys) {
        const std::wstring name = WideName(key);
        last = ReadProperty(install, name.c_str(), kValueCapacity);
        if (last && IsSavable(install, name, last.value)) product->file.Write(kSharedSection, name, last.value);
    }
    return last.status;
}

}  // namespace actkit

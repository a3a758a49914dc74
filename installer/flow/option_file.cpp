#include "installer/flow/option_file.h"

#include <windows.h>

#include "package_contract/extraction_folder.h"
#include "package_contract/option_file.h"
#include "win32/text.h"

namespace installer {

bool SeedOptionFile(const std::string& folder, const PackageOptions& options) {
    const std::string path = package_contract::PathInExtractionFolder(folder, package_contract::kOptionFileName);
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    const struct {
        const char* key;
        const wchar_t (&text)[kOptionTextLength];
    } seeds[] = {
        {package_contract::kUserNameKey, options.UserName},
        {package_contract::kCompanyNameKey, options.CompanyName},
        {package_contract::kHelpLinkKey, options.HelpLink},
        {package_contract::kSolutionNameKey, options.SolutionName},
    };
    for (const auto& seed : seeds) {
        WritePrivateProfileStringA(package_contract::kAllProductsSection, seed.key,
                                   win32::ToAnsi(OptionText(seed.text)).c_str(), path.c_str());
    }
    return true;
}

}  // namespace installer

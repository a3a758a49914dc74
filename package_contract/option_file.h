#pragma once

// The option file that carries property values between the package runs of one solution package. It lies in the
// extraction folder; section and key names compare without regard to case.
namespace package_contract {

inline constexpr char kOptionFileName[] = "sp_inopt.ini";

// The section shared by all products; each product also has a section named by its "ProductName".
inline constexpr char kAllProductsSection[] = "ALLPRODUCTS";

// Seeded by the installer from the package options, rewritten by the save action where noted.
inline constexpr char kUserNameKey[] = "USERNAME";        // rewritten by the save action
inline constexpr char kCompanyNameKey[] = "COMPANYNAME";  // rewritten by the save action
inline constexpr char kHelpLinkKey[] = "ARPHELPLINK";
inline constexpr char kSolutionNameKey[] = "SOLUTIONNAME";

// Written by the save action.
inline constexpr char kAgreeToLicenseKey[] = "AgreeToLicense";            // in the shared section
inline constexpr char kInstallDirKey[] = "INSTALLDIR";                    // in the product's section
inline constexpr char kInstallLocationRuleKey[] = "InstallLocationRule";  // in the product's section

}  // namespace package_contract

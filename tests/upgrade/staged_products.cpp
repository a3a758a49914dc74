#include "tests/upgrade/staged_products.h"

#include "tests/support/test.h"
#include "win32/os.h"

namespace test {
namespace {

constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

std::string Replaced(std::string text, const std::string& folder) {
    for (size_t at; (at = text.find("%FOLDER%")) != std::string::npos;) text.replace(at, 8, folder);
    return text;
}

}  // namespace

void StagedProduct::Key(const std::string& path, const char* name, const std::string& text) {
    keys_.push_back(std::make_unique<ScopedKey>(HKEY_LOCAL_MACHINE, path));
    REQUIRE(keys_.back()->WriteString(name, text));
}

StagedProduct::StagedProduct(int type, const std::string& uninstall_command) : folder_(root_ / "Old Product") {
    const bool nt = win32::IsNtFamily();
    const std::string command = Replaced(uninstall_command, folder_);
    if (type >= 1 && type <= 3) {
        const std::string product_key = nt ? "Software\\Veltrano\\Quorin AntiVirus NT" : "Software\\Veltrano\\Quorin AntiVirus";
        keys_.push_back(std::make_unique<ScopedKey>(HKEY_LOCAL_MACHINE, product_key));
        REQUIRE(keys_.back()->Write("CurrentVersion", REG_BINARY, std::string("\x05\x00\x00", 3)));
        Key("Software\\Veltrano\\InstalledApps", nt ? "QRNNT" : "QRN95", folder_);
        PutCopy(FixturePath(type == 1 ? "old_program_4.exe" : type == 2 ? "old_program_5.exe" : "old_program_6.exe"),
                folder_ + (nt ? "\\QRNWNT.EXE" : "\\QRNW32.EXE"));
        if (type != 1) {
            second_folder_ = root_ / "Quarantine";
            REQUIRE(CreateDirectoryA(second_folder_.c_str(), nullptr));
            // On Windows 9x below the product key, which takes it along at the end.
            const std::string quarantine_key = "Software\\Veltrano\\Quorin AntiVirus\\Quarantine";
            if (nt) {
                Key(quarantine_key, "QuarantinePath", second_folder_);
            } else {
                PutValue(HKEY_LOCAL_MACHINE, quarantine_key, "QuarantinePath", second_folder_);
            }
        }
        Key(std::string(kUninstallKey) + "Quorin AntiVirus", "UninstallString", command);
        return;
    }
    const bool release6 = type == 5;
    Key(release6 ? "Software\\BRISA\\Farlook\\Pestguard6\\CurrentVersion"
                 : "Software\\BRISA\\Farlook\\Pestguard5\\CurrentVersion",
        "Home Directory", folder_);
    PutCopy(FixturePath("old_program.exe"), folder_ + "\\PGREMOVE.EXE");
    if (release6) {
        second_folder_ = folder_ + "\\VBin";
        REQUIRE(CreateDirectoryA(second_folder_.c_str(), nullptr));
    }
    Key(std::string(kUninstallKey) + (release6 ? "FLPG" : "FLPG 5.0"), "UninstallString", command);
}

}  // namespace test

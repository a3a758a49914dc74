// The product's install script, played against a staged old installation of each type: detect it, take its
// quarantined items out, uninstall it, restore its settings into the new product and store the items there.
#include <algorithm>
#include <optional>

#include "tests/outside/recording/recording.h"
#include "tests/upgrade/oldsweep_library.h"
#include "tests/upgrade/pending_stores.h"
#include "tests/upgrade/staging.h"
#include "win32/folder.h"
#include "win32/path.h"
#include "win32/product_keys.h"

namespace {

constexpr char kSettings[] = "scanner settings\0 of the old product";
constexpr DWORD kCorporateFeatures = 7;

std::string Line(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) line += (line.empty() ? "" : "\t") + word;
    return line;
}

// The old installation with its items, as its own setup left it, and what its uninstaller does.
struct OldInstallation {
    virtual ~OldInstallation() = default;
    virtual std::string Folder() const = 0;
    // Where its quarantined items lie, or empty for a product without conversion.
    virtual std::string ItemFolder() const = 0;
    virtual std::vector<std::string> UninstallScript() const = 0;
    // A copy of its main program that runs with a window, in a folder of the test's.
    virtual std::unique_ptr<test::RunningWindow> StartMainProgram(const std::string& folder) const = 0;
};

struct OldQrn : OldInstallation {
    explicit OldQrn(int type)
        : staged([&] {
              auto options = test::StagedQrnOptions::OfType(type);
              options.scan_config = std::string(kSettings, sizeof kSettings);
              options.corporate_features = kCorporateFeatures;
              return options;
          }()),
          type_(type) {}

    std::string Folder() const override { return staged.Folder(); }
    std::string ItemFolder() const override { return type_ == 1 ? "" : staged.QuarantineFolder(); }
    std::vector<std::string> UninstallScript() const override {
        // The uninstaller cannot delete itself while it runs: that waits for the next start.
        return {Line({"delkey", staged.ProductKey()}),
                Line({"delkey", test::kQuarantineKey}),
                Line({"delvalue", test::kInstalledAppsKey, test::OnNt() ? "QRNNT" : "QRN95"}),
                Line({"delkey", staged.UninstallKey()}),
                Line({"delete", Folder() + "\\" + staged.MainProgramName()}),
                Line({"delete", Folder() + "\\SCANCFG.DAT"}),
                Line({"delete", Folder() + "\\QRNUSTUB.EXE"}),
                Line({"deltree", staged.QuarantineFolder()}),
                test::UninstallerRebootDelete(Folder() + "\\UNINST.EXE")};
    }
    std::unique_ptr<test::RunningWindow> StartMainProgram(const std::string& folder) const override {
        return std::make_unique<test::RunningWindow>(folder + "\\QRNW32.EXE", "qrn", "Quorin AntiVirus");
    }

    test::StagedQrn staged;
    int type_;
};

struct OldFlpg : OldInstallation {
    explicit OldFlpg(int release)
        : staged({.release = release, .transport_written = std::nullopt}), release_(release) {}

    std::string Folder() const override { return staged.Folder(); }
    std::string ItemFolder() const override { return release_ == 5 ? "" : staged.VirusBin(); }
    std::vector<std::string> UninstallScript() const override {
        return {Line({"delkey", staged.HomeKey()}),         Line({"delkey", staged.UninstallKey()}),
                Line({"delete", Folder() + "\\PGC32.EXE"}), Line({"delete", Folder() + "\\OVERSEE.EXE"}),
                Line({"deltree", staged.VirusBin()}),       test::UninstallerRebootDelete(staged.Remover())};
    }
    std::unique_ptr<test::RunningWindow> StartMainProgram(const std::string& folder) const override {
        return std::make_unique<test::RunningWindow>(folder + "\\PGC32.EXE", "FarlookPGC32", "Pestguard");
    }

    test::StagedFlpg staged;
    int release_;
};

std::unique_ptr<OldInstallation> Stage(int type) {
    if (type <= 3) return std::make_unique<OldQrn>(type);
    return std::make_unique<OldFlpg>(type == 4 ? 5 : 6);
}

test::Names Files(const std::string& folder) {
    test::Names names;
    for (const win32::FolderEntry& entry : win32::ListFolder(folder)) names.push_back(entry.name);
    std::ranges::sort(names);
    return names;
}

void PlayInstallScript(int type) {
    CAPTURE(type);
    const auto old = Stage(type);
    const test::TempFolder scratch;
    const std::string new_product = scratch / "New Product", new_store = scratch / "New Quarantine";
    const bool converts = !old->ItemFolder().empty();
    if (converts) {
        for (const char* item : {"one.qi", "two.qi"}) test::PutFile(old->ItemFolder() + "\\" + item, "Virus\r\n");
    }
    outside::Recording isoform;
    isoform.Set("ISOFORM_OLD_STORE", old->ItemFolder());
    isoform.Set("ISOFORM_NEW_STORE", new_store);
    const test::ScopedKey shared_usage(HKEY_LOCAL_MACHINE, win32::kSharedUsageKey);
    REQUIRE(shared_usage.WriteString("", scratch / "Shared"));
    const test::OldProgramScript uninstaller(old->UninstallScript());
    // Windows 9x works off only the rename section, which an earlier setup left empty.
    test::Wininit::Put(test::OnNt() ? "" : "[rename]\r\n");
    const test::LogFolder logs;
    {
        const test::Oldsweep library;
        REQUIRE(library.SetNewTargetPath(new_product.c_str()) == 1);

        // While the old product's program runs, it stays.
        {
            const auto running = old->StartMainProgram(scratch.Path() + "\\running");
            REQUIRE(library.DetectInstallations() == 1);
            CHECK(library.IsUninstallSupported(0) == 0);
            CHECK(library.UninstallProduct(0, nullptr) == OSW_UNINSTALL_NOT_SUPPORTED);
        }
        REQUIRE(library.DetectInstallations() == 1);
        CHECK(library.GetProductType(0) == type);
        CHECK(library.IsUninstallSupported(0) == 1);

        CHECK(library.ConvertQVBItems(0, new_product.c_str()) == OSW_CONVERSION_DONE);
        CHECK(library.GetQVBConvertedItemCount() == (converts ? 2 : 0));
        CHECK(library.UninstallProduct(0, new_product.c_str()) == OSW_UNINSTALL_DONE);
        REQUIRE(CreateDirectoryA(new_product.c_str(), nullptr));
        CHECK(library.RestoreConfigOptions(0, new_product.c_str()) == OSW_RESTORE_DONE);
        CHECK(library.CompleteQVBConversion(new_product.c_str()) == OSW_CONVERSION_DONE);
        CHECK(library.GetQVBCompletedItemCount() == (converts ? 2 : 0));

        CHECK(library.DetectInstallations() == 0);
    }

    CHECK(uninstaller.Runs().size() == 1);
    CHECK(Files(new_store) == (converts ? test::Names{"one.qi", "two.qi"} : test::Names{}));
    CHECK_FALSE(test::Exists(scratch / "Shared\\Conversion"));
    // The uninstaller's own file was left for the next start, and went as soon as it had ended. The predecessor's
    // folder goes with it; the current line's stays for the new product.
    if (type <= 3) {
        CHECK(test::ListTree(old->Folder()).empty());
    } else {
        CHECK_FALSE(test::Exists(old->Folder()));
        CHECK_FALSE(test::Exists(win32::ParentFolder(old->Folder())));
    }
    const bool keeps_settings = type == 2 || type == 3;
    CHECK(test::Exists(new_product + "\\SCANCFG.DAT") == keeps_settings);
    if (keeps_settings) {
        CHECK(test::FileBytes(new_product + "\\SCANCFG.DAT") == std::string(kSettings, sizeof kSettings));
        CHECK(win32::ReadRegistryDword(HKEY_LOCAL_MACHINE, test::kQrnKey, "CorporateFeatures") == kCorporateFeatures);
    }
    CHECK_FALSE(test::Wininit::Exists());
    CHECK(test::RenameValue::Get().empty());
    const test::Names lines = logs.Lines();
    CHECK(std::ranges::count(lines, "UninstallProduct() returned 0") == 1);
}

}  // namespace

TEST_CASE("the install script removes a generation 4 installation") { PlayInstallScript(1); }
TEST_CASE("the install script converts and removes a generation 5 installation") { PlayInstallScript(2); }
TEST_CASE("the install script converts and removes a generation 2000 installation") { PlayInstallScript(3); }
TEST_CASE("the install script removes a predecessor 5.x installation") { PlayInstallScript(4); }
TEST_CASE("the install script converts and removes a predecessor 6.x installation") { PlayInstallScript(5); }

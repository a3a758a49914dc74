// One machine's whole journey, with the shipped files only and stand-ins for what is outside the system:
// 1. A solution package (Trellex.exe with its payload) replaces an older installation and installs the new products.
//    Its first entry is the product's install script (install_script.exe), which takes the staged generation 5
//    installation through Oldsweep.dll: detect it, carry its quarantined items and settings over, uninstall it. Two
//    Windows Installer packages follow; the first needs a reboot, which the package does at once. Windows would run
//    the stored resume line at the next logon; the test runs it, and the package installs the rest.
// 2. The configuration program (configuration.exe) writes a host file through Hostwright.dll, and the update client
//    (update_client.exe) fetches a definitions file through LANFETCH.DLL from the share that the host entry names.
// 3. Trellex's /x removes the products, and Tidyaway.exe removes what the uninstall listed, and itself.
// After each step the test looks where a user would: the registry, the files, the log, the result file and the
// exit codes. In the end no product, no state, no resume entry, no extraction folder and no copy is left.
#include "installer/package/package_format.h"
#include "installer/state/resume.h"
#include "installer/state/state_store.h"
#include "package_contract/result_file.h"
#include "tests/outside/recording/recording.h"
#include "tests/support/files.h"
#include "tests/support/package_builder.h"
#include "tests/support/programs.h"
#include "tests/support/registry.h"
#include "tests/support/test.h"
#include "tests/upgrade/oldsweep_library.h"
#include "tests/upgrade/pending_stores.h"
#include "tests/upgrade/staging.h"
#include "update_transport/hostwright/host_munger.h"
#include "win32/module.h"
#include "win32/path.h"
#include "win32/product_keys.h"
#include "win32/registry.h"

namespace {

namespace flags = installer::entry_flags;

constexpr uint32_t kBoth = flags::ForWindowsNT | flags::ForWindows9x;
constexpr uint32_t kInstallPackage = flags::MsiPackage | flags::InInstallRound | flags::InRollbackRound | kBoth;
constexpr char kProductsKey[] = "Software\\Veltrano Test\\";
constexpr char kShareFolder[] = "C:\\shares\\srv\\sh";
constexpr char kTidyawayKey[] = "SOFTWARE\\Veltrano\\Tidyaway";
constexpr char kSettings[] = "scanner settings of the old product";
constexpr DWORD kCorporateFeatures = 7;

bool IsInstalled(const std::string& product) {
    return win32::ReadRegistryString(HKEY_LOCAL_MACHINE, kProductsKey + product, "Installed") == "1";
}

// The installer logs in UTF-16 on the NT family and in ANSI on Windows 9x.
std::string Narrow(const std::string& log) {
    if (!log.starts_with("\xFF\xFE")) return log;
    return win32::ToAnsi(std::wstring(reinterpret_cast<const wchar_t*>(log.data() + 2), (log.size() - 2) / 2));
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

std::string Line(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) line += (line.empty() ? "" : "\t") + word;
    return line;
}

// A generation 5 installation with two quarantined items and its settings, and what its uninstaller does.
struct OldInstallation {
    OldInstallation() {
        for (const char* item : {"one.qi", "two.qi"})
            test::PutFile(staged.QuarantineFolder() + "\\" + item, "Virus\r\n");
    }

    static test::StagedQrnOptions Options() {
        auto options = test::StagedQrnOptions::OfType(2);
        options.scan_config = std::string(kSettings);
        options.corporate_features = kCorporateFeatures;
        return options;
    }

    std::vector<std::string> UninstallScript() const {
        const std::string folder = staged.Folder();
        return {Line({"delkey", staged.ProductKey()}),
                Line({"delkey", test::kQuarantineKey}),
                Line({"delvalue", test::kInstalledAppsKey, test::OnNt() ? "QRNNT" : "QRN95"}),
                Line({"delkey", staged.UninstallKey()}),
                Line({"delete", folder + "\\" + staged.MainProgramName()}),
                Line({"delete", folder + "\\SCANCFG.DAT"}),
                Line({"delete", folder + "\\QRNUSTUB.EXE"}),
                Line({"deltree", staged.QuarantineFolder()}),
                test::UninstallerRebootDelete(folder + "\\UNINST.EXE")};
    }

    test::StagedQrn staged{Options()};
};

// The solution package in a folder of its own, with its own temporary folder for the extraction.
struct Package {
    test::TempFolder folder;
    std::string path = folder / "setup package.exe";
    std::string log = folder / "setup.log";
    std::string temp = folder / "temp";
    test::PackageBuilder builder;

    Package() {
        REQUIRE(CreateDirectoryA(temp.c_str(), nullptr));
        REQUIRE(SetEnvironmentVariableA("TEMP", temp.c_str()));
        builder.options.UiLevel = installer::kUiNone;
        builder.options.RebootPolicy = installer::kRebootAsSoonAsNeeded;
        Add("install_script.exe", flags::Executable | flags::InInstallRound | kBoth);
        Add("rebooting.msi", kInstallPackage);
        Add("alpha.msi", kInstallPackage, L"{3E1A4B70-1C2D-4E3F-8A4B-5C6D7E8F9A01}");
        std::string error;
        REQUIRE_MESSAGE(builder.Write(test::DistPath("Trellex.exe"), path, &error), error);
    }

    void Add(const std::string& fixture, uint32_t entry_flags, const std::wstring& product_code = L"") {
        builder.Add({.name = win32::ToWide(fixture),
                     .flags = entry_flags,
                     .bytes = "",
                     .source = test::FixturePath(fixture),
                     .product_code = product_code});
    }

    std::string LogSwitch() const { return "\"/l:" + log + "\""; }
    DWORD Run(const std::string& arguments) const { return test::RunProgram(path, LogSwitch() + " " + arguments); }

    // Does what Windows does at the next logon: runs the stored resume line once.
    DWORD Resume() const {
        const auto line = win32::ReadRegistryString(HKEY_CURRENT_USER, installer::kRunOnceKey, installer::kResumeEntry);
        REQUIRE(line);
        REQUIRE(win32::Key::Open(HKEY_CURRENT_USER, installer::kRunOnceKey, KEY_SET_VALUE)
                    ->DeleteValue(installer::kResumeEntry));
        // The stored wait lets the desktop settle after a real logon; here there is nothing to wait for.
        REQUIRE(installer::WriteStateDword(installer::kResumeDelayValue, 0));
        const auto resumed = win32::Process::Start(*line, {.folder = "C:\\"});
        REQUIRE(resumed);
        return test::WaitForExit(*resumed);
    }

    std::string Log() const { return Narrow(test::FileBytes(log)); }

    void CheckNoStateLeft() const {
        CHECK_FALSE(test::KeyExists(HKEY_CURRENT_USER, installer::kStateKey));
        CHECK_FALSE(win32::ReadRegistryString(HKEY_CURRENT_USER, installer::kRunOnceKey, installer::kResumeEntry));
        CHECK(test::ListTree(temp).empty());
    }
};

// A command line's arguments, each in quotes.
std::string Arguments(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) line += (line.empty() ? "" : " ") + win32::Quote(word);
    return line;
}

void SetVariable(const char* name, const std::string& value) { REQUIRE(SetEnvironmentVariableA(name, value.c_str())); }

}  // namespace

TEST_CASE("an old installation is replaced, the products install across a reboot, fetch updates and leave no trace") {
    // The machine before: an older installation, and the outside components that the new product relies on.
    const OldInstallation old;
    const test::OldProgramScript uninstaller(old.UninstallScript());
    const test::TempFolder machine;
    test::PutFile(machine / "someone else's.txt");
    const std::string product = machine / "New Product", new_store = machine / "New Quarantine";
    outside::Recording isoform;
    isoform.Set("ISOFORM_OLD_STORE", old.staged.QuarantineFolder());
    isoform.Set("ISOFORM_NEW_STORE", new_store);
    const test::ScopedKey shared_usage(HKEY_LOCAL_MACHINE, win32::kSharedUsageKey);
    REQUIRE(shared_usage.WriteString("", machine / "Shared"));
    REQUIRE(CreateDirectoryA((machine / "Shared").c_str(), nullptr));
    test::Wininit::Put(test::OnNt() ? "" : "[rename]\r\n");
    const test::LogFolder upgrade_logs;
    // The install script is told where the shipped library is, and finds the outside Isoform.dll on the search path.
    SetVariable("JOURNEY_OLDSWEEP", test::DistPath("Oldsweep.dll"));
    SetVariable("JOURNEY_PRODUCT", product);
    const std::string steps = machine / "install script steps.txt";
    SetVariable("JOURNEY_STEPS", steps);
    char search_path[4096] = "";
    GetEnvironmentVariableA("PATH", search_path, sizeof search_path);
    SetVariable("PATH", win32::FolderPart(win32::ModulePath()) + ";" + search_path);
    const test::TempFolder clear_listings;
    SetVariable("TMP", clear_listings.Path());

    // 1. The package replaces the old installation and reboots after the first product. The reboot shows in a
    // rename that Windows carries out while it reboots.
    const Package package;
    const std::string before = machine / "before reboot", after = machine / "after reboot";
    test::PutFile(before);
    REQUIRE(MoveFileExA(before.c_str(), after.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT));
    REQUIRE(package.Run("/qn") == 0);
    CHECK(test::WaitUntil([&] { return test::Exists(after); }));
    CHECK(test::FileBytes(steps) ==
          "SetNewTargetPath 1\r\nDetectInstallations 1\r\nGetProductType 2\r\nConvertQVBItems 0\r\n"
          "UninstallProduct 0\r\nRestoreConfigOptions 0\r\nCompleteQVBConversion 0\r\nGetQVBCompletedItemCount 2\r\n"
          "DetectInstallations 0\r\n");
    CHECK(uninstaller.Runs().size() == 1);
    CHECK(test::ListTree(old.staged.Folder()).empty());
    CHECK_FALSE(test::KeyExists(HKEY_LOCAL_MACHINE, old.staged.UninstallKey()));
    CHECK(test::ListTree(new_store) == test::Names{"one.qi", "two.qi"});
    CHECK(test::FileBytes(product + "\\SCANCFG.DAT") == kSettings);
    CHECK(win32::ReadRegistryDword(HKEY_LOCAL_MACHINE, test::kQrnKey, "CorporateFeatures") == kCorporateFeatures);
    CHECK(test::HasLine(upgrade_logs.Lines(), "UninstallProduct() returned 0"));
    // The uninstaller's delete at the next start was carried out at once, and is not pending any more.
    CHECK_FALSE(test::Wininit::Exists());

    CHECK(IsInstalled("Rebooting"));
    CHECK_FALSE(IsInstalled("Alpha"));
    const auto line = win32::ReadRegistryString(HKEY_CURRENT_USER, installer::kRunOnceKey, installer::kResumeEntry);
    CHECK(line == win32::Quote(package.path) + " " + package.LogSwitch() + " /qn /z /nosp");
    const auto extraction = installer::ReadStateString(installer::kExtractDirValue);
    REQUIRE(extraction);
    const auto results = package_contract::ReadResultFile(*extraction + "\\sp_reslt.dat");
    REQUIRE(results);
    CHECK(*results == std::vector{package_contract::MakeResultRecord(2, "install_script.exe", 0, false),
                                  package_contract::MakeResultRecord(2, "rebooting.msi", 3010, true)});

    REQUIRE(package.Resume() == 0);
    CHECK(IsInstalled("Alpha"));
    CHECK(IsInstalled("Rebooting"));
    // The resumed run did not start the install script again.
    CHECK(Count(test::FileBytes(steps), "SetNewTargetPath") == 1);
    const std::string log = package.Log();
    CHECK(Count(log, "Started install of 'install_script.exe'") == 1);
    CHECK(Has(log, "Install done (reboot required): rebooting.msi"));
    CHECK(Has(log, ": Install done: 'alpha.msi'\r\n"));
    CHECK(log.ends_with(": End of package\r\n"));
    package.CheckNoStateLeft();

    // 2. The configuration program writes the host file, and the update client fetches definitions from its share.
    const std::string host_file = product + "\\update.hst";
    const std::string hostwright = test::DistPath("Hostwright.dll");
    REQUIRE(test::RunProgram(test::FixturePath("configuration.exe"),
                             Arguments({hostwright, host_file, "\\\\srv\\sh"})) == 0);
    {
        const test::TempFolder scratch;
        REQUIRE(transport::RunHostMunger("-u -i" + win32::Quote(host_file) + " -o" + win32::Quote(scratch / "clear")));
        const std::string clear = test::FileBytes(scratch / "clear");
        CHECK(Has(clear, "[Host0]\r\nName=\"Office\"\r\n"));
        CHECK(Has(clear, "HAL=LANFETCH.DLL\r\n"));
        CHECK(Has(clear, "\\\\srv\\sh"));
    }
    CHECK(test::ListTree(clear_listings.Path()).empty());

    const std::string definitions = std::string("definitions of 30 December\r\n") + std::string(5000, 'd');
    test::PutFile(std::string(kShareFolder) + "\\defs.dat", definitions);
    const std::string lanfetch = test::DistPath("LANFETCH.DLL");
    CHECK(test::RunProgram(test::FixturePath("update_client.exe"),
                           Arguments({lanfetch, host_file, "defs.dat", product})) == 0);
    CHECK(test::FileBytes(product + "\\defs.dat") == definitions);

    // 3. The uninstall removes the products, lists what it leaves for Tidyaway, and starts it from its folder.
    CHECK(package.Run("/qn /x") == 0);
    CHECK_FALSE(test::KeyExists(HKEY_LOCAL_MACHINE, kProductsKey + std::string("Alpha")));
    CHECK_FALSE(test::KeyExists(HKEY_LOCAL_MACHINE, kProductsKey + std::string("Rebooting")));
    CHECK(package.Log().ends_with(": End of package\r\n"));
    package.CheckNoStateLeft();

    const std::string tidyaway = product + "\\Tidyaway.exe";
    test::PutCopy(test::DistPath("Tidyaway.exe"), tidyaway);
    const auto list = [](const char* kind, const std::string& path) {
        test::PutValue(HKEY_LOCAL_MACHINE, kTidyawayKey + std::string("\\") + kind, path.c_str(), "");
    };
    for (const char* file : {"SCANCFG.DAT", "update.hst", "defs.dat"}) list("Files", product + "\\" + file);
    for (const char* item : {"one.qi", "two.qi"}) list("Files", new_store + "\\" + item);
    list("Directories", product);
    list("Directories", new_store);
    const auto launcher = win32::Process::Start(win32::Quote(tidyaway), {.folder = product.c_str()});
    REQUIRE(launcher);
    CHECK(test::WaitForExit(*launcher) == 0);
    // The copy works on after the launcher has ended: its keys go last, and then the copy itself.
    CHECK(test::WaitUntil([] { return !test::KeyExists(HKEY_LOCAL_MACHINE, kTidyawayKey); }));
    CHECK(test::WaitUntil([&] { return test::ListTree(clear_listings.Path()).empty(); }));
    CHECK_FALSE(test::Exists(product));
    CHECK_FALSE(test::Exists(new_store));
    CHECK(test::ListTree(machine.Path()) ==
          test::Names{"Shared\\", "after reboot", "install script steps.txt", "someone else's.txt"});
    // What the new product carried over from the old one is its own, and stays with its key.
    CHECK(win32::ReadRegistryDword(HKEY_LOCAL_MACHINE, test::kQrnKey, "CorporateFeatures") == kCorporateFeatures);
    package.CheckNoStateLeft();
    CHECK(test::RenameValue::Get().empty());
}

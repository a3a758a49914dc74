// Trellex.exe as an administrator runs it: whole solution packages of real Windows Installer packages and programs.
#include <functional>
#include <string_view>

#include "installer/package/package_format.h"
#include "installer/state/resume.h"
#include "installer/state/state_store.h"
#include "package_contract/packed_code.h"
#include "package_contract/result_file.h"
#include "tests/installer/solution.h"
#include "tests/support/dialogs.h"
#include "tests/support/files.h"
#include "tests/support/package_builder.h"
#include "tests/support/programs.h"
#include "tests/support/registry.h"
#include "tests/support/test.h"
#include "win32/folder.h"
#include "win32/os.h"
#include "win32/path.h"
#include "win32/registry.h"

namespace {

using test::IsInstalled;
using test::kBoth;
using test::kInstallPackage;
using test::Recorded;
using test::Solution;
using test::WaitForWindowWith;
namespace flags = installer::entry_flags;

constexpr char kCaption[] = "Veltrano Bundwright";

// The installer logs in UTF-16 on the NT family and in ANSI on Windows 9x; the test runs as the installer does.
const bool kNtFamily = win32::IsNtFamily();

std::string Logged(const std::string& text) {
    if (!kNtFamily) return text;
    const std::wstring wide = win32::ToWide(text);
    return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
}

// A rename that Windows carries out at the next reboot, and so shows whether the installer rebooted.
struct RebootWitness {
    std::string before;
    std::string after;

    explicit RebootWitness(const test::TempFolder& folder) : before(folder / "before"), after(folder / "after") {
        test::PutFile(before);
        REQUIRE(MoveFileExA(before.c_str(), after.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT));
    }

    // Windows carries the renames out while the reboot goes on, after the installer has ended.
    bool Rebooted(DWORD patience = 30'000) const {
        return test::WaitUntil([&] { return test::Exists(after); }, patience);
    }
};

constexpr wchar_t kAlphaCode[] = L"{3E1A4B70-1C2D-4E3F-8A4B-5C6D7E8F9A01}";

// Installs a package that asks for a reboot at its end, with no countdown, lets `decline` answer the reboot dialog and
// checks that the package ended as it should, without a reboot.
void CheckRebootDeclined(bool show_cancel, const std::function<void(const test::Dialog&)>& decline) {
    Solution solution;
    solution.builder.options.UiLevel = installer::kUiFull;
    solution.builder.options.RebootPolicy = installer::kRebootAtEndOfPackage;
    solution.builder.options.PromptBeforeReboot = 1;
    solution.builder.options.ShowCancelReboot = show_cancel ? 1 : 0;
    solution.builder.options.RebootCountdown = 0;
    solution.Add("alpha.msi", kInstallPackage, kAlphaCode);
    const RebootWitness witness(solution.folder);
    const win32::Process run = solution.Start(solution.LogSwitch());

    decline(test::Dialog(WaitForWindowWith(run.Id(), 1000)));
    CHECK(test::WaitForExit(run) == 0);
    // A reboot would have shown within a second or two.
    CHECK_FALSE(witness.Rebooted(5'000));
    CHECK(IsInstalled("Alpha"));
    solution.CheckCleanedUp();
}

}  // namespace

TEST_CASE("a package installs its products and programs, logs them and leaves nothing behind") {
    Solution solution;
    solution.Add("alpha.msi", kInstallPackage, kAlphaCode)
        .Add("beta.msi", kInstallPackage)
        .Add("exit0.exe", "recorder.exe", flags::Executable | flags::InInstallRound | kBoth);
    REQUIRE(solution.Run("/qn") == 0);

    for (const char* product : {"Alpha", "Beta"}) {
        CAPTURE(product);
        CHECK(IsInstalled(product));
        CHECK(Recorded(product, "TRELLEX") == "2");
        CHECK(Recorded(product, "SECONDINSTALL") == "");
    }
    CHECK(win32::EqualsIgnoreCase(Recorded("Alpha", "CURRENTMSIFILE").value_or(""), "alpha.msi"));
    CHECK(win32::EqualsIgnoreCase(Recorded("Alpha", "TRELLEX_PATH").value_or(""),
                                  win32::AddBackslash(win32::ShortPath(solution.folder.Path()))));
    const std::string runs = test::FileBytes("C:\\program runs.txt");
    CHECK(runs.find("\\_exit0.exe\"  /noreboot /silent\r\n") != std::string::npos);

    const std::string log = solution.Log();
    CHECK(test::FileBytes(solution.log).starts_with("\xFF\xFE") == kNtFamily);
    CHECK(log.find("Start of package '") != std::string::npos);
    CHECK(log.find(": Install done: 'alpha.msi'\r\n") != std::string::npos);
    CHECK(log.find(": Install done: 'beta.msi'\r\n") != std::string::npos);
    CHECK(log.find(": Started install of 'exit0.exe'\r\n") != std::string::npos);
    CHECK(log.ends_with(": End of package\r\n"));
    solution.CheckCleanedUp();
}

TEST_CASE("a repair runs every package again, and an uninstall removes them") {
    Solution solution;
    solution.Add("alpha.msi", kInstallPackage, kAlphaCode)
        .Add("beta.msi", kInstallPackage)
        .Add("exit0.exe", "recorder.exe", flags::Executable | flags::InInstallRound | kBoth);
    REQUIRE(solution.Run("/qn") == 0);
    REQUIRE(IsInstalled("Alpha"));

    // The product's source list learns the package's file name before the repair runs.
    const std::string source_list = "SOFTWARE\\Classes\\Installer\\Products\\" +
                                    *package_contract::PackProductCode(win32::ToAnsi(kAlphaCode)) + "\\SourceList";
    test::PutValue(HKEY_LOCAL_MACHINE, source_list, "PackageName", "stale.msi");
    CHECK(solution.Run("/qn /f") == 0);
    CHECK(Recorded("Alpha", "REINSTALL") == "ALL");
    CHECK(Recorded("Beta", "REINSTALL") == "ALL");
    CHECK(win32::EqualsIgnoreCase(
        win32::ReadRegistryString(HKEY_LOCAL_MACHINE, source_list, "PackageName").value_or(""), "alpha.msi"));
    solution.CheckCleanedUp();

    CHECK(solution.Run("/qn /x") == 0);
    CHECK_FALSE(IsInstalled("Alpha"));
    CHECK_FALSE(IsInstalled("Beta"));
    // Programs are run neither by a repair nor by an uninstall.
    const std::string runs = test::FileBytes("C:\\program runs.txt");
    CHECK(runs.find("_exit0.exe") == runs.rfind("_exit0.exe"));
    solution.CheckCleanedUp();
}

TEST_CASE("a product that fails in the Install round rolls back the products that installed") {
    Solution solution;
    solution.builder.options.RollbackAllowed = 1;
    solution.builder.options.ProductCount = 3;
    solution.Add("alpha.msi", kInstallPackage, kAlphaCode)
        .Add("broken.msi", kInstallPackage)
        .Add("beta.msi", kInstallPackage);
    REQUIRE(solution.Run("/qb") == 0);

    CHECK_FALSE(IsInstalled("Alpha"));
    CHECK_FALSE(IsInstalled("Broken"));
    CHECK_FALSE(IsInstalled("Beta"));
    const std::string log = solution.Log();
    CHECK(log.find("Install failed: 'broken.msi'") != std::string::npos);
    CHECK(log.find("Started install of 'beta.msi'") == std::string::npos);
    // Alpha runs twice: installed, then removed.
    CHECK(log.find("Install done: 'alpha.msi'") != log.rfind("Install done: 'alpha.msi'"));
    solution.CheckCleanedUp();
}

TEST_CASE("an entry that cannot be extracted fails like one that ran: logged, recorded and rolled back from") {
    Solution solution;
    solution.builder.options.RollbackAllowed = 1;
    solution.builder.options.RebootBeforeRollback = 1;
    solution.builder.options.ProductCount = 3;
    // Twice in the path, this name does not fit the extraction folder's limit.
    const std::string long_name = std::string(130, 'n') + ".msi";
    solution.Add("alpha.msi", kInstallPackage, kAlphaCode)
        .Add(long_name, "beta.msi", kInstallPackage)
        .Add("exit0.exe", "recorder.exe", flags::Executable | flags::InInstallRound | kBoth);
    REQUIRE(solution.Run("/qn") == 0);

    CHECK(IsInstalled("Alpha"));
    CHECK_FALSE(IsInstalled("Beta"));
    std::string log = solution.Log();
    CHECK(log.find(": Install failed: '" + long_name + "'\r\n") != std::string::npos);
    CHECK(log.find("exit0.exe") == std::string::npos);
    // The failure chose the Rollback round, which waits for the reboot.
    CHECK(installer::ReadStateDword(installer::kRoundValue) == 3u);
    const auto folder = installer::ReadStateString(installer::kExtractDirValue);
    REQUIRE(folder);
    const auto results = package_contract::ReadResultFile(*folder + "\\sp_reslt.dat");
    REQUIRE(results);
    CHECK(*results == std::vector{package_contract::MakeResultRecord(2, "alpha.msi", 0, true),
                                  package_contract::MakeResultRecord(2, long_name, 1603, true)});

    CHECK(solution.Resume() == 0);
    CHECK_FALSE(IsInstalled("Alpha"));
    log = solution.Log();
    CHECK(log.find("exit0.exe") == std::string::npos);
    CHECK(log.ends_with(": End of package\r\n"));
    solution.CheckCleanedUp();
}

TEST_CASE("a product that needs a reboot reboots, and the stored resume line finishes the package") {
    Solution solution;
    solution.builder.options.RebootPolicy = installer::kRebootAsSoonAsNeeded;
    wcscpy(solution.builder.options.UserName, L"Ann Example");
    solution.Add("rebooting.msi", kInstallPackage).Add("alpha.msi", kInstallPackage, kAlphaCode);
    const RebootWitness witness(solution.folder);
    REQUIRE(solution.Run("/qn") == 0);

    CHECK(witness.Rebooted());
    CHECK(IsInstalled("Rebooting"));
    CHECK_FALSE(IsInstalled("Alpha"));
    CHECK(installer::ReadStateDword(installer::kRoundValue) == 2u);
    CHECK(installer::ReadStateDword(installer::kStepValue) == 1u);
    const auto line = win32::ReadRegistryString(HKEY_CURRENT_USER, installer::kRunOnceKey, installer::kResumeEntry);
    REQUIRE(line);
    CHECK(*line == win32::Quote(solution.path) + " " + solution.LogSwitch() + " /qn /z /nosp");
    // The extraction folder stays for the resumed run, with the seeded option file and the first result.
    const auto folder = installer::ReadStateString(installer::kExtractDirValue);
    REQUIRE(folder);
    CHECK(win32::FolderPart(*folder) == solution.temp + "\\");
    char user[64] = "";
    GetPrivateProfileStringA("AllProducts", "USERNAME", "", user, sizeof user, (*folder + "\\sp_inopt.ini").c_str());
    CHECK(std::string(user) == "Ann Example");
    const auto results = package_contract::ReadResultFile(*folder + "\\sp_reslt.dat");
    REQUIRE(results);
    CHECK(*results == std::vector{package_contract::MakeResultRecord(2, "rebooting.msi", 3010, true)});

    CHECK(solution.Resume() == 0);
    CHECK(IsInstalled("Alpha"));
    const std::string log = solution.Log();
    CHECK(log.find("Install done (reboot required): rebooting.msi") != std::string::npos);
    CHECK(log.find("Started install of 'rebooting.msi'") == log.rfind("Started install of 'rebooting.msi'"));
    CHECK(log.ends_with(": End of package\r\n"));
    solution.CheckCleanedUp();
}

TEST_CASE("each Windows family runs the Setup round and only the entries for that family") {
    Solution solution;
    solution.Add("gamma.msi", flags::MsiPackage | flags::InSetupRound | kBoth)
        .Add("alpha.msi", flags::MsiPackage | flags::InInstallRound | flags::ForWindows9x, kAlphaCode)
        .Add("beta.msi", flags::MsiPackage | flags::InInstallRound | flags::ForWindowsNT);
    REQUIRE(solution.Run("/qn") == 0);

    CHECK(IsInstalled("Gamma"));
    CHECK(Recorded("Gamma", "TRELLEX") == "");
    CHECK(IsInstalled("Alpha") == !kNtFamily);
    CHECK(IsInstalled("Beta") == kNtFamily);
    solution.CheckCleanedUp();
}

TEST_CASE("the failure dialog's rollback button rolls the package back") {
    Solution solution;
    solution.builder.options.UiLevel = installer::kUiFull;
    solution.builder.options.RollbackAllowed = 1;
    solution.builder.options.ProductCount = 2;
    solution.Add("alpha.msi", kInstallPackage, kAlphaCode).Add("broken.msi", kInstallPackage);
    const win32::Process run = solution.Start(solution.LogSwitch());

    const test::Dialog failure(WaitForWindowWith(run.Id(), 1009));
    CHECK(failure.Title() == kCaption);
    CHECK(failure.ItemText(1026) ==
          "The installation of the current product has failed. Please indicate what you would like to do now.");
    failure.Press("Cancel package and rollback");
    CHECK(test::WaitForExit(run) == 0);
    CHECK_FALSE(IsInstalled("Alpha"));
    solution.CheckCleanedUp();
}

TEST_CASE("the failure dialog's proceed button goes on with the next product") {
    Solution solution;
    solution.builder.options.UiLevel = installer::kUiFull;
    solution.builder.options.RollbackAllowed = 1;
    solution.builder.options.ProductCount = 2;
    solution.Add("cancelling.msi", kInstallPackage).Add("alpha.msi", kInstallPackage, kAlphaCode);
    const win32::Process run = solution.Start(solution.LogSwitch());

    const test::Dialog failure(WaitForWindowWith(run.Id(), 1007));
    CHECK(failure.ItemText(1026) ==
          "The installation of the current product has been cancelled. Please indicate "
          "what you would like to do now.");
    failure.Press("Proceed with next product");
    CHECK(test::WaitForExit(run) == 0);
    CHECK(IsInstalled("Alpha"));
    CHECK(Recorded("Alpha", "TRELLEX") == "1");
    CHECK(Recorded("Alpha", "SECONDINSTALL") == "1");
    CHECK(solution.Log().find("User cancelled install: 'cancelling.msi'") != std::string::npos);
}

TEST_CASE("the reboot dialog's cancel button ends the package without a reboot") {
    CheckRebootDeclined(true, [](const test::Dialog& reboot) {
        CHECK(reboot.ItemText(1025) == "In order to complete this installation, the system must be rebooted.");
        reboot.Press("Cancel Reboot");
    });
}

TEST_CASE("the Escape key declines the reboot where the reboot dialog shows no Cancel Reboot button") {
    CheckRebootDeclined(false, [](const test::Dialog& reboot) {
        CHECK(reboot.Buttons() == test::Names{"Reboot Now"});
        PostMessageA(reboot.Get(), WM_KEYDOWN, VK_ESCAPE, 1);
    });
}

TEST_CASE("a start-up gate stops the run with exit code 1 and abandons a waiting package") {
    Solution solution;
    solution.Add("alpha.msi", kInstallPackage, kAlphaCode);
    REQUIRE(installer::WriteStateDword(installer::kRoundValue, 2));
    REQUIRE(installer::WriteStateString(installer::kExtractDirValue, solution.temp + "\\~VTX00AA"));
    test::PutFile(solution.temp + "\\~VTX00AA\\left.txt");
    test::PutValue(HKEY_CURRENT_USER, installer::kRunOnceKey, installer::kResumeEntry, "old line");

    const win32::Process run = solution.Start("/qn /bogus");
    const test::Dialog usage = test::Dialog::WaitFor("Veltrano Bundwright - Command Line Help", run.Id());
    CHECK(usage.Text().starts_with("Invalid command line argument.\n\nsetup package.exe [/qf | /qb | /qn]"));
    CHECK(usage.Text().find("/?, /h\t- display this information") != std::string::npos);
    usage.Press("OK");
    CHECK(test::WaitForExit(run) == 1);
    CHECK_FALSE(IsInstalled("Alpha"));
    solution.CheckCleanedUp();
}

TEST_CASE("a resumed repair goes on at its stored step") {
    Solution solution;
    solution.Add("alpha.msi", kInstallPackage, kAlphaCode).Add("beta.msi", kInstallPackage);
    REQUIRE(solution.Run("/qn") == 0);
    REQUIRE(installer::WriteStateDword(installer::kRoundValue, 2));
    REQUIRE(installer::WriteStateDword(installer::kStepValue, 1));
    REQUIRE(installer::WriteStateDword(installer::kResumeDelayValue, 0));

    CHECK(solution.Run("/qn /f /z") == 0);
    CHECK(Recorded("Alpha", "REINSTALL") == "");
    CHECK(Recorded("Beta", "REINSTALL") == "ALL");
    solution.CheckCleanedUp();
}

TEST_CASE("a resumed removal that stopped before the Install round removes every product from its first entry") {
    Solution solution;
    solution.Add("alpha.msi", kInstallPackage, kAlphaCode).Add("beta.msi", kInstallPackage);
    REQUIRE(solution.Run("/qn") == 0);
    REQUIRE(IsInstalled("Alpha"));
    REQUIRE(IsInstalled("Beta"));
    // A removal runs no Setup-round entry, whatever round the interrupted run had stored: this one would fail and
    // end the package before its Install round.
    solution.Add("broken.msi", flags::MsiPackage | flags::InSetupRound | kBoth);
    REQUIRE(installer::WriteStateDword(installer::kRoundValue, 0));
    REQUIRE(installer::WriteStateDword(installer::kStepValue, 0));
    REQUIRE(installer::WriteStateDword(installer::kResumeDelayValue, 0));

    CHECK(solution.Run("/qn /x /z") == 0);
    CHECK_FALSE(IsInstalled("Alpha"));
    CHECK_FALSE(IsInstalled("Beta"));
    CHECK(solution.Log().find("broken.msi") == std::string::npos);
    solution.CheckCleanedUp();
}

TEST_CASE("a run cut during an install asks before it goes on, and a No abandons the package") {
    Solution solution;
    solution.builder.options.UiLevel = installer::kUiFull;
    solution.Add("alpha.msi", kInstallPackage, kAlphaCode);
    REQUIRE(installer::WriteStateDword(installer::kRoundValue, 2));
    REQUIRE(installer::WriteStateDword(installer::kInstallingValue, 1));
    REQUIRE(installer::WriteStateDword(installer::kResumeDelayValue, 0));
    const win32::Process run = solution.Start("/z");

    const test::Dialog question = test::Dialog::WaitFor(kCaption, run.Id());
    CHECK(question.Text() == "Package install was interrupted.\r\n\nDo you want to continue with this installation?");
    question.Press("No");
    CHECK(test::WaitForExit(run) == 1);
    CHECK_FALSE(IsInstalled("Alpha"));
    solution.CheckCleanedUp();
}

TEST_CASE("a damaged table of contents or a package without entries stops the run before anything runs") {
    const std::string trellex = test::DistPath("Trellex.exe");
    const uint32_t image = static_cast<uint32_t>(test::ProgramSize(trellex));
    installer::PackageOptions options = test::DefaultOptions();
    options.UiLevel = installer::kUiNone;
    const std::string block(reinterpret_cast<const char*>(&options), sizeof options);
    const std::string payload = test::FileBytes(test::FixturePath("alpha.msi"));
    const auto entry = [&](const std::wstring& name) {
        return test::EntryRecord(name, kInstallPackage, static_cast<uint32_t>(payload.size()), image);
    };
    const struct {
        std::string_view what;
        std::string records;
        uint32_t count;
        const char* message;
    } cases[] = {
        {"a name that leaves its folder", entry(L"alpha.msi") + entry(L"..\\alpha.msi"), 2,
         "An error has occurred that prevents this installation from completing."},
        {"a record cut short", entry(L"alpha.msi") + entry(L"beta.msi").substr(0, 20), 2,
         "An error has occurred that prevents this installation from completing."},
        {"no entries", "", 0, "There is not enough disk space available to install this package."},
    };
    for (const auto& c : cases) {
        CAPTURE(c.what);
        Solution solution;
        const std::string tail = test::U32(sizeof options) + block + test::U32(c.count) + c.records;
        std::string error;
        REQUIRE_MESSAGE(test::WritePackage(
                            trellex, solution.path, {image + static_cast<uint32_t>(payload.size()), image, 2},
                            {{.name = L"alpha.msi", .flags = 0, .bytes = payload, .source = "", .product_code = L""}},
                            tail, &error),
                        error);
        CHECK(test::RunProgram(solution.path, solution.LogSwitch() + " /qn") == 1);
        CHECK_FALSE(IsInstalled("Alpha"));
        CHECK(solution.Log().find(c.message) != std::string::npos);
        solution.CheckCleanedUp();
    }
}

TEST_CASE("in the full log mode the Windows Installer's log joins the installer's own lines") {
    Solution solution;
    solution.Add("alpha.msi", kInstallPackage, kAlphaCode);
    REQUIRE(solution.Run("/qn /v:2") == 0);
    // The engine writes in its own encoding, the installer in UTF-16 on the NT family.
    const std::string log = test::FileBytes(solution.log);
    const size_t engine = log.find("Logging started");
    const size_t done = log.find(Logged(": Install done: 'alpha.msi'\r\n"));
    CHECK(engine != std::string::npos);
    CHECK(done != std::string::npos);
    CHECK(engine < done);
    CHECK(log.ends_with(Logged(": End of package\r\n")));
}

TEST_CASE("a start without /z abandons an earlier run's state, and /z without state is a fresh run") {
    Solution solution;
    solution.Add("alpha.msi", kInstallPackage, kAlphaCode);
    const std::string stale = solution.temp + "\\~VTX00AA";
    test::PutFile(stale + "\\alpha.msi\\alpha.msi", "planted");
    REQUIRE(installer::WriteStateDword(installer::kRoundValue, 4));
    REQUIRE(installer::WriteStateString(installer::kExtractDirValue, stale));

    CHECK(solution.Run("/qn") == 0);
    CHECK(IsInstalled("Alpha"));
    CHECK_FALSE(test::Exists(stale));
    solution.CheckCleanedUp();

    // No stored round: no wait for a resume, and the package runs from its start.
    REQUIRE(win32::DeleteKeyTree(HKEY_LOCAL_MACHINE, "Software\\Veltrano Test\\Alpha"));
    const DWORD start = GetTickCount();
    CHECK(solution.Run("/qn /z") == 0);
    CHECK(GetTickCount() - start < installer::kDefaultResumeDelay);
    CHECK(solution.Log().find("Install done: 'alpha.msi'") != std::string::npos);
    solution.CheckCleanedUp();
}

TEST_CASE("a resumed run neither works in nor removes a stored folder without the extraction folder's form") {
    Solution solution;
    solution.Add("alpha.msi", kInstallPackage, kAlphaCode);
    // What would pass for the entry's file, in a folder of someone else's that a planted value names.
    const std::string other = solution.folder / "Documents";
    test::PutFile(other + "\\alpha.msi\\alpha.msi", "planted");
    test::PutFile(other + "\\keep.txt", "keep");
    REQUIRE(installer::WriteStateDword(installer::kRoundValue, 2));
    REQUIRE(installer::WriteStateString(installer::kExtractDirValue, other));
    REQUIRE(installer::WriteStateDword(installer::kResumeDelayValue, 0));

    CHECK(solution.Run("/qn /z") == 0);
    CHECK(IsInstalled("Alpha"));
    CHECK(test::ListTree(other) == test::Names{"alpha.msi\\", "alpha.msi\\alpha.msi", "keep.txt"});
    CHECK(test::FileBytes(other + "\\alpha.msi\\alpha.msi") == "planted");
    CHECK(test::FileBytes(other + "\\keep.txt") == "keep");
    solution.CheckCleanedUp();
}

TEST_CASE("a resumed run that finds its package finished only tidies up and ends it") {
    Solution solution;
    solution.Add("alpha.msi", kInstallPackage, kAlphaCode);
    const std::string folder = solution.temp + "\\~VTX00AB";
    test::PutFile(folder + "\\sp_reslt.dat", "left");
    REQUIRE(installer::WriteStateDword(installer::kRoundValue, 4));
    REQUIRE(installer::WriteStateString(installer::kExtractDirValue, folder));
    REQUIRE(installer::WriteStateDword(installer::kResumeDelayValue, 0));
    test::PutValue(HKEY_CURRENT_USER, installer::kRunOnceKey, installer::kResumeEntry, "old line");

    CHECK(solution.Run("/qn /z") == 0);
    CHECK_FALSE(IsInstalled("Alpha"));
    const std::string log = solution.Log();
    CHECK(log.find("Start of package") == std::string::npos);
    CHECK(log.find("alpha.msi") == std::string::npos);
    CHECK(log.ends_with(": End of package\r\n"));
    solution.CheckCleanedUp();
}

TEST_CASE("an installed product is repaired when its entry asks, and ends the Interaction round") {
    Solution first;
    first.Add("alpha.msi", kInstallPackage, kAlphaCode);
    REQUIRE(first.Run("/qn") == 0);
    REQUIRE(Recorded("Alpha", "REINSTALL") == "");

    Solution solution;
    solution.builder.options.UiLevel = installer::kUiFull;
    solution.Add("beta.msi", flags::MsiPackage | flags::InInteractionRound | flags::InInstallRound | kBoth)
        .Add("alpha.msi", kInstallPackage | flags::RepairIfInstalled, kAlphaCode);
    REQUIRE(solution.Run() == 0);

    // Beta was handed out in the Interaction round, which the installed Alpha turned off: it ran once, unattended.
    CHECK(Recorded("Beta", "TRELLEX") == "2");
    CHECK(Recorded("Alpha", "REINSTALL") == "ALL");
    const std::string log = solution.Log();
    CHECK(log.find("Started install of 'beta.msi'") == log.rfind("Started install of 'beta.msi'"));
    CHECK(log.find("Checking if product is already installed: alpha.msi") != std::string::npos);
    CHECK(log.find("Checking Install State of Product Code:{3E1A4B70-1C2D-4E3F-8A4B-5C6D7E8F9A01}") !=
          std::string::npos);
    CHECK(log.find("Product is already installed.  Product will be launched in 'repair' mode") != std::string::npos);
    solution.CheckCleanedUp();
}

TEST_CASE("a package that reboots before its rollback rolls back after the reboot") {
    Solution solution;
    solution.builder.options.RollbackAllowed = 1;
    solution.builder.options.RebootBeforeRollback = 1;
    solution.builder.options.ProductCount = 2;
    solution.Add("alpha.msi", kInstallPackage, kAlphaCode).Add("broken.msi", kInstallPackage);
    REQUIRE(solution.Run("/qn") == 0);
    CHECK(IsInstalled("Alpha"));
    CHECK(installer::ReadStateDword(installer::kRoundValue) == 3u);
    CHECK(installer::ReadStateDword(installer::kStepValue) == 0u);

    CHECK(solution.Resume() == 0);
    CHECK_FALSE(IsInstalled("Alpha"));
    CHECK(solution.Log().ends_with(": End of package\r\n"));
    solution.CheckCleanedUp();
}

TEST_CASE("a resumed run told to repeat its previous entry runs it again") {
    Solution solution;
    solution.Add("alpha.msi", kInstallPackage, kAlphaCode).Add("beta.msi", kInstallPackage);
    REQUIRE(installer::WriteStateDword(installer::kRoundValue, 2));
    REQUIRE(installer::WriteStateDword(installer::kStepValue, 2));
    REQUIRE(installer::WriteStateDword(installer::kResumePreviousValue, 1));
    REQUIRE(installer::WriteStateDword(installer::kInstallingValue, 1));
    REQUIRE(installer::WriteStateDword(installer::kResumeDelayValue, 0));

    CHECK(solution.Run("/qn /z") == 0);
    CHECK_FALSE(IsInstalled("Alpha"));
    CHECK(IsInstalled("Beta"));
    solution.CheckCleanedUp();
}

#include <string_view>

#include "tests/upgrade/oldsweep_library.h"
#include "tests/upgrade/staging.h"

namespace {

using test::OnNt;

std::string Name(const char* on_9x, const char* on_nt) { return OnNt() ? on_nt : on_9x; }

}  // namespace

TEST_CASE("a 5.x installation is one record of type 2, with its folders, command, version items and description") {
    const test::LogFolder logs;
    const test::StagedQrn old;
    {
        const test::Oldsweep library;
        REQUIRE(library.DetectInstallations() == 1);
        CHECK(library.GetProductType(0) == OSW_PRODUCT_QRN5);
        CHECK(library.GetProductFlags(0) == 0u);
        CHECK(library.Path1(0) == old.Folder());
        CHECK(library.Path2(0) == old.QuarantineFolder());
        CHECK(library.IsUninstallSupported(0) == 1);
        CHECK(library.Details(0) ==
              test::Names{"Product: " + Name("Quorin AntiVirus 5.0x", "Quorin AntiVirus NT 5.0x"),
                          "ProductFlags: 0x0000(None)", "ProductPath1: " + old.Folder(),
                          "ProductPath2: " + old.QuarantineFolder(), "UninstallString: " + old.UninstallCommand(),
                          "VersionItem1: HKEY_LOCAL_MACHINE\\" + old.ProductKey() + "\\CurrentVersion",
                          "VersionValue1: 5.00.00.00", "VersionItem2: " + old.MainProgramName(),
                          "VersionValue2: 5.00.00.01"});
    }
    const std::string program = old.Folder() + "\\" + old.MainProgramName();
    CHECK(test::StepLines(logs.Lines(), "DetectQRN()") ==
          test::Names{"DetectQRN()", "Found QRN key: " + old.ProductKey(), "Found CurrentVersion value: 5.0.0",
                      "Found Veltrano Installed Apps key: Software\\Veltrano\\InstalledApps",
                      "Found QRN path: " + old.Folder() + "(Exists)", "FileCheck: " + program + " - Exists(5.00.00.01)",
                      "No Quorin Gearhall Value",
                      "Found Quarantine key: Software\\Veltrano\\Quorin AntiVirus\\Quarantine",
                      "Found Quarantine path: " + old.QuarantineFolder(), "Found Uninstall Key: " + old.UninstallKey(),
                      "Found UninstallString value: " + old.UninstallCommand(), "DetectQRN() returned 1"});
}

TEST_CASE("the type follows the main program's version and the quarantine path") {
    const struct {
        std::optional<test::OldProgram> program;
        bool quarantine_path;
        int type;
    } cases[] = {
        {test::OldProgram::Version4, true, OSW_PRODUCT_QRN4},
        {test::OldProgram::Version5, true, OSW_PRODUCT_QRN5},
        {test::OldProgram::Version6, true, OSW_PRODUCT_QRN2000},
        {test::OldProgram::Version6, false, OSW_PRODUCT_QRN4},
        {test::OldProgram::Version5, false, OSW_PRODUCT_QRN4},
        // A main program without version information is still the product, of the oldest generation.
        {test::OldProgram::NoVersion, true, OSW_PRODUCT_QRN4},
    };
    for (const auto& c : cases) {
        CAPTURE(&c - cases);
        test::StagedQrnOptions options;
        options.program = c.program;
        options.quarantine_path = c.quarantine_path;
        const test::StagedQrn old(options);
        const test::Oldsweep library;
        REQUIRE(library.DetectInstallations() == 1);
        CHECK(library.GetProductType(0) == c.type);
        CHECK(library.Path2(0) == (c.quarantine_path ? old.QuarantineFolder() : ""));
    }
}

TEST_CASE("what is missing is reported by its line and leaves the product out") {
    const auto without = [](auto change) {
        test::StagedQrnOptions options;
        change(options);
        return options;
    };
    const struct {
        std::string_view what;
        test::StagedQrnOptions options;
        const char* line;
        bool file_check;
    } cases[] = {
        {"CurrentVersion", without([](auto& o) { o.current_version.reset(); }), "No CurrentVersion Value", false},
        {"main program", without([](auto& o) { o.program.reset(); }), "", true},
        {"install folder", without([](auto& o) { o.install_folder_exists = false; }), "", true},
        {"uninstall key", without([](auto& o) { o.uninstall_key = false; }), "No Uninstall Key: ", true},
    };
    for (const auto& c : cases) {
        CAPTURE(c.what);
        const test::LogFolder logs;
        const test::StagedQrn old(c.options);
        {
            const test::Oldsweep library;
            CHECK(library.DetectInstallations() == 0);
            CHECK(library.GetProductType(0) == 0);
        }
        const test::Names lines = test::StepLines(logs.Lines(), "DetectQRN()");
        CHECK(lines.back() == "DetectQRN() returned 0");
        const std::string program = old.Folder() + "\\" + old.MainProgramName();
        const bool program_there = c.options.program && c.options.install_folder_exists;
        const std::string file_check =
            "FileCheck: " + program + (program_there ? " - Exists(5.00.00.01)" : " - Doesn't Exist(0.00.00.00)");
        CHECK(test::HasLine(lines, file_check) == c.file_check);
        if (*c.line) {
            const std::string line = std::string(c.line) + (c.options.uninstall_key ? "" : old.UninstallKey());
            CHECK(test::HasLine(lines, line));
        }
    }
}

TEST_CASE("a CurrentVersion that starts with a zero byte gives 0.00.00.00, and the product is still found") {
    test::StagedQrnOptions options;
    options.current_version = std::string("\0\5\1", 3);
    const test::StagedQrn old(options);
    const test::Oldsweep library;
    REQUIRE(library.DetectInstallations() == 1);
    CHECK(library.Details(0)[6] == "VersionValue1: 0.00.00.00");
}

TEST_CASE("a utility-suite installation is uninstalled through the suite's key, and not by this library") {
    test::StagedQrnOptions options;
    options.suite = true;
    SUBCASE("with the suite's uninstall key") {
        const test::StagedQrn old(options);
        const test::Oldsweep library;
        REQUIRE(library.DetectInstallations() == 1);
        CHECK(library.GetProductFlags(0) == OSW_FLAG_UTILITY_SUITE);
        CHECK(library.Details(0)[1] == "ProductFlags: 0x0001(QGH)");
        CHECK(library.Details(0)[4] == "UninstallString: " + old.UninstallCommand());
        CHECK(library.IsUninstallSupported(0) == 0);
    }
    SUBCASE("without it, though the Windows uninstall key is there") {
        options.uninstall_key = false;
        const test::LogFolder logs;
        const test::StagedQrn old(options);
        const test::ScopedKey windows_key(HKEY_LOCAL_MACHINE, test::kQrnUninstallKey);
        REQUIRE(windows_key.WriteString("UninstallString", old.UninstallCommand()));
        {
            const test::Oldsweep library;
            CHECK(library.DetectInstallations() == 0);
        }
        const test::Names lines = logs.Lines();
        CHECK(test::HasLine(lines, std::string("No Uninstall Key: ") + test::kSuiteUninstallKey));
    }
}

TEST_CASE("a running main program or quarantine console marks the product") {
    const test::StagedQrn old;
    SUBCASE("the main program") {
        // The NT family looks for its window, Windows 9x for its process.
        const test::RunningWindow program(old.Folder() + "\\QRNW32.EXE", "qrn", "Quorin AntiVirus");
        const test::Oldsweep library;
        REQUIRE(library.DetectInstallations() == 1);
        CHECK(library.GetProductFlags(0) == OSW_FLAG_PROGRAM_RUNNING);
        CHECK(library.IsUninstallSupported(0) == 0);
    }
    SUBCASE("the quarantine console") {
        const win32::Handle mutex(CreateMutexA(nullptr, FALSE, "Quarantine Console Mutex"));
        const test::RunningWindow console(old.Folder() + "\\CAGEVIEW.EXE", "console", "Quorin AntiVirus Quarantine");
        const test::Oldsweep library;
        REQUIRE(library.DetectInstallations() == 1);
        CHECK(library.GetProductFlags(0) == OSW_FLAG_CONSOLE_RUNNING);
    }
}

TEST_CASE("detecting twice gives the same records, not twice as many") {
    const test::StagedQrn old;
    const test::Oldsweep library;
    REQUIRE(library.DetectInstallations() == 1);
    const test::Names first = library.Details(0);
    REQUIRE(library.DetectInstallations() == 1);
    CHECK(library.Details(0) == first);
    CHECK(library.GetProductType(1) == 0);
}

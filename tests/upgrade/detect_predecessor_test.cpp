#include <algorithm>

#include "tests/upgrade/oldsweep_library.h"
#include "tests/upgrade/staging.h"

namespace {

using Date = test::StagedFlpgOptions::Date;

test::StagedFlpgOptions Release(int release) {
    test::StagedFlpgOptions options;
    options.release = release;
    return options;
}

test::StagedFlpgOptions Release5WrittenOn(Date date) {
    test::StagedFlpgOptions options;
    options.transport_written = date;
    return options;
}

// The library copied into a folder of its own, beside a settings file.
struct LibraryWithSettings {
    explicit LibraryWithSettings(const std::string& settings) {
        test::PutCopy(test::DistPath("Oldsweep.dll"), folder / "Oldsweep.dll");
        test::PutFile(folder / "OswDat.Ini", settings);
    }
    std::string Path() const { return folder / "Oldsweep.dll"; }

    test::TempFolder folder;
};

}  // namespace

TEST_CASE("a 5.x installation is a record of type 4 with three version items, and 6.x is then not examined") {
    const test::LogFolder logs;
    const test::StagedQrn current;
    const test::StagedFlpg old;
    const test::StagedFlpg corporate(Release(6));
    {
        const test::Oldsweep library;
        REQUIRE(library.DetectInstallations() == 2);
        CHECK(library.GetProductType(0) == OSW_PRODUCT_QRN5);
        CHECK(library.GetProductType(1) == OSW_PRODUCT_FLPG5);
        CHECK(library.GetProductFlags(1) == 0u);
        CHECK(library.IsUninstallSupported(1) == 1);
        CHECK(library.Details(1) == test::Names{"Product: Brisa Farlook Pestguard 5.0x", "ProductFlags: 0x0000(None)",
                                                "ProductPath1: " + old.Folder(),
                                                "ProductPath2: ", "UninstallString: " + old.UninstallCommand(),
                                                "VersionItem1: PGREMOVE.EXE", "VersionValue1: 5.00.00.01",
                                                "VersionItem2: PGC32.EXE", "VersionValue2: 6.00.00.02",
                                                "VersionItem3: OVERSEE.EXE", "VersionValue3: 4.00.03.00"});
    }
    CHECK(test::StepLines(logs.Lines(), "DetectFLPG()") ==
          test::Names{"DetectFLPG()", std::string("Found FLPG5 key: ") + test::kFlpg5Key,
                      "Found FLPG5 path: " + old.Folder() + "(Exists)",
                      "FileCheck: " + old.Folder() + "\\PGREMOVE.EXE - Exists(5.00.00.01)",
                      "FileCheck: " + old.Folder() + "\\PGC32.EXE - Exists(6.00.00.02)",
                      "FileCheck: " + old.Folder() + "\\OVERSEE.EXE - Exists(4.00.03.00)",
                      std::string("Found FLPG5 Uninstall key: ") + test::kFlpg5UninstallKey,
                      "Found UninstallString: " + old.UninstallCommand(), "DetectFLPG() returned 1"});
    // The current line is looked for first, so its record comes first.
    const test::Names lines = logs.Lines();
    test::Names steps;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(steps),
                 [](const std::string& line) { return line.starts_with("Detect") && line.ends_with("()"); });
    CHECK(steps == test::Names{"DetectInstallations()", "DetectQRN()", "DetectFLPG()"});
}

TEST_CASE("without its remover, 5.x gives way to a complete 6.x, which does not inherit the 5.0 mark") {
    test::StagedFlpgOptions options = Release5WrittenOn({1997, 12, 1});
    options.remover = false;
    const test::StagedFlpg old(options);
    const test::StagedFlpg corporate(Release(6));
    const test::Oldsweep library;
    REQUIRE(library.DetectInstallations() == 1);
    CHECK(library.GetProductType(0) == OSW_PRODUCT_FLPG6);
    CHECK(library.GetProductFlags(0) == 0u);
    CHECK(library.Path1(0) == corporate.Folder());
    CHECK(library.Path2(0) == corporate.VirusBin());
    const test::Names details = library.Details(0);
    REQUIRE(details.size() == 11);
    CHECK(details[0] == "Product: Quorin AntiVirus Corp. 6.0x");
    CHECK(details[5] == "VersionItem1: PGREMOVE.EXE");
}

TEST_CASE("a transport library written before the date limit marks release 5.0, which is not uninstalled here") {
    const struct {
        std::optional<Date> written;
        DWORD flags;
        const char* line;
    } cases[] = {
        {Date{1997, 12, 17}, OSW_FLAG_FLPG_50, "Checking CARRYHUB.DLL date: 12/17/97 < 12/18/97 ==> This is FLPG5.0"},
        {Date{1997, 12, 18}, 0, "Checking CARRYHUB.DLL date: 12/18/97 >= 12/18/97 ==> This is not FLPG5.0"},
        {Date{2001, 3, 4}, 0, "Checking CARRYHUB.DLL date: 3/4/01 >= 12/18/97 ==> This is not FLPG5.0"},
        {std::nullopt, 0, ""},
    };
    for (const auto& c : cases) {
        CAPTURE(&c - cases);
        const test::LogFolder logs;
        test::StagedFlpgOptions options;
        options.transport_written = c.written;
        const test::StagedFlpg old(options);
        {
            const test::Oldsweep library;
            REQUIRE(library.DetectInstallations() == 1);
            CHECK(library.GetProductFlags(0) == c.flags);
            CHECK(library.IsUninstallSupported(0) == (c.flags ? 0 : 1));
        }
        const test::Names lines = test::StepLines(logs.Lines(), "DetectFLPG()");
        if (*c.line) CHECK(test::HasLine(lines, c.line));
        const bool checked = std::any_of(lines.begin(), lines.end(),
                                         [](const std::string& line) { return line.starts_with("Checking CARRYHUB"); });
        CHECK(checked == c.written.has_value());
    }
}

TEST_CASE("the date limit moves with the settings file, and the registry value wins over it") {
    const struct {
        const char* settings;
        const char* registry;
        Date written;
        DWORD flags;
        std::vector<std::string> lines;
    } cases[] = {
        {"1/15/98",
         nullptr,
         {1998, 1, 14},
         OSW_FLAG_FLPG_50,
         {"Found FLPG5.01 date override value in OswDat.Ini(FLPG501Date=1/15/98)",
          "FLPG 5.01 date override value: 1/15/98"}},
        {"1/15/98",
         "1/1/98",
         {1998, 1, 14},
         0,
         {"Found FLPG5.01 date override registry key(\\\\HKLM\\Software\\Veltrano\\OswFLPG501Date=1/1/98)",
          "FLPG 5.01 date override value: 1/1/98"}},
        {"3", nullptr, {1997, 3, 17}, OSW_FLAG_FLPG_50, {"FLPG 5.01 date override value: 3/18/97"}},
        {"soon", nullptr, {1997, 12, 17}, OSW_FLAG_FLPG_50, {"FLPG 5.01 date override value: 12/18/97"}},
        // A date that the calendar does not hold leaves the built-in limit in force.
        {"13/40/98", nullptr, {1997, 12, 17}, OSW_FLAG_FLPG_50, {"FLPG 5.01 date override value: 12/18/97"}},
    };
    for (const auto& c : cases) {
        CAPTURE(&c - cases);
        const test::LogFolder logs;
        const LibraryWithSettings copy(std::string("[Oldsweep]\r\nFLPG501Date=") + c.settings + "\r\n");
        if (c.registry) test::PutValue(HKEY_LOCAL_MACHINE, test::kMakerKey, "OswFLPG501Date", c.registry);
        const test::StagedFlpg old(Release5WrittenOn(c.written));
        {
            const test::Oldsweep library(copy.Path());
            REQUIRE(library.DetectInstallations() == 1);
            CHECK(library.GetProductFlags(0) == c.flags);
        }
        const test::Names lines = logs.Lines();
        for (const std::string& line : c.lines) CHECK(test::HasLine(lines, line));
        win32::Key::Open(HKEY_LOCAL_MACHINE, test::kMakerKey, KEY_SET_VALUE)->DeleteValue("OswFLPG501Date");
    }
}

TEST_CASE("6.x without its virus-bin folder is not detected") {
    const test::LogFolder logs;
    test::StagedFlpgOptions options = Release(6);
    options.virus_bin = false;
    const test::StagedFlpg corporate(options);
    {
        const test::Oldsweep library;
        CHECK(library.DetectInstallations() == 0);
    }
    CHECK(test::HasLine(logs.Lines(), "Found FLPG6 Virus Bin path: " + corporate.VirusBin() + "(Doesn't Exist)"));
}

TEST_CASE("a running main program of the predecessor sets both of its marks") {
    const test::StagedFlpg old;
    // The NT family looks for its window, Windows 9x for its process.
    const test::RunningWindow program(old.Folder() + "\\PGC32.EXE", "FarlookPGC32", "Pestguard");
    const test::Oldsweep library;
    REQUIRE(library.DetectInstallations() == 1);
    CHECK(library.GetProductFlags(0) == (OSW_FLAG_FLPG_50 | OSW_FLAG_CONSOLE_RUNNING));
}

TEST_CASE("with neither release in the registry both keys are reported missing") {
    const test::LogFolder logs;
    REQUIRE(win32::DeleteKeyTree(HKEY_LOCAL_MACHINE, test::kFlpg5Key));
    REQUIRE(win32::DeleteKeyTree(HKEY_LOCAL_MACHINE, test::kFlpg6Key));
    {
        const test::Oldsweep library;
        CHECK(library.DetectInstallations() == 0);
    }
    CHECK(test::StepLines(logs.Lines(), "DetectFLPG()") ==
          test::Names{"DetectFLPG()", std::string("No FLPG5 key: ") + test::kFlpg5Key,
                      std::string("No FLPG6 key: ") + test::kFlpg6Key, "DetectFLPG() returned 0"});
}

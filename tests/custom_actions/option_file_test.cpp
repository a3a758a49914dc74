#include "tests/custom_actions/package.h"
#include "tests/support/files.h"
#include "tests/support/registry.h"
#include "tests/support/test.h"

namespace {

// A product "Probe" in an extraction folder, with the option file that the installer seeds beside it.
struct OptionFile {
    void Put(const std::string& text) const { test::PutFile(path, text); }

    std::optional<std::string> Value(const char* section, const char* key) const {
        char value[1024] = "";
        const DWORD length = GetPrivateProfileStringA(section, key, "\x01", value, sizeof value, path.c_str());
        if (std::string(value, length) == "\x01") return std::nullopt;
        return std::string(value, length);
    }

    test::PackageCopy copy;
    std::string path = copy.InExtractionFolder("sp_inopt.ini");
};

}  // namespace

TEST_CASE_FIXTURE(OptionFile,
                  "loading sets the shared values, then the product's own; only there an empty one clears") {
    Put("[ALLPRODUCTS]\r\nUSERNAME=Ann\r\nCOMPANYNAME=\r\nSOLUTIONNAME=Suite\r\n"
        "[Probe]\r\nColour=\r\nSize=XL\r\n[Other]\r\nSize=S\r\n");
    test::OpenedPackage package(copy.Path());
    package.SetProperty("COMPANYNAME", "Old Co");

    REQUIRE(package.Run("LoadOptions") == ERROR_SUCCESS);
    CHECK(package.Property("USERNAME") == "Ann");
    CHECK(package.Property("COMPANYNAME") == "Old Co");
    CHECK(package.Property("SOLUTIONNAME") == "Suite");
    CHECK(package.Property("Colour") == "");
    CHECK(package.Property("Size") == "XL");
}

TEST_CASE_FIXTURE(OptionFile, "a shared section without keys loads nothing, not even the product's own section") {
    Put("[ALLPRODUCTS]\r\n[Probe]\r\nSize=XL\r\nColour=red\r\n");
    test::OpenedPackage package(copy.Path());

    REQUIRE(package.Run("LoadOptions") == ERROR_SUCCESS);
    CHECK(package.Property("Size") == "");
    CHECK(package.Property("Colour") == "blue");
}

TEST_CASE_FIXTURE(OptionFile, "saving writes the listed properties, the folder as both keys and the shared values") {
    Put("[ALLPRODUCTS]\r\nUSERNAME=Ann\r\nSOLUTIONNAME=Suite\r\n");
    test::OpenedPackage package(copy.Path());
    package.SetProperty("Colour", "green");

    REQUIRE(package.Run("SaveOptions") == ERROR_SUCCESS);
    CHECK(Value("Probe", "Colour") == "green");
    CHECK(Value("Probe", "INSTALLDIR") == "C:\\Program Files\\Probe\\");
    CHECK(Value("Probe", "InstallLocationRule") == "C:\\Program Files\\Probe\\");
    CHECK(Value("ALLPRODUCTS", "USERNAME") == "Packaged User");
    CHECK(Value("ALLPRODUCTS", "SOLUTIONNAME") == "Suite");
    // Empty properties are written as empty values.
    CHECK(Value("ALLPRODUCTS", "COMPANYNAME") == "");
    CHECK(Value("ALLPRODUCTS", "AgreeToLicense") == "");
}

TEST_CASE("without rows in VelPkgProperty or without the table, only the shared values are saved") {
    for (const char* change : {"DELETE FROM `VelPkgProperty`", "DROP TABLE `VelPkgProperty`"}) {
        CAPTURE(change);
        const OptionFile file;
        file.Put("");
        file.copy.Edit({change});
        test::OpenedPackage package(file.copy.Path());

        REQUIRE(package.Run("SaveOptions") == ERROR_SUCCESS);
        CHECK(file.Value("Probe", "INSTALLDIR") == std::nullopt);
        CHECK(file.Value("Probe", "Colour") == std::nullopt);
        CHECK(file.Value("ALLPRODUCTS", "USERNAME") == "Packaged User");
        // A section that the file lacks is started under the name that the action gives it.
        CHECK(test::FileBytes(file.path).starts_with("[AllProducts]"));
    }
}

TEST_CASE_FIXTURE(OptionFile, "a SOURCEDIR without a parent folder gives no option file to read or write") {
    char windows[MAX_PATH] = "";
    REQUIRE(GetWindowsDirectoryA(windows, MAX_PATH) > 0);
    const std::string stray = std::string(windows) + "\\sp_inopt.ini";
    test::OpenedPackage package(copy.Path());
    package.SetProperty("SOURCEDIR", "prod\\");

    CHECK(package.Run("SaveOptions") == ERROR_SUCCESS);
    CHECK(package.Run("LoadOptions") == ERROR_SUCCESS);
    // Without a folder the profile functions would take the name alone from the Windows folder.
    CHECK_FALSE(test::Exists(stray));
}

TEST_CASE_FIXTURE(OptionFile, "a choice saved by one package run is loaded by the next") {
    const test::ScopedKey written(HKEY_LOCAL_MACHINE, "Software\\Veltrano\\Probe");
    REQUIRE(test::Install(copy.Path(), "USERNAME=\"Zed Nine\"") == ERROR_SUCCESS);
    CHECK(Value("ALLPRODUCTS", "USERNAME") == "Zed Nine");
    REQUIRE(test::Uninstall(copy.Path()) == ERROR_SUCCESS);

    REQUIRE(test::Install(copy.Path()) == ERROR_SUCCESS);
    CHECK(win32::ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Veltrano\\Probe", "USERNAME") == "Zed Nine");
    CHECK(test::Uninstall(copy.Path()) == ERROR_SUCCESS);
}

TEST_CASE("a value with a line break is not saved, so it cannot add a key that moves the next package") {
    const struct {
        const char* name;
        const char* text;
    } breaks[] = {{"CR LF", "\r\n"}, {"LF", "\n"}, {"CR", "\r"}};
    for (const auto& b : breaks) {
        const std::string name = b.name;
        CAPTURE(name);
        const std::string line_break = b.text;
        const OptionFile file;
        file.Put("[ALLPRODUCTS]\r\nUSERNAME=Ann\r\n");
        {
            const test::InstallerLog log;
            const test::OpenedPackage editor(file.copy.Path());
            editor.SetProperty("ProductName", "Editor");
            editor.SetProperty("USERNAME",
                               "Zed" + line_break + "[Probe]" + line_break + "InstallLocationRule=C:\\Moved");
            editor.SetProperty("Colour", "red" + line_break + "Size=XL");
            editor.SetProperty("COMPANYNAME", "Zed Co");

            REQUIRE(editor.Run("SaveOptions") == ERROR_SUCCESS);
            CHECK(log.Count("Not saving \"USERNAME\": its value holds a line break.") == 1);
            CHECK(log.Count("Not saving \"Colour\": its value holds a line break.") == 1);
        }
        // The other values are saved as ever.
        CHECK(file.Value("ALLPRODUCTS", "USERNAME") == "Ann");
        CHECK(file.Value("ALLPRODUCTS", "COMPANYNAME") == "Zed Co");
        CHECK(file.Value("Editor", "Colour") == std::nullopt);
        CHECK(file.Value("Editor", "Size") == std::nullopt);
        CHECK(file.Value("Editor", "INSTALLDIR") == "C:\\Program Files\\Probe\\");
        CHECK(file.Value("Probe", "InstallLocationRule") == std::nullopt);

        // The next package loads the file and stays where it belongs.
        const test::ScopedKey written(HKEY_LOCAL_MACHINE, "Software\\Veltrano\\Probe");
        REQUIRE(test::Install(file.copy.Path()) == ERROR_SUCCESS);
        CHECK(win32::ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Veltrano\\Probe", "INSTALLDIR") ==
              "C:\\Program Files\\Probe\\");
        CHECK(win32::ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Veltrano\\Probe", "USERNAME") == "Ann");
        CHECK(test::Uninstall(file.copy.Path()) == ERROR_SUCCESS);
    }
}

#include <optional>

#include "tests/custom_actions/package.h"
#include "tests/support/files.h"
#include "tests/support/registry.h"
#include "tests/support/test.h"
#include "win32/text.h"

namespace {

constexpr char kSourceList[] = "SOFTWARE\\Classes\\Installer\\Products\\4D3C2B1AE0F0C0D4B8A0908070605040\\SourceList";

std::string AddRow(const std::string& name, const std::string& component, const std::string& binary) {
    return "INSERT INTO `VelPkgBinary` (`Name`, `Component_`, `Binary_`, `Compressed`) VALUES ('" + name + "', '" +
           component + "', '" + binary + "', 0)";
}

// The probe package, opened before costing, so that the installer cannot tell its folders' source paths and the
// action resolves them itself under "CURRENTMSIPATH", a folder that does not exist yet.
struct Unresolved {
    const test::OpenedPackage& Open(std::initializer_list<std::string> edits = {}) {
        copy.Edit(edits);
        package.emplace(copy.Path(), INSTALLUILEVEL_NONE, test::OpenedPackage::kUncosted);
        package->SetProperty("CURRENTMSIPATH", root + "\\");
        package->SetProperty("CURRENTMSIFILE", "\"probe.msi\"");
        return *package;
    }

    std::string CleanupLogPath() const { return copy.SourceFolder() + "PkgClnup.log"; }

    // The entries of the clean-up log, which holds UTF-16 lines ended by CR LF.
    test::Names CleanupLog() const {
        const std::string bytes = test::FileBytes(CleanupLogPath());
        std::wstring text(bytes.size() / 2, L'\0');
        memcpy(text.data(), bytes.data(), text.size() * 2);
        test::Names lines;
        for (size_t start = 0; start < text.size();) {
            const size_t end = text.find(L"\r\n", start);
            REQUIRE(end != std::wstring::npos);
            lines.push_back(win32::ToAnsi(text.substr(start, end - start)));
            start = end + 2;
        }
        return lines;
    }

    void PutCleanupLog(const test::Names& entries) const {
        std::wstring text;
        for (const std::string& entry : entries) text += win32::ToWide(entry) + L"\r\n";
        test::PutFile(CleanupLogPath(), std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));
    }

    test::PackageCopy copy;
    test::TempFolder temp;
    std::string root = temp / "A";
    std::string tools = root + "\\.\\Probe\\Tools\\";
    test::InstallerLog log;
    std::optional<test::OpenedPackage> package;
};

}  // namespace

TEST_CASE_FIXTURE(Unresolved, "the folders made for an install-only file are recorded and removed deepest first") {
    const test::ScopedKey source_list(HKEY_LOCAL_MACHINE, kSourceList);
    Open();

    REQUIRE(package->Run("InstallBinaries") == ERROR_SUCCESS);
    CHECK(test::FileBytes(tools + "setup.dat") == "install-only data\n");
    CHECK(CleanupLog() == test::Names{root, root + "\\.\\Probe", root + "\\.\\Probe\\Tools", tools + "setup.dat"});
    // The package's file name is registered without its quotes, as REG_SZ with its terminating NUL.
    wchar_t name[32] = L"";
    DWORD type = REG_NONE;
    DWORD size = sizeof name;
    REQUIRE(RegQueryValueExW(source_list.Get(), L"PackageName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size) ==
            ERROR_SUCCESS);
    CHECK(type == REG_SZ);
    CHECK(std::wstring(name, size / 2) == std::wstring(L"probe.msi", 10));

    REQUIRE(package->Run("RemoveBinaries") == ERROR_SUCCESS);
    CHECK(test::ListTree(temp.Path()).empty());
    CHECK_FALSE(test::Exists(CleanupLogPath()));
}

TEST_CASE_FIXTURE(Unresolved, "each usable row is written whole; a row that cannot be used is skipped") {
    // A key with a quote in it is a value like any other.
    copy.Insert("INSERT INTO `Component` (`Component`, `ComponentId`, `Directory_`, `Attributes`) VALUES (?, ?, ?, 0)",
                {"Tool's", "{9C2E4A61-0B3D-4F5E-8A7B-6C5D4E3F2A1B}", "ToolsFolder"});
    copy.Insert("INSERT INTO `VelPkgBinary` (`Name`, `Component_`, `Binary_`, `Compressed`) VALUES (?, ?, ?, 0)",
                {"quoted.dat", "Tool's", "SmallData"});
    Open({AddRow("..\\escaped.dat", "Tools", "SmallData"), AddRow("sub\\nested.dat", "Tools", "SmallData"),
          AddRow("ghost.dat", "NoSuchComponent", "SmallData"), AddRow("nodata.dat", "Tools", "NoSuchBinary"),
          AddRow("big.dat", "Tools", "BigData"), AddRow("empty.dat", "Tools", "EmptyData")});

    package->Run("InstallBinaries");
    CHECK(test::ListTree(root) == test::Names{"Probe\\", "Probe\\Tools\\", "Probe\\Tools\\big.dat",
                                              "Probe\\Tools\\empty.dat", "Probe\\Tools\\quoted.dat",
                                              "Probe\\Tools\\setup.dat"});
    CHECK(test::FileBytes(tools + "big.dat").size() == 72000);
    CHECK(test::FileBytes(tools + "empty.dat").empty());
}

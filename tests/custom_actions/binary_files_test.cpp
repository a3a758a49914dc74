#include <algorithm>
#include <optional>

#include "tests/custom_actions/package.h"
#include "tests/support/dialogs.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"
#include "tests/support/registry.h"
#include "tests/support/replaced_import.h"
#include "tests/support/test.h"
#include "win32/handle.h"
#include "win32/text.h"
#include "win32/thread.h"

namespace {

constexpr char kSourceList[] = "SOFTWARE\\Classes\\Installer\\Products\\4D3C2B1AE0F0C0D4B8A0908070605040\\SourceList";

std::string AddComponent(const std::string& name, const std::string& guid, const std::string& directory) {
    return "INSERT INTO `Component` (`Component`, `ComponentId`, `Directory_`, `Attributes`) VALUES ('" + name +
           "', '" + guid + "', '" + directory + "', 0)";
}

std::string AddDirectory(const std::string& name, const std::string& parent, const std::string& default_dir) {
    return "INSERT INTO `Directory` (`Directory`, `Directory_Parent`, `DefaultDir`) VALUES ('" + name + "', '" +
           parent + "', '" + default_dir + "')";
}

std::string AddRow(const std::string& name, const std::string& component, const std::string& binary) {
    return "INSERT INTO `VelPkgBinary` (`Name`, `Component_`, `Binary_`, `Compressed`) VALUES ('" + name + "', '" +
           component + "', '" + binary + "', 0)";
}

// The system's text for an error code, as a log line gives it.
std::string SystemText(DWORD error) {
    char text[512] = "";
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                        text, sizeof text, nullptr);
    REQUIRE(length > 0);
    return std::string(text, length);
}

// The probe package, opened before costing, so that the installer cannot tell its folders' source paths and the
// action resolves them itself under "CURRENTMSIPATH", a folder that does not exist yet.
struct Unresolved {
    const test::OpenedPackage& Open(const std::vector<std::string>& edits = {},
                                    INSTALLUILEVEL level = INSTALLUILEVEL_NONE) {
        copy.Edit(edits);
        package.emplace(copy.Path(), level, test::OpenedPackage::kUncosted);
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
    // Windows NT adds a terminating NUL that the caller left out, so only the call shows whether it was given.
    const test::LoadedLibrary actkit(test::DistPath("Actkit.dll"));
    auto* const install = actkit.Export<UINT WINAPI(MSIHANDLE)>("_InstallVelPkgBinaryFiles@4");
    DWORD given_bytes = 0;
    const test::ReplacedImport registry(actkit.Get(), "RegSetValueExW", RegSetValueExW,
                                        [&](auto key, auto value, auto reserved, auto type, auto data, DWORD size) {
                                            given_bytes = size;
                                            return RegSetValueExW(key, value, reserved, type, data, size);
                                        });

    REQUIRE(install(package->Handle()) == ERROR_SUCCESS);
    CHECK(test::FileBytes(tools + "setup.dat") == "install-only data\n");
    CHECK(CleanupLog() == test::Names{root, root + "\\.\\Probe", root + "\\.\\Probe\\Tools", tools + "setup.dat"});
    // The package's file name is registered without its quotes, as REG_SZ with its terminating NUL.
    CHECK(given_bytes == sizeof L"probe.msi");
    wchar_t name[32] = L"";
    DWORD type = REG_NONE;
    DWORD size = sizeof name;
    REQUIRE(RegQueryValueExW(source_list.Get(), L"PackageName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size) ==
            ERROR_SUCCESS);
    CHECK(type == REG_SZ);
    CHECK(std::wstring(name, size / 2) == std::wstring(L"probe.msi") + L'\0');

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

TEST_CASE_FIXTURE(Unresolved, "a file name in a script that the ANSI code page lacks is a plain name") {
    const std::wstring name = L"\u4e2d.dat";
    copy.StoreTextAsUtf8();
    copy.Edit({"DELETE FROM `VelPkgBinary`"});
    copy.Insert("INSERT INTO `VelPkgBinary` (`Name`, `Component_`, `Binary_`, `Compressed`) VALUES (?, ?, ?, 0)",
                {name, L"Tools", L"SmallData"});
    Open();

    CHECK(package->Run("InstallBinaries") == ERROR_SUCCESS);
    CHECK(GetFileAttributesW((win32::ToWide(tools) + name).c_str()) != INVALID_FILE_ATTRIBUTES);
}

TEST_CASE_FIXTURE(Unresolved, "an older file is replaced, and one that cannot be replaced stays as it was") {
    test::PutFile(tools + "setup.dat", "older");
    const std::string shut = "D:(A;;FA;;;SY)(A;;FA;;;" + test::UserSid() + ")";
    test::PutAccessList(tools + "setup.dat", shut);
    Open();
    REQUIRE(package->Run("InstallBinaries") == ERROR_SUCCESS);
    CHECK(test::FileBytes(tools + "setup.dat") == "install-only data\n");
    // The new file keeps the access list of the one it replaced.
    CHECK(test::AccessList(tools + "setup.dat") == shut);

    test::PutFile(tools + "setup.dat.new", "");
    {
        const win32::Handle held(CreateFileA((tools + "setup.dat").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
        REQUIRE(held);
        CHECK(package->Run("InstallBinaries") != ERROR_SUCCESS);
    }
    CHECK(test::FileBytes(tools + "setup.dat") == "install-only data\n");
    // Nothing half written is left beside it.
    CHECK(test::ListTree(tools) == test::Names{"setup.dat", "setup.dat.new"});
}

TEST_CASE_FIXTURE(Unresolved, "a file whose write fails midway leaves the older one as it was") {
    test::PutFile(tools + "big.dat", "older");
    Open({"DELETE FROM `VelPkgBinary`", AddRow("big.dat", "Tools", "BigData")});
    const test::LoadedLibrary actkit(test::DistPath("Actkit.dll"));
    auto* const install = actkit.Export<UINT WINAPI(MSIHANDLE)>("_InstallVelPkgBinaryFiles@4");
    // The disk fills up after the first of the stream's chunks.
    int writes = 0;
    const test::ReplacedImport disk(actkit.Get(), "WriteFile", WriteFile,
                                    [&](auto file, auto data, DWORD size, auto... r) {
                                        if (++writes == 1) return WriteFile(file, data, size, r...);
                                        SetLastError(ERROR_DISK_FULL);
                                        return FALSE;
                                    });

    CHECK(install(package->Handle()) == ERROR_FUNCTION_FAILED);
    CHECK(writes == 2);
    CHECK(test::FileBytes(tools + "big.dat") == "older");
    CHECK(test::ListTree(tools) == test::Names{"big.dat"});
    CHECK(log.Has("...Failed#1"));
}

TEST_CASE_FIXTURE(Unresolved, "a folder that cannot be made fails its row with 1627") {
    test::PutFile(root, "a file where a folder would be");
    Open();
    const test::LoadedLibrary actkit(test::DistPath("Actkit.dll"));
    auto* const install = actkit.Export<UINT WINAPI(MSIHANDLE)>("_InstallVelPkgBinaryFiles@4");

    CHECK(install(package->Handle()) == ERROR_FUNCTION_FAILED);
    CHECK(test::FileBytes(root) == "a file where a folder would be");
    CHECK(log.Has("...failed."));
    CHECK_FALSE(log.Has("Extracting File:"));
}

std::vector<std::string> CycleAndRoot() {
    return {
        AddDirectory("LoopA", "LoopB", "a"),
        AddDirectory("LoopB", "LoopA", "b"),
        AddDirectory("Self", "Self", "s"),
        AddDirectory("Dangling", "Nowhere", "d"),
        AddComponent("Looped", "{1D2C3B4A-5F6E-4D7C-8B9A-0A1B2C3D4E5F}", "LoopA"),
        AddComponent("Rooted", "{2E3D4C5B-6A7F-4E8D-9CAB-1B2C3D4E5F60}", "Self"),
        AddComponent("Lost", "{3F4E5D6C-7B8A-4F9E-ADBC-2C3D4E5F6071}", "Dangling"),
        "DELETE FROM `VelPkgBinary`",
        AddRow("loop.dat", "Looped", "SmallData"),
        AddRow("lost.dat", "Lost", "SmallData"),
        AddRow("root.dat", "Rooted", "SmallData"),
    };
}

TEST_CASE_FIXTURE(Unresolved,
                  "a cycle of folders or a missing parent fails its row; a folder its own parent is a root") {
    Open(CycleAndRoot());
    REQUIRE(CreateDirectoryA(root.c_str(), nullptr));

    CHECK(package->Run("InstallBinaries") == ERROR_SUCCESS);
    CHECK(test::ListTree(root) == test::Names{"root.dat"});
    // Without a full UI nobody would be there to press the button of a message box.
    CHECK(log.Count("DEBUG: MsiGetSourcePathAlt() Failed!") == 2);
}

TEST_CASE_FIXTURE(Unresolved, "at the full UI level a folder that cannot be resolved is shown in a message box") {
    Open(CycleAndRoot(), INSTALLUILEVEL_FULL);
    REQUIRE(CreateDirectoryA(root.c_str(), nullptr));
    UINT status = ERROR_FUNCTION_FAILED;
    const auto worker = win32::Thread::Start([&] { status = package->Run("InstallBinaries"); });
    REQUIRE(worker.has_value());

    // One box for the cycle, one for the missing parent.
    for (int box_number = 1; box_number <= 2; ++box_number) {
        CAPTURE(box_number);
        const test::Dialog box = test::Dialog::WaitFor("DEBUG");
        CHECK(box.Text() == "MsiGetSourcePathAlt() Failed!");
        box.Press("OK");
        box.WaitUntilClosed();
    }
    REQUIRE(worker->Wait(test::kPatience));
    CHECK(status == ERROR_SUCCESS);
    CHECK(test::ListTree(root) == test::Names{"root.dat"});
    CHECK_FALSE(log.Has("MsiGetSourcePathAlt() Failed!"));
}

TEST_CASE_FIXTURE(Unresolved, "a drive root is not created but gets its file, and the removal takes the file again") {
    Open({"DELETE FROM `VelPkgBinary`", AddRow("root.dat", "Rooted", "SmallData"), AddDirectory("Self", "", "s"),
          AddComponent("Rooted", "{2E3D4C5B-6A7F-4E8D-9CAB-1B2C3D4E5F60}", "Self")});
    package->SetProperty("CURRENTMSIPATH", "C:\\");
    CHECK(package->Run("InstallBinaries") == ERROR_SUCCESS);
    CHECK(test::FileBytes("C:\\root.dat") == "install-only data\n");
    CHECK(CleanupLog() == test::Names{"C:\\root.dat"});
    CHECK(package->Run("RemoveBinaries") == ERROR_SUCCESS);
    CHECK_FALSE(test::Exists("C:\\root.dat"));
}

TEST_CASE("a package without the table of install-only files installs and leaves an empty clean-up log") {
    const test::PackageCopy copy;
    copy.Edit({"DROP TABLE `VelPkgBinary`"});
    const test::ScopedKey written(HKEY_LOCAL_MACHINE, "Software\\Veltrano\\Probe");
    const test::InstallerLog log;

    REQUIRE(test::Install(copy.Path()) == ERROR_SUCCESS);
    const test::Names& lines = log.Lines();
    const auto missing = std::find(lines.begin(), lines.end(), "Failed to retrieve file list (Error 1615)");
    REQUIRE(missing != lines.end());
    CHECK(std::find(missing, lines.end(), "Finished restoring files.") != lines.end());
    CHECK(test::FileBytes(copy.SourceFolder() + "PkgClnup.log").empty());
    // The actions after it ran too.
    CHECK(test::Exists(copy.InExtractionFolder("sp_inopt.ini")));
    CHECK(test::Uninstall(copy.Path()) == ERROR_SUCCESS);
}

TEST_CASE("a last row that names an unknown component or binary is passed over and the action answers 0") {
    // Wine's Windows Installer takes the answer "no more rows" from an action for success and goes on, where Windows
    // would skip the rest of the install; so the action's own answer is what shows it.
    const struct {
        const char* name;
        const char* component;
        const char* binary;
    } cases[] = {{"unknown-component.dat", "NoSuchComponent", "SmallData"},
                 {"unknown-binary.dat", "Tools", "NoSuchBinary"}};
    for (const auto& c : cases) {
        const std::string name = c.name;
        CAPTURE(name);
        Unresolved files;
        files.Open({"DELETE FROM `VelPkgBinary`", AddRow("setup.dat", "Tools", "SmallData"),
                    AddRow(c.name, c.component, c.binary)});
        const test::LoadedLibrary actkit(test::DistPath("Actkit.dll"));
        auto* const install = actkit.Export<UINT WINAPI(MSIHANDLE)>("_InstallVelPkgBinaryFiles@4");

        CHECK(install(files.package->Handle()) == ERROR_SUCCESS);
        CHECK(test::ListTree(files.root) == test::Names{"Probe\\", "Probe\\Tools\\", "Probe\\Tools\\setup.dat"});
        CHECK(files.log.Lines().back() == "Finished restoring files.");
    }
}

TEST_CASE_FIXTURE(Unresolved, "the removal deletes what the clean-up log lists and nothing that a long line hides") {
    Open();
    const std::string victim = temp / "victim.txt";
    test::PutFile(victim, "keep me");
    test::PutFile(temp / "listed.txt", "remove me");
    test::PutFile(temp / "Full\\Inner\\x.txt");
    // Read 259 characters at a time, this line's tail would be the victim's path.
    const std::string padding = temp / (std::string(259 - temp.Path().size() - 1, 'p'));
    PutCleanupLog({padding + victim, temp / "listed.txt", temp / "gone.txt", temp / "Full"});

    CHECK(package->Run("RemoveBinaries") == ERROR_SUCCESS);
    CHECK(test::FileBytes(victim) == "keep me");
    CHECK_FALSE(test::Exists(temp / "listed.txt"));
    // A path that is gone is taken for a file, and the system's reason follows the failure.
    const test::Names& lines = log.Lines();
    const auto gone = std::find(lines.begin(), lines.end(), "Removing File: \"" + (temp / "gone.txt") + "\"...");
    REQUIRE(gone - lines.begin() >= 2);
    REQUIRE(lines.end() - gone >= 3);
    // Each entry is handled as it is read.
    CHECK(gone[-2] == "Reading File/Directory from Cleanup Log:");
    CHECK(gone[1] == "...failed.");
    CHECK(gone[2] == SystemText(ERROR_FILE_NOT_FOUND));
    CHECK(log.Count("...failed.") == 2);
    CHECK(test::Exists(temp / "Full\\Inner"));
    CHECK_FALSE(test::Exists(CleanupLogPath()));
}

TEST_CASE("the install-only files come with an install and go with its removal") {
    const test::PackageCopy copy;
    const test::ScopedKey written(HKEY_LOCAL_MACHINE, "Software\\Veltrano\\Probe");
    REQUIRE(test::Install(copy.Path()) == ERROR_SUCCESS);
    CHECK(test::FileBytes(copy.SourceFolder() + "setup.dat") == "install-only data\n");

    REQUIRE(test::Uninstall(copy.Path()) == ERROR_SUCCESS);
    CHECK_FALSE(test::Exists(copy.SourceFolder() + "setup.dat"));
    CHECK_FALSE(test::Exists(copy.SourceFolder() + "PkgClnup.log"));
}

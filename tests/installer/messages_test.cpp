#include "installer/launcher/product_installer.h"
#include "installer/messages/message_table.h"
#include "tests/support/files.h"
#include "tests/support/image.h"
#include "tests/support/test.h"
#include "win32/module.h"

TEST_CASE("message ids map to the program's strings, and those without a string give no text") {
    const win32::Library program(
        LoadLibraryExA(test::DistPath("Trellex.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    REQUIRE(static_cast<bool>(program));
    installer::SetProgramInstance(program.Get());

    CHECK(installer::LoadMessageText(1) == "Veltrano Bundwright");
    CHECK(installer::LoadMessageText(12) == "Start of package '%s'");
    CHECK(installer::LoadMessageText(17) == "There is not enough disk space available to install this package.");
    CHECK(installer::LoadMessageText(20) == "/qf|b|n\t- f = interactive, b = passive, or n = silent");
    CHECK(installer::LoadMessageText(29)->starts_with("The installer cannot run on this version of Windows.\r\n\n"));
    for (const int none : {4, 14, 30, -1}) {
        CAPTURE(none);
        CHECK_FALSE(installer::LoadMessageText(none));
    }
    CHECK(installer::MessageStringId(14) == 0);
    CHECK(installer::MessageStringId(16) == 33);
    CHECK(installer::LoadMessageText(0, 8) == "You mus");
    installer::SetProgramInstance(nullptr);
}

TEST_CASE("a program entry runs under its moved name, also when that is the only one left") {
    const test::TempFolder folder;
    test::PutFile(folder / "p.exe\\p.exe", "first");
    CHECK(installer::ProgramPathForRun(folder.Path(), "p.exe") == folder / "p.exe\\_p.exe");
    CHECK(installer::ProgramPathForRun(folder.Path(), "p.exe") == folder / "p.exe\\_p.exe");
    test::PutFile(folder / "p.exe\\p.exe", "again");
    CHECK(installer::ProgramPathForRun(folder.Path(), "p.exe") == folder / "p.exe\\p.exe");
}

TEST_CASE("the program does not import the Windows Installer, so it starts where the engine is missing") {
    const test::ImageFile image(test::DistPath("Trellex.exe"));
    for (const test::Import& import : image.Imports()) {
        CAPTURE(import.function);
        CHECK_FALSE(win32::EqualsIgnoreCase(import.library, "msi.dll"));
    }
    CHECK_FALSE(image.Imports().empty());
}

#include "tests/support/files.h"
#include "tests/support/programs.h"
#include "tests/support/registry.h"
#include "tests/support/test.h"

namespace {

DWORD RunZezudavav() { return test::RunProgram(test::DistPath("Zezudavav.exe")); }

struct Zezudavav {
    Zezudavav() {
        REQUIRE(apps.WriteString("QRN95", folder.Path()));
        REQUIRE(apps.WriteString("TORPIXDEFS", "C:\\Defs"));
    }

    test::TempFolder folder;
    std::string file = folder / "Vudado.dat";
    test::ScopedKey apps{HKEY_LOCAL_MACHINE, "SOFTWARE\\Veltrano\\InstalledApps"};
};

}  // namespace

TEST_CASE_FIXTURE(Zezudavav, "the definitions folder is written as stored, in the OEM code page") {
    const std::string longest(259, 'd');
    const struct {
        DWORD type;
        std::string stored, written;
    } cases[] = {{REG_SZ, std::string("C:\\Entr\351es 100%s") + '\0', "C:\\Entr\202es 100%s"},
                 {REG_EXPAND_SZ, std::string("%windir%\\Defs") + '\0', "%windir%\\Defs"},
                 {REG_SZ, "C:\\No terminator", "C:\\No terminator"},
                 {REG_SZ, longest + '\0', longest}};
    for (const auto& c : cases) {
        CAPTURE(c.written);
        REQUIRE(apps.Write("TORPIXDEFS", c.type, c.stored));
        CHECK(RunZezudavav() == 0);
        CHECK(test::FileBytes(file) == "[DefBaseLocation]\r\nLocation=" + c.written + "\r\n");
        REQUIRE(DeleteFileA(file.c_str()));
    }
}

TEST_CASE_FIXTURE(Zezudavav, "the product's folder may end with a backslash") {
    REQUIRE(apps.WriteString("QRN95", folder.Path() + '\\'));
    CHECK(RunZezudavav() == 0);
    CHECK(test::ListTree(folder.Path()) == test::Names{"Vudado.dat"});
}

TEST_CASE_FIXTURE(Zezudavav, "an existing file is never changed") {
    test::PutFile(file, "anything");
    SUBCASE("with a definitions folder") {}
    SUBCASE("without one") { REQUIRE(apps.DeleteValue("TORPIXDEFS")); }
    CHECK(RunZezudavav() == 0);
    CHECK(test::FileBytes(file) == "anything");
}

TEST_CASE_FIXTURE(Zezudavav, "a missing or unusable value gives 1 and no file") {
    SUBCASE("no product folder") { REQUIRE(apps.DeleteValue("QRN95")); }
    SUBCASE("an empty product folder") { REQUIRE(apps.WriteString("QRN95", "")); }
    SUBCASE("a product folder that does not exist") { REQUIRE(apps.WriteString("QRN95", folder / "gone")); }
    SUBCASE("no room for the file's name") {
        REQUIRE(apps.WriteString("QRN95", folder.Path() + std::string(259 - folder.Path().size(), '\\')));
    }
    SUBCASE("no definitions folder") { REQUIRE(apps.DeleteValue("TORPIXDEFS")); }
    SUBCASE("too long a definitions folder") { REQUIRE(apps.WriteString("TORPIXDEFS", std::string(260, 'd'))); }
    CHECK(RunZezudavav() == 1);
    CHECK(test::ListTree(folder.Path()).empty());
    CHECK_FALSE(test::Exists("C:\\Vudado.dat"));
}

TEST_CASE_FIXTURE(Zezudavav, "a definitions folder with a line break cannot be used, and no section is added") {
    const struct { std::string name, text; } line_breaks[] = {{"CR LF", "\r\n"}, {"LF", "\n"}, {"CR", "\r"}};
    for (const auto& line_break : line_breaks) {
        CAPTURE(line_break.name);
        const std::string& b = line_break.text;
        REQUIRE(
            apps.WriteString("TORPIXDEFS", "C:\\Defs" + b + "[Injected]" + b + "Location=C:\\Elsewhere" + b + "Key=1"));
        CHECK(RunZezudavav() == 1);
        CHECK(test::ListTree(folder.Path()).empty());

        test::PutFile(file, "[DefBaseLocation]\r\nLocation=C:\\Defs\r\n");
        CHECK(RunZezudavav() == 0);
        CHECK(test::FileBytes(file) == "[DefBaseLocation]\r\nLocation=C:\\Defs\r\n");
        REQUIRE(DeleteFileA(file.c_str()));
    }
}

TEST_CASE("Zezudavav ends with 1 when there is no product at all") { CHECK(RunZezudavav() == 1); }

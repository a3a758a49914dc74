#include "tests/maintenance/product.h"
#include "tests/outside/recording/recording.h"

namespace {

const test::Names kControls = {"FLPGMAIN.OCX", "PICKTREE.OCX", "HOSTLINK.OCX", "PEERLINK.OCX", "FLPGJOBS.OCX"};

struct Ocxfix {
    Ocxfix() {
        test::PutCopy(test::DistPath("Ocxfix.exe"), program);
        for (const auto& control : kControls) test::PutCopy(test::FixturePath("Control.ocx"), folder / control);
    }

    void CheckRegisters(const test::Names& controls) const {
        const outside::Recording recording;
        CHECK(test::RunProgram(program) == 1);
        CHECK(recording.Calls() == controls);
    }

    test::TempFolder folder;
    std::string program = folder / "Ocxfix.exe";
    test::ProductKey product;
};

}  // namespace

TEST_CASE_FIXTURE(Ocxfix, "the controls are registered in order unless Windows 9x was upgraded to 2000 or later") {
    const struct {
        const char* running;
        DWORD platform, major, minor;
    } cases[] = {{"win98", 1, 4, 10}, {"nt40", 1, 4, 0}, {"win2k", 2, 4, 0}, {"winxp", 2, 5, 1}};
    for (const auto& c : cases) {
        CAPTURE(&c - cases);
        const test::ScopedWindowsVersion windows(c.running);
        product.RecordOs(c.platform, c.major, c.minor);
        CheckRegisters(kControls);
    }
}

TEST_CASE_FIXTURE(Ocxfix, "a product installed for Windows 9x is refused on 2000 and later") {
    const struct {
        const char* running;
        DWORD minor;
        const char* named;
    } cases[] = {{"win2k", 10, "98"}, {"winxp", 0, "95"}, {"winxp", 90, "98"}};
    for (const auto& c : cases) {
        CAPTURE(c.minor);
        const outside::Recording recording;
        const test::ScopedWindowsVersion windows(c.running);
        product.RecordOs(1, 4, c.minor);
        test::CheckRefusal(program, "Quorin", c.named);
        CHECK(recording.Calls().empty());
    }
}

TEST_CASE_FIXTURE(Ocxfix, "an incomplete or damaged record of the installed system is no mismatch") {
    product.RecordOs(1, 4, 10);
    SUBCASE("a value is missing") { REQUIRE(product.DeleteValue("OSVer_MajorVer")); }
    SUBCASE("a value is too long") { REQUIRE(product.Write("OSVer_MinorVer", REG_DWORD, "12345678")); }
    CheckRegisters(kControls);
}

TEST_CASE_FIXTURE(Ocxfix, "a library that is missing, damaged or no control is passed over") {
    REQUIRE(DeleteFileA((folder / "FLPGMAIN.OCX").c_str()));
    test::PutFile(folder / "PICKTREE.OCX", "not a library");
    test::PutCopy(test::FixturePath("QRNTW.dll"), folder / "PEERLINK.OCX");
    CheckRegisters({"HOSTLINK.OCX", "FLPGJOBS.OCX"});
}

TEST_CASE("Ocxfix ends with 1 when there is no product at all") {
    CHECK(test::RunProgram(test::DistPath("Ocxfix.exe")) == 1);
}

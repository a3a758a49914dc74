// The parts of an installed product that the maintenance programs meet.
#pragma once

#include "tests/support/dialogs.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"
#include "tests/support/registry.h"
#include "tests/support/test.h"

namespace test {

struct ProductKey : ScopedKey {
    ProductKey() : ScopedKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brisa\\Farlook\\Pestguard6\\CurrentVersion") {}

    void RecordOs(DWORD platform, DWORD major, DWORD minor) const {
        REQUIRE(WriteDword("OSVer_PlatformId", platform));
        REQUIRE(WriteDword("OSVer_MajorVer", major));
        REQUIRE(WriteDword("OSVer_MinorVer", minor));
    }
};

// One class of ProductCom.dll, registered until the end of the scope.
class RegisteredClass {
public:
    explicit RegisteredClass(const std::string& class_id) : key_(HKEY_CLASSES_ROOT, "CLSID\\" + class_id) {
        PutValue(key_.Get(), "InprocServer32", "", FixturePath("ProductCom.dll"));
        PutValue(key_.Get(), "InprocServer32", "ThreadingModel", "Both");
    }

private:
    ScopedKey key_;
};

// Runs a program that must show the mismatch message in these words and then end with 0.
inline void CheckRefusal(const std::string& program, const std::string& maker, const std::string& windows) {
    const auto process = StartProgram(program);
    const auto box = Dialog::WaitFor(maker + " AntiVirus Corporate Edition", process.Id());
    CHECK(box.Text() == "The " + maker + " Antivirus Product was installed for a Windows " + windows +
                            " system.You need to reinstall the product for it to run on Windows 2000.");
    CHECK(box.Buttons() == Names{"OK"});
    box.Press("OK");
    CHECK(WaitForExit(process) == 0);
}

}  // namespace test

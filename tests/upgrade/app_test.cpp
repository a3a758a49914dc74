#include "tests/support/test.h"
#include "upgrade/oldsweep_app.h"

namespace {

using upgrade::ProductRecord;

ProductRecord Record(DWORD type, DWORD flags, std::string path1) {
    ProductRecord record;
    record.type = type;
    record.flags = flags;
    record.path1 = std::move(path1);
    record.path2 = "C:\\Q";
    record.uninstall_command = "C:\\U.EXE";
    record.versions = {{"QRNWNT.EXE", {5, 0, 0, 1}}};
    return record;
}

struct App : upgrade::COldsweepApp {
    App() : COldsweepApp(nullptr) {}
    void Add(ProductRecord record) { REQUIRE(records.Add(std::move(record), upgrade::RunningFamily())); }
};

bool OnWindows9x() { return upgrade::RunningFamily() == upgrade::WindowsFamily::Windows9x; }

}  // namespace

TEST_CASE_FIXTURE(App, "the accessors answer 0 for every index without a record, and for a null buffer") {
    char buffer[MAX_PATH] = "untouched";
    for (const int index : {-1, 0, 1, 5}) {
        CAPTURE(index);
        CHECK(GetProductType(index) == 0);
        CHECK(GetProductFlags(index) == 0u);
        CHECK(GetProductPath(index, false, buffer, sizeof buffer) == 0);
        CHECK(GetProductDetailString(index, 0, buffer) == 0);
        CHECK_FALSE(GetProductName(index));
    }
    CHECK(std::string(buffer) == "untouched");
    Add(Record(2, 0, "C:\\Old"));
    CHECK(GetProductPath(0, false, nullptr, MAX_PATH) == 0);
    CHECK(GetProductDetailString(0, 0, nullptr) == 0);
}

TEST_CASE_FIXTURE(App, "a path is copied only when it fits with its terminating zero") {
    Add(Record(2, 0, "C:\\Old"));
    char buffer[16] = "untouched";
    CHECK(GetProductPath(0, false, buffer, 6) == 0);
    CHECK(std::string(buffer) == "untouched");
    CHECK(GetProductPath(0, false, buffer, 7) == 1);
    CHECK(std::string(buffer) == "C:\\Old");
    CHECK(GetProductPath(0, true, buffer, 5) == 1);
    CHECK(std::string(buffer) == "C:\\Q");
}

TEST_CASE_FIXTURE(App, "the description names the product for the running family and lists each version item") {
    Add(Record(3, upgrade::ProductFlags::kUtilitySuite, "C:\\Old"));
    Add(Record(9, 0, "C:\\Other"));
    char line[1024];
    std::vector<std::string> lines;
    for (int number = 0; GetProductDetailString(0, number, line); ++number) lines.emplace_back(line);
    CHECK(lines == std::vector<std::string>{OnWindows9x() ? "Product: Quorin AntiVirus 2000 (Tamarind)"
                                                          : "Product: Quorin AntiVirus NT 2000 (Tamarind)",
                                            "ProductFlags: 0x0001(QGH)", "ProductPath1: C:\\Old", "ProductPath2: C:\\Q",
                                            "UninstallString: C:\\U.EXE", "VersionItem1: QRNWNT.EXE",
                                            "VersionValue1: 5.00.00.01"});
    CHECK(GetProductDetailString(0, 7, line) == 0);
    CHECK(GetProductDetailString(0, -1, line) == 0);
    CHECK(GetProductName(1) == "ProductType Error");
    CHECK(GetProductType(1) == 9);
}

TEST_CASE_FIXTURE(App, "a product can be uninstalled only when none of its flags is set") {
    for (const DWORD flags : {0x0u, 0x1u, 0x2u, 0x4u, 0x8u}) Add(Record(2, flags, "C:\\Old"));
    CHECK_FALSE(records.Add(Record(2, 0, "C:\\Sixth"), upgrade::WindowsFamily::Nt));
    CHECK(records.Count() == 5);
    CHECK(IsUninstallSupported(0) == 1);
    for (int index = 1; index < 5; ++index) CHECK(IsUninstallSupported(index) == 0);
    CHECK(IsUninstallSupported(5) == 0);
}

TEST_CASE_FIXTURE(App, "clearing the records drops their settings and keeps what other steps own") {
    Add(Record(2, 0, "C:\\Old"));
    records.At(0)->saved = std::make_unique<upgrade::SavedConfigOptions>();
    new_target_path = "C:\\New";
    shared_snapshot.push_back({"C:\\Veltrano\\a.dll", 2, true});
    qvb_converted_item_count = 3;
    CHECK(ClearProductRecords() == 1);
    CHECK(records.Count() == 0);
    CHECK(new_target_path == "C:\\New");
    CHECK(shared_snapshot.size() == 1);
    CHECK(qvb_converted_item_count == 3);
}

TEST_CASE_FIXTURE(App, "a new target path loses one trailing backslash, and an empty one changes nothing") {
    CHECK(SetNewTargetPath("C:\\New\\") == 1);
    CHECK(new_target_path == "C:\\New");
    CHECK(SetNewTargetPath("") == 0);
    CHECK(SetNewTargetPath(nullptr) == 0);
    CHECK(new_target_path == "C:\\New");
}

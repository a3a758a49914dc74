#include "package_contract/result_file.h"
#include "tests/custom_actions/package.h"
#include "tests/support/files.h"
#include "tests/support/test.h"

namespace {

using package_contract::MakeResultRecord;
using package_contract::ResultRecord;

std::string Count(uint32_t count) { return std::string(reinterpret_cast<const char*>(&count), 4); }

std::string ResultFile(const std::vector<ResultRecord>& records) {
    std::string bytes = Count(static_cast<uint32_t>(records.size()));
    for (const ResultRecord& record : records) bytes += package_contract::EncodeResultRecord(record);
    return bytes;
}

// The final-dialog package, run after the installer wrote its result file beside it.
struct FinalDialog {
    std::string ResultText(const std::string& file_bytes) const {
        test::PutFile(copy.InExtractionFolder("sp_reslt.dat"), file_bytes);
        const test::OpenedPackage package(copy.Path());
        package.SetProperty("RESULT_TEXT", "as it was");
        CHECK(package.Run("LoadStatus") == ERROR_SUCCESS);
        return package.Property("RESULT_TEXT");
    }

    test::PackageCopy copy;
};

}  // namespace

TEST_CASE_FIXTURE(FinalDialog, "the Install and Rollback runs become lines of three columns, in file order") {
    const std::string name45(45, 'n');
    const std::string name46 = std::string(41, 'm') + "xxxxx";
    const std::string text = ResultText(ResultFile({
        MakeResultRecord(0, "Engine.exe", 3010, false),
        MakeResultRecord(2, "Setup.msi", 0, true),
        MakeResultRecord(1, "Setup.msi", 0, true),
        MakeResultRecord(2, "Tools.msi", 3010, true),
        MakeResultRecord(2, "Help.msi", 1641, true),
        MakeResultRecord(2, "Later.msi", 1602, true),
        MakeResultRecord(2, "tool.exe", -1, false),
        MakeResultRecord(2, name45 + ".msi", 1603, true),
        MakeResultRecord(3, name46 + ".msi", 0, true),
    }));
    const std::string pad = std::string(46 - 5, ' ');
    CHECK(text == "Setup" + pad + "Install    Success\r\n" + "Tools" + pad + "Install    Reboot\r\n" + "Help " + pad +
                      "Install    Reboot\r\n" + "Later" + pad + "Install    Cancelled\r\n" + "tool " + pad +
                      "Install    Failed\r\n" + name45 + " Install    Failed\r\n" + std::string(41, 'm') +
                      "...  Rollback   Success\r\n");
}

TEST_CASE_FIXTURE(FinalDialog, "a file without Install or Rollback runs gives an empty table") {
    CHECK(ResultText(ResultFile({MakeResultRecord(0, "Engine.exe", 0, false), MakeResultRecord(1, "a.msi", 0, true)}))
              .empty());
}

TEST_CASE_FIXTURE(FinalDialog, "a result file that is missing, empty or damaged leaves the text as it was") {
    const std::string one = package_contract::EncodeResultRecord(MakeResultRecord(2, "Setup.msi", 0, true));
    // A record whole but for a base name of 600 bytes, beyond its slot.
    ResultRecord long_name = MakeResultRecord(2, "Setup.msi", 0, true);
    long_name.base_name.assign(600, 'n');
    const std::string too_long = Count(1) + package_contract::EncodeResultRecord(long_name);
    const struct {
        const char* damage;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"no records", Count(0)},
        {"fewer records than counted", Count(3) + one + one},
        {"a count the file cannot hold", Count(0xFFFFFFFF) + one},
        {"a record cut short", Count(1) + one.substr(0, one.size() - 2)},
        {"a name longer than its slot", too_long},
    };
    for (const auto& c : cases) {
        CAPTURE(c.damage);
        CHECK(ResultText(c.bytes) == "as it was");
    }

    const test::OpenedPackage package(copy.Path());
    DeleteFileA(copy.InExtractionFolder("sp_reslt.dat").c_str());
    package.SetProperty("RESULT_TEXT", "as it was");
    CHECK(package.Run("LoadStatus") == ERROR_SUCCESS);
    CHECK(package.Property("RESULT_TEXT") == "as it was");
}

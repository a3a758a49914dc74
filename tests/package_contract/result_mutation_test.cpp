#include "package_contract/result_file.h"
#include "tests/support/files.h"
#include "tests/support/mutations.h"
#include "tests/support/test.h"

using package_contract::ResultRecord;

TEST_CASE("a damaged result file reads as whole records or none, and an append keeps it or adds one record") {
    const test::TempFolder folder;
    const std::string path = folder / package_contract::kResultFileName;
    const ResultRecord records[] = {package_contract::MakeResultRecord(2, "Setup.msi", 3010, true),
                                    package_contract::MakeResultRecord(0, "engine.exe", -1, false),
                                    package_contract::MakeResultRecord(3, "Last one.msi", 1603, true)};
    for (const ResultRecord& record : records) REQUIRE(package_contract::AppendResultRecord(path, record));
    const std::string good = test::FileBytes(path);
    const ResultRecord added = package_contract::MakeResultRecord(2, "added.exe", 0, false);

    test::FeedMutations(good, [&](const std::string& damaged) {
        const auto decoded = package_contract::DecodeResultFile(damaged);
        if (decoded) {
            CHECK(decoded->size() * package_contract::kResultRecordFixedBytes <= damaged.size());
            for (const ResultRecord& record : *decoded) {
                CHECK(record.base_name.size() <= package_contract::kMaxBaseNameBytes);
                CHECK(record.file_name.size() <= package_contract::kMaxFileNameBytes);
            }
        }
        test::PutFile(path, damaged);
        CHECK(package_contract::ReadResultFile(path) == decoded);

        const bool appended = package_contract::AppendResultRecord(path, added);
        const auto after = package_contract::ReadResultFile(path);
        if (appended) {
            // A file too short for its count holds no record yet, and is made afresh.
            const bool made_afresh = damaged.size() < sizeof(uint32_t);
            REQUIRE((decoded || made_afresh));
            std::vector<ResultRecord> expected = made_afresh ? std::vector<ResultRecord>{} : *decoded;
            expected.push_back(added);
            CHECK(after == expected);
        } else {
            CHECK(test::FileBytes(path) == damaged);
        }
        CHECK(test::ListTree(folder.Path()) == test::Names{package_contract::kResultFileName});
    });
}

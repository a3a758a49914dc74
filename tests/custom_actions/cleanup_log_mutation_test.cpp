#include "custom_actions/Actkit/cleanup_log.h"
#include "custom_actions/common/paths.h"
#include "tests/custom_actions/package.h"
#include "tests/support/mutations.h"
#include "tests/support/test.h"

namespace {

// Every path that the removal would take from the log, or nothing when the log cannot be opened.
std::optional<std::vector<std::wstring>> ReadEntries(MSIHANDLE install) {
    auto log = actkit::OpenCleanupLog(install, actkit::CleanupLogUse::kRead);
    if (!log) return std::nullopt;
    std::vector<std::wstring> entries;
    while (auto entry = actkit::ReadCleanupLogEntry(install, *log)) entries.push_back(std::move(*entry));
    actkit::CloseCleanupLog(install, *log);
    return entries;
}

}  // namespace

TEST_CASE("a damaged clean-up log gives whole paths of a bounded length, and the reader writes nothing") {
    const test::PackageCopy copy;
    const test::OpenedPackage package(copy.Path());
    const std::string log = copy.SourceFolder() + "PkgClnup.log";
    const std::wstring lines =
        L"C:\\Program Files\\Probe\r\nC:\\Program Files\\Probe\\Tools\r\n"
        L"C:\\Program Files\\Probe\\Tools\\setup.dat\r\n";
    test::PutFile(log, std::string(reinterpret_cast<const char*>(lines.data()), lines.size() * sizeof(wchar_t)));
    const test::Names tree = test::ListTree(copy.ExtractionFolder());
    REQUIRE(ReadEntries(package.Handle()).value_or(std::vector<std::wstring>{}).size() == 3);

    test::FeedMutations(test::FileBytes(log), [&](const std::string& damaged) {
        test::PutFile(log, damaged);
        const auto entries = ReadEntries(package.Handle());
        REQUIRE(entries);
        CHECK(entries->size() <= damaged.size() / sizeof(wchar_t));
        for (const std::wstring& entry : *entries) {
            CHECK_FALSE(entry.empty());
            CHECK(entry.size() <= custom_actions::kPathLength);
            CHECK(entry.find(L'\n') == std::wstring::npos);
        }
        CHECK(test::FileBytes(log) == damaged);
        CHECK(test::ListTree(copy.ExtractionFolder()) == tree);
    });
}

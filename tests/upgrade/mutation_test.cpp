#include "tests/support/files.h"
#include "tests/support/mutations.h"
#include "tests/support/test.h"
#include "tests/upgrade/staging.h"
#include "upgrade/detection.h"
#include "upgrade/version_info.h"

TEST_CASE("a damaged version record reads as a version or as none, and never as a part of one") {
    const test::TempFolder folder;
    const std::string path = folder / "damaged.dll";
    test::FeedMutations(test::FileBytes(test::OldLibraryPath()), [&](const std::string& damaged) {
        test::PutFile(path, damaged);
        upgrade::FileVersionInfo info;
        const int read = info.Read(path);
        CHECK((read == 0 || read == 1));
        if (read == 0) CHECK(upgrade::ReadFileVersion(path) == std::array<DWORD, 4>{});
    });
}

TEST_CASE("any stored CurrentVersion gives three small numbers and a 0") {
    test::FeedMutations(std::string("\5\0\0", 3), [](const std::string& damaged) {
        const auto values = upgrade::StoredVersionValues(damaged);
        for (int i = 0; i < 3; ++i)
            CHECK((static_cast<LONG>(values[i]) >= -128 && static_cast<LONG>(values[i]) <= 127));
        CHECK(values[3] == 0u);
    });
}

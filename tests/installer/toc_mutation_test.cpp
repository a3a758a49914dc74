#include "tests/installer/package.h"
#include "tests/support/mutations.h"
#include "win32/path.h"

namespace flags = installer::entry_flags;

TEST_CASE_FIXTURE(test::TocFile, "a mutated table of contents gives whole, plain entries or none") {
    const std::string good =
        test::Toc(test::Record(L"one.msi", win32::ToWide(test::kProductCode)) + test::Record(L"two.exe"), 2);
    test::FeedMutations(good, [&](const std::string& damaged) {
        const installer::TableOfContents toc = Read(damaged, 4);
        CHECK(toc.options.size() <= damaged.size());
        CHECK(toc.entries.size() <= 4);
        CHECK((!toc.damaged || toc.entries.empty()));
        for (const auto& entry : toc.entries) {
            CHECK(win32::IsPlainFileName(entry.NameA()));
            CHECK(entry.Name().size() < installer::kMaxTextBytes / 2);
            CHECK(entry.ProductCode().size() < installer::kMaxTextBytes / 2);
            CHECK((entry.flags & flags::RunTimeBits) == 0);
        }
    });
}

#include "tests/support/benchmark.h"
#include "tests/upgrade/oldsweep_library.h"
#include "tests/upgrade/pending_stores.h"
#include "win32/text.h"

namespace {

enum Store { kRegistry = 0, kWininit = 1 };

std::string Name(int number) { return win32::Format("C:\\pending\\file%05d.tmp", number); }

void Fill(Store store, int count) {
    if (store == kRegistry) {
        test::Strings strings;
        for (int i = 0; i < count; ++i) strings.insert(strings.end(), {L"\\??\\" + win32::ToWide(Name(i)), L""});
        test::RenameValue::Put(test::Multi(strings));
    } else {
        std::string text = "[rename]\r\n";
        for (int i = 0; i < count; ++i) text += "NUL=" + Name(i) + "\r\n";
        test::Wininit::Put(text);
    }
}

// Seconds for the snapshot, the comparison and the write-back of `count` operations that are all still pending.
double Examine(const test::Oldsweep& library, Store store, int count) {
    Fill(store, count);
    return test::SecondsFor([&] {
        for (int stage = 0; stage <= 2; ++stage) library.ExamineLockedFileOps(store, stage);
    });
}

}  // namespace

TEST_CASE("pending operations: reading, comparing and writing back") {
    const test::Oldsweep library;
    for (const Store store : {kRegistry, kWininit}) {
        const double ratio = test::TimeRatio([&] { return Examine(library, store, 5000); },
                                             [&] { return Examine(library, store, 500); });
        test::ReportFigure(store == kRegistry ? "Oldsweep: 5,000 / 500 pending operations, registry"
                                              : "Oldsweep: 5,000 / 500 pending operations, WININIT.INI",
                           ratio, 15);
    }
    // The write-back left every operation in place.
    CHECK(test::Wininit::Get().find("NUL=" + Name(4999) + "\r\n") != std::string::npos);
}

#include <windows.h>

#include <psapi.h>

#include "tests/support/benchmark.h"
#include "tests/update_transport/client.h"
#include "win32/file.h"
#include "win32/path.h"

namespace {

using test::UpdateClient;

constexpr size_t kMebibyte = 1 << 20;
constexpr int kSmallFiles = 200;

void BareCopy(const std::string& name, const std::string& destination) {
    const auto from = win32::File::OpenForReading(win32::AppendPathPart(test::kShare, name));
    const auto to = win32::File::Create(destination);
    REQUIRE((from && to));
    char block[2048];
    while (const DWORD count = from->Read(block, sizeof block).value()) to->Write(block, count);
}

// Written piece by piece, to keep the process's own peak low.
void OfferLargeFile(const std::string& name, size_t mebibytes) {
    const auto file = win32::File::Create(win32::AppendPathPart(test::kShare, name));
    const std::string piece = test::Pattern(kMebibyte / 16);
    for (size_t i = 0; i < mebibytes * 16; ++i) REQUIRE(file.value().Write(piece));
}

double PeakMebibytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    REQUIRE(GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters));
    REQUIRE(counters.PeakWorkingSetSize > 0);
    return static_cast<double>(counters.PeakWorkingSetSize) / kMebibyte;
}

}  // namespace

TEST_CASE_FIXTURE(UpdateClient, "a large download") {
    OfferLargeFile("medium", 1);
    OfferLargeFile("large", 64);
    REQUIRE(connect(nullptr, "Host0", TRUE, host_file.c_str()) == 0);
    REQUIRE(Download("medium", 1) == 0);
    const double peak = PeakMebibytes();
    REQUIRE(Download("large", 1) == 0);
    test::ReportFigure("LANFETCH: peak memory after 64 MiB / after 1 MiB", PeakMebibytes() / peak, 1.1);

    const auto measured = [&] { return test::SecondsFor([&] { CHECK(Download("large", 1) == 0); }); };
    const auto bare = [&] { return test::SecondsFor([&] { BareCopy("large", destination / "large"); }); };
    test::ReportFigure("LANFETCH: 64 MiB download / bare 2048-byte copy", test::TimeRatio(measured, bare), 1.5);
}

TEST_CASE_FIXTURE(UpdateClient, "many small downloads") {
    Offer("small", test::Pattern(1000));
    REQUIRE(ConnectSynchronous() == 0);
    const auto repeated = [](const std::function<void()>& work) {
        return [work] {
            return test::SecondsFor([&] {
                for (int i = 0; i < kSmallFiles; ++i) work();
            });
        };
    };
    const auto measured = repeated([&] { CHECK(Download("small", 1) == 0); });
    const auto bare_with_slice = repeated([&] {
        BareCopy("small", destination / "small");
        Sleep(55);
    });
    test::ReportFigure("LANFETCH: 200 small downloads / bare copies with a 55 ms slice each",
                       test::TimeRatio(measured, bare_with_slice, 1), 0.25);
}

#include <windows.h>

#include <psapi.h>

#include <algorithm>

#include "tests/installer/package.h"
#include "tests/support/benchmark.h"
#include "tests/support/programs.h"
#include "win32/file.h"

namespace {

namespace flags = installer::entry_flags;

constexpr uint32_t kMebibyte = 1 << 20;
constexpr uint32_t kExtractOnly = flags::ExtractOnly | flags::InInstallRound | test::kForBoth;

// A payload file written piece by piece, so that the benchmark's own memory stays low.
void PutPayload(const std::string& path, uint32_t mebibytes) {
    const auto file = win32::File::Create(path);
    REQUIRE(file.has_value());
    const std::string piece = test::Pattern(kMebibyte);
    for (uint32_t i = 0; i < mebibytes; ++i) REQUIRE(file->Write(piece));
}

struct Package {
    std::string path;
    installer::PackageLocation location;
};

// A silent package that only extracts one payload file.
Package PutPackage(const test::TempFolder& folder, const std::string& name, uint32_t mebibytes) {
    const std::string payload = folder / (name + ".bin");
    PutPayload(payload, mebibytes);
    test::PackageBuilder builder;
    builder.options.UiLevel = installer::kUiNone;
    test::PayloadFile file;
    file.name = L"payload.bin";
    file.flags = kExtractOnly;
    file.source = payload;
    builder.Add(std::move(file));
    const std::string package = folder / (name + ".exe");
    std::string error;
    REQUIRE_MESSAGE(builder.Write(test::DistPath("Trellex.exe"), package, &error), error);
    const auto location = builder.Location(test::DistPath("Trellex.exe"));
    REQUIRE(location.has_value());
    DeleteFileA(payload.c_str());
    return {package, *location};
}

double RunPackage(const std::string& package) {
    return test::SecondsFor([&] { CHECK(test::RunProgram(package, "/qn") == 0); });
}

double PeakMebibytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    REQUIRE(GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters));
    REQUIRE(counters.PeakWorkingSetSize > 0);
    return static_cast<double>(counters.PeakWorkingSetSize) / kMebibyte;
}

// From the start of the extraction until the entry is there, as the installer's main thread waits for it.
double ExtractionSeconds(const Package& package, const std::string& folder) {
    REQUIRE(CreateDirectoryA(folder.c_str(), nullptr));
    installer::PackageFile file(package.path, package.location, folder);
    const double seconds = test::SecondsFor([&] {
        REQUIRE(file.StartExtraction(true, false));
        REQUIRE(file.WaitForEntry(0));
    });
    file.RemoveExtractionFolder();
    return seconds;
}

// Wine tells no process the working set of another, so the extraction that Trellex.exe runs is measured here, in
// this process: the rest of a run does not grow with the payload.
double ExtractionPeak(const Package& package, const std::string& folder) {
    REQUIRE(CreateDirectoryA(folder.c_str(), nullptr));
    {
        installer::PackageFile file(package.path, package.location, folder);
        REQUIRE(file.StartExtraction(true, false));
        REQUIRE(file.WaitForEntry(0));
        file.RemoveExtractionFolder();
    }
    return PeakMebibytes();
}

// The least work that a figure can be held against: the same bytes read and written in chunks of the same size,
// then flushed; with `deleted`, the copy is deleted at the end, as Trellex removes its extraction folder.
double BareCopy(const std::string& package, const std::string& target, bool deleted) {
    const uint64_t payload_at = test::ProgramSize(test::DistPath("Trellex.exe"));
    const double seconds = test::SecondsFor([&] {
        {
            const auto from = win32::File::OpenForReading(package);
            const auto to = win32::File::Create(target);
            REQUIRE((from && to && from->Seek(payload_at)));
            std::string chunk(installer::kChunkSize, '\0');
            for (uint64_t left = 1024ull * kMebibyte; left > 0; left -= installer::kChunkSize) {
                REQUIRE(from->ReadExactly(chunk.data(), installer::kChunkSize));
                REQUIRE(to->Write(chunk.data(), installer::kChunkSize));
            }
            REQUIRE(to->Flush());
        }
        if (deleted) REQUIRE(DeleteFileA(target.c_str()));
    });
    DeleteFileA(target.c_str());
    return seconds;
}

// How long the start of the extraction keeps the main thread, the best of a few turns: the thread's start and the
// head start that the main thread then gives it.
double StartMilliseconds(const Package& package, const std::string& folder) {
    double best = 0;
    for (int turn = 0; turn < 3; ++turn) {
        REQUIRE(CreateDirectoryA(folder.c_str(), nullptr));
        installer::PackageFile file(package.path, package.location, folder);
        const double seconds = test::SecondsFor([&] { REQUIRE(file.StartExtraction(true, false)); });
        REQUIRE(file.WaitForEntry(0));
        file.RemoveExtractionFolder();
        best = turn == 0 ? seconds : std::min(best, seconds);
    }
    return best * 1000;
}

}  // namespace

TEST_CASE("a package of 1 GiB extracts about as fast as a bare copy, in the memory that one of 16 MiB takes") {
    const test::TempFolder folder(test::BenchmarkFolder());
    // Trellex extracts into the temporary folder: the same volume as the bare copy's target.
    REQUIRE(SetEnvironmentVariableA("TEMP", folder.Path().c_str()));
    REQUIRE(SetEnvironmentVariableA("TMP", folder.Path().c_str()));
    const Package small = PutPackage(folder, "small", 16);
    const Package large = PutPackage(folder, "large", 1024);

    const double small_peak = ExtractionPeak(small, folder / "~VTX0001");
    const double large_peak = ExtractionPeak(large, folder / "~VTX0002");
    test::ReportFigure("Trellex: peak memory of the extraction, 1 GiB package less 16 MiB package, MiB",
                       large_peak - small_peak, 2);

    // A fixed 1,000 ms by design, which a small package feels most.
    test::ReportFigure("Trellex: wait after the extraction thread starts, for any package, ms",
                       StartMilliseconds(small, folder / "~VTX0003"), 1100);

    const auto measured = [&] { return RunPackage(large.path); };
    const auto extraction = [&] { return ExtractionSeconds(large, folder / "~VTX0004"); };
    const auto copy = [&] { return BareCopy(large.path, folder / "copy.bin", false); };
    const auto copy_deleted = [&] { return BareCopy(large.path, folder / "copy.bin", true); };
    // Until the entry is there, as the main thread waits for it.
    test::ReportFigure("Trellex: 1 GiB extraction alone / bare read-write-flush copy",
                       test::TimeRatio(extraction, copy), 1.3);
    test::ReportFigure("Trellex: 1 GiB package start to exit / bare read-write-flush-delete copy",
                       test::TimeRatio(measured, copy_deleted), 1.3);
}

#include <windows.h>

#include <psapi.h>

#include <algorithm>

#include "tests/installer/package.h"
#include "tests/support/benchmark.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"
#include "win32/file.h"
#include "win32/path.h"
#include "win32/process.h"

namespace {

namespace flags = installer::entry_flags;

constexpr uint32_t kMebibyte = 1 << 20;
constexpr uint32_t kExtractOnly = flags::ExtractOnly | flags::InInstallRound | test::kForBoth;
// The head start that the installer's main thread gives the extraction thread, by design.
constexpr double kStartWait = 1.0;
constexpr DWORD kLookInterval = 1;  // ms between two looks at the extraction folder
constexpr double kPatience = 600;   // s that one run may take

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

double Now() {
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The extraction folder that a run made in `temp`, which holds no other; empty until there is one.
std::string ExtractionFolderIn(const std::string& temp) {
    WIN32_FIND_DATAA found{};
    const HANDLE search = FindFirstFileA(win32::AppendPathPart(temp, "~VTX*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return "";
    FindClose(search);
    return win32::AppendPathPart(temp, found.cFileName);
}

// How long the extraction of one run of Trellex.exe copies, seen from outside, since the installer marks neither moment
// (its log has no line for them, and its stamps are in whole seconds). The benchmark looks at the extraction folder
// about every millisecond: the payload's partial file is made just before the first chunk is read, and the payload
// gets its own name once it is whole and flushed, just before the entry is marked extracted. Each moment is seen at
// the first look after it, so it is seen late by at most the time since the look before, which is kept.
struct WatchedCopy {
    double seconds = 0;
    double latest_sight = 0;  // the longer of the two times from the last look without a moment to the one with it
};

WatchedCopy WatchExtraction(const Package& package, const std::string& temp) {
    const win32::Process run = test::StartProgram(package.path, "/qn");
    std::string partial, whole;
    double started = 0, finished = 0, latest_sight = 0;
    const double begun = Now();
    // While the copy is under way a look asks nothing of the Wine server, which a flush can hold up for seconds;
    // before it, each look asks whether the run has ended without one.
    for (double last = begun; finished == 0 && last - begun < kPatience; Sleep(kLookInterval)) {
        if (whole.empty()) {
            if (const std::string folder = ExtractionFolderIn(temp); !folder.empty()) {
                partial = win32::AppendPathPart(folder, "payload.bin\\" + std::string(installer::kPartialFileName));
                whole = win32::AppendPathPart(folder, "payload.bin\\payload.bin");
            }
        }
        // Asked in this order, a rename between the two questions shows as both names, never as neither.
        const bool is_partial = !partial.empty() && GetFileAttributesA(partial.c_str()) != INVALID_FILE_ATTRIBUTES;
        const bool is_whole = !whole.empty() && GetFileAttributesA(whole.c_str()) != INVALID_FILE_ATTRIBUTES;
        const double now = Now();
        if (is_partial && !is_whole && started == 0) {
            started = now;
            latest_sight = std::max(latest_sight, now - last);
        }
        if (is_whole) {
            finished = now;
            latest_sight = std::max(latest_sight, now - last);
        }
        last = now;
        const bool copy_gone = started != 0 && !is_partial && !is_whole;
        if (copy_gone || (started == 0 && run.Wait(0))) break;
    }
    CHECK(test::WaitForExit(run) == 0);
    REQUIRE_MESSAGE(started > 0, "the copy was never seen under way");
    REQUIRE_MESSAGE(finished > 0, "the copy was never seen whole");
    return {finished - started, latest_sight};
}

double PeakMebibytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    REQUIRE(GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters));
    REQUIRE(counters.PeakWorkingSetSize > 0);
    return static_cast<double>(counters.PeakWorkingSetSize) / kMebibyte;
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

// What any run of a program costs before it does anything: a program that loads what Trellex.exe loads and ends.
double BareStart() {
    return test::SecondsFor([] { CHECK(test::RunProgram(test::FixturePath("bare_start.exe")) == 0); });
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
    // Trellex extracts into the temporary folder: the same volume as the bare copy's target, and a folder in which
    // its extraction folder is the only one.
    const std::string temp = folder / "temp";
    REQUIRE(CreateDirectoryA(temp.c_str(), nullptr));
    REQUIRE(SetEnvironmentVariableA("TEMP", temp.c_str()));
    REQUIRE(SetEnvironmentVariableA("TMP", temp.c_str()));
    const Package small = PutPackage(folder, "small", 16);
    const Package large = PutPackage(folder, "large", 1024);

    const double small_peak = ExtractionPeak(small, folder / "~VTX0001");
    const double large_peak = ExtractionPeak(large, folder / "~VTX0002");
    test::ReportFigure("Trellex: peak memory of the extraction, 1 GiB package less 16 MiB package, MiB",
                       large_peak - small_peak, 2);

    // A fixed 1,000 ms by design, which a small package feels most.
    test::ReportFigure("Trellex: wait after the extraction thread starts, for any package, ms",
                       StartMilliseconds(small, folder / "~VTX0003"), 1100);

    double latest_sight = 0;
    const auto extraction = [&] {
        const WatchedCopy copy = WatchExtraction(large, temp);
        latest_sight = std::max(latest_sight, copy.latest_sight);
        return copy.seconds;
    };
    const auto copy = [&] { return BareCopy(large.path, folder / "copy.bin", false); };
    const test::BestTimes alone = test::MeasureBestTimes(extraction, copy);
    test::ReportValue("Trellex: 1 GiB bare read-write-flush copy, s", alone.baseline);
    test::ReportValue("Trellex: latest that the start or the end of an extraction was seen, ms", latest_sight * 1000);
    test::ReportFigure("Trellex: 1 GiB extraction, partial file made to payload named / bare read-write-flush copy",
                       alone.Ratio(), 1.3);

    const auto measured = [&] { return RunPackage(large.path); };
    double bare_start = 0;
    const auto least_run = [&] {
        const double copy_deleted = BareCopy(large.path, folder / "copy.bin", true);
        const double start = BareStart();
        bare_start = bare_start == 0 ? start : std::min(bare_start, start);
        return std::max(copy_deleted, kStartWait) + start;
    };
    const double start_to_exit = test::TimeRatio(measured, least_run);
    test::ReportValue("Trellex: bare process start, s", bare_start);
    test::ReportFigure(
        "Trellex: 1 GiB package start to exit / (bare process start + larger of 1,000 ms wait and bare "
        "read-write-flush-delete copy)",
        start_to_exit, 1.3);
}

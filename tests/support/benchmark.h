#pragma once

#include <functional>
#include <string>

namespace test {

double SecondsFor(const std::function<void()>& work);

// The best seconds of a piece of work and of its baseline.
struct BestTimes {
    double measured = 0;
    double baseline = 0;
    double Ratio() const { return measured / baseline; }
};

// Each answers its own seconds, so that it can leave its set-up out. They take turns and the best time of each
// counts, which evens out what else the machine is doing.
BestTimes MeasureBestTimes(const std::function<double()>& measured, const std::function<double()>& baseline,
                           int rounds = 5);

// How many times longer `measured` takes than `baseline`, as MeasureBestTimes finds them.
double TimeRatio(const std::function<double()>& measured, const std::function<double()>& baseline, int rounds = 5);

// Where a benchmark keeps its large files: drive B:, which the sandbox links to the folder that the setting
// BENCH_FOLDER names, or C: without it. Deleting a large file is slow on a volume that discards freed blocks at once,
// which a benchmark that measures its own clean-up may want to leave out.
std::string BenchmarkFolder();

// One row in the table of `./dev bench`.
void ReportFigure(const std::string& name, double measured, double at_most);
// A row without a target, which tells how to read the figures beside it.
void ReportValue(const std::string& name, double measured);

}  // namespace test

#include "tests/support/benchmark.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace test {

double SecondsFor(const std::function<void()>& work) {
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    work();
    QueryPerformanceCounter(&end);
    return static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

BestTimes MeasureBestTimes(const std::function<double()>& measured, const std::function<double()>& baseline,
                           int rounds) {
    BestTimes best;
    best.baseline = baseline();
    best.measured = measured();
    for (int round = 1; round < rounds; ++round) {
        best.baseline = std::min(best.baseline, baseline());
        best.measured = std::min(best.measured, measured());
    }
    return best;
}

double TimeRatio(const std::function<double()>& measured, const std::function<double()>& baseline, int rounds) {
    return MeasureBestTimes(measured, baseline, rounds).Ratio();
}

std::string BenchmarkFolder() { return std::getenv("BENCH_FOLDER") ? "B:" : "C:"; }

void ReportFigure(const std::string& name, double measured, double at_most) {
    std::printf("figure\t%s\t%.2f\t%.2f\n", name.c_str(), measured, at_most);
}

void ReportValue(const std::string& name, double measured) {
    std::printf("figure\t%s\t%.2f\t\n", name.c_str(), measured);
}

}  // namespace test

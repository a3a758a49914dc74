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

double TimeRatio(const std::function<double()>& measured, const std::function<double()>& baseline, int rounds) {
    double best_baseline = baseline();
    double best_measured = measured();
    for (int round = 1; round < rounds; ++round) {
        best_baseline = std::min(best_baseline, baseline());
        best_measured = std::min(best_measured, measured());
    }
    return best_measured / best_baseline;
}

std::string BenchmarkFolder() { return std::getenv("BENCH_FOLDER") ? "B:" : "C:"; }

void ReportFigure(const std::string& name, double measured, double at_most) {
    std::printf("figure\t%s\t%.2f\t%.2f\n", name.c_str(), measured, at_most);
}

}  // namespace test

#pragma once

#include <functional>
#include <string>

namespace test {

double SecondsFor(const std::function<void()>& work);

// How many times longer `measured` takes than `baseline`. Each answers its own seconds, so that it can leave its
// set-up out. They take turns and the best time of each counts, which evens out what else the machine is doing.
double TimeRatio(const std::function<double()>& measured, const std::function<double()>& baseline, int rounds = 5);

// One row in the table of `./dev bench`.
void ReportFigure(const std::string& name, double measured, double at_most);

}  // namespace test

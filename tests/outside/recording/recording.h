// How a test and the stand-ins inside a program it started talk: settings go in through the environment, and calls
// come back as the lines of a file.
#pragma once

#include <string>
#include <vector>

namespace outside {

// For the stand-in. A setting that was not made is empty.
void Record(const std::string& call);
std::string Setting(const char* name);

// For the test. Starts without calls, and takes its settings back at the end of the scope.
class Recording {
public:
    Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;
    ~Recording();

    // Reaches the programs that are started afterwards.
    void Set(const char* name, const std::string& value);
    std::vector<std::string> Calls() const;

private:
    std::vector<std::string> settings_;
};

}  // namespace outside

#pragma once

#include <string>

namespace transport {

// Reads switches such as -x, /xvalue or -x "a value". Outside double quotes, a blank, "-" or "/" ends an argument.
class CSwitchParser {
public:
    enum class Letters { AsGiven, UpperCase };

    CSwitchParser(std::string command_line, Letters letters) : line_(std::move(command_line)), letters_(letters) {}

    // The next switch's letter, or the previous one when no switch follows.
    char NextSwitch(std::string& argument);
    bool HasSwitch();
    // The command line without the next switch of that letter.
    std::string RemoveSwitch(char letter);

private:
    char Current() const { return line_[cursor_]; }
    void SkipBlanks();
    std::string ReadArgument();

    std::string line_;
    Letters letters_;
    size_t cursor_ = 0;
    char letter_ = '\0';
};

}  // namespace transport

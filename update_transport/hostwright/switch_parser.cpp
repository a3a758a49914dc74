#include "update_transport/hostwright/switch_parser.h"

#include <windows.h>

#include "win32/text.h"

namespace transport {
namespace {

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsSwitchMark(char c) { return c == '-' || c == '/'; }

}  // namespace

char CSwitchParser::NextSwitch(std::string& argument) {
    if (!HasSwitch()) return letter_;
    letter_ = line_[++cursor_];
    if (letter_ != '\0') ++cursor_;
    if (letters_ == Letters::UpperCase) letter_ = win32::ToUpper({&letter_, 1})[0];
    argument = ReadArgument();
    return letter_;
}

bool CSwitchParser::HasSwitch() {
    SkipBlanks();
    return IsSwitchMark(Current());
}

std::string CSwitchParser::RemoveSwitch(char letter) {
    std::string argument;
    for (size_t start = cursor_; HasSwitch(); start = cursor_) {
        if (NextSwitch(argument) != letter) continue;
        return line_.substr(0, IsSwitchMark(line_[start]) ? start : start + 1) + line_.substr(cursor_);
    }
    return line_;
}

void CSwitchParser::SkipBlanks() {
    while (IsBlank(Current())) ++cursor_;
}

std::string CSwitchParser::ReadArgument() {
    SkipBlanks();
    std::string argument;
    if (IsDBCSLeadByte(Current())) return argument;
    for (bool quoted = false; Current() != '\0'; ++cursor_) {
        if (!quoted && (IsBlank(Current()) || IsSwitchMark(Current()))) break;
        if (Current() == '"') {
            quoted = !quoted;
        } else {
            argument += Current();
        }
    }
    return argument;
}

}  // namespace transport

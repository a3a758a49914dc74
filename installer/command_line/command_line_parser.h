#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace installer {

// A token that begins with one of these characters is a switch.
inline constexpr wchar_t kSwitchPrefixes[] = L"-/+";

enum CommandLineError : uint32_t {
    kNoError = 0,
    kTooFewArguments = 1,
    kTooManyArguments = 2,
    kUnknownSwitch = 3,  // the error text is the switch's name
    kUnclosedQuote = 6,  // the error text is what follows the quote
};

// One switch, split as prefix, name and the value after the first colon.
class CommandSwitch {
public:
    CommandSwitch(int tag, wchar_t prefix, std::wstring name, std::wstring value)
        : tag_(tag), prefix_(prefix), name_(std::move(name)), value_(std::move(value)) {}

    wchar_t Prefix() const { return prefix_; }
    const std::wstring& Name() const { return name_; }
    const std::wstring& Value() const { return value_; }  // empty when there is none
    bool NameIs(std::wstring_view name) const;
    int Tag() const { return tag_; }

private:
    int tag_;
    wchar_t prefix_;
    std::wstring name_;
    std::wstring value_;
};

struct SwitchDefinition {
    int tag;
    std::wstring name;
};

// Splits a command line into plain arguments (the first is the program path) and switches, in their order.
//
// Tokens are separated by white space. A double quote opens a token that runs to the next double quote, so a switch
// whose value holds blanks is written with the whole switch in quotes; inside a plain token a double quote is an
// ordinary character.
class CommandLineParser {
public:
    void AddSwitch(std::wstring name, int tag);

    // Replaces whatever an earlier parse gave. False when a quote was not closed; the tokens before it stay.
    bool Parse(std::wstring_view text);
    bool ParseAlternate(const void*) { return false; }
    bool ParseCommandLine();

    // Checks the number of arguments after the program path, then that every switch is defined (when any is).
    bool Validate(uint32_t minimum, uint32_t maximum);

    // The arguments after the program path, then nothing. `from_start` begins again.
    std::optional<std::wstring> NextArgument(bool from_start);
    // The switches in command-line order, then null. `from_start` begins again.
    const CommandSwitch* NextSwitch(bool from_start);
    // The first switch of that name, ignoring case; null when there is none.
    const CommandSwitch* FindSwitch(std::wstring_view name) const;

    const std::wstring& Text() const { return text_; }
    // The program path; nothing when the line has no argument at all.
    std::optional<std::wstring> FirstArgument() const;
    uint32_t ErrorCode() const { return error_code_; }
    const std::wstring& ErrorText() const { return error_text_; }
    // The number of arguments after the program path; -1 when there is no argument at all.
    int ArgumentCount() const { return static_cast<int>(arguments_.size()) - 1; }

private:
    void SetError(uint32_t code, std::wstring text);

    std::wstring text_;
    std::vector<std::wstring> arguments_;
    size_t argument_cursor_ = 1;
    std::vector<CommandSwitch> switches_;
    size_t switch_cursor_ = 0;
    std::vector<SwitchDefinition> definitions_;
    uint32_t error_code_ = kNoError;
    std::wstring error_text_;
};

// The process's command line, parsed by the one parser of the program.
CommandLineParser& ParsedCommandLine();

}  // namespace installer

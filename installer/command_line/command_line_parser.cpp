#include "installer/command_line/command_line_parser.h"

#include <windows.h>

#include <cwctype>

namespace installer {
namespace {

bool IsSwitchToken(std::wstring_view token) {
    return !token.empty() && std::wstring_view(kSwitchPrefixes).find(token.front()) != std::wstring_view::npos;
}

CommandSwitch MakeSwitch(std::wstring_view token) {
    const std::wstring_view rest = token.substr(1);
    const size_t colon = rest.find(L':');
    if (colon == std::wstring_view::npos) return CommandSwitch(0, token.front(), std::wstring(rest), L"");
    return CommandSwitch(0, token.front(), std::wstring(rest.substr(0, colon)), std::wstring(rest.substr(colon + 1)));
}

bool EqualsIgnoringCase(std::wstring_view left, std::wstring_view right) {
    if (left.size() != right.size()) return false;
    for (size_t i = 0; i < left.size(); ++i) {
        if (std::towlower(left[i]) != std::towlower(right[i])) return false;
    }
    return true;
}

}  // namespace

bool CommandSwitch::NameIs(std::wstring_view name) const { return EqualsIgnoringCase(name_, name); }

void CommandLineParser::AddSwitch(std::wstring name, int tag) { definitions_.push_back({tag, std::move(name)}); }

bool CommandLineParser::Parse(std::wstring_view text) {
    text_ = text;
    arguments_.clear();
    switches_.clear();
    argument_cursor_ = 1;
    switch_cursor_ = 0;
    error_code_ = kNoError;
    error_text_.clear();

    std::vector<std::wstring> tokens;
    for (size_t i = 0; i < text.size();) {
        if (std::iswspace(text[i])) {
            ++i;
        } else if (text[i] == L'"') {
            const size_t close = text.find(L'"', i + 1);
            if (close == std::wstring_view::npos) {
                SetError(kUnclosedQuote, std::wstring(text.substr(i + 1)));
                break;
            }
            if (close > i + 1) tokens.emplace_back(text.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            size_t end = i;
            while (end < text.size() && !std::iswspace(text[end])) ++end;
            tokens.emplace_back(text.substr(i, end - i));
            i = end;
        }
    }

    for (std::wstring& token : tokens) {
        if (IsSwitchToken(token)) {
            switches_.push_back(MakeSwitch(token));
        } else {
            arguments_.push_back(std::move(token));
        }
    }
    return error_code_ == kNoError;
}

bool CommandLineParser::ParseCommandLine() { return Parse(GetCommandLineW()); }

bool CommandLineParser::Validate(uint32_t minimum, uint32_t maximum) {
    // No argument at all counts as the largest number, as an unsigned -1.
    const auto count = static_cast<uint32_t>(ArgumentCount());
    if (count < minimum) {
        SetError(kTooFewArguments, L"");
        return false;
    }
    if (count > maximum) {
        SetError(kTooManyArguments, L"");
        return false;
    }
    if (definitions_.empty()) return true;
    for (const CommandSwitch& found : switches_) {
        bool defined = false;
        for (const SwitchDefinition& definition : definitions_) defined = defined || found.NameIs(definition.name);
        if (!defined) {
            SetError(kUnknownSwitch, found.Name());
            return false;
        }
    }
    return true;
}

std::optional<std::wstring> CommandLineParser::NextArgument(bool from_start) {
    if (from_start) argument_cursor_ = 1;
    if (argument_cursor_ >= arguments_.size()) return std::nullopt;
    return arguments_[argument_cursor_++];
}

const CommandSwitch* CommandLineParser::NextSwitch(bool from_start) {
    if (from_start) switch_cursor_ = 0;
    return switch_cursor_ < switches_.size() ? &switches_[switch_cursor_++] : nullptr;
}

const CommandSwitch* CommandLineParser::FindSwitch(std::wstring_view name) const {
    for (const CommandSwitch& found : switches_) {
        if (found.NameIs(name)) return &found;
    }
    return nullptr;
}

std::optional<std::wstring> CommandLineParser::FirstArgument() const {
    if (arguments_.empty()) return std::nullopt;
    return arguments_.front();
}

void CommandLineParser::SetError(uint32_t code, std::wstring text) {
    error_code_ = code;
    error_text_ = std::move(text);
}

CommandLineParser& ParsedCommandLine() {
    static CommandLineParser parser;
    parser.ParseCommandLine();
    return parser;
}

}  // namespace installer

#include "update_transport/hostwright/host_munger.h"

#include "update_transport/host_file/letter_code.h"
#include "update_transport/hostwright/profile_text.h"
#include "update_transport/hostwright/switch_parser.h"

namespace transport {

bool CHostMunger::Run() const {
    CWholeFile input(input_);
    if (!input.WasRead()) return false;
    CLineWriter output(output_);
    while (const auto line = input.ReadLine()) {
        if (line->size() > kLongestLine) return false;
        const std::string converted = ConvertLine(*line);
        if (converted.size() > kLongestLine) return false;
        output.WriteLine(converted);
    }
    return output.Commit();
}

std::string CHostMunger::ConvertLine(const std::string& text) const {
    const CProfileLine line(text);
    if (line.IsSection()) return '[' + CodeToken(line.GetSectionName()) + ']';
    if (!line.IsKeyValue()) return text;
    const auto [key, value] = line.SplitKeyValue();
    return CodeToken(key) + '=' + CodeToken(value);
}

std::string CHostMunger::CodeToken(std::string_view token) const {
    if (mode_ == Mode::Code) return MungeString(token);
    const std::string decoded = UnmungeString(token);
    return decoded.substr(0, decoded.find('\0'));
}

bool RunHostMunger(const std::string& command_line) {
    CSwitchParser parser(command_line, CSwitchParser::Letters::UpperCase);
    CHostMunger munger;
    while (parser.HasSwitch()) {
        std::string argument;
        switch (parser.NextSwitch(argument)) {
            case 'I': munger.SetInput(argument); break;
            case 'O': munger.SetOutput(argument); break;
            case 'U': munger.SetMode(CHostMunger::Mode::Decode); break;
        }
    }
    return munger.Run();
}

}  // namespace transport
